#pragma once

// The checks a class's sets must pass together: no shared name, identifier or
// run of filler.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "outcome.hpp"
#include "set.hpp"

// A set of a class and the file it was read from.
struct SetFile {
  std::filesystem::path file;
  Set set;
};

struct Clash {
  std::size_t member;   // the later of the two
  std::string message;  // names the earlier one's file
};

// What keeps sets from standing in one class: a name used twice (letter case
// aside: on Windows both would be one file), an identifier used twice (both
// programs would greet alike), or a run of filler shared (grading could not
// tell their programs apart).
std::vector<Clash> clashes(const std::vector<SetFile>& members);

// The sets (*.variant) in `dir`, in name order.
std::vector<std::filesystem::path> set_files(const std::filesystem::path& dir,
                                             std::error_code& error);

struct ClassCheck {
  std::vector<SetFile> members;  // the sets that could be read and are sound
  bool sound = true;
};

// The sets of the class in the folder `dir`, checked as check_class does.
// No value, and one fault, when the folder cannot be read or holds no set.
Outcome<ClassCheck> load_class(const std::filesystem::path& dir);

// Reads `files` as the sets of one class and checks each with the class's rules
// and all against each other; each fault is FILE[:LINE]: message.
Outcome<ClassCheck> check_class(const std::vector<std::filesystem::path>& files);
