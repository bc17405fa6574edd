#pragma once

// Marks back into the course system: the export the class came from (Moodle's
// grading worksheet or gradebook export, Canvas's gradebook export) with the
// assignment's column filled in and every other byte as it was.

#include <map>
#include <set>
#include <string>
#include <vector>

#include "outcome.hpp"
#include "overview.hpp"
#include "roll.hpp"
#include "written.hpp"

// What filling in an export gives: its new text, and one line per thing to
// look at (a row of the export that is no student's, a student with no row,
// a mark left out). An export that cannot be filled is a fault.
// A cell of the export the upload changes: whose, what it held, what it gets.
struct Change {
  std::string name, from, to;
};

struct FilledExport {
  std::string text;
  std::vector<std::string> notes;
  std::string scale;  // the scale the marks are written on, one line
  // The marks written, as Written::marks keeps them.
  std::map<std::string, std::string> written;
  // Students whose mark is not written, for the instructor to look at: a
  // mark entered by hand was kept, or the export has no row of theirs.
  std::vector<std::string> kept;
  std::vector<Change> changes;  // each cell whose mark the upload changes
};

// What earlier runs of the class wrote, and the students whose mark in the
// export the instructor lets this run replace whoever wrote it.
struct Earlier {
  const Written& before;
  const std::set<std::string>& replace;
};

// Fills `export_text` with the marks of `standings` (students of `roll`),
// matched by Moodle's participant number, Canvas's user ID, or the ID number
// (else the e-mail address) of a gradebook export. `column` names the grade
// column when the export has more than one to choose from. A standing without
// a mark leaves its field as it was, so that the course system keeps what it
// had. With `scale`, a mark of `out_of` points is written as the export's
// maximum (the worksheet's Maximum Grade, Canvas's Points Possible). An
// export fewer than half of whose students are of the class is refused.
// A cell that holds a mark no earlier run wrote (entered by hand) is kept and
// named, unless `earlier.replace` names its student.
Outcome<FilledExport> fill_export(const std::string& export_text, const std::string& column,
                                  const Roll& roll, const std::vector<Standing>& standings,
                                  double out_of = 2, bool scale = true,
                                  const Earlier& earlier = {Written{}, {}});

// What input of the run `options.marks` names (the answer key, the export, a
// hand-in, a file in the sets' or programs' folder), by the file, not the
// path; empty when it names none.
std::string input_named(const OverviewOptions& options);
