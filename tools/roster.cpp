/*
 * Turns CSV text into checked rows plus a list of faults, and turns rows back into CSV. Both
 * parsers settle the header first and return no rows when it is wrong; read_rows then goes through
 * the data lines for either of them. Problems are collected and not thrown, so one pass reports
 * them all, and a caller must look at the faults before it uses the rows. Writing follows the
 * column order of the fixed headers, which the answer key's parser depends on.
 */
#include "roster.hpp"

#include <map>
#include <variant>

#include "csv.hpp"

namespace {

// Makes a header cell comparable with a column name: blanks and tabs around it are dropped, then
// name_key is applied, so " name\t" is compared as "name".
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
void read_rows(const std::vector<std::pair<int, std::string_view>>& lines, std::size_t width,
               const std::size_t (&columns)[3], bool has_password, Roster& roster, Fault fault) {
  std::map<std::string, int> name_line, identifier_line;
  // Element 0 is the header, already dealt with by the caller.
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const int line_no = lines[i].first;
    const auto split_line = split_csv(lines[i].second);
    if (const auto* problem = std::get_if<std::string>(&split_line)) {
      fault(line_no, *problem);
      continue;
    }
    const auto& fields = std::get<std::vector<std::string>>(split_line);
    // This also guards the indexing below: the entries of `columns` are less than `width`, so a
    // shorter row would be read past its end.
    if (fields.size() != width) {
      fault(line_no, "expected " + std::to_string(width) + " fields, as the header has, got " +
                         std::to_string(fields.size()));
      continue;
    }
    // Without a password column columns[2] is still 0 and would pick the first field, hence the
    // test.
    RosterRow row{line_no, fields[columns[0]], fields[columns[1]],
                  has_password ? fields[columns[2]] : std::string()};
    const std::string name_problem = check_name(row.name);
    const std::string identifier_problem = check_identifier(row.identifier);
    // An empty password is no fault: in a roster it asks for one to be drawn.
    for (std::string problem : {name_problem, identifier_problem,
                                row.password.empty() ? "" : check_password(row.password)})
      if (!problem.empty())
        fault(line_no, std::move(problem));
    // Only a valid name is compared, so that two rows with, say, an unusable name are not reported
    // as duplicates on top of that.
    if (name_problem.empty())
      if (const auto [seen, fresh] = name_line.emplace(name_key(row.name), line_no); !fresh)
        fault(line_no, "name '" + row.name + "' is also on line " + std::to_string(seen->second) +
                           " (letter case aside)");
    if (identifier_problem.empty())
      if (const auto [seen, fresh] = identifier_line.emplace(row.identifier, line_no); !fresh)
        fault(line_no, "identifier '" + row.identifier + "' is also on line " +
                           std::to_string(seen->second));
    // A row is kept even when its contents have faults; only lines that cannot be split or have
    // the wrong number of fields are left out.
    roster.rows.push_back(std::move(row));
  }
}

}  // namespace

Roster parse_roster(std::string_view text) {
  Roster roster;
  const auto fault = [&](int line, std::string message) {
    roster.faults.push_back({line, std::move(message)});
  };
  const auto lines = csv_lines(text);
  if (lines.empty()) {
    fault(0,
          "the file is empty: it needs a header that names the columns name and identifier "
          "(and password, if any are given) and one row per student");
    return roster;
  }
  const auto header = split_csv(lines[0].second);
  const auto* names = std::get_if<std::vector<std::string>>(&header);
  if (names == nullptr) {
    fault(lines[0].first, "the header: " + std::get<std::string>(header));
    return roster;
  }
  // "name;identifier;password" has no comma and so splits into a single field. Caught here, it
  // gets a message about the separator and not one about missing columns.
  if (names->size() == 1 && lines[0].second.find(';') != std::string_view::npos) {
    fault(lines[0].first,
          "the columns are separated by semicolons: save the roster as CSV with commas");
    return roster;
  }
  constexpr std::string_view kColumns[] = {"name", "identifier", "password"};
  std::size_t columns[3] = {};
  bool found[3] = {};
  // Columns may come in any order, with others between them: "password,name,team,identifier" gives
  // columns {1, 3, 0}, and every row must then have four fields.
  for (std::size_t i = 0; i < names->size(); ++i)
    for (std::size_t c = 0; c < 3; ++c)
      if (folded((*names)[i]) == kColumns[c]) {
        if (found[c]) {
          fault(lines[0].first,
                "the header names the column '" + std::string(kColumns[c]) + "' twice");
          return roster;
        }
        found[c] = true;
        columns[c] = i;
      }
  if (!found[0] || !found[1]) {
    fault(lines[0].first,
          "the header must name the columns name and identifier (password is optional), e.g. '" +
              std::string(kRosterHeader) + "'");
    return roster;
  }
  read_rows(lines, names->size(), columns, found[2], roster, fault);
  return roster;
}

// The header must match exactly, so the positions are known without a search. The offset and
// digest fields count towards the width of five but are not themselves checked.
Roster parse_answers(std::string_view text) {
  Roster key;
  const auto fault = [&](int line, std::string message) {
    key.faults.push_back({line, std::move(message)});
  };
  const auto lines = csv_lines(text);
  if (lines.empty() || lines[0].second != kAnswersHeader) {
    fault(
        lines.empty() ? 0 : lines[0].first,
        "this is not an answer key: its first line must be '" + std::string(kAnswersHeader) + "'");
    return key;
  }
  read_rows(lines, 5, {0, 1, 2}, true, key, fault);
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

// sets[i] must be the set made from rows[i], and there must be at least as many sets as rows. The
// offset is the length of the leading filler, as the digest follows it directly: 40 characters of
// filler put the digest at 40.
std::string format_answers(const std::vector<RosterRow>& rows, const std::vector<ParamSet>& sets) {
  std::string out = std::string(kAnswersHeader) + "\n";
  for (std::size_t i = 0; i < rows.size(); ++i)
    out += row_fields(rows[i]) + "," + std::to_string(sets[i].leading.size()) + "," +
           hex(sets[i].digest) + "\n";
  return out;
}
