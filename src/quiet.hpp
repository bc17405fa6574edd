#pragma once

// While alive, keeps what is typed on the terminal off the screen (the newline
// still echoes). Does nothing when standard input is not a terminal of which
// this process holds the foreground. Whatever signal ends or stops the process
// meanwhile, the terminal's mode is given back first.
class QuietInput {
 public:
  QuietInput();
  ~QuietInput();
  QuietInput(const QuietInput&) = delete;
  QuietInput& operator=(const QuietInput&) = delete;

 private:
  static void restore_handlers();
  bool active_ = false;
};
