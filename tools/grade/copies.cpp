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

CopyGroups::CopyGroups(const std::vector<Row>& rows) : rows_(rows) {
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const Row& row = rows_[i];
    if (row.content.empty() || !row.program)
      continue;
    Bytes& bytes = same_bytes_[row.content];
    if (bytes.whos.insert(who(i)).second && bytes.firsts.size() <= kNamed)
      bytes.firsts.push_back(i);
    if (row.digest.empty() || row.name.empty() || row.verdict == Verdict::kWithdrawn)
      continue;
    Digest& group = same_digest_[row.digest];
    ++group.count;
    if (group.per_set[row.name]++ == 0 && group.firsts.size() <= kNamed)
      group.firsts.push_back(i);
  }
}

std::string CopyGroups::who(std::size_t row) const {
  const Row& r = rows_[row];
  if (!r.submitter.empty())
    return r.submitter;
  // No student of the class: the name the download gives them, else the file.
  return "\n" + (r.handed_in_as.empty() ? r.file : r.handed_in_as);
}

void CopyGroups::flag(Row& row, std::size_t self) const {
  if (row.content.empty() || !row.program)
    return;
  // A run of a classmate's filler in a text or document is no program of
  // theirs: a student may quote what they saw.
  if (!row.evidence && !row.submitter.empty() && !row.name.empty() && row.name != row.submitter) {
    row.review.push_back({SignKind::kQuotedFiller, row.name});
    return;
  }
  // A classmate's program, whatever it is called.
  if (!row.submitter.empty() && !row.name.empty() && row.name != row.submitter)
    row.flags.push_back(
        std::string(row.verdict == Verdict::kWithdrawn ? "a withdrawn program" : "the program") +
        " of " + row.name + ", another student's, handed in by " + row.submitter);
  // The same bytes as other students' hand-ins; a student's own copies are one.
  if (const auto same = same_bytes_.find(row.content);
      same != same_bytes_.end() && same->second.whos.size() > 1) {
    const std::string me = who(self);
    std::vector<std::string> named;
    for (const std::size_t i : same->second.firsts)
      if (who(i) != me && named.size() < kNamed)
        named.push_back(rows_[i].submitter.empty() ? rows_[i].file
                                                   : rows_[i].file + " of " + rows_[i].submitter);
    const std::size_t others = same->second.whos.size() - 1;
    row.flags.push_back(
        "the same bytes as " +
        (others == 1 ? named.front()
                     : std::to_string(others) + " other hand-ins: " + group_text(named, others)));
    return;  // the same bytes say all the same digest would
  }
  if (row.digest.empty() || row.name.empty() || row.verdict == Verdict::kWithdrawn)
    return;
  const auto group = same_digest_.find(row.digest);
  if (group == same_digest_.end())
    return;
  const auto own = group->second.per_set.find(row.name);
  const std::size_t others =
      group->second.count - (own == group->second.per_set.end() ? 0 : own->second);
  if (others == 0)
    return;
  std::vector<std::string> named;
  for (const std::size_t i : group->second.firsts)
    if (rows_[i].name != row.name && named.size() < kNamed)
      named.push_back(rows_[i].file + " of " + rows_[i].name);
  row.review.push_back({SignKind::kSameWord,
                        others == 1 ? named.front()
                                    : std::to_string(others) +
                                          " hand-ins of other sets: " + group_text(named, others)});
}
