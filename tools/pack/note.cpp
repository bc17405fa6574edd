// The students' note (README.txt in each hand-out), filled in for one student's
// zip.
#include "note.hpp"

#include <algorithm>

namespace {

// Bytes from 0x80 up fail whether char is signed (below ' ') or unsigned (above '~').
bool plain(char c) {
  return c == '\t' || c == '\r' || c == '\n' || (c >= ' ' && c <= '~');
}

// The search resumes after the inserted text, so a `to` that contains `from` is not expanded
// again. `from` must not be empty, or the loop would never end.
void replace_all(std::string& line, std::string_view from, std::string_view to) {
  for (std::size_t at = line.find(from); at != std::string::npos;
       at = line.find(from, at + to.size()))
    line.replace(at, from.size(), to);
}

bool underline(std::string_view line) {
  return line.size() >= 2 && (line.find_first_not_of('=') == std::string_view::npos ||
                              line.find_first_not_of('-') == std::string_view::npos);
}

// Whether an "@IF ...@" line's condition holds for the archive's platforms:
// any of the named platforms is there, or with a leading '!', none is. A name
// that ends in '*' names every platform that starts with the rest (linux-*).
bool holds(std::string_view condition, const std::vector<std::string>& platforms) {
  condition.remove_prefix(std::min(condition.find_first_not_of(' '), condition.size()));
  // One leading '!' covers the whole list: "!linux-* mac" holds only when neither is there.
  const bool negated = !condition.empty() && condition.front() == '!';
  bool any = false;
  while (!condition.empty()) {
    const std::size_t start = condition.find_first_not_of(" !");
    if (start == std::string_view::npos)
      break;
    condition.remove_prefix(start);
    const std::string_view word = condition.substr(0, condition.find(' '));
    condition.remove_prefix(word.size());
    // A lone '*' leaves an empty prefix, which matches every platform.
    const bool prefix = !word.empty() && word.back() == '*';
    const std::string_view wanted = prefix ? word.substr(0, word.size() - 1) : word;
    any = any || std::any_of(platforms.begin(), platforms.end(), [&](std::string_view platform) {
            return prefix ? platform.substr(0, wanted.size()) == wanted : platform == wanted;
          });
  }
  return negated ? !any : any;
}

}  // namespace

Outcome<std::string> fill_note(std::string_view text, std::string_view name,
                               const std::vector<NoteProgram>& programs) {
  using Note = Outcome<std::string>;
  if (!std::all_of(text.begin(), text.end(), plain))
    return Note::failed("the students' note must be plain ASCII text");
  std::string list;
  std::vector<std::string> platforms;
  for (const NoteProgram& program : programs) {
    if (!list.empty())
      list += "\r\n";
    list += "  " + program.path + "\r\n      for " + program.label;
    // The platform is the path up to its first slash: "linux-x64/tool" gives "linux-x64".
    platforms.push_back(program.path.substr(0, program.path.find('/')));
  }
  std::string out;
  std::vector<bool> kept;    // one per open @IF: whether its lines are kept
  std::size_t previous = 0;  // the length of the last line written
  for (int line_no = 1; !text.empty(); ++line_no) {
    const std::size_t end = text.find('\n');
    std::string line(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Input lines may end in LF or CR LF; the CR goes here because CR LF is added to each line
    // written.
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (line.size() > 5 && line.compare(0, 4, "@IF ") == 0 && line.back() == '@') {
      // Drops "@IF " and the closing '@': "@IF mac@" has 8 characters, so 3 are taken from
      // position 4. This also runs inside a dropped block, so that nested @END@ lines still pair
      // up.
      kept.push_back(holds(std::string_view(line).substr(4, line.size() - 5), platforms));
      continue;
    }
    if (line == "@END@") {
      if (kept.empty())
        return Note::failed("the students' note: @END@ on line " + std::to_string(line_no) +
                            " closes no @IF");
      kept.pop_back();
      continue;
    }
    // One false condition at any depth drops the line, even when an inner block's own condition
    // holds.
    if (std::find(kept.begin(), kept.end(), false) != kept.end())
      continue;
    if (line == "@PROGRAMS@")
      line = list;
    else
      replace_all(line, "@NAME@", name);
    // Runs after @NAME@ is filled in, so the length is that of the finished line: "For @NAME@"
    // with the name "anna" is 8 long, and "---" below it becomes 8 dashes. After an empty line the
    // underline keeps its own length.
    if (underline(line) && previous > 0)
      line = std::string(previous, line.front());
    // The program list is several lines in one string, so it counts as 0 and an underline after it
    // is left as typed.
    previous = line.find('\n') == std::string::npos ? line.size() : 0;
    out += line + "\r\n";
  }
  if (!kept.empty())
    return Note::failed("the students' note: an @IF is not closed by an @END@ line");
  return Note::of(std::move(out));
}
