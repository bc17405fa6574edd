#pragma once

// Enrolling a class: which sets a roster needs made, kept or drawn anew, and
// the answer key that records their passwords.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "class_sets.hpp"
#include "outcome.hpp"
#include "roster.hpp"
#include "set.hpp"

// Filler lengths drawn when none is given: the ranges the first nine sets use.
inline constexpr std::size_t kLeadingLow = 27, kLeadingHigh = 97;
inline constexpr std::size_t kTrailingLow = 34, kTrailingHigh = 129;

// A new set for `password`, with filler drawn at random (lengths of 0 are drawn
// too). The digest comes first, so that a library that cannot give one is
// reported as such. Throws std::runtime_error when OpenSSL fails.
Set draw_set(const std::string& name, const std::string& identifier, const std::string& password,
             std::size_t leading = 0, std::size_t trailing = 0);

// A class's folder of sets and its answer key, as they stand.
struct Class {
  std::filesystem::path dir, key_file;  // key_file is empty when no key is kept
  std::vector<SetFile> sets;            // the sound sets of the folder
  Roster key;                           // the key's rows; none when it does not exist yet
};
// The class as it stands; each set or key row that cannot be used is a
// fault (FILE[:LINE]: message), and the rest is read.
Outcome<Class> read_class(const std::filesystem::path& dir, const std::filesystem::path& key_file);

// What to write so that the class holds the students of a roster.
struct Plan {
  std::vector<RosterRow> key;  // the key's rows: old ones in their place, new ones after
  std::vector<Set> key_sets;   // the set of each key row
  std::vector<Set> writes;     // new sets, and sets drawn anew
  std::vector<bool> replaces;  // per write: it takes an existing set's place
  bool key_changed = false;
};

// How a plan treats a student whose set exists.
enum class Existing {
  kKeep,    // roster: left alone when it matches the row, refused when it does not
  kRefuse,  // new: refused unless drawn anew
};

// What a plan draws at random: a password for a student the roster gives none,
// and a new set for a student and their password.
struct Drawing {
  std::function<std::string()> password;
  std::function<Set(const std::string& name, const std::string& identifier,
                    const std::string& password)>
      set;
};
// Passwords of 20 letters and digits, filler of the default lengths, or of
// `leading` and `trailing` characters where they are not 0.
Drawing random_drawing(std::size_t leading = 0, std::size_t trailing = 0);

// Decides, for the students of `rows` (read from `rows_file`), which sets stay
// as they are, which are new, and which are drawn anew (those named in
// `renew`); other sets of the class and key rows of other students are kept.
// Only deciding: what is random comes from `draw`, and nothing is written.
Outcome<Plan> plan_class(const std::vector<RosterRow>& rows, const std::filesystem::path& rows_file,
                         const Class& current, const std::set<std::string>& renew,
                         Existing existing, const Drawing& draw);
