// How the course systems' downloads name who handed a file in.
#include "submissions.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace {

bool all_digits(std::string_view text) {
  return !text.empty() && text.size() <= 18 &&
         text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Moodle: the first "_N_assignsubmission_file_" or "..._onlinetext_" after
// a full name is the course system's; whatever follows is the student's.
// Moodle 4.1 and later (mod/assign/classes/downloader.php,
// load_submissionplugin_filelist) name a submission's folder
// "PREFIX_assignsubmission_file" and "..._onlinetext", with no '_' after the
// plugin's name: a whole first component of that form is a folder of theirs.
std::optional<Submitter> moodle_place(std::string_view first) {
  const std::string_view kMark = "_assignsubmission_";
  for (std::size_t at = first.find(kMark); at != std::string_view::npos;
       at = first.find(kMark, at + 1)) {
    if (at == 0)
      continue;
    const std::string_view kind = first.substr(at + kMark.size());
    if (kind.substr(0, 5) != "file_" && kind.substr(0, 11) != "onlinetext_" && kind != "file" &&
        kind != "onlinetext")
      continue;
    const std::size_t number = first.rfind('_', at - 1);
    if (number == std::string_view::npos || number == 0 ||
        !all_digits(first.substr(number + 1, at - number - 1)))
      continue;
    Submitter who{System::kMoodle,
                  std::string(first.substr(0, number)),
                  std::string(first.substr(number + 1, at - number - 1)),
                  {},
                  false};
    who.online_text = kind.substr(0, 10) == "onlinetext";
    return who;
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

bool digits_at(std::string_view text, std::size_t at, std::size_t count) {
  return at + count <= text.size() &&
         text.substr(at, count).find_first_not_of("0123456789") == std::string_view::npos;
}

// Blackboard: ASSIGNMENT_USERNAME_attempt_YYYY-MM-DD-HH-MM-SS then ".txt" (the
// receipt) or "_" and the file's own name; the first such "_attempt_" is
// Blackboard's, whatever the student named the file.
std::optional<Submitter> blackboard_place(std::string_view first) {
  const std::string_view kMark = "_attempt_";
  for (std::size_t at = first.find(kMark); at != std::string_view::npos;
       at = first.find(kMark, at + 1)) {
    constexpr std::string_view kStamp = "dddd-dd-dd-dd-dd-dd";
    const std::size_t stamp = at + kMark.size();
    bool dated = stamp + kStamp.size() <= first.size();
    for (std::size_t i = 0; dated && i < kStamp.size(); ++i)
      dated = kStamp[i] == '-' ? first[stamp + i] == '-' : digits_at(first, stamp + i, 1);
    if (!dated)
      continue;
    const std::string_view rest = first.substr(stamp + kStamp.size());
    const bool receipt = rest == ".txt";
    if (!receipt && (rest.size() < 2 || rest[0] != '_'))
      continue;
    const std::string_view prefix = first.substr(0, at);
    Submitter who{System::kBlackboard, std::string(prefix), {}, {}, false};
    for (std::size_t u = prefix.find('_'); u != std::string_view::npos; u = prefix.find('_', u + 1))
      if (u > 0 && u + 1 < prefix.size())
        who.usernames.emplace_back(prefix.substr(u + 1));
    if (who.usernames.empty())
      continue;
    const std::string_view t = first.substr(stamp, 19);
    who.attempt = std::string(t.substr(0, 10)) + " " + std::string(t.substr(11, 2)) + ":" +
                  std::string(t.substr(14, 2)) + ":" + std::string(t.substr(17, 2));
    who.receipt = receipt;
    if (!receipt)
      who.file_name = std::string(rest.substr(1));
    return who;
  }
  return std::nullopt;
}

// A month's number from its English name or the name's first three letters;
// 0 when it is neither.
int month_of(std::string_view name) {
  static constexpr std::string_view kMonths[] = {"january",   "february", "march",    "april",
                                                 "may",       "june",     "july",     "august",
                                                 "september", "october",  "november", "december"};
  std::string lower;
  for (const char c : name)
    lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  for (int m = 0; m < 12; ++m)
    if (lower == kMonths[m] || (lower.size() == 3 && kMonths[m].substr(0, 3) == lower))
      return m + 1;
  return 0;
}

// Brightspace's date at the start of `text`, as "Oct 10, 2025 1022 AM" or
// "01 March 2026 600 PM", as "YYYY-MM-DD HH:MM:00"; its length in `length`.
std::optional<std::string> brightspace_date(std::string_view text, std::size_t& length) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (words.size() < 5 && at < text.size()) {
    const std::size_t end = std::min(text.find(' ', at), text.size());
    words.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  if (words.size() < 5)
    return std::nullopt;
  length = static_cast<std::size_t>(words[4].data() - text.data()) + words[4].size();
  int month = 0;
  std::string_view day = words[1], year = words[2];
  if (!day.empty() && day.back() == ',') {
    day.remove_suffix(1);
    month = month_of(words[0]);
  } else {
    day = words[0];
    month = month_of(words[1]);
  }
  const std::string_view time = words[3], half = words[4];
  if (month == 0 || day.empty() || day.size() > 2 || !digits_at(day, 0, day.size()) ||
      year.size() != 4 || !digits_at(year, 0, 4) || time.size() < 3 || time.size() > 4 ||
      !digits_at(time, 0, time.size()) || (half != "AM" && half != "PM"))
    return std::nullopt;
  int hour = std::stoi(std::string(time.substr(0, time.size() - 2)));
  const int minute = std::stoi(std::string(time.substr(time.size() - 2)));
  const int d = std::stoi(std::string(day));
  if (hour < 1 || hour > 12 || minute > 59 || d < 1 || d > 31)
    return std::nullopt;
  hour = hour % 12 + (half == "PM" ? 12 : 0);
  char out[32];
  std::snprintf(out, sizeof out, "%.4s-%02d-%02d %02d:%02d:00", year.data(), month, d, hour,
                minute);
  return std::string(out);
}

// Brightspace: "NNN-NNN - NAME - DATE", a folder, or "... - DATE - FILE", a
// file at the top; the first " - " that a date follows ends the name.
std::optional<Submitter> brightspace_place(std::string_view first) {
  const std::size_t dash = first.find('-');
  const std::size_t ids_end = first.find(" - ");
  if (dash == std::string_view::npos || dash == 0 || ids_end == std::string_view::npos ||
      dash > ids_end || !digits_at(first, 0, dash) ||
      !digits_at(first, dash + 1, ids_end - dash - 1) || ids_end == dash + 1)
    return std::nullopt;
  const std::size_t name_at = ids_end + 3;
  for (std::size_t end = first.find(" - ", name_at); end != std::string_view::npos;
       end = first.find(" - ", end + 1)) {
    std::size_t length = 0;
    const std::string_view tail = first.substr(end + 3);
    const auto date = brightspace_date(tail, length);
    if (!date || end == name_at || (length != tail.size() && tail.substr(length, 3) != " - "))
      continue;
    Submitter who{
        System::kBrightspace, std::string(first.substr(name_at, end - name_at)), {}, {}, false};
    who.attempt = *date;
    if (length != tail.size())
      who.file_name = std::string(tail.substr(length + 3));
    return who;
  }
  return std::nullopt;
}

}  // namespace

bool is_brightspace_index(std::string_view first) {
  return first == "index.html";
}

std::string receipt_text(std::string_view receipt) {
  std::vector<std::string_view> lines;
  for (std::size_t at = 0; at < receipt.size();) {
    std::size_t end = std::min(receipt.find('\n', at), receipt.size());
    std::string_view line = receipt.substr(at, end - at);
    if (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    lines.push_back(line);
    at = end + 1;
  }
  const auto find = [&](std::string_view line, std::size_t from) {
    return static_cast<std::size_t>(
        std::find(lines.begin() + static_cast<std::ptrdiff_t>(from), lines.end(), line) -
        lines.begin());
  };
  std::size_t from = find("Submission Field:", 0);
  std::size_t to = lines.size();
  if (from == lines.size()) {
    from = find("", 0);  // past the block of Blackboard's lines at the top
  } else {
    // The student's text may hold a line "Files:" of its own: the last one
    // is Blackboard's.
    for (std::size_t i = lines.size(); i > from + 1; --i)
      if (lines[i - 1] == "Files:") {
        to = i - 1;
        break;
      }
  }
  std::string out;
  for (std::size_t i = from + 1; i < to && i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (line == "Comments:" ||
        line == "There is no student submission text data for this assignment." ||
        line == "There are no student comments for this assignment.")
      continue;
    out.append(line);
    out += '\n';
  }
  return out;
}

namespace {

// `relative` as `system`'s download names it, or none when it does not fit.
std::optional<Submitter> placed_as(const std::string& relative, System system) {
  const std::string_view first =
      std::string_view(relative).substr(0, std::min(relative.find('/'), relative.size()));
  switch (system) {
    case System::kMoodle:
      return moodle_place(first);
    case System::kBlackboard:
      return blackboard_place(first);
    case System::kBrightspace:
      return brightspace_place(first);
    case System::kCanvas:
      break;
    case System::kPlain:
      return Submitter{System::kPlain, std::string(first), {}, {}, false};
  }
  std::vector<CanvasReading> readings = canvas_readings(first);
  if (readings.empty())
    return std::nullopt;
  Submitter who{
      System::kCanvas, readings.front().label, {}, readings.front().user_id, readings.front().late};
  who.readings = std::move(readings);
  // Canvas writes a text entry as NAME_USERID_text.html; an HTML file a
  // student uploads is read as text alike.
  who.online_text = relative.size() > 5 && relative.compare(relative.size() - 5, 5, ".html") == 0;
  return who;
}

constexpr System kTried[] = {System::kMoodle, System::kBlackboard, System::kBrightspace,
                             System::kCanvas};

}  // namespace

Submitter place(const std::string& relative) {
  for (const System system : kTried)
    if (auto who = placed_as(relative, system))
      return *who;
  return *placed_as(relative, System::kPlain);
}

std::vector<System> fitting_systems(const std::string& relative) {
  std::vector<System> out;
  for (const System system : kTried)
    if (placed_as(relative, system))
      out.push_back(system);
  return out;
}

Submitter place(const std::string& relative, System system) {
  if (system == System::kPlain)
    return place(relative);
  if (auto who = placed_as(relative, system))
    return *who;
  // A file the download's own naming does not place is no one's.
  Submitter nobody = *placed_as(relative, System::kPlain);
  nobody.layout = system;
  return nobody;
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
  // Ruby's downcase (Unicode's full lower case), then every character that
  // is not of [[:word:]] gone: letters, marks, decimal digits and connector
  // punctuation stay.
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(
      icu::StringPiece(freed.data(), static_cast<std::int32_t>(freed.size())));
  text.toLower(icu::Locale::getRoot());
  icu::UnicodeString kept;
  for (std::int32_t at = 0; at < text.length(); at = text.moveIndex32(at, 1)) {
    const UChar32 c = text.char32At(at);
    if ((U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_ND_MASK | U_GC_PC_MASK)) != 0)
      kept.append(c);
  }
  std::string out;
  kept.toUTF8String(out);
  return out;
}

std::vector<std::string> canvas_folds(std::string_view name) {
  if (name.find(',') != std::string_view::npos)
    return {canvas_fold(name)};
  // "First Last": Canvas's sortable name puts a last part first ("Last,
  // First", or "Van Dyke, Ann" for a surname of two words).
  std::vector<std::string_view> words;
  for (std::size_t at = 0; at < name.size();) {
    const std::size_t end = std::min(name.find(' ', at), name.size());
    if (end > at)
      words.push_back(name.substr(at, end - at));
    at = end + 1;
  }
  // The last word first is the likeliest, so it leads.
  std::vector<std::string> out;
  const std::size_t n = std::max<std::size_t>(words.size(), 1);
  for (std::size_t turn = 0; turn < n; ++turn) {
    const std::size_t first = (n - 1 + turn) % n;
    std::string turned;
    for (std::size_t i = 0; i < words.size(); ++i)
      turned += std::string(words[(first + i) % words.size()]) + " ";
    std::string folded = canvas_fold(turned);
    if (std::find(out.begin(), out.end(), folded) == out.end())
      out.push_back(std::move(folded));
  }
  return out;
}
