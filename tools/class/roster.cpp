// Rosters and answer keys: reading them as course systems write CSV, and
// writing the key.
#include "roster.hpp"

#include <algorithm>
#include <map>
#include <variant>

#include "course_export.hpp"
#include "csv.hpp"
#include "message.hpp"

namespace {

// Where a file's columns are: kNoColumn for one it lacks.
struct Columns {
  std::size_t name = kNoColumn, identifier = kNoColumn, password = kNoColumn;
  std::size_t full_name = kNoColumn, email = kNoColumn, participant = kNoColumn,
              user_id = kNoColumn, username = kNoColumn;
};

std::string field(const std::vector<std::string>& fields, std::size_t column) {
  return column == kNoColumn ? std::string() : fields[column];
}

// The rows of a roster or key whose columns `columns` has found; `fault` takes
// each problem with its line.
template <typename Fault>
void read_rows(const std::vector<CsvRecord>& records, std::size_t width, const Columns& columns,
               Roster& roster, Fault fault, bool repeats = false) {
  std::map<std::string, int> name_line, identifier_line;
  for (std::size_t i = 1; i < records.size(); ++i) {
    const int line_no = records[i].line;
    if (const auto* problem = std::get_if<std::string>(&records[i].fields)) {
      fault(line_no, *problem);
      continue;
    }
    const auto& fields = std::get<std::vector<std::string>>(records[i].fields);
    if (fields.size() != width) {
      fault(line_no, "expected " + std::to_string(width) + " fields, as the header has, got " +
                         std::to_string(fields.size()));
      continue;
    }
    RosterRow row{line_no,
                  field(fields, columns.name),
                  field(fields, columns.identifier),
                  field(fields, columns.password),
                  {field(fields, columns.full_name), field(fields, columns.email),
                   field(fields, columns.participant), field(fields, columns.user_id),
                   field(fields, columns.username)},
                  {}};
    const std::string name_problem = check_name(row.name);
    const std::string identifier_problem = check_identifier(row.identifier);
    for (std::string problem : {name_problem, identifier_problem,
                                row.password.empty() ? "" : check_password(row.password)})
      if (!problem.empty())
        fault(line_no, std::move(problem));
    if (name_problem.empty() && !repeats)
      if (const auto [seen, fresh] = name_line.emplace(name_key(row.name), line_no); !fresh)
        fault(line_no, "name '" + row.name + "' is also on line " + std::to_string(seen->second) +
                           " (letter case aside)");
    if (identifier_problem.empty() && !repeats)
      if (const auto [seen, fresh] = identifier_line.emplace(row.identifier, line_no); !fresh)
        fault(line_no, "identifier '" + row.identifier + "' is also on line " +
                           std::to_string(seen->second));
    roster.rows.push_back(std::move(row));
  }
}

}  // namespace

Roster parse_roster(std::string_view text, std::string_view id_column) {
  Roster roster;
  const auto fault = [&](int line, std::string message) {
    roster.faults.push_back({line, std::move(message)});
  };
  // Blackboard's tab-delimited download is UTF-16.
  std::string decoded;
  text = utf8_text(text, decoded);
  // A roster saved in another character set (Excel's "CSV" is Windows-1252)
  // would make names from mangled letters.
  if (const std::size_t bad = first_non_utf8(text); bad != std::string_view::npos) {
    fault(1 + static_cast<int>(
                  std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(bad), '\n')),
          "the file is not UTF-8 text: save it as UTF-8 (Excel: \"CSV UTF-8 (Comma delimited)\"; "
          "LibreOffice: character set Unicode (UTF-8)) and run again");
    return roster;
  }
  const auto records = csv_records(text, separator_of(text));
  if (records.empty()) {
    fault(0,
          "the file is empty: it needs a header that names the columns name and identifier "
          "(and password, if any are given) and one row per student");
    return roster;
  }
  const auto* names = std::get_if<std::vector<std::string>>(&records[0].fields);
  if (names == nullptr) {
    fault(records[0].line, "the header: " + std::get<std::string>(records[0].fields));
    return roster;
  }
  if (names->size() == 1 && names->front().find(';') != std::string::npos) {
    fault(records[0].line,
          "the columns are separated by semicolons: save the roster as CSV with commas");
    return roster;
  }
  if (column_of(*names, "name") == kNoColumn)
    return parse_export(records, id_column);
  constexpr std::string_view kColumns[] = {"name", "identifier", "password"};
  std::size_t Columns::*const kFields[] = {&Columns::name, &Columns::identifier,
                                           &Columns::password};
  Columns columns;
  for (std::size_t i = 0; i < names->size(); ++i)
    for (std::size_t c = 0; c < 3; ++c)
      if (header_key((*names)[i]) == kColumns[c]) {
        if (columns.*kFields[c] != kNoColumn) {
          fault(records[0].line,
                "the header names the column '" + std::string(kColumns[c]) + "' twice");
          return roster;
        }
        columns.*kFields[c] = i;
      }
  if (columns.identifier == kNoColumn) {
    fault(records[0].line,
          "the header must name the columns name and identifier (password is optional), e.g. '" +
              std::string(kRosterHeader) + "'");
    return roster;
  }
  read_rows(records, names->size(), columns, roster, fault);
  return roster;
}

const std::vector<std::string>& key_columns() {
  static const std::vector<std::string> columns = [] {
    std::vector<std::string> out;
    std::string_view rest = kAnswersHeader;
    while (!rest.empty()) {
      const std::size_t comma = std::min(rest.find(','), rest.size());
      out.emplace_back(rest.substr(0, comma));
      rest.remove_prefix(std::min(comma + 1, rest.size()));
    }
    return out;
  }();
  return columns;
}

namespace {

constexpr std::size_t kFirstKeyColumns = 5;
constexpr std::size_t kWithoutUsername = 9;  // the columns before `username` was kept

std::size_t key_width(const std::vector<CsvRecord>& records) {
  if (records.empty())
    return 0;
  const auto* header = std::get_if<std::vector<std::string>>(&records[0].fields);
  if (header == nullptr)
    return 0;
  const auto& all = key_columns();
  // The header as it is or was written, with or without the withdrawn column.
  for (const std::size_t width : {all.size(), kWithoutUsername, kFirstKeyColumns}) {
    const std::size_t extra = header->size() - width;
    if (header->size() >= width &&
        std::equal(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(width),
                   header->begin()) &&
        (extra == 0 ||
         (extra == 1 && width != kFirstKeyColumns && header->back() == kWithdrawnColumn)))
      return header->size();
  }
  return 0;
}

}  // namespace

bool is_answer_key(const std::vector<CsvRecord>& records) {
  return key_width(records) != 0;
}

Roster parse_answers(std::string_view text, bool history) {
  Roster key;
  const auto fault = [&](int line, std::string message) {
    key.faults.push_back({line, std::move(message)});
  };
  const auto records = csv_records(text);
  const std::size_t width = key_width(records);
  if (width == 0) {
    fault(
        records.empty() ? 0 : records[0].line,
        "this is not an answer key: its first line must be '" + std::string(kAnswersHeader) + "'");
    return key;
  }
  Columns columns{0, 1, 2};
  if (width > kFirstKeyColumns)
    columns = {0, 1, 2, 5, 6, 7, 8};
  const auto& header = std::get<std::vector<std::string>>(records[0].fields);
  if (width > kWithoutUsername && header[kWithoutUsername] == key_columns()[kWithoutUsername])
    columns.username = kWithoutUsername;
  read_rows(records, width, columns, key, fault, history);
  return key;
}

namespace {

// A row's own three fields, as the roster and the answer key both begin.
std::string row_fields(const RosterRow& row) {
  return csv_field(row.name) + "," + csv_field(row.identifier) + "," + csv_field(row.password);
}

}  // namespace

std::string format_roster(const std::vector<RosterRow>& rows) {
  std::string out = std::string(kRosterHeader) + "\n";
  for (const RosterRow& row : rows)
    out += row_fields(row) + "\n";
  return out;
}

std::string format_answers(const std::vector<RosterRow>& rows, const std::vector<Set>& sets) {
  std::string out = std::string(kAnswersHeader) + "\n";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Person& p = rows[i].person;
    // A row whose set is gone (a withdrawn student's) has no offset or digest.
    const bool known = !sets[i].name.empty();
    out += row_fields(rows[i]) + "," + (known ? std::to_string(sets[i].leading.size()) : "") + "," +
           (known ? hex(sets[i].digest) : "") + "," + csv_field(p.full_name) + "," +
           csv_field(p.email) + "," + csv_field(p.participant) + "," + csv_field(p.user_id) + "," +
           csv_field(p.username) + "\n";
  }
  return out;
}

const std::string& identity_of(const Person& person, Identity identity) {
  switch (identity) {
    case Identity::kParticipant:
      return person.participant;
    case Identity::kUserId:
      return person.user_id;
    case Identity::kUsername:
      return person.username;
    case Identity::kFullName:
      break;
  }
  return person.full_name;
}
