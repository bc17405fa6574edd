// How Moodle's and Canvas's downloads name who handed a file in.
#include "submissions.hpp"

#include <optional>
#include <string_view>
#include <vector>

namespace {

bool all_digits(std::string_view text) {
  return !text.empty() && text.size() <= 18 &&
         text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Moodle: the first "_N_assignsubmission_file_" or "..._onlinetext_" after
// a full name is the course system's; whatever follows is the student's.
std::optional<Submitter> moodle_place(std::string_view first) {
  const std::string_view kMark = "_assignsubmission_";
  for (std::size_t at = first.find(kMark); at != std::string_view::npos;
       at = first.find(kMark, at + 1)) {
    if (at == 0)
      continue;
    const std::string_view kind = first.substr(at + kMark.size());
    if (kind.substr(0, 5) != "file_" && kind.substr(0, 11) != "onlinetext_")
      continue;
    const std::size_t number = first.rfind('_', at - 1);
    if (number == std::string_view::npos || number == 0 ||
        !all_digits(first.substr(number + 1, at - number - 1)))
      continue;
    return Submitter{Submitter::kMoodle,
                     std::string(first.substr(0, number)),
                     std::string(first.substr(number + 1, at - number - 1)),
                     {},
                     false};
  }
  return std::nullopt;
}

// Canvas: name_[LATE_]USERID_ATTACHMENTID_original.name, or
// name_[LATE_]USERID_text.html; the name may hold '_' and digits itself, so
// every place a user ID may stand is a reading.
std::vector<CanvasReading> canvas_readings(std::string_view first) {
  std::vector<std::string_view> parts;
  for (std::size_t from = 0; parts.size() < 64;) {
    const std::size_t end = first.find('_', from);
    parts.push_back(first.substr(from, end == std::string_view::npos ? end : end - from));
    if (end == std::string_view::npos)
      break;
    from = end + 1;
  }
  const auto is_late = [](std::string_view p) {
    return p.size() == 4 && (p[0] | 0x20) == 'l' && (p[1] | 0x20) == 'a' && (p[2] | 0x20) == 't' &&
           (p[3] | 0x20) == 'e';
  };
  std::vector<CanvasReading> readings;
  for (std::size_t name_end = 1; name_end + 1 < parts.size() && !parts[0].empty(); ++name_end) {
    const bool late = is_late(parts[name_end]);
    const std::size_t user = late ? name_end + 1 : name_end;
    if (user + 1 >= parts.size() || !all_digits(parts[user]))
      continue;
    const std::size_t rest = static_cast<std::size_t>(parts[user + 1].data() - first.data());
    const std::string_view tail = first.substr(rest);
    const std::size_t underscore = tail.find('_');
    const bool attachment = underscore != std::string_view::npos && underscore + 1 < tail.size() &&
                            all_digits(tail.substr(0, underscore));
    if (!attachment && tail != "text.html")
      continue;
    const std::size_t name_length =
        static_cast<std::size_t>(parts[name_end - 1].data() - first.data()) +
        parts[name_end - 1].size();
    readings.push_back({std::string(first.substr(0, name_length)), std::string(parts[user]), late});
  }
  return readings;
}

}  // namespace

Submitter place(const std::string& relative) {
  const std::string_view first =
      std::string_view(relative).substr(0, std::min(relative.find('/'), relative.size()));
  if (auto moodle = moodle_place(first))
    return *moodle;
  std::vector<CanvasReading> readings = canvas_readings(first);
  if (readings.empty())
    return {Submitter::kPlain, std::string(first), {}, {}, false};
  Submitter who{Submitter::kCanvas,
                readings.front().label,
                {},
                readings.front().user_id,
                readings.front().late};
  who.readings = std::move(readings);
  return who;
}

std::string canvas_fold(std::string_view sortable_name) {
  // "_123_" becomes "123", left to right, as Canvas's pattern /_(\d+)_/ does.
  std::string freed;
  for (std::size_t at = 0; at < sortable_name.size();) {
    if (sortable_name[at] == '_') {
      std::size_t end = at + 1;
      while (end < sortable_name.size() && sortable_name[end] >= '0' && sortable_name[end] <= '9')
        ++end;
      if (end > at + 1 && end < sortable_name.size() && sortable_name[end] == '_') {
        freed.append(sortable_name.substr(at + 1, end - at - 1));
        at = end + 1;
        continue;
      }
    }
    freed += sortable_name[at++];
  }
  std::string out;
  for (const char c : freed) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '_')
      out += c;
    else if (c >= 'A' && c <= 'Z')
      out += static_cast<char>(c - 'A' + 'a');
  }
  return out;
}
