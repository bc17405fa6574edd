// Signs of copied work among the hand-ins of one run.
#include "copies.hpp"

namespace {

constexpr std::size_t kNamed = 3;  // members of a group a flag names

// "a, b and 3 more" for a group of which `named` are listed.
std::string group_text(const std::vector<std::string>& named, std::size_t count) {
  std::string out;
  for (const std::string& name : named)
    out += (out.empty() ? "" : ", ") + name;
  if (count > named.size())
    out += " and " + std::to_string(count - named.size()) + " more";
  return out;
}

}  // namespace

CopyGroups::CopyGroups(const std::vector<Row>& surveyed, const std::vector<Set>& sets)
    : rows_(surveyed) {
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const Row& row = rows_[i];
    if (row.content.empty())
      continue;
    same_bytes_[row.content].push_back(i);
    if (row.digest.empty() || row.name.empty())
      continue;
    Digest& group = same_digest_[row.digest];
    ++group.count;
    if (group.per_set[row.name]++ == 0 && group.firsts.size() <= kNamed)
      group.firsts.push_back(i);
  }
  for (const Set& set : sets)
    set_names_[name_key(set.name)] = set.name;
}

void CopyGroups::flag(Row& row, std::size_t self) const {
  if (row.content.empty())
    return;
  if (const auto same = same_bytes_.find(row.content);
      same != same_bytes_.end() && same->second.size() > 1) {
    std::vector<std::string> named;
    for (std::size_t i = 0; i < same->second.size() && named.size() < kNamed; ++i)
      if (same->second[i] != self)
        named.push_back(rows_[same->second[i]].file);
    const std::size_t others = same->second.size() - 1;
    row.flags.push_back(
        "the same bytes as " +
        (others == 1 ? named.front()
                     : std::to_string(others) + " other hand-ins: " + group_text(named, others)));
  } else if (!row.digest.empty() && !row.name.empty()) {
    const auto group = same_digest_.find(row.digest);
    std::size_t others = 0;
    if (group != same_digest_.end()) {
      const auto own = group->second.per_set.find(row.name);
      others = group->second.count - (own == group->second.per_set.end() ? 0 : own->second);
    }
    if (others > 0) {
      std::vector<std::string> named;
      for (const std::size_t i : group->second.firsts)
        if (rows_[i].name != row.name && named.size() < kNamed)
          named.push_back(rows_[i].file + " of " + rows_[i].name);
      row.flags.push_back("the same digest at L, so the same word, as " +
                          (others == 1 ? named.front()
                                       : std::to_string(others) + " hand-ins of other sets: " +
                                             group_text(named, others)));
    }
  }
  if (row.name.empty())
    return;
  if (const auto set = set_names_.find(name_key(row.handed_in_as));
      set != set_names_.end() && set->second != row.name)
    row.flags.push_back("handed in under the name of " + set->second + ", another student's set");
}
