#include "quiet.hpp"

#include <cerrno>
#include <csignal>

#include <termios.h>
#include <unistd.h>

namespace {

termios saved;
termios quiet;
// Set only while echo may be off, so that a late signal leaves the terminal alone.
volatile sig_atomic_t active = 0;
struct sigaction previous[NSIG];
bool installed[NSIG];

// Signals whose default action neither ends nor stops the process, and those
// that cannot be caught.
bool left_alone(int sig) {
  return sig == SIGKILL || sig == SIGSTOP || sig == SIGCHLD || sig == SIGURG || sig == SIGWINCH;
}

// A terminal that is not the controlling one has no job control: nobody else
// claims it, so it counts as the foreground.
bool foreground() {
  const pid_t owner = tcgetpgrp(STDIN_FILENO);
  return owner == -1 || owner == getpgrp();
}

void set_mode(const termios& mode) {
  while (tcsetattr(STDIN_FILENO, TCSANOW, &mode) == -1 && errno == EINTR) {
  }
}

// Touches the terminal only while this process owns it: a process continued in
// the background must leave the shell's terminal alone.
void set_if_foreground(const termios& mode) {
  if (active != 0 && foreground())
    set_mode(mode);
}

extern "C" void on_continue(int) {
  const int saved_errno = errno;
  set_if_foreground(quiet);
  errno = saved_errno;
}

// Gives the terminal back, then lets the signal do what it would have done: end
// the process, or stop it, in which case it returns here on continue.
extern "C" void on_signal(int sig) {
  const int saved_errno = errno;
  set_if_foreground(saved);
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  struct sigaction mine;
  sigaction(sig, &fallback, &mine);
  raise(sig);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  sigaction(sig, &mine, nullptr);
  set_if_foreground(quiet);
  errno = saved_errno;
}

sigset_t all_but_ttou() {
  sigset_t set;
  sigfillset(&set);
  sigdelset(&set, SIGTTOU);
  return set;
}

void install(int sig, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigfillset(&action.sa_mask);
  // A stop and continue must not break the read of the password.
  action.sa_flags = SA_RESTART;
  if (sigaction(sig, &action, &previous[sig]) != 0)
    return;  // reserved by the C library
  installed[sig] = true;
  if (previous[sig].sa_handler == SIG_IGN)
    sigaction(sig, &previous[sig], nullptr);
}

void restore_handlers() {
  for (int sig = 1; sig < NSIG; ++sig)
    if (installed[sig]) {
      sigaction(sig, &previous[sig], nullptr);
      installed[sig] = false;
    }
}

}  // namespace

QuietInput::QuietInput() {
  // tcdrain is checked like a mode change: in the background it stops the
  // process until it is brought to the foreground, so the mode saved below is
  // the one the user works with, not the shell's line editor's.
  while (tcdrain(STDIN_FILENO) == -1 && errno == EINTR) {
  }
  if (tcgetattr(STDIN_FILENO, &saved) != 0 || !foreground())
    return;
  quiet = saved;
  quiet.c_lflag &= ~tcflag_t{ECHO};
  quiet.c_lflag |= ECHONL;

  // Every other signal waits until both the mode and the handlers are in place.
  // SIGTTOU stays open and at its default, so that a process put in the
  // background meanwhile stops at the mode change instead of making it.
  const sigset_t held = all_but_ttou();
  sigset_t mask;
  sigprocmask(SIG_BLOCK, &held, &mask);
  for (int sig = 1; sig < NSIG; ++sig)
    if (!left_alone(sig) && sig != SIGTTOU)
      install(sig, sig == SIGCONT ? on_continue : on_signal);
  if (tcsetattr(STDIN_FILENO, TCSANOW, &quiet) == 0) {
    active = 1;
    install(SIGTTOU, on_signal);
  }
  sigprocmask(SIG_SETMASK, &mask, nullptr);
  active_ = active != 0;
  if (!active_)
    restore_handlers();
}

QuietInput::~QuietInput() {
  if (!active_)
    return;
  // Held back until the handlers are gone, so that none can turn echo off again.
  sigset_t held;
  sigfillset(&held);
  sigset_t mask;
  sigprocmask(SIG_BLOCK, &held, &mask);
  set_if_foreground(saved);
  active = 0;
  restore_handlers();
  sigprocmask(SIG_SETMASK, &mask, nullptr);
}
