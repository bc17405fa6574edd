#pragma once

// Grading a class's hand-ins: every hand-in judged, its word tried and its
// signs of copied work named, a row each.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "answers.hpp"
#include "copies.hpp"
#include "judge.hpp"
#include "outcome.hpp"
#include "roll.hpp"
#include "row.hpp"
#include "set.hpp"
#include "words.hpp"

// What `passgate-variant grade` is given.
struct GradeOptions {
  std::filesystem::path sets;       // the class's sets
  std::filesystem::path programs;   // the reference programs, as the dist build wrote them
  std::filesystem::path words;      // optional CSV `file,word` (file, student's name or identifier)
  std::filesystem::path key;        // optional: the answer key or the roster
  std::filesystem::path worksheet;  // optional: Moodle's grading worksheet of the assignment
  std::vector<std::filesystem::path> files;  // hand-ins, folders of them, downloads
  // When the work was due, as "YYYY-MM-DD HH:MM:SS" in the course system's
  // time: a dated attempt after it was handed in late. Empty: not said.
  std::string due;
  bool latest_only = false;  // grade only each student's latest attempt, not all together
  // The instructor's decisions of whose a file is: its path, as the rows show
  // it, and the student's name.
  std::map<std::string, std::string> placed = {};
};

// `text`, a time as "YYYY-MM-DD HH:MM" with or without ":SS" (or a 'T' for
// the blank), as "YYYY-MM-DD HH:MM:SS"; nothing when it is no such time.
std::optional<std::string> due_time(std::string_view text);

// What a student answers, from every text they handed in: the course
// system's text entry first, then their files in the order of their paths
// (never the order an archive lists them in). Where texts disagree, the first
// one's answer is taken and `review` says so.
struct Answered {
  Answer answer;
  std::vector<Sign> review;
  // Every word the student's texts give, labelled ones first, each with its
  // file; at most kMaxCandidates times kCandidateTexts.
  std::vector<Candidate> candidates;
  std::string l_from;  // the file the first L was read from
  std::string cut;     // the first text read only up to the cap, if any
};
// How many texts' worth of candidates one student's are.
inline constexpr std::size_t kCandidateTexts = 4;

// Everything a run judged.
struct Judged {
  std::vector<Row> rows;  // every file handed in that is no text of answers, in order
  std::map<std::size_t, Answered> answers;  // by student of the roll
  std::vector<Set> sets;
  std::vector<Retired> retired;
  bool sound = true;  // nothing was amiss
  // Each reference program missing for a hand-in (a set and a kind), one
  // line each: no mark may be written without it.
  std::vector<std::string> missing_references;
};

// The students of `file` (an answer key or a roster); none, and why, when it
// cannot be read.
Outcome<std::vector<RosterRow>> read_students(const std::filesystem::path& file);

// The students of `file` (an answer key or a roster), numbered by `worksheet`
// when one is named; none, and why, when either cannot be read.
Outcome<std::vector<RosterRow>> read_class_students(const std::filesystem::path& file,
                                                    const std::filesystem::path& worksheet);

// Whether `text` is a Moodle grading worksheet that numbered() can take.
bool is_worksheet(const std::string& text);

// `students` numbered as Moodle's grading worksheet `text` numbers this
// assignment's participants: each student found by ID number, else e-mail,
// takes the worksheet's participant number, and one it lacks keeps the key's.
// None, and why, when `text` is no worksheet.
Outcome<std::vector<RosterRow>> numbered(std::vector<RosterRow> students, const std::string& text);

// Reads the sets and the words, judges every file handed in, credits it to
// whoever handed it in among `students` (an empty roll: the sets' owners, by
// their names), and names signs of copied work; `read` is called as each
// file is read. The faults are every problem met, in order; no value when the
// sets or the words cannot be used.
Outcome<Judged> judge_all(const GradeOptions& options, const Roll& students,
                          const std::function<void()>& read = {});
