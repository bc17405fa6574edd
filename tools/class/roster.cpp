// Rosters and answer keys: reading them as course systems write CSV, and
// writing the key.
#include "roster.hpp"

#include <map>
#include <variant>

#include "csv.hpp"

namespace {

std::string folded(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
    text.remove_suffix(1);
  return name_key(text);
}

// The rows of a roster or key whose columns `columns` has found; `fault` takes
// each problem with its line.
template <typename Fault>
void read_rows(const std::vector<CsvRecord>& records, std::size_t width,
               const std::size_t (&columns)[3], bool has_password, Roster& roster, Fault fault) {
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
    RosterRow row{line_no, fields[columns[0]], fields[columns[1]],
                  has_password ? fields[columns[2]] : std::string()};
    const std::string name_problem = check_name(row.name);
    const std::string identifier_problem = check_identifier(row.identifier);
    for (std::string problem : {name_problem, identifier_problem,
                                row.password.empty() ? "" : check_password(row.password)})
      if (!problem.empty())
        fault(line_no, std::move(problem));
    if (name_problem.empty())
      if (const auto [seen, fresh] = name_line.emplace(name_key(row.name), line_no); !fresh)
        fault(line_no, "name '" + row.name + "' is also on line " + std::to_string(seen->second) +
                           " (letter case aside)");
    if (identifier_problem.empty())
      if (const auto [seen, fresh] = identifier_line.emplace(row.identifier, line_no); !fresh)
        fault(line_no, "identifier '" + row.identifier + "' is also on line " +
                           std::to_string(seen->second));
    roster.rows.push_back(std::move(row));
  }
}

}  // namespace

Roster parse_roster(std::string_view text) {
  Roster roster;
  const auto fault = [&](int line, std::string message) {
    roster.faults.push_back({line, std::move(message)});
  };
  const auto records = csv_records(text);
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
  constexpr std::string_view kColumns[] = {"name", "identifier", "password"};
  std::size_t columns[3] = {};
  bool found[3] = {};
  for (std::size_t i = 0; i < names->size(); ++i)
    for (std::size_t c = 0; c < 3; ++c)
      if (folded((*names)[i]) == kColumns[c]) {
        if (found[c]) {
          fault(records[0].line,
                "the header names the column '" + std::string(kColumns[c]) + "' twice");
          return roster;
        }
        found[c] = true;
        columns[c] = i;
      }
  if (!found[0] || !found[1]) {
    fault(records[0].line,
          "the header must name the columns name and identifier (password is optional), e.g. '" +
              std::string(kRosterHeader) + "'");
    return roster;
  }
  read_rows(records, names->size(), columns, found[2], roster, fault);
  return roster;
}

bool is_answer_key(const std::vector<CsvRecord>& records) {
  static const std::vector<std::string> kColumns = {"name", "identifier", "password", "offset",
                                                    "digest"};
  if (records.empty())
    return false;
  const auto* header = std::get_if<std::vector<std::string>>(&records[0].fields);
  return header != nullptr && *header == kColumns;
}

Roster parse_answers(std::string_view text) {
  Roster key;
  const auto fault = [&](int line, std::string message) {
    key.faults.push_back({line, std::move(message)});
  };
  const auto records = csv_records(text);
  if (!is_answer_key(records)) {
    fault(
        records.empty() ? 0 : records[0].line,
        "this is not an answer key: its first line must be '" + std::string(kAnswersHeader) + "'");
    return key;
  }
  read_rows(records, 5, {0, 1, 2}, true, key, fault);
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
  for (std::size_t i = 0; i < rows.size(); ++i)
    out += row_fields(rows[i]) + "," + std::to_string(sets[i].leading.size()) + "," +
           hex(sets[i].digest) + "\n";
  return out;
}
