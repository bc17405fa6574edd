// How Moodle's and Canvas's downloads name who handed a file in.
#include "submissions.hpp"

#include <string_view>
#include <vector>

Submitter place(const std::string& relative) {
  const std::string_view first =
      std::string_view(relative).substr(0, std::min(relative.find('/'), relative.size()));
  const auto digits = [](std::string_view text) {
    return !text.empty() && text.size() <= 18 &&
           text.find_first_not_of("0123456789") == std::string_view::npos;
  };
  // Moodle: the first "_N_assignsubmission_file_" or "..._onlinetext_" after
  // a full name is the course system's; whatever follows is the student's.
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
        !digits(first.substr(number + 1, at - number - 1)))
      continue;
    return {Submitter::kMoodle,
            std::string(first.substr(0, number)),
            std::string(first.substr(number + 1, at - number - 1)),
            {},
            false};
  }
  // Canvas: name_[LATE_]USERID_ATTACHMENTID_original.name, or name_USERID_text.html.
  std::vector<std::string_view> parts;
  for (std::size_t from = 0; parts.size() < 4;) {
    const std::size_t end = first.find('_', from);
    parts.push_back(first.substr(from, end == std::string_view::npos ? end : end - from));
    if (end == std::string_view::npos)
      break;
    from = end + 1;
  }
  if (parts.size() >= 3 && !parts[0].empty()) {
    const bool late = parts[1].size() == 4 && (parts[1][0] | 0x20) == 'l' &&
                      (parts[1][1] | 0x20) == 'a' && (parts[1][2] | 0x20) == 't' &&
                      (parts[1][3] | 0x20) == 'e';
    const std::size_t user = late ? 2 : 1;
    if (parts.size() > user + 1 && digits(parts[user])) {
      const std::size_t rest = static_cast<std::size_t>(parts[user + 1].data() - first.data());
      const std::string_view tail = first.substr(rest);
      const std::size_t underscore = tail.find('_');
      const bool attachment = underscore != std::string_view::npos &&
                              underscore + 1 < tail.size() && digits(tail.substr(0, underscore));
      if (attachment || tail == "text.html")
        return {Submitter::kCanvas, std::string(parts[0]), {}, std::string(parts[user]), late};
    }
  }
  return {Submitter::kPlain, std::string(first), {}, {}, false};
}
