/*
 * Starts a program with fork and exec on behalf of a test, either over pipes, where one call feeds
 * it and gathers its output until it ends, or on a pseudo-terminal that stays open for a dialogue.
 * On both paths the argument and environment arrays are built before the fork, so that the child
 * only rearranges descriptors, limits and signals before it execs. The parent then works in short
 * rounds of about 10 ms, moving bytes and checking a deadline, so a silent program cannot stall
 * the checks. What the program is blocked on is read from /proc, without its cooperation. For a
 * terminal, the accumulated screen and the child's process id carry the state from one call to the
 * next.
 */
#include "harness.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kLimit = std::chrono::seconds(60);

// The result points into `strings`, so that vector must outlive it and must not be changed while
// it is in use. The closing null pointer is what execve needs to find the end of the array.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings)
    out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

std::vector<std::string> environment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e)
    env.emplace_back(*e);
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// In the child, between fork and exec: only async-signal-safe calls.
[[noreturn]] void exec_child(const char* program, char** argv, char** envp) {
  default_signals();
  execve(program, argv, envp);
  // Reached only when execve failed. _exit skips the exit handlers and stdio buffers copied from
  // the test process, which would otherwise run or be written twice. The parent sees exit status
  // 127, as from a shell that finds no command.
  _exit(127);
}

// Bytes written to the pipe `fd` leads into and not yet read from it.
int unread(int fd) {
  int count = 0;
  // A failed query gives -1, which differs from 0, so waiting_for_input() does not take it for an
  // empty pipe.
  return ioctl(fd, FIONREAD, &count) == 0 ? count : -1;
}

// True while `pid` sleeps in read() on its standard input, through descriptor 0
// or a duplicate of it.
bool reading_stdin(pid_t pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  std::ifstream in(proc + "/syscall");
  std::string number, fd;
  in >> number >> fd;
  // The line starts with the system call number, followed by its arguments in hexadecimal. A
  // process that is not blocked shows the single word "running", so the number does not match.
  if (number != std::to_string(SYS_read) || fd.empty())
    return false;
  std::error_code error;
  const auto file = std::filesystem::read_symlink(
      proc + "/fd/" + std::to_string(std::stoul(fd, nullptr, 16)), error);
  // Comparing link targets rather than descriptor numbers is what lets a duplicate count:
  // descriptor 5 made from 0 leads to the same target.
  return !error && file == std::filesystem::read_symlink(proc + "/fd/0", error) && !error;
}

// The file mapped where a one-thread `pid` sleeps in a futex wait with no time
// limit, which nothing can end but a signal; empty while it does not.
std::string stuck_in(pid_t pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  std::ifstream status(proc + "/status");
  std::string line;
  // The whole line has to match, so "Threads:\t12" does not pass for one thread.
  bool alone = false;
  while (std::getline(status, line))
    alone = alone || line == "Threads:\t1";
  std::ifstream in(proc + "/syscall");
  std::string number, word, op, value, timeout;
  in >> number >> word >> op >> value >> timeout;
  constexpr unsigned long kPrivate = 128, kRealtime = 256, kWait = 0, kWaitBitset = 9;
  if (!alone || number != std::to_string(SYS_futex) || timeout != "0x0")
    return {};
  // Strips the flag bits to leave the bare operation. For example 0x189 is 393 = 256 + 128 + 9,
  // which leaves 9, a bitset wait; 0x80 leaves 0, a plain wait.
  const unsigned long kind = std::stoul(op, nullptr, 16) & ~(kPrivate | kRealtime);
  if (kind != kWait && kind != kWaitBitset)
    return {};
  const unsigned long at = std::stoul(word, nullptr, 16);
  std::ifstream maps(proc + "/maps");
  // A library's zero-filled data past its file's last page is an anonymous
  // mapping right after the library's own.
  std::string previous;
  unsigned long previous_high = 0;
  while (std::getline(maps, line)) {
    unsigned long low = 0, high = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx", &low, &high) != 2)
      continue;
    const std::size_t path = line.find('/');
    const std::string file = path == std::string::npos ? "" : line.substr(path);
    if (at >= low && at < high) {
      if (!file.empty())
        return file;
      // With a library mapped at 1000-3000 and an unnamed mapping at 3000-5000, an address of 3010
      // is put down to the library. A gap between the two, or an unnamed mapping before this one,
      // gives "[anonymous]" instead.
      return low == previous_high && !previous.empty() ? previous : "[anonymous]";
    }
    previous = file;
    previous_high = high;
  }
  return "[unmapped]";
}

// True when `pid` waits for more input: it sleeps in read() on its standard
// input while nothing is left in the pipe that `writer` feeds. The pipe is
// looked at first: once it is empty, only the program can change that, so a
// read() seen after it is one that has nothing to take. A reader that was just
// woken shows as running, or still finds bytes in the pipe.
bool waiting_for_input(pid_t pid, int writer) {
  return unread(writer) == 0 && reading_stdin(pid) && unread(writer) == 0;
}

// Takes everything the non-blocking `fd` has at the moment. EAGAIN leaves it open for a later
// round; end of file or another error closes it and sets it to -1, which is how the loop in run()
// learns that this stream is done.
void collect(int& fd, std::string& into) {
  char buf[65536];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      into.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && (errno == EINTR))
      continue;
    if (n < 0 && errno == EAGAIN)
      return;
    close(fd);
    fd = -1;
    return;
  }
}

}  // namespace

// An ignored signal and the signal mask both survive exec, so without this the program would
// inherit the SIGPIPE that run() ignores. The loop tries every number; sigaction just refuses
// those that cannot be changed, such as SIGKILL, and the result is not needed.
void default_signals() {
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (int sig = 1; sig < NSIG; ++sig)
    sigaction(sig, &action, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

int wait_bounded(pid_t pid) {
  int status = 0;
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  for (;;) {
    const pid_t got = waitpid(pid, &status, WNOHANG);
    if (got == pid)
      return status;
    // An error other than an interruption, such as `pid` not being a child of this process, would
    // not go away by waiting.
    if (got < 0 && errno != EINTR)
      return -1;
    if (Clock::now() > deadline) {
      ADD_FAILURE() << "process " << pid << " did not end in time; killed";
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

Result run(const std::string& program, const Options& options,
           const std::vector<std::string>& args) {
  // A program may end without reading all its input; that is no reason for the test to die.
  signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2];
  // Close-on-exec keeps the original pipe ends out of the program. The copies dup2 makes on 0, 1
  // and 2 do not carry the flag and stay open.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  std::vector<std::string> words = {program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<std::string> env = environment(options.env);
  auto argv = pointers(words);
  auto envp = pointers(env);
  const int in_file =
      options.stdin_file.empty() ? -1 : open(options.stdin_file.c_str(), O_RDONLY | O_CLOEXEC);
  const int out_file =
      options.stdout_file.empty() ? -1 : open(options.stdout_file.c_str(), O_WRONLY | O_CLOEXEC);

  const pid_t pid = fork();
  if (pid == 0) {
    if (options.close_stdin)
      close(0);
    else
      dup2(in_file >= 0 ? in_file : in[0], 0);
    if (options.close_stdout)
      close(1);
    else
      dup2(out_file >= 0 ? out_file : out[1], 1);
    dup2(err[1], 2);
    if (options.address_limit != 0) {
      const rlimit limit = {options.address_limit, options.address_limit};
      setrlimit(RLIMIT_AS, &limit);
    }
    exec_child(program.c_str(), argv.data(), envp.data());
  }
  // The parent must drop the child's ends. While it held a write end itself, the output pipes
  // would never report end of file; while it held the read end of the input pipe, writing to a
  // program that had closed its input would not fail.
  for (const int fd : {in[0], out[1], err[1], in_file, out_file})
    if (fd >= 0)
      close(fd);
  int writer = in[1];
  if (in_file >= 0) {
    close(writer);
    writer = -1;
  }
  int out_fd = out[0], err_fd = err[0];
  // Non-blocking ends let write() take only what fits and let collect() stop when a pipe is empty,
  // so neither side can wait for the other forever.
  for (const int fd : {writer, out_fd, err_fd})
    if (fd >= 0)
      fcntl(fd, F_SETFL, O_NONBLOCK);

  Result result;
  std::string_view pending = options.input;
  // The first pass is already in `pending`: a repeat of 3 leaves 2 more rounds.
  std::size_t rounds_left = options.repeat - 1;
  const auto deadline = Clock::now() + kLimit;
  bool killed = false;
  while (out_fd >= 0 || err_fd >= 0) {
    // Closing the pipe is what gives the program its end of file. With `hold` this is put off
    // until the program is seen waiting.
    if (writer >= 0 && pending.empty() && !options.hold) {
      close(writer);
      writer = -1;
    }
    // poll skips negative descriptors and leaves their revents at 0, so streams already closed and
    // an input with nothing pending need no special case.
    pollfd fds[3] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}, {-1, POLLOUT, 0}};
    if (writer >= 0 && !pending.empty())
      fds[2].fd = writer;
    poll(fds, 3, 10);
    // An error condition counts too: when the program has closed its input, the write below fails,
    // and that drops the rest of the input.
    if (fds[2].revents != 0) {
      const ssize_t n = write(writer, pending.data(), std::min<std::size_t>(pending.size(), 65536));
      if (n > 0) {
        pending.remove_prefix(static_cast<std::size_t>(n));
        if (pending.empty() && rounds_left > 0) {
          --rounds_left;
          pending = options.input;
        }
      } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        pending = {};  // the program closed its standard input
        rounds_left = 0;
      }
    }
    // A hang-up without data also has to reach collect(), which then reads end of file and closes
    // the descriptor.
    if (fds[0].revents != 0)
      collect(out_fd, result.out);
    if (fds[1].revents != 0)
      collect(err_fd, result.err);
    if (writer >= 0 && pending.empty() && options.hold && waiting_for_input(pid, writer)) {
      result.waited = true;
      close(writer);
      writer = -1;
    }
    if (!killed && options.end_when_stuck) {
      result.stuck_in = stuck_in(pid);
      // After the kill the loop goes on until both outputs reach end of file, so what was written
      // before is still collected. `killed` also keeps later rounds from overwriting the name
      // found here.
      if (!result.stuck_in.empty()) {
        kill(pid, SIGKILL);
        killed = true;
      }
    }
    if (!killed && Clock::now() > deadline) {
      kill(pid, SIGKILL);
      killed = true;
      ADD_FAILURE() << program << " still ran after " << kLimit.count() << " s; killed";
    }
  }
  if (writer >= 0)
    close(writer);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status))
    result.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status))
    result.signal = WTERMSIG(status);
  return result;
}

Terminal::Terminal(const std::string& program, const std::vector<std::string>& args,
                   const TerminalOptions& options) {
  if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0)
    throw std::runtime_error("openpty failed");
  tcgetattr(slave_, &initial_);
  // The parent keeps the slave side open as well: mode() and set_mode() work through it, and reads
  // on the master do not fail merely because the program has ended.
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
  std::vector<std::string> words = {program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<std::string> vars = environment(options.env);
  auto argv = pointers(words);
  auto envp = pointers(vars);
  // Written before the fork, so the keys are already with the terminal when the program starts.
  if (!options.typed_first.empty())
    type(options.typed_first);
  const int out_file =
      options.stdout_file.empty()
          ? -1
          : open(options.stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  pid_ = fork();
  if (pid_ == 0) {
    if (options.controlling) {
      // Only a session leader can take a controlling terminal, so setsid() has to come before the
      // ioctl.
      setsid();
      ioctl(slave_, TIOCSCTTY, 0);
    } else {
      // A process group of its own whose parent is in this session, so job-control
      // stops act on it as they would under a shell.
      setpgid(0, 0);
    }
    for (int fd = 0; fd < 3; ++fd)
      dup2(slave_, fd);
    // Comes after the loop, which put the terminal on all three descriptors; input and errors stay
    // there.
    if (out_file >= 0)
      dup2(out_file, 1);
    if (options.file_limit != 0) {
      const rlimit limit = {options.file_limit, options.file_limit};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    exec_child(program.c_str(), argv.data(), envp.data());
  }
  if (out_file >= 0)
    close(out_file);
  // drain() reads until nothing is left and would block on its last read without this.
  fcntl(master_, F_SETFL, O_NONBLOCK);
}

Terminal::~Terminal() {
  // wait() sets `pid_` to -1 once the program has been reaped. The check matters because kill()
  // with -1 addresses every process the caller may signal, and an old number could belong to
  // another process.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  close(master_);
  close(slave_);
}

void Terminal::type(std::string_view keys) {
  while (!keys.empty()) {
    const ssize_t n = write(master_, keys.data(), keys.size());
    if (n > 0)
      keys.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Waits up to `timeout_ms` for the first bytes, then takes all that is there. The waiting loops
// use it as their pause, which also keeps the program from blocking on a full terminal.
void Terminal::drain(int timeout_ms) {
  pollfd fd = {master_, POLLIN, 0};
  if (poll(&fd, 1, timeout_ms) <= 0)
    return;
  char buf[4096];
  ssize_t n;
  while ((n = read(master_, buf, sizeof buf)) > 0)
    screen_.append(buf, static_cast<std::size_t>(n));
}

bool Terminal::wait_for(std::string_view text) {
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  // Searches everything received since the start, as `screen_` is never cleared; text that was
  // shown earlier matches at once.
  while (screen_.find(text) == std::string::npos) {
    if (Clock::now() > deadline)
      return false;
    drain(10);
  }
  return true;
}

// Drops an escape and the character after it, plus the rest of the sequence for the '[' and ']'
// kinds. "a", ESC "[3C", "b" becomes "a", three blanks, "b". A sequence cut off at the end of the
// screen is dropped, but a lone final escape is kept.
std::string Terminal::text() const {
  std::string out;
  for (std::size_t i = 0; i < screen_.size(); ++i) {
    if (screen_[i] != '\x1b' || i + 1 >= screen_.size()) {
      out += screen_[i];
      continue;
    }
    const char kind = screen_[++i];
    if (kind == '[') {
      const std::size_t start = i + 1;
      // Parameters run until a final byte from 0x40 to 0x7e. The loop stops just before it, and
      // the next step lands on it or on the end of the screen.
      while (i + 1 < screen_.size() && !(screen_[i + 1] >= 0x40 && screen_[i + 1] <= 0x7e))
        ++i;
      ++i;
      // Cursor forward: what the console draws as blanks.
      if (i < screen_.size() && screen_[i] == 'C')
        out.append(start == i ? 1 : std::strtoul(screen_.c_str() + start, nullptr, 10), ' ');
    } else if (kind == ']') {
      while (i + 1 < screen_.size() && screen_[i + 1] != '\a')
        ++i;
      ++i;
    }
  }
  return out;
}

bool Terminal::wait_for_text(std::string_view text) {
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  // Filtered anew from the whole screen each round, since a control sequence may arrive in pieces.
  while (this->text().find(text) == std::string::npos) {
    if (Clock::now() > deadline)
      return false;
    drain(10);
  }
  return true;
}

bool Terminal::wait_echo(bool on) {
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (((mode().c_lflag & ECHO) != 0) != on) {
    if (Clock::now() > deadline)
      return false;
    drain(10);
  }
  return true;
}

termios Terminal::mode() const {
  termios t{};
  tcgetattr(slave_, &t);
  return t;
}

void Terminal::set_mode(const termios& mode) const {
  tcsetattr(slave_, TCSANOW, &mode);
}

void Terminal::send(int sig) const {
  kill(pid_, sig);
}

int Terminal::wait(bool stopped_too) {
  int status = 0;
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  for (;;) {
    const pid_t got = waitpid(pid_, &status, WNOHANG | (stopped_too ? WUNTRACED : 0));
    if (got == pid_)
      break;
    if (Clock::now() > deadline) {
      ADD_FAILURE() << "the program neither stopped nor ended in time";
      return -1;
    }
    drain(10);
  }
  // A stopped program is still a child that can be continued and waited for again, so its id is
  // kept; one that ended has been reaped.
  if (!WIFSTOPPED(status))
    pid_ = -1;
  // Picks up output written just before the stop or the end.
  drain(0);
  return status;
}

bool same_mode(const termios& a, const termios& b) {
  // Compared field by field, because a comparison of the whole structure would also take in c_line
  // and any padding.
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}
