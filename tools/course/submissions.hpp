#pragma once

// How Moodle's and Canvas's downloads of every submission name who handed a
// file in: the course system's prefix of each name, never the name a student
// gave their file.

#include <string>

// Who handed a file in, as the download names them.
struct Submitter {
  enum Layout { kPlain, kMoodle, kCanvas } layout = kPlain;
  // Moodle: the full name; Canvas: the letters of the name run together;
  // plain: the name of the file, or of the folder, given at the top.
  std::string label;
  std::string participant;  // Moodle's participant number
  std::string user_id;      // Canvas's user ID
  bool late = false;        // Canvas's _LATE_
};

// Where a path inside a download puts its file: who handed it in, by the
// layout's naming of its first component.
Submitter place(const std::string& relative);
