#pragma once

// The students hand-ins are credited to, and who of them a download's
// submitter is.

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "download.hpp"
#include "roster.hpp"

class Roll {
 public:
  static constexpr std::size_t kNobody = static_cast<std::size_t>(-1);
  explicit Roll(std::vector<RosterRow> students);

  // The student who handed in as `who`, or kNobody. Moodle's submitter is
  // found by participant number, Canvas's by user ID and Blackboard's by
  // username, never by a name the student chose; Brightspace's by the name
  // it keeps for them (else by an ID number or username that name holds);
  // a plain file's by its name, leniently:
  // letter case aside, and the longest student name it starts with,
  // followed by its end or by anything but a letter or digit (`alice_v.EXE`,
  // `alice_v (1)`, `alice_v-final`).
  std::size_t find(const Submitter& who) const;

  // What a student is known by, in the class and in the course system.
  enum class Key { kName, kIdentifier, kEmail, kParticipant, kUser, kUsername, kFullName };
  // The student whose `key` is `value` (a name letter case aside, a full
  // name blanks too), or kNobody; a value two students share is no one's,
  // and so is "".
  std::size_t find(Key key, const std::string& value) const;

  // Whether two students have `key` `value`: no download can tell them apart.
  bool shared(Key key, const std::string& value) const;

  // Every student a Blackboard entry's label may end in the username of,
  // each once.
  std::vector<std::size_t> fitting(const Submitter& who) const;

  const std::vector<RosterRow>& students() const { return students_; }

 private:
  // The student an entry names by its course system's identity, or kNobody.
  std::size_t by_user_id(const Submitter& who) const;
  std::size_t by_username(const Submitter& who) const;
  std::size_t by_full_name(const Submitter& who) const;

  std::vector<RosterRow> students_;
  std::map<std::string, std::size_t> by_[7];  // by Key
};
