#pragma once

// While alive, keeps what is typed on the terminal off the screen (the newline
// still echoes). Does nothing when standard input is not a terminal.
class QuietInput {
 public:
  QuietInput();
  ~QuietInput();
  QuietInput(const QuietInput&) = delete;
  QuietInput& operator=(const QuietInput&) = delete;

 private:
  bool active_ = false;
};
