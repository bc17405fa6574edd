#pragma once

// Withdrawn sets: a set drawn anew, or a student who left, keeps its old set
// and its row of the answer key in the class's retired/ folder, so that its
// programs are still recognised when they are handed in.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "outcome.hpp"
#include "roster.hpp"
#include "set.hpp"

inline constexpr std::string_view kRetiredDir = "retired";
// The answer key's rows of withdrawn sets, in retired/.
inline constexpr std::string_view kRetiredKey = "answers.csv";

// Today's date as YYYY-MM-DD, local time.
std::string today();

// Where a set of `name` withdrawn on `date` goes: retired/NAME.DATE.variant,
// or NAME.DATE.2.variant and on when that is taken already.
std::filesystem::path retired_path(const std::filesystem::path& dir, std::string_view name,
                                   std::string_view date);

// A withdrawn set, and the date it was withdrawn on.
struct Retired {
  Set set;
  std::string date;
  std::filesystem::path file;
};
// The withdrawn sets of the class in `dir`, oldest first; an unreadable one
// is a fault.
Outcome<std::vector<Retired>> load_retired(const std::filesystem::path& dir);

// The answer key's rows of the students withdrawn from the class in `dir`,
// and its text; both empty when there is none, or `problem` when it cannot
// be read.
struct RetiredKey {
  std::string text;
  std::vector<RosterRow> rows;
  std::string problem;  // FILE[:LINE]: message
};
RetiredKey read_retired_key(const std::filesystem::path& dir);

// Puts `sets` (their files' text) and their `rows` of the answer key into
// retired/ (made owner-only), each written whole; `rows[i]` is `sets[i]`'s
// student, and a set without a name is one that was gone already (its row
// alone is kept).
Done retire(const std::filesystem::path& dir, const std::vector<Set>& sets,
            const std::vector<RosterRow>& rows);
