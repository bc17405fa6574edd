#pragma once

// Marks back into the course system: the export the class came from (Moodle's
// grading worksheet or gradebook export, Canvas's gradebook export) with the
// assignment's column filled in and every other byte as it was.

#include <string>
#include <vector>

#include "overview.hpp"
#include "roll.hpp"

// What filling in an export gives: its new text, and one line per thing to
// look at (a row of the export that is no student's, a student with no row,
// a mark left out).
struct FilledExport {
  std::string text;
  std::vector<std::string> notes;
  std::string error;  // the export cannot be filled: why, one line
};

// Fills `export_text` with the marks of `standings` (students of `roll`),
// matched by Moodle's participant number, Canvas's user ID, or the ID number
// (else the e-mail address) of a gradebook export. `column` names the grade
// column when the export has more than one to choose from. A standing without
// a mark leaves its field as it was, so that the course system keeps what it
// had.
FilledExport fill_export(const std::string& export_text, const std::string& column,
                         const Roll& roll, const std::vector<Standing>& standings);

// The overview's --marks: reads the export, fills it and writes it whole.
// Whether it was written.
bool write_marks(const OverviewOptions& options, const Roll& roll,
                 const std::vector<Standing>& standings);
