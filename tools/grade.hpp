#pragma once

#include <filesystem>
#include <string>
#include <vector>

// What `passgate-variant grade` is given.
struct GradeOptions {
  std::filesystem::path sets;      // the class's parameter sets
  std::filesystem::path programs;  // the reference programs, as the dist build wrote them
  std::filesystem::path words;     // optional CSV `file,word`
  std::vector<std::filesystem::path> files;
};

// Judges each handed-in program against the reference program of its set,
// without ever running it, and writes one CSV row per file to standard output.
// Returns 0 when every file was judged; problems go to standard error, one line each.
int grade(const GradeOptions& options);
