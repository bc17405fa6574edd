// Rosters as course systems export them: Moodle's gradebook and participants
// exports and its assignment grading worksheet, and Canvas's gradebook export.
#include "course_export.hpp"

#include <algorithm>
#include <map>
#include <variant>

#include "set.hpp"

Roster parse_export(const std::vector<CsvRecord>& records, std::string_view id_column) {
  Roster roster;
  const auto fault = [&](int line, std::string message) {
    roster.faults.push_back({line, std::move(message)});
  };
  const auto& header = std::get<std::vector<std::string>>(records[0].fields);
  const ExportColumns c = export_columns(header, id_column);
  if (!id_column.empty() && c.id_number == kNoColumn) {
    fault(records[0].line,
          "--id-column " + printable(id_column) + ": the header has no such column");
    return roster;
  }
  if (c.full_name == kNoColumn && c.student == kNoColumn &&
      (c.first_name == kNoColumn || c.surname == kNoColumn)) {
    fault(records[0].line,
          "the header names neither the programs (a column name) nor the students (Full name; "
          "First name and Surname; or Canvas's Student): e.g. '" +
              std::string(kRosterHeader) + "'");
    return roster;
  }
  if (c.id_number == kNoColumn) {
    fault(records[0].line,
          std::string(c.worksheet ? "the worksheet" : "the export") +
              " has no column of the students' ID numbers (ID number, SIS User ID or identifier): "
              "show it in the course system and export again, or name it with --id-column");
    return roster;
  }
  const std::size_t password = column_of(header, "password");

  std::map<std::string, int> identifier_line;
  for (std::size_t i = 1; i < records.size(); ++i) {
    const int line_no = records[i].line;
    if (const auto* problem = std::get_if<std::string>(&records[i].fields)) {
      fault(line_no, *problem);
      continue;
    }
    const auto& fields = std::get<std::vector<std::string>>(records[i].fields);
    const auto at = [&](std::size_t column) {
      return column == kNoColumn || column >= fields.size() ? std::string()
                                                            : std::string(trimmed(fields[column]));
    };
    if ((!fields.empty() && is_points_possible(fields[0])) || is_test_student(at(c.student)))
      continue;
    if (fields.size() != header.size()) {
      fault(line_no, "expected " + std::to_string(header.size()) +
                         " fields, as the header has, got " + std::to_string(fields.size()));
      continue;
    }
    RosterRow row;
    row.line = line_no;
    row.identifier = at(c.id_number);
    row.password = password == kNoColumn ? std::string() : fields[password];
    if (c.full_name != kNoColumn) {
      row.person.full_name = row.name_basis = at(c.full_name);
    } else if (c.student != kNoColumn) {
      row.person.full_name = row.name_basis = at(c.student);
    } else {
      row.person.full_name = at(c.first_name) + " " + at(c.surname);
      row.name_basis = at(c.surname) + " " + at(c.first_name);
    }
    row.person.email = at(c.email);
    // Canvas exports no e-mail, but its login is often one.
    if (row.person.email.empty() && at(c.login).find('@') != std::string::npos)
      row.person.email = at(c.login);
    row.person.user_id = at(c.user_id);
    if (c.participant != kNoColumn) {
      row.person.participant = participant_number(at(c.participant));
      if (row.person.participant.empty()) {
        fault(line_no, "the Identifier " + printable(at(c.participant)) +
                           " is not Moodle's 'Participant N'");
        continue;
      }
    }
    const std::string who = printable(row.person.full_name);
    if (row.identifier.empty()) {
      fault(line_no, who + " has no ID number in column '" + printable(header[c.id_number]) +
                         "': enter it in the course system and export again");
      continue;
    }
    if (std::string problem = check_identifier(row.identifier); !problem.empty()) {
      fault(line_no, who + ": " + problem);
      continue;
    }
    if (!row.password.empty())
      if (std::string problem = check_password(row.password); !problem.empty()) {
        fault(line_no, who + ": " + problem);
        continue;
      }
    if (const auto [seen, fresh] = identifier_line.emplace(row.identifier, line_no); !fresh) {
      fault(line_no, who + ": identifier '" + row.identifier + "' is also on line " +
                         std::to_string(seen->second));
      continue;
    }
    roster.rows.push_back(std::move(row));
  }
  return roster;
}
