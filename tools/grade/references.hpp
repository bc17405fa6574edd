#pragma once

// The reference programs of a class as a dist build lays them out, found per
// set.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "program.hpp"
#include "set.hpp"

// Reference programs as a dist build lays them out, one folder per platform
// (linux-x86_64/NAME, windows-x86_64/NAME.exe, linux-aarch64/NAME, ...), as
// class.zip holds them once unpacked, or all in one folder.
class Programs {
 public:
  explicit Programs(std::filesystem::path dir);

  struct Candidate {
    std::filesystem::path file;
    Kind kind;  // from its headers; kNone when it is no program
    std::uintmax_t size = 0;
  };
  // The files that may be NAME's programs, each with its kind, in name order:
  // NAME and NAME.exe in each platform's folder and in the folder itself.
  std::vector<Candidate> candidates(std::string_view name) const;
  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
  std::vector<std::filesystem::path> folders_;  // the folder and its subfolders
};

// Where a program holds the set's block as it runs: the first whole block in
// a loaded section, or npos. A build with debug information holds another
// copy outside them, which the program never reads.
std::size_t block_in(std::string_view bytes, const Program& program, const Set& set);
