// Finding a set's digest block, or runs of its filler, in a program's bytes.
#include "blocks.hpp"

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>

namespace {

std::uint64_t key(const char* bytes) {
  std::uint64_t value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

}  // namespace

std::size_t find_block(std::string_view bytes, const Set& set, std::size_t from) {
  // A program is megabytes long and its bytes often filler: skip by the block's length.
  const std::string block = block_of(set);
  const auto at =
      std::search(bytes.begin() + static_cast<std::ptrdiff_t>(std::min(from, bytes.size())),
                  bytes.end(), std::boyer_moore_horspool_searcher(block.begin(), block.end()));
  return at == bytes.end() ? std::string_view::npos : static_cast<std::size_t>(at - bytes.begin());
}

Blocks::Blocks(const std::vector<Set>& sets) : sets_(sets) {
  for (const char c : kFillerAlphabet)
    filler_[static_cast<unsigned char>(c)] = true;
  for (std::size_t i = 0; i < sets.size(); ++i) {
    const Set& set = sets[i];
    const auto add = [&](const std::string& filler, std::size_t base) {
      for (std::size_t at = 0; at + kRun <= filler.size(); ++at) {
        const std::uint64_t run = key(filler.data() + at);
        maybe_[slot(run)] = true;
        auto& list = anchors_[run];
        // One anchor per set and run: a run that repeats inside a filler adds
        // nothing, and no hostile file can make a lookup cost more than the sets.
        if (list.empty() || list.back().set != i)
          list.push_back({i, base + at});
      }
    };
    add(set.leading, 0);
    add(set.trailing, set.leading.size() + 20);
  }
}

namespace {

// Runs of a set's filler vote for where its block starts. A block's runs
// come one after another and vote for one start, so each set keeps the start
// it counts now and the one before; memory stays the sets', whatever a file
// holds, and a file of scattered pieces of filler costs no more than a
// program of the same size.
struct Place {
  std::size_t at = std::string_view::npos;
  std::size_t runs = 0;
};
struct Tally {
  Place now, before, best;
  void vote(std::size_t at) {
    if (at != now.at && at == before.at)
      std::swap(now, before);
    if (at != now.at) {
      settle(before);
      before = now;
      now = {at, 0};
    }
    ++now.runs;
  }
  // The best-supported start; of two as well supported, the first.
  void settle(const Place& place) {
    if (place.runs > best.runs || (place.runs == best.runs && place.at < best.at))
      best = place;
  }
  Place result() {
    settle(before);
    settle(now);
    return best;
  }
};

}  // namespace

std::vector<Sighting> Blocks::find(std::string_view bytes) const {
  std::vector<Tally> tallies(sets_.size());
  const auto filler = [&](std::size_t i) { return filler_[static_cast<unsigned char>(bytes[i])]; };
  const auto look_up = [&](std::size_t start) {
    const std::uint64_t run = key(bytes.data() + start);
    if (!maybe_[slot(run)])
      return;
    const auto hit = anchors_.find(run);
    if (hit == anchors_.end())
      return;
    for (const Anchor& anchor : hit->second)
      if (start >= anchor.within)
        tallies[anchor.set].vote(start - anchor.within);
  };
  // A run of kRun filler bytes must hold its last byte: where that is no
  // filler, the next kRun places to start one are passed over at once.
  for (std::size_t start = 0; start + kRun <= bytes.size();) {
    std::size_t first = start + kRun;  // the run [first, start + kRun) is filler
    while (first > start && filler(first - 1))
      --first;
    if (first > start) {
      start = first;
      continue;
    }
    look_up(start);
    for (++start; start + kRun <= bytes.size() && filler(start + kRun - 1); ++start)
      look_up(start);
    start += kRun;
  }
  std::vector<Sighting> found;
  for (std::size_t set = 0; set < tallies.size(); ++set)
    if (const Place best = tallies[set].result(); best.runs > 0)
      found.push_back({set, best.at, best.runs, false});
  for (Sighting& s : found)
    s.whole = whole_at(bytes, s.set, s.at);
  std::stable_sort(found.begin(), found.end(),
                   [](const Sighting& a, const Sighting& b) { return a.runs > b.runs; });
  return found;
}

bool Blocks::whole_at(std::string_view bytes, std::size_t set, std::size_t at) const {
  const Set& s = sets_[set];
  const std::size_t length = block_size(s);
  return at <= bytes.size() && bytes.size() - at >= length &&
         bytes.substr(at, s.leading.size()) == s.leading &&
         bytes.substr(at + s.leading.size() + 20, s.trailing.size()) == s.trailing;
}

std::vector<std::pair<std::size_t, std::size_t>> Blocks::confusable() const {
  std::set<std::pair<std::size_t, std::size_t>> pairs;
  for (const auto& [run, list] : anchors_)
    for (std::size_t a = 0; a < list.size(); ++a)
      for (std::size_t b = a + 1; b < list.size(); ++b)
        if (list[a].set != list[b].set)
          pairs.insert(std::minmax(list[a].set, list[b].set));
  return {pairs.begin(), pairs.end()};
}
