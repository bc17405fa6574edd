#pragma once

// While alive, keeps what is typed on the terminal or console off the screen
// (on a terminal the newline still echoes). Does nothing when standard input is
// not one, or, on a terminal, when this process does not hold its foreground.
// Whatever ends or stops the process meanwhile (a signal; Ctrl-C, Ctrl-Break or
// closing the console window), the mode is given back first. One file per
// platform: quiet_posix.cpp, quiet_windows.cpp.
class QuietInput {
 public:
  QuietInput();
  ~QuietInput();
  QuietInput(const QuietInput&) = delete;
  QuietInput& operator=(const QuietInput&) = delete;

 private:
  bool active_ = false;
};
