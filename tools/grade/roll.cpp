// The students hand-ins are credited to, and who of them a submitter is.
#include "roll.hpp"

#include <algorithm>
#include <cctype>

#include "names.hpp"
#include "set.hpp"

namespace {

std::string letters(const std::string& made_name) {
  std::string out;
  for (const char c : made_name)
    if (c != '_')
      out += c;
  return out;
}

// A key of `map` that more than one student has is no one's.
void index(std::map<std::string, std::size_t>& map, const std::string& key, std::size_t i) {
  if (key.empty())
    return;
  if (const auto [at, fresh] = map.emplace(key, i); !fresh)
    at->second = Roll::kNobody;
}

}  // namespace

Roll::Roll(std::vector<RosterRow> students) : students_(std::move(students)) {
  for (std::size_t i = 0; i < students_.size(); ++i) {
    const RosterRow& s = students_[i];
    index(by_[static_cast<int>(Key::kName)], name_key(s.name), i);
    index(by_[static_cast<int>(Key::kIdentifier)], s.identifier, i);
    index(by_[static_cast<int>(Key::kEmail)], s.person.email, i);
    index(by_[static_cast<int>(Key::kParticipant)], s.person.participant, i);
    index(by_[static_cast<int>(Key::kUser)], s.person.user_id, i);
    if (!s.person.full_name.empty()) {
      const std::string made = name_from(s.person.full_name);
      index(by_full_name_, made, i);
      index(by_letters_, letters(made), i);
    }
  }
}

std::size_t Roll::find(Key key, const std::string& value) const {
  const auto& map = by_[static_cast<int>(key)];
  const auto at = value.empty() ? map.end() : map.find(key == Key::kName ? name_key(value) : value);
  return at == map.end() ? kNobody : at->second;
}

std::size_t Roll::find(const Submitter& who) const {
  const auto look = [](const std::map<std::string, std::size_t>& map, const std::string& key) {
    const auto at = key.empty() ? map.end() : map.find(key);
    return at == map.end() ? kNobody : at->second;
  };
  switch (who.layout) {
    case Submitter::kMoodle:
      if (const std::size_t i = find(Key::kParticipant, who.participant); i != kNobody)
        return i;
      return look(by_full_name_, name_from(who.label));
    case Submitter::kCanvas:
      if (const std::size_t i = find(Key::kUser, who.user_id); i != kNobody)
        return i;
      return look(by_letters_, letters(name_from(who.label)));
    case Submitter::kPlain:
      break;
  }
  const std::string label = name_key(who.label);
  for (std::size_t length = std::min<std::size_t>(label.size(), 64); length > 0; --length) {
    const bool boundary =
        length == label.size() || !(std::isalnum(static_cast<unsigned char>(label[length])) != 0);
    if (!boundary)
      continue;
    if (const std::size_t i = find(Key::kName, label.substr(0, length)); i != kNobody)
      return i;
  }
  return kNobody;
}
