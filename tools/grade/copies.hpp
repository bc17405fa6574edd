#pragma once

// Signs of copied work among the hand-ins of one run.

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "row.hpp"
#include "set.hpp"

// The hand-ins of one run grouped by what signs of copied work compare: the
// same bytes, and the same digest at L (so the same word) in another set's
// program. A flag names its group once: how many others, and up to three of
// them, so that a run of N hand-ins costs O(N) whatever they share.
class CopyGroups {
 public:
  // `surveyed` outlives the groups.
  CopyGroups(const std::vector<Row>& surveyed, const std::vector<Set>& sets);
  // Sets the flags of copied work on `row`, which is surveyed[self] judged.
  void flag(Row& row, std::size_t self) const;

 private:
  const std::vector<Row>& rows_;
  std::map<std::string, std::vector<std::size_t>> same_bytes_;  // by content
  struct Digest {
    std::size_t count = 0;
    std::map<std::string, std::size_t> per_set;  // rows of each set
    std::vector<std::size_t> firsts;             // the first row of up to four sets
  };
  std::map<std::string, Digest> same_digest_;     // by digest at L
  std::map<std::string, std::string> set_names_;  // by name_key
};
