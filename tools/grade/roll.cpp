// The students hand-ins are credited to, and who of them a submitter is.
#include "roll.hpp"

#include <algorithm>
#include <cctype>

#include "names.hpp"
#include "set.hpp"

namespace {

// A key of `map` that more than one student has is no one's.
void index(std::map<std::string, std::size_t>& map, const std::string& key, std::size_t i) {
  if (key.empty())
    return;
  if (const auto [at, fresh] = map.emplace(key, i); !fresh)
    at->second = Roll::kNobody;
}

// A full name as compared: letter case aside, and each run of blanks one.
std::string full_name_key(std::string_view name) {
  std::string out;
  for (const char c : name)
    if (c != ' ' && c != '\t')
      out += c;
    else if (!out.empty() && out.back() != ' ')
      out += ' ';
  if (!out.empty() && out.back() == ' ')
    out.pop_back();
  return name_key(out);
}

// A value of `key` as the roll compares it.
std::string compared(Roll::Key key, const std::string& value) {
  return key == Roll::Key::kName       ? name_key(value)
         : key == Roll::Key::kFullName ? full_name_key(value)
                                       : value;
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
    index(by_[static_cast<int>(Key::kUsername)], s.person.username, i);
    index(by_[static_cast<int>(Key::kFullName)], full_name_key(s.person.full_name), i);
  }
}

std::size_t Roll::find(Key key, const std::string& value) const {
  const auto& map = by_[static_cast<int>(key)];
  const std::string looked = compared(key, value);
  const auto at = looked.empty() ? map.end() : map.find(looked);
  return at == map.end() ? kNobody : at->second;
}

bool Roll::shared(Key key, const std::string& value) const {
  const auto& map = by_[static_cast<int>(key)];
  const std::string looked = compared(key, value);
  const auto at = looked.empty() ? map.end() : map.find(looked);
  return at != map.end() && at->second == kNobody;
}

std::size_t Roll::by_user_id(const Submitter& who) const {
  // The reading whose name part is the key's name for its user ID; a
  // student the key knows by no name is found by the ID alone.
  std::size_t found = kNobody;
  for (const CanvasReading& r : who.readings.empty()
                                    ? std::vector<CanvasReading>{{who.label, who.user_id, who.late}}
                                    : who.readings) {
    const std::size_t i = find(Key::kUser, r.user_id);
    if (i == kNobody)
      continue;
    const std::string& name = students_[i].person.full_name;
    const std::vector<std::string> folds = canvas_folds(name);
    if (name.empty() || std::find(folds.begin(), folds.end(), r.label) != folds.end()) {
      if (found != kNobody && found != i)
        return kNobody;  // two students of the key: it cannot tell
      found = i;
    }
  }
  return found;
}

std::vector<std::size_t> Roll::fitting(const Submitter& who) const {
  std::vector<std::size_t> out;
  for (const std::string& username : who.usernames)
    if (const std::size_t i = find(Key::kUsername, username);
        i != kNobody && std::find(out.begin(), out.end(), i) == out.end())
      out.push_back(i);
  return out;
}

std::size_t Roll::by_username(const Submitter& who) const {
  // The username the label ends in; a label that may end in two students'
  // usernames is neither's.
  const std::vector<std::size_t> students = fitting(who);
  return students.size() == 1 ? students.front() : kNobody;
}

std::size_t Roll::by_full_name(const Submitter& who) const {
  if (const std::size_t i = find(Key::kFullName, who.label); i != kNobody)
    return i;
  if (shared(Key::kFullName, who.label))
    return kNobody;
  // A site may show students by an ID number or username with a name.
  std::size_t found = kNobody;
  for (std::size_t at = 0; at < who.label.size();) {
    const std::size_t end = std::min(who.label.find(' ', at), who.label.size());
    const std::string word = who.label.substr(at, end - at);
    for (const Key key : {Key::kIdentifier, Key::kUsername})
      if (const std::size_t i = find(key, word); i != kNobody) {
        if (found != kNobody && found != i)
          return kNobody;
        found = i;
      }
    at = end + 1;
  }
  return found;
}

std::size_t Roll::find(const Submitter& who) const {
  // The course system's own name for the student alone: a name is the
  // student's to choose.
  if (const CourseSystem* system = course_system(who.layout)) {
    switch (system->identity) {
      case Identity::kParticipant:
        return find(Key::kParticipant, who.participant);
      case Identity::kUserId:
        return by_user_id(who);
      case Identity::kUsername:
        return by_username(who);
      case Identity::kFullName:
        return by_full_name(who);
    }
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
