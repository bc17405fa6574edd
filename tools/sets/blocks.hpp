#pragma once

// Finding a set's digest block, or runs of its filler, in a program's bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "set.hpp"

// How many filler bytes in a row name a set: 74^8, about 2^50, makes a chance
// match in a program's bytes or between two sets' random fillers unheard of.
inline constexpr std::size_t kRun = 8;

// Where the set's whole block first stands in `bytes` at or after `from`, or npos.
std::size_t find_block(std::string_view bytes, const Set& set, std::size_t from = 0);

// Where a set's digest block stands in a file, found by runs of its filler.
struct Sighting {
  std::size_t set = 0;   // index into the sets
  std::size_t at = 0;    // where the block starts, as the runs agree
  std::size_t runs = 0;  // how many runs of its filler agree on `at`
  bool whole = false;    // both fillers stand there whole, around 20 bytes
};

// Finds the digest blocks of a class's sets in a file by their fillers, which
// are random per set: a block whose filler was edited, or whose digest was
// written wider than 20 bytes, is still found by the runs that are left.
class Blocks {
 public:
  explicit Blocks(const std::vector<Set>& sets);

  // Every set that has a run of its filler in `bytes`, each at its best-supported
  // place, the best-supported set first. Time grows with the size of `bytes`.
  std::vector<Sighting> find(std::string_view bytes) const;
  // Whether `set`'s block stands whole at `at`.
  bool whole_at(std::string_view bytes, std::size_t set, std::size_t at) const;
  // Pairs of sets that share a run of filler, so that a file could hold either's.
  std::vector<std::pair<std::size_t, std::size_t>> confusable() const;

 private:
  struct Anchor {
    std::size_t set;
    std::size_t within;  // where the run starts inside the block
  };
  static std::size_t slot(std::uint64_t run) { return (run * 0x9e3779b97f4a7c15u) >> 44; }

  const std::vector<Set>& sets_;
  std::unordered_map<std::uint64_t, std::vector<Anchor>> anchors_;
  // One bit per slot of a run: most runs in a program are no set's, and this
  // turns them away before the map is asked.
  std::vector<bool> maybe_ = std::vector<bool>(std::size_t{1} << 20);
  bool filler_[256] = {};
};
