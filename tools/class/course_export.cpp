// Rosters as course systems export them: Moodle's gradebook and participants
// exports and its assignment grading worksheet, and Canvas's gradebook export.
#include "course_export.hpp"

#include <algorithm>
#include <map>
#include <variant>

#include "set.hpp"

namespace {

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
    text.remove_suffix(1);
  return text;
}

}  // namespace

std::string participant_number(std::string_view text) {
  constexpr std::string_view kWord = "participant ";
  text = trimmed(text);
  if (text.size() <= kWord.size() || header_key(text.substr(0, kWord.size())) != trimmed(kWord))
    return {};
  text.remove_prefix(kWord.size());
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return {};
  return std::string(text);
}

std::string header_key(std::string_view column) {
  return name_key(trimmed(column));
}

std::size_t column_of(const std::vector<std::string>& header, std::string_view name) {
  for (std::size_t i = 0; i < header.size(); ++i)
    if (header_key(header[i]) == name)
      return i;
  return kNoColumn;
}

Roster parse_export(const std::vector<CsvRecord>& records, std::string_view id_column) {
  Roster roster;
  const auto fault = [&](int line, std::string message) {
    roster.faults.push_back({line, std::move(message)});
  };
  const auto& header = std::get<std::vector<std::string>>(records[0].fields);
  const auto find = [&](std::string_view name) { return column_of(header, name); };
  const std::size_t full_name = find("full name"), first = find("first name");
  std::size_t surname = find("surname");
  if (surname == kNoColumn)
    surname = find("last name");
  const std::size_t student = find("student");  // Canvas: "Last, First"
  // The worksheet's Identifier is the participant, not the student's ID.
  const bool worksheet = full_name != kNoColumn && find("identifier") != kNoColumn;
  const std::size_t participant = worksheet ? find("identifier") : kNoColumn;
  std::size_t id = kNoColumn;
  if (!id_column.empty()) {
    id = find(header_key(id_column));
    if (id == kNoColumn) {
      fault(records[0].line,
            "--id-column " + printable(id_column) + ": the header has no such column");
      return roster;
    }
  } else {
    for (const std::string_view name : {"id number", "sis user id", "identifier"})
      if (const std::size_t at = find(name); at != kNoColumn && at != participant) {
        id = at;
        break;
      }
  }
  if (full_name == kNoColumn && student == kNoColumn &&
      (first == kNoColumn || surname == kNoColumn)) {
    fault(records[0].line,
          "the header names neither the programs (a column name) nor the students (Full name; "
          "First name and Surname; or Canvas's Student): e.g. '" +
              std::string(kRosterHeader) + "'");
    return roster;
  }
  if (id == kNoColumn) {
    fault(records[0].line,
          std::string(worksheet ? "the worksheet" : "the export") +
              " has no column of the students' ID numbers (ID number, SIS User ID or identifier): "
              "show it in the course system and export again, or name it with --id-column");
    return roster;
  }
  const std::size_t email_at =
      find("email address") != kNoColumn ? find("email address") : find("email");
  const std::size_t user_id = student != kNoColumn ? find("id") : kNoColumn;
  const std::size_t login = student != kNoColumn ? find("sis login id") : kNoColumn;
  const std::size_t password = find("password");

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
    // Canvas's second line, and its test student.
    if (!fields.empty() && trimmed(fields[0]) == "Points Possible")
      continue;
    if (student != kNoColumn && (at(student) == "Student, Test" || at(student) == "Test Student"))
      continue;
    if (fields.size() != header.size()) {
      fault(line_no, "expected " + std::to_string(header.size()) +
                         " fields, as the header has, got " + std::to_string(fields.size()));
      continue;
    }
    RosterRow row;
    row.line = line_no;
    row.identifier = at(id);
    row.password = password == kNoColumn ? std::string() : fields[password];
    if (full_name != kNoColumn) {
      row.person.full_name = row.name_basis = at(full_name);
    } else if (student != kNoColumn) {
      row.person.full_name = row.name_basis = at(student);
    } else {
      row.person.full_name = at(first) + " " + at(surname);
      row.name_basis = at(surname) + " " + at(first);
    }
    row.person.email = at(email_at);
    // Canvas exports no e-mail, but its login is often one.
    if (row.person.email.empty() && at(login).find('@') != std::string::npos)
      row.person.email = at(login);
    row.person.user_id = at(user_id);
    if (participant != kNoColumn) {
      row.person.participant = participant_number(at(participant));
      if (row.person.participant.empty()) {
        fault(line_no,
              "the Identifier " + printable(at(participant)) + " is not Moodle's 'Participant N'");
        continue;
      }
    }
    const std::string who = printable(row.person.full_name);
    if (row.identifier.empty()) {
      fault(line_no, who + " has no ID number in column '" + printable(header[id]) +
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
