// Where what passgate-variant says goes.
#include "output.hpp"

#include <iostream>

#include <unistd.h>

namespace {

bool quiet_now = false;

}  // namespace

std::ostream& info() {
  // A stream without a buffer keeps nothing written to it.
  static std::ostream nowhere(nullptr);
  return quiet_now ? nowhere : std::cerr;
}

void set_quiet(bool quiet) {
  quiet_now = quiet;
}

Progress::Progress(std::string what)
    : what_(std::move(what)), shown_(!quiet_now && isatty(STDERR_FILENO) != 0) {}

Progress::~Progress() {
  clear();
}

void Progress::clear() {
  if (shown_ && count_ != 0)
    std::cerr << "\r\033[K" << std::flush;
}

void Progress::step() {
  // A line every few files: a terminal is slower than reading.
  if (shown_ && ++count_ % 16 == 1)
    std::cerr << "\r" << kPrefix << what_ << ": " << count_ << std::flush;
}
