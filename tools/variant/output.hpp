#pragma once

// Where what passgate-variant says goes: every message on standard error
// after the tool's name, what it wrote unless it is quiet, and the progress
// of long work on a terminal.

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

// What every message of passgate-variant starts with.
inline constexpr std::string_view kPrefix = "passgate-variant: ";

// Where what the tools report goes (what they wrote, a class's summary):
// standard error, or nowhere once quiet. Faults always go to standard error.
std::ostream& info();
void set_quiet(bool quiet);

// Progress of long work, "what: N", shown on standard error only when it is
// a terminal and the tool is not quiet, and overwritten in place; it is
// cleared when it ends.
class Progress {
 public:
  explicit Progress(std::string what);
  ~Progress();
  void step();
  // Before another line goes to standard error.
  void clear();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

 private:
  std::string what_;
  std::size_t count_ = 0;
  bool shown_;
};
