#pragma once

// What the instructor decided about a class's students, kept beside its
// answer key (answers.csv's is answers-decisions.txt), one decision a line,
// each with its reason, and applied by every later run:
//   mark NAME N for HANDIN because REASON    NAME's mark is N points
//   clear NAME for HANDIN because REASON     NAME's signs are looked at: the
//                                            mark their hand-in earns stands
//   file "PATH" is NAME because REASON       the file PATH is NAME's hand-in
// HANDIN is what NAME handed in when it was decided (its fingerprint, as the
// run that named them printed it): a decision on a hand-in that changed since
// no longer fits, and is named instead of applied. '#' starts a comment.

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "outcome.hpp"
#include "overview.hpp"

struct Decision {
  enum class Kind { kMark, kClear, kFile } kind = Kind::kMark;
  std::string name;    // the student's
  std::string points;  // kMark: as written
  std::string handin;  // kMark, kClear: the fingerprint decided on
  std::string file;    // kFile: the path, as the rows show it
  std::string reason;
  int line = 0;
};

// The decisions file of the class whose answer key is `key`.
std::filesystem::path decisions_path(const std::filesystem::path& key);

// The decisions of `file`; none when there is no such file. A line that is
// no decision is a fault, with its line.
Outcome<std::vector<Decision>> read_decisions(const std::filesystem::path& file);
// The same of `text`, its file shown as `shown`.
Outcome<std::vector<Decision>> parse_decisions(std::string_view text, const std::string& shown);

// The file decisions, as GradeOptions::placed takes them: each path and whose.
std::map<std::string, std::string> placed_files(const std::vector<Decision>& decisions);

// A fingerprint of what a student handed in: every file's bytes and the
// answers read, twelve hex digits.
std::string fingerprint(const Standing& s);

// The line that settles `s` by a mark of `points`, for the instructor to
// copy into the decisions file.
std::string decision_line(const Standing& s, const std::string& points);

// Applies every mark and clear decision to `standings`: what was applied,
// and each decision that no longer fits or names no student, one line each.
std::vector<std::string> apply_decisions(const std::vector<Decision>& decisions,
                                         std::vector<Standing>& standings, const Points& points);
