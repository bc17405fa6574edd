#pragma once

#include <string>
#include <string_view>
#include <vector>

// A program in a student's archive: its path there below the student's folder
// (platform/file) and the machine it is for.
struct NoteProgram {
  std::string path;
  std::string label;
};

// The README.txt of a student's archive from the instructor's `text`: @NAME@
// becomes the student's set, a line of just @PROGRAMS@ the list of programs,
// and every line ends in CR LF, as every system's editor shows it. Empty with
// `error` set when `text` is not plain ASCII (tab, CR, LF and ' ' to '~').
std::string fill_note(std::string_view text, std::string_view name,
                      const std::vector<NoteProgram>& programs, std::string& error);
