#pragma once

// What the columns and rows of the course systems' exports are: the one
// place that knows their names. Moodle: the gradebook and participants
// exports and an assignment's grading worksheet; Canvas: the gradebook
// export; Blackboard Learn: the Grade Center's download (Work Offline →
// Download), tab- or comma-delimited; D2L Brightspace: the grades export.

// Where the facts of Blackboard's and Brightspace's files come from:
// - Brightspace's grades export (Grades → Export, Key field "Both"):
//   OrgDefinedId and Username, each written behind a '#', Last Name, First
//   Name, Email, an item as "NAME Points Grade <Numeric MaxPoints:N>", and a
//   last column "End-of-Line Indicator" whose field is '#'. From public
//   scripts that read real exports and write imports:
//   github.com/christopherphan/brightspace-scripts (webwork_classlist_creator
//   drops the first character of OrgDefinedId and Username;
//   webwork_grades_to_brightspace writes that header and row shape).
// - Blackboard's Grade Center download (Full Grade Center → Work Offline →
//   Download, "Delimited Type" Comma or Tab): "Last Name", "First Name",
//   "Username", each field in quotes, a column as "Quiz 3 [Total Pts: 10]
//   |664617", whose name the upload matches: github.com/nbeaver/
//   offline-grades-upload (readme.rst, 01.tsv), after Blackboard's help page
//   "Work Offline With Grade Data". Blackboard's help "Uploading or
//   Downloading Grade Center Items for Working Offline": a student is known
//   by User Name, a column by its ID; tab-delimited files are named .xls,
//   comma-delimited .csv. Not confirmed: that the tab form is UTF-16, the
//   "Student ID" column, and " Score]" in a column's name; the reader takes
//   each either way.
// - Brightspace's import ("Importing grades", D2L's community help): a user
//   by Username or OrgDefinedId, an item's "NAME Points Grade"; it documents
//   no column for feedback, so none is written.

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
  std::size_t username = kNoColumn;   // Blackboard's and Brightspace's Username
  std::size_t maximum = kNoColumn;    // the worksheet's Maximum Grade
  // The worksheet's Scale, in place of Maximum Grade when the assignment is
  // graded on a scale: its items, a line each; the import takes an item's
  // text and skips any other grade.
  std::size_t scale = kNoColumn;
  std::size_t grade = kNoColumn;     // the worksheet's Grade
  std::size_t comments = kNoColumn;  // the worksheet's Feedback comments
  // Brightspace's last column, "End-of-Line Indicator": its export writes
  // the keys (OrgDefinedId, Username) behind a '#', and the row ends in one.
  std::size_t end_of_line = kNoColumn;
};

// A key field of an export as the course system means it: Brightspace's
// '#' in front of OrgDefinedId and Username taken off.
std::string key_field(const ExportColumns& c, std::string_view field);

// The columns of `header`. The students' ID numbers are the column named
// `id_column` when one is given, else the first of ID number (Moodle), SIS
// User ID (Canvas), Student ID (Blackboard), OrgDefinedId (Brightspace) and
// identifier (but not the worksheet's Identifier, which is Moodle's
// participant number).
ExportColumns export_columns(const std::vector<std::string>& header,
                             std::string_view id_column = {});

// Whether the column `name` of an export with the columns `c` holds an
// assignment's marks, as each course system names such a column.
bool is_assignment_column(const std::string& name, const ExportColumns& c);

// Whether a row of an export names no student: Canvas's Points Possible line
// (its first field), or Canvas's test student (its Student field).
bool is_points_possible(std::string_view first_field);
bool is_test_student(std::string_view student_field);
