#pragma once

// The class's standing: one row per student from what they handed in.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "grade.hpp"
#include "roll.hpp"

inline constexpr std::string_view kOverviewHeader =
    "name,identifier,handed_in,verdict,opens,l,copied,review,pass,mark,evidence";

// What the offset L a student reports is.
// kSeveral: the student's texts give several values, some right and some
// not: no point is given until the instructor has looked.
enum class Offset { kMissing, kRight, kWrong, kSeveral };
std::string_view text(Offset offset);

// Points per part: the student's word opens their changed program, and L.
struct Points {
  double word = 1, offset = 1;
};

// One student of the class and what became of what they handed in.
struct Standing {
  std::string name, identifier;
  std::vector<Row> handins;  // files they handed in, their own copies once
  Answer answer;             // what they say: the word and L
  std::vector<Sign> review;  // signs for the instructor: answers that differ
  std::string l_from;        // the file L was read from
  std::string cut;           // a text of theirs read only in part, if any
  Offset offset = Offset::kMissing;
  bool passes = false;   // see passes()
  bool flagged = false;  // involved in a strong sign of copied work, either part
  // They handed in the program of their own withdrawn set (their set was
  // drawn anew): graded against that set and named for review.
  bool withdrawn_own = false;
  std::vector<std::string> handed_in_by;  // the students who handed this one's program in
  std::optional<double> mark;  // none: flagged, nothing handed in, documents only, or unread
  double earned = 0;           // what the word and L earn, whatever holds the mark back
  std::string decided;         // the instructor's decision applied to them: its reason
  // Why a mark below full is not written: a file the answers may stand in
  // was not read, or read only in part (which, and why); empty otherwise.
  std::string unread;
  bool missing() const { return handins.empty() && !answer.given(); }
  // Files handed in, none of them a program, and no answers: nothing to mark.
  bool documents_only() const { return nothing_gradable() && !answer.given(); }
  // Files handed in, none of them a program.
  bool nothing_gradable() const;
  // Answers given, nothing handed in.
  bool answers_only() const { return handins.empty() && answer.given(); }
  // The student's part in each strong sign, one sentence each.
  std::vector<std::string> parts() const;
};

// Whether one hand-in passes: the student's own program, only the digest
// changed, their word opens it, and no strong sign of copied work.
bool passes(const Row& row, std::string_view student);

// Whether `l` is right for the student whose set is `set`: the set's L, or
// where one of its programs holds the digest (file offset or address).
using OffsetCheck = std::function<bool(const Set& set, std::uint64_t l)>;

// One standing per student of `roll`, in its order, from what `judged` holds;
// hand-ins credited to no student are left in `strays`.
std::vector<Standing> standings(const Roll& roll, const Judged& judged, const OffsetCheck& right,
                                const Points& points, std::vector<Row>& strays);

// A mark as the CSV files write it: 2, 1.5, 33.33.
std::string mark_text(double mark);
// The CSV line of a standing.
std::string format_standing(const Standing& standing);
// One line: students, and how many of them pass, fail, gave answers only,
// handed in nothing gradable, are missing, or are flagged (these add up to
// the students), of whom how many to review; hand-ins by verdict; files that
// are no program.
std::string summary(const std::vector<Standing>& standings);

struct OverviewOptions {
  GradeOptions grading;  // grading.key: the answer key or the roster
  Points points;
  std::filesystem::path marks_from;  // a course system's export to fill in
  std::filesystem::path marks;       // the file to write, for the course system to import
  std::string grade_column;          // the export's column to fill, when it has several
  bool points_as_marks = false;      // the points as they are, not on the export's scale
  std::vector<std::string> replace;  // students whose mark in the export this run may replace
};
