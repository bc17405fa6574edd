// Rosters as course systems export them: Moodle's gradebook and participants
// exports and its assignment grading worksheet, and Canvas's gradebook export.
#include "course_export.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <variant>

#include "set.hpp"

namespace {

// Why the export's header cannot give a roster, or nothing.
std::optional<std::string> header_fault(const ExportColumns& c, std::string_view id_column) {
  if (!id_column.empty() && c.id_number == kNoColumn)
    return "--id-column " + printable(id_column) + ": the header has no such column";
  if (c.full_name == kNoColumn && c.student == kNoColumn &&
      (c.first_name == kNoColumn || c.surname == kNoColumn))
    return "the header names neither the programs (a column name) nor the students (Full name; "
           "First name and Surname; or Canvas's Student): e.g. '" +
           std::string(kRosterHeader) + "'";
  if (c.id_number == kNoColumn)
    return std::string(c.worksheet ? "the worksheet" : "the export") +
           " has no column of the students' ID numbers (ID number, SIS User ID, Student ID, "
           "OrgDefinedId or identifier): show it in the course system and export again, or "
           "name it with --id-column";
  return std::nullopt;
}

// A student of the export as a roster row, or why the row is no student's.
template <typename At>
std::variant<RosterRow, std::string> student_row(const ExportColumns& c, std::string password,
                                                 const std::string& id_header, const At& at) {
  RosterRow row;
  row.identifier = key_field(c, at(c.id_number));
  row.password = std::move(password);  // as the export writes it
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
  row.person.username = key_field(c, at(c.username));
  if (c.participant != kNoColumn) {
    row.person.participant = participant_number(at(c.participant));
    if (row.person.participant.empty())
      return "the Identifier " + printable(at(c.participant)) + " is not Moodle's 'Participant N'";
  }
  const std::string who = printable(row.person.full_name);
  if (row.identifier.empty())
    return who + " has no ID number in column '" + printable(id_header) +
           "': enter it in the course system and export again";
  if (std::string problem = check_identifier(row.identifier); !problem.empty())
    return who + ": " + problem;
  if (!row.password.empty())
    if (std::string problem = check_password(row.password); !problem.empty())
      return who + ": " + problem;
  return row;
}

}  // namespace

Roster parse_export(const std::vector<CsvRecord>& records, std::string_view id_column) {
  Roster roster;
  const auto fault = [&](int line, std::string message) {
    roster.faults.push_back({line, std::move(message)});
  };
  const auto& header = std::get<std::vector<std::string>>(records[0].fields);
  const ExportColumns c = export_columns(header, id_column);
  if (const auto problem = header_fault(c, id_column)) {
    fault(records[0].line, *problem);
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
    auto read = student_row(c, password == kNoColumn ? std::string() : fields[password],
                            header[c.id_number], at);
    if (const auto* problem = std::get_if<std::string>(&read)) {
      fault(line_no, *problem);
      continue;
    }
    RosterRow& row = std::get<RosterRow>(read);
    row.line = line_no;
    if (const auto [seen, fresh] = identifier_line.emplace(row.identifier, line_no); !fresh) {
      fault(line_no, printable(row.person.full_name) + ": identifier '" + row.identifier +
                         "' is also on line " + std::to_string(seen->second));
      continue;
    }
    roster.rows.push_back(std::move(row));
  }
  return roster;
}
