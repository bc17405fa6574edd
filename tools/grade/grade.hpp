#pragma once

// The grade command: every hand-in judged, its word tried and its signs of
// copied work named, a CSV row each.

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "copies.hpp"
#include "judge.hpp"
#include "message.hpp"
#include "row.hpp"
#include "set.hpp"
#include "words.hpp"

// What `passgate-variant grade` is given.
struct GradeOptions {
  std::filesystem::path sets;      // the class's sets
  std::filesystem::path programs;  // the reference programs, as the dist build wrote them
  std::filesystem::path words;     // optional CSV `file,word`
  std::vector<std::filesystem::path> files;
};

// Reads the sets and the words, judges each file, and hands each row, with its
// word and its flags, to `take` as soon as it is judged; problems go to standard
// error as they are met. Nothing when the sets or the words cannot be used;
// else whether nothing was amiss. `sets_used`, when given, receives the sets.
std::optional<bool> grade_each(const GradeOptions& options,
                               const std::function<void(const Row&)>& take,
                               std::vector<Set>* sets_used = nullptr);

// The grade command: reads the sets, judges and writes each row as soon as it
// is judged. Returns the exit status.
int grade(const GradeOptions& options);
