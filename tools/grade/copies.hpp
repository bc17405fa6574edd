#pragma once

// Signs of copied work among the hand-ins of one run.

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "row.hpp"

// The hand-ins of one run grouped by what signs of copied work compare. Strong
// signs, named with both students: a classmate's program handed in (whatever
// its name, changed or not), and the same bytes as another student's hand-in.
// A weak sign, for review only: the same digest at L (so the same word) as a
// program of another set, which two students who chose a common word share.
// A student's own identical files are one hand-in, not copying. A sign names
// its group once: how many others, and up to three of them, so that a run of
// N hand-ins costs O(N) whatever they share.
class CopyGroups {
 public:
  // `rows` outlive the groups; each row's submitter (empty: unknown) is who
  // handed it in.
  explicit CopyGroups(const std::vector<Row>& rows);
  // Sets the signs of copied work on `row`, which is rows[self].
  void flag(Row& row, std::size_t self) const;

 private:
  // Who handed a row in: the student; when no student is known, the name the
  // download gives them or the file's.
  std::string who(std::size_t row) const;

  const std::vector<Row>& rows_;
  struct Bytes {
    std::set<std::string> whos;       // everyone who handed these bytes in
    std::vector<std::size_t> firsts;  // the first row of up to four of them
  };
  std::map<std::string, Bytes> same_bytes_;  // by content
  struct Digest {
    std::size_t count = 0;
    std::map<std::string, std::size_t> per_set;  // rows of each set
    std::vector<std::size_t> firsts;             // the first row of up to four sets
  };
  std::map<std::string, Digest> same_digest_;  // by digest at L
};
