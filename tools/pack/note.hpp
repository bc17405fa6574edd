#pragma once

// The students' note (README.txt in each hand-out), filled in for one student's
// zip.

#include <string>
#include <string_view>
#include <vector>

#include "outcome.hpp"

// A program in a student's archive: its path there below the student's folder
// (PLATFORM/FILE) and the machines it runs on.
struct NoteProgram {
  std::string path;
  std::string label;
};

// The README.txt of a student's archive from the instructor's `text`:
// - @NAME@ becomes the student's set, and a line of just @PROGRAMS@ the list
//   of the archive's programs;
// - a line of just "@IF P Q ...@" keeps the lines up to its "@END@" only when
//   the archive holds a program of platform P or Q ...; "@IF !P@" only when
//   it holds none of P; blocks may nest;
// - a line of two or more '=' or '-' under a line is drawn as long as that line;
// - every line ends in CR LF, as every system's editor shows it.
// None, and why, when `text` is not plain ASCII (tab, CR, LF and ' ' to '~')
// or its @IF and @END@ lines do not pair up.
Outcome<std::string> fill_note(std::string_view text, std::string_view name,
                               const std::vector<NoteProgram>& programs);
