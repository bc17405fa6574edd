#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>
#include <termios.h>

// How a program is started by `run`.
struct Options {
  std::string input;          // written to standard input through a pipe
  bool hold = false;          // keep that pipe open after the input; see Result::waited
  std::size_t repeat = 1;     // how many times the input is written, back to back
  bool close_stdin = false;   // start with standard input closed
  std::string stdin_file;     // read standard input from this file instead
  std::string stdout_file;    // send standard output here (say /dev/full) instead of capturing it
  bool close_stdout = false;  // start with standard output closed
  std::vector<std::string> env;     // extra NAME=VALUE entries
  unsigned long address_limit = 0;  // RLIMIT_AS in bytes; 0 for none
  // End a program of one thread that sleeps on a lock with no time limit: no
  // other thread can wake it. See Result::stuck_in.
  bool end_when_stuck = false;
};

// Options that write `input` to standard input and, with `hold`, keep it open.
inline Options feeding(std::string input, bool hold = false) {
  Options options;
  options.input = std::move(input);
  options.hold = hold;
  return options;
}

struct Result {
  std::string out;
  std::string err;
  int status = -1;      // exit status; -1 when a signal ended the program
  int signal = 0;       // the signal that ended it, or 0
  bool waited = false;  // with hold: it blocked reading standard input once all input was taken
  // With end_when_stuck: the file whose mapping holds the lock it slept on
  // (a library's, say), when it was ended for that; otherwise empty.
  std::string stuck_in;
};

// Runs `program` with `args` to its end. Bounded: a program still running after
// a minute is killed and reported as a test failure.
Result run(const std::string& program, const Options& options = {},
           const std::vector<std::string>& args = {});

// For a child between fork and exec: every signal back to its default action
// and none blocked, whatever the test runner set (a shell's background job
// ignores SIGINT and SIGQUIT).
void default_signals();

// Waits for `pid` to end and returns its wait status; after a bounded wait it
// is killed and reported as a test failure (-1).
int wait_bounded(pid_t pid);

// Whether two terminal modes are the same in every flag and control character.
bool same_mode(const termios& a, const termios& b);

// How a program is started on a Terminal.
struct TerminalOptions {
  bool controlling = false;      // in a session of its own with the terminal as its
                                 // controlling one, as a login shell is
  std::string stdout_file;       // standard output goes to this file instead
  unsigned long file_limit = 0;  // RLIMIT_FSIZE in bytes; 0 for none
  std::vector<std::string> env;  // extra NAME=VALUE entries
  std::string typed_first;       // typed before the program starts, Ctrl-S say
};

// A program on a pseudo-terminal of its own, as a user at a console sees it.
class Terminal {
 public:
  explicit Terminal(const std::string& program, const std::vector<std::string>& args = {},
                    const TerminalOptions& options = {});
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  void type(std::string_view keys);
  // Reads the screen until `text` appears on it; false after a bounded wait.
  bool wait_for(std::string_view text);
  // Waits until the terminal's echo flag is `on`; false after a bounded wait.
  bool wait_echo(bool on);
  termios mode() const;
  // Sets the terminal's mode, as a shell does when it takes the terminal back.
  void set_mode(const termios& mode) const;
  // The mode the terminal had before the program started.
  const termios& initial() const { return initial_; }
  const std::string& screen() const { return screen_; }
  // The screen without terminal control sequences (ESC [ ... letter, ESC ] ... BEL),
  // which a console drawn by wine puts between the characters.
  std::string text() const;
  // Reads the screen until `text` appears in text(); false after a bounded wait.
  bool wait_for_text(std::string_view text);
  void send(int sig) const;
  // Waits until the program stops or ends; returns its wait status.
  int wait(bool stopped_too = false);

 private:
  void drain(int timeout_ms);

  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
  std::string screen_;
  termios initial_{};
};
