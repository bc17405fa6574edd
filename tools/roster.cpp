#include "roster.hpp"

#include <map>
#include <variant>

#include "csv.hpp"

Roster parse_roster(std::string_view text) {
  Roster roster;
  std::map<std::string, int> name_line, identifier_line;
  bool header = false;
  for (const auto& numbered : csv_lines(text)) {
    const int line_no = numbered.first;
    const std::string_view line = numbered.second;
    const auto fault = [&](std::string message) {
      roster.faults.push_back({line_no, std::move(message)});
    };
    if (!header) {
      header = true;
      if (line != kRosterHeader)
        fault("the first line must be the header '" + std::string(kRosterHeader) + "'");
      continue;
    }
    const auto split_line = split_csv(line);
    if (const auto* problem = std::get_if<std::string>(&split_line)) {
      fault(*problem);
      continue;
    }
    const auto* fields = std::get_if<std::vector<std::string>>(&split_line);
    if (fields->size() != 3) {
      fault("expected 3 fields (name,identifier,password), got " + std::to_string(fields->size()));
      continue;
    }
    RosterRow row{line_no, (*fields)[0], (*fields)[1], (*fields)[2]};
    const std::string name_problem = check_name(row.name);
    const std::string identifier_problem = check_identifier(row.identifier);
    for (std::string problem : {name_problem, identifier_problem,
                                row.password.empty() ? "" : check_password(row.password)})
      if (!problem.empty())
        fault(std::move(problem));
    if (name_problem.empty())
      if (const auto [seen, fresh] = name_line.emplace(name_key(row.name), line_no); !fresh)
        fault("name '" + row.name + "' is also on line " + std::to_string(seen->second) +
              " (letter case aside)");
    if (identifier_problem.empty())
      if (const auto [seen, fresh] = identifier_line.emplace(row.identifier, line_no); !fresh)
        fault("identifier '" + row.identifier + "' is also on line " +
              std::to_string(seen->second));
    roster.rows.push_back(std::move(row));
  }
  if (!header)
    roster.faults.push_back({0, "the file is empty: it needs the header '" +
                                    std::string(kRosterHeader) + "' and one row per student"});
  return roster;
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

std::string format_answers(const std::vector<RosterRow>& rows, const std::vector<ParamSet>& sets) {
  std::string out = std::string(kAnswersHeader) + "\n";
  for (std::size_t i = 0; i < rows.size(); ++i)
    out += row_fields(rows[i]) + "," + std::to_string(sets[i].leading.size()) + "," +
           hex(sets[i].digest) + "\n";
  return out;
}
