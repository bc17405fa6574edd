#include "quiet.hpp"

#include <cerrno>
#include <csignal>
#include <iterator>

#include <termios.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGTSTP, SIGTTIN, SIGTTOU};

termios saved;
termios quiet;
struct sigaction catcher;
struct sigaction previous[std::size(kSignals)];

void set_mode(const termios& mode) {
  while (tcsetattr(STDIN_FILENO, TCSANOW, &mode) == -1 && errno == EINTR) {
  }
}

sigset_t caught() {
  sigset_t set;
  sigemptyset(&set);
  for (const int sig : kSignals)
    sigaddset(&set, sig);
  return set;
}

// Gives the terminal back, then lets the signal do what it would have done. A
// stop returns here on continue, and the terminal goes quiet again.
extern "C" void on_signal(int sig) {
  const int saved_errno = errno;
  set_mode(saved);
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(sig, &fallback, nullptr);
  raise(sig);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  sigaction(sig, &catcher, nullptr);
  set_mode(quiet);
  errno = saved_errno;
}

}  // namespace

QuietInput::QuietInput() {
  if (tcgetattr(STDIN_FILENO, &saved) != 0)
    return;
  quiet = saved;
  quiet.c_lflag &= ~tcflag_t{ECHO};
  quiet.c_lflag |= ECHONL;
  // Before the handlers go in, so that a background process stops here under the
  // default SIGTTOU instead of changing a terminal it does not own.
  if (tcsetattr(STDIN_FILENO, TCSANOW, &quiet) != 0)
    return;
  active_ = true;

  catcher.sa_handler = on_signal;
  catcher.sa_mask = caught();
  // A stop and continue must not break the read of the password.
  catcher.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    sigaction(kSignals[i], &catcher, &previous[i]);
    if (previous[i].sa_handler == SIG_IGN)
      sigaction(kSignals[i], &previous[i], nullptr);
  }
}

QuietInput::~QuietInput() {
  if (!active_)
    return;
  // Held back until the handlers are gone, so that none can turn echo off again.
  const sigset_t held = caught();
  sigset_t mask;
  sigprocmask(SIG_BLOCK, &held, &mask);
  set_mode(saved);
  for (std::size_t i = 0; i < std::size(kSignals); ++i)
    sigaction(kSignals[i], &previous[i], nullptr);
  sigprocmask(SIG_SETMASK, &mask, nullptr);
}
