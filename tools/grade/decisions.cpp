// The instructor's decisions about a class's students.
#include "decisions.hpp"

#include <cctype>
#include <cstdlib>
#include <sstream>

#include "bounded_read.hpp"
#include "digest.hpp"
#include "message.hpp"

namespace fs = std::filesystem;

fs::path decisions_path(const fs::path& key) {
  return fs::path(key).replace_filename(key.stem().string() + "-decisions.txt");
}

namespace {

// The decision of one line, or why it is none.
Outcome<Decision> decision_of(const std::string& line) {
  Decision d;
  const std::size_t because = line.find(" because ");
  if (because == std::string::npos)
    return Outcome<Decision>::failed("a decision ends with 'because' and its reason");
  d.reason = line.substr(because + 9);
  if (d.reason.find_first_not_of(" \t") == std::string::npos)
    return Outcome<Decision>::failed("say why after 'because'");
  std::istringstream words(line.substr(0, because));
  std::string kind, word;
  words >> kind;
  if (kind == "file") {
    const std::size_t open = line.find('"'), close = line.rfind('"', because);
    if (open == std::string::npos || close <= open)
      return Outcome<Decision>::failed("write the file's path in quotes: file \"PATH\" is NAME");
    d.kind = Decision::Kind::kFile;
    d.file = line.substr(open + 1, close - open - 1);
    std::istringstream rest(line.substr(close + 1, because - close - 1));
    if (!(rest >> word) || word != "is" || !(rest >> d.name))
      return Outcome<Decision>::failed("say whose the file is: file \"PATH\" is NAME");
    return Outcome<Decision>::of(d);
  }
  if (kind != "mark" && kind != "clear")
    return Outcome<Decision>::failed("a decision is mark, clear or file");
  d.kind = kind == "mark" ? Decision::Kind::kMark : Decision::Kind::kClear;
  words >> d.name;
  if (d.kind == Decision::Kind::kMark) {
    words >> d.points;
    char* end = nullptr;
    const double value = std::strtod(d.points.c_str(), &end);
    if (d.points.empty() || *end != '\0' || !(value >= 0))
      return Outcome<Decision>::failed("a mark is a number of points: mark NAME 1.5 for ...");
  }
  if (!(words >> word) || word != "for" || !(words >> d.handin))
    return Outcome<Decision>::failed("say which hand-in it is for, as the run printed it: " + kind +
                                     " NAME ... for HANDIN");
  return d.name.empty() ? Outcome<Decision>::failed("name the student") : Outcome<Decision>::of(d);
}

}  // namespace

Outcome<std::vector<Decision>> parse_decisions(std::string_view text, const std::string& shown) {
  Outcome<std::vector<Decision>> out = Outcome<std::vector<Decision>>::of({});
  std::istringstream lines{std::string(text)};
  int number = 0;
  for (std::string line; std::getline(lines, line);) {
    ++number;
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#')
      continue;
    Outcome<Decision> d = decision_of(line.substr(start));
    if (!d.value) {
      out.faults.push_back(shown + ":" + std::to_string(number) + ": " + d.faults.front());
      continue;
    }
    d.value->line = number;
    out.value->push_back(std::move(*d.value));
  }
  return out;
}

Outcome<std::vector<Decision>> read_decisions(const fs::path& file) {
  std::error_code missing;
  if (!fs::exists(fs::symlink_status(file, missing)))
    return Outcome<std::vector<Decision>>::of({});
  const Outcome<std::string> text = read_text(file, kMaxListBytes);
  if (!text.value)
    return Outcome<std::vector<Decision>>::failed(cannot("read", file, text.faults.front()));
  return parse_decisions(*text.value, shown(file));
}

std::map<std::string, std::string> placed_files(const std::vector<Decision>& decisions) {
  std::map<std::string, std::string> out;
  for (const Decision& d : decisions)
    if (d.kind == Decision::Kind::kFile)
      out[d.file] = d.name;
  return out;
}

std::string fingerprint(const Standing& s) {
  std::string all;
  for (const Row& row : s.handins)
    all += row.file + '\n' + row.content + '\n';
  all += "word " + s.answer.word + '\n';
  for (const std::uint64_t l : s.answer.ls)
    all += "L " + std::to_string(l) + '\n';
  return sha256_hex(all).substr(0, 12);
}

std::string decision_line(const Standing& s, const std::string& points) {
  return "mark " + s.name + " " + points + " for " + fingerprint(s) + " because ...";
}

std::vector<std::string> apply_decisions(const std::vector<Decision>& decisions,
                                         std::vector<Standing>& standings, const Points& points) {
  std::vector<std::string> out;
  for (const Decision& d : decisions) {
    if (d.kind == Decision::Kind::kFile)
      continue;
    const std::string at = "decision of line " + std::to_string(d.line) + " (" + d.name + ")";
    Standing* s = nullptr;
    for (Standing& one : standings)
      s = one.name == d.name ? &one : s;
    if (s == nullptr) {
      out.push_back(at + ": no student of the class is called so: not applied");
      continue;
    }
    if (fingerprint(*s) != d.handin) {
      out.push_back(at + ": " + d.name + "'s hand-in changed since (it is now " + fingerprint(*s) +
                    "): not applied; look again");
      continue;
    }
    const double mark =
        d.kind == Decision::Kind::kMark ? std::strtod(d.points.c_str(), nullptr) : s->earned;
    if (mark > points.word + points.offset) {
      out.push_back(at + ": " + d.points + " is more than the assignment's " +
                    mark_text(points.word + points.offset) + " points: not applied");
      continue;
    }
    s->mark = mark;
    s->flagged = false;
    s->unread.clear();
    s->review.clear();
    s->decided = d.reason;
    out.push_back(at + ": " + d.name + "'s mark is " + mark_text(mark) + ", as you decided (" +
                  d.reason + ")");
  }
  return out;
}
