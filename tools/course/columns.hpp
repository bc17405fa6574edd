#pragma once

// What the columns and rows of Moodle's and Canvas's exports are: the one
// place that knows their names. Moodle: the gradebook and participants
// exports and an assignment's grading worksheet; Canvas: the gradebook export.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// A field of an export without the blanks and tabs around it.
std::string_view trimmed(std::string_view field);

// A header's column name as compared: blanks around it gone, lower case.
std::string header_key(std::string_view column);

inline constexpr std::size_t kNoColumn = static_cast<std::size_t>(-1);

// The first column of `header` whose header_key is `name`, or kNoColumn.
std::size_t column_of(const std::vector<std::string>& header, std::string_view name);

// Moodle's participant number of a worksheet's Identifier: "Participant 12"
// -> "12"; "" when it is not that.
std::string participant_number(std::string_view identifier);

// The columns of an export that say who a student is; kNoColumn for each the
// export lacks.
struct ExportColumns {
  bool worksheet = false;               // Moodle's grading worksheet
  std::size_t participant = kNoColumn;  // the worksheet's Identifier, "Participant N"
  std::size_t full_name = kNoColumn;    // Moodle's Full name
  std::size_t first_name = kNoColumn, surname = kNoColumn;  // Moodle's participants export
  std::size_t student = kNoColumn;                          // Canvas's Student, "Last, First"
  std::size_t user_id = kNoColumn;                          // Canvas's ID
  std::size_t login = kNoColumn;      // Canvas's SIS Login ID, often an e-mail address
  std::size_t id_number = kNoColumn;  // the students' ID numbers (see export_columns)
  std::size_t email = kNoColumn;      // Moodle's Email address
  std::size_t maximum = kNoColumn;    // the worksheet's Maximum Grade
  std::size_t grade = kNoColumn;      // the worksheet's Grade
  std::size_t comments = kNoColumn;   // the worksheet's Feedback comments
};

// The columns of `header`. The students' ID numbers are the column named
// `id_column` when one is given, else the first of ID number, SIS User ID
// and identifier (but not the worksheet's Identifier, which is Moodle's
// participant number).
ExportColumns export_columns(const std::vector<std::string>& header,
                             std::string_view id_column = {});

// Whether a row of an export names no student: Canvas's Points Possible line
// (its first field), or Canvas's test student (its Student field).
bool is_points_possible(std::string_view first_field);
bool is_test_student(std::string_view student_field);
