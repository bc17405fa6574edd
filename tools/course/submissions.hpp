#pragma once

// How Moodle's and Canvas's downloads of every submission name who handed a
// file in: the course system's prefix of each name, never the name a student
// gave their file.

#include <string>
#include <string_view>
#include <vector>

// One way a Canvas entry's name reads as NAME_[LATE_]USERID_ATTACHMENTID_...:
// Canvas keeps digits and underscores a student puts in a name, so an entry
// may read several ways, and the answer key's name for the user ID decides.
struct CanvasReading {
  std::string label;  // the name part, as Canvas folded it
  std::string user_id;
  bool late = false;
};

// Who handed a file in, as the download names them.
struct Submitter {
  enum Layout { kPlain, kMoodle, kCanvas } layout = kPlain;
  // Moodle: the full name; Canvas: the letters of the name run together;
  // plain: the name of the file, or of the folder, given at the top.
  std::string label;
  std::string participant;  // Moodle's participant number
  std::string user_id;      // Canvas's user ID
  bool late = false;        // Canvas's _LATE_
  // Canvas: every reading of the entry's name, the first one above.
  std::vector<CanvasReading> readings = {};
};

// A name as Canvas folds it into a download's entry names (lib/content_zipper.rb
// of Canvas's source): the sortable name ("Last, First", as its gradebook
// export's Student column has it), each run of digits between two
// underscores freed of them, lower case, and every character but letters,
// digits and '_' dropped. Letters beyond ASCII are kept as they are.
std::string canvas_fold(std::string_view sortable_name);

// Where a path inside a download puts its file: who handed it in, by the
// layout's naming of its first component.
Submitter place(const std::string& relative);
