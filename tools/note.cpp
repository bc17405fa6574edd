#include "note.hpp"

#include <algorithm>

namespace {

bool plain(char c) {
  return c == '\t' || c == '\r' || c == '\n' || (c >= ' ' && c <= '~');
}

void replace_all(std::string& line, std::string_view from, std::string_view to) {
  for (std::size_t at = line.find(from); at != std::string::npos;
       at = line.find(from, at + to.size()))
    line.replace(at, from.size(), to);
}

}  // namespace

std::string fill_note(std::string_view text, std::string_view name,
                      const std::vector<NoteProgram>& programs, std::string& error) {
  if (!std::all_of(text.begin(), text.end(), plain)) {
    error = "the students' note must be plain ASCII text";
    return {};
  }
  std::string list;
  for (const NoteProgram& program : programs) {
    if (!list.empty())
      list += "\r\n";
    list += "  " + program.path + "\r\n      for " + program.label;
  }
  std::string out;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string line(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (line == "@PROGRAMS@")
      line = list;
    else
      replace_all(line, "@NAME@", name);
    out += line + "\r\n";
  }
  return out;
}
