// What the columns and rows of the course systems' exports are.
#include "columns.hpp"

#include <algorithm>

#include "set.hpp"
#include "systems.hpp"

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
    text.remove_suffix(1);
  return text;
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

ExportColumns export_columns(const std::vector<std::string>& header, std::string_view id_column) {
  const auto find = [&](std::string_view name) { return column_of(header, name); };
  ExportColumns c;
  c.full_name = find("full name");
  c.first_name = find("first name");
  c.surname = find("surname") != kNoColumn ? find("surname") : find("last name");
  c.student = find("student");
  // A blind-marking worksheet has no Full name; "Grade can be changed" is
  // the worksheet's own (mod/assign/gradingtable.php, __construct).
  c.worksheet = find("identifier") != kNoColumn &&
                (c.full_name != kNoColumn || find("grade can be changed") != kNoColumn);
  if (c.worksheet) {
    c.participant = find("identifier");
    c.maximum = find("maximum grade");
    c.scale = find("scale");
    c.grade = find("grade");
    c.comments = find("feedback comments");
  }
  if (c.student != kNoColumn) {
    c.user_id = find("id");
    c.login = find("sis login id");
  }
  if (!id_column.empty()) {
    c.id_number = find(header_key(id_column));
  } else {
    for (const CourseSystem& system : course_systems())
      if (const std::size_t at = find(system.id_column);
          c.id_number == kNoColumn && at != kNoColumn) {
        c.id_number = at;
      }
    if (const std::size_t at = find("identifier");
        c.id_number == kNoColumn && at != kNoColumn && at != c.participant)
      c.id_number = at;
  }
  c.email = find("email address") != kNoColumn ? find("email address") : find("email");
  c.username = find("username");
  c.end_of_line = find("end-of-line indicator");
  return c;
}

std::string key_field(const ExportColumns& c, std::string_view field) {
  field = trimmed(field);
  if (c.end_of_line != kNoColumn && !field.empty() && field.front() == '#')
    field.remove_prefix(1);
  return std::string(field);
}

bool is_points_possible(std::string_view first_field) {
  return trimmed(first_field) == "Points Possible";
}

bool is_test_student(std::string_view student_field) {
  student_field = trimmed(student_field);
  return student_field == "Student, Test" || student_field == "Test Student";
}

bool is_assignment_column(const std::string& name, const ExportColumns& c) {
  // Canvas's "Passgate (4242)", its scores' columns aside.
  const bool canvas = c.user_id != kNoColumn && name.size() > 3 && name.back() == ')' &&
                      name.find(" (") != std::string::npos &&
                      name.find("Score") == std::string::npos;
  // Moodle's gradebook export, "Assignment: NAME (Real)".
  const bool moodle = c.user_id == kNoColumn && header_key(name).rfind("assignment:", 0) == 0;
  // Blackboard's "Task 4 [Total Pts: 10 Score] |123456"; its calculated
  // columns say "Total Pts: up to".
  const bool blackboard = name.find("[Total Pts: ") != std::string::npos &&
                          name.find("[Total Pts: up to") == std::string::npos &&
                          name.find('|') != std::string::npos;
  // Brightspace's "Task 4 Points Grade <Numeric MaxPoints:10>", its
  // brackets holding a weight and a category too where the gradebook has them.
  const std::size_t points = name.find(" Points Grade <");
  const bool brightspace =
      points != std::string::npos && name.find("MaxPoints:", points) != std::string::npos;
  return canvas || moodle || blackboard || brightspace;
}
