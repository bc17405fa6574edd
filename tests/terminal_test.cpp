// The program on a pseudo-terminal: the password stays off the screen, and the
// terminal's mode comes back whole after a run, an interrupt or a stop.
#include <csignal>
#include <cstring>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "harness.hpp"
#include "support.hpp"

namespace {

TEST(Terminal, PasswordStaysOffTheScreen) {
  Terminal t(kGate);
  ASSERT_TRUE(t.wait_for("Please enter password:"));
  ASSERT_TRUE(t.wait_echo(false));
  t.type("open-sesame\n");
  ASSERT_TRUE(t.wait_for("You successfully logged in!!!"));
  EXPECT_TRUE(t.wait_echo(true)) << "echo must be back on before the closing wait";
  t.type("x\n");
  const int status = t.wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The newline still echoes, so the result starts on a line of its own.
  EXPECT_EQ(t.screen(),
            "Quennick (Varnholt Assignment 4, Task 4).\r\nPlease enter password:\r\n"
            "Hi Student ID TestGateA1!\r\nYou successfully logged in!!!\r\nx\r\n");
  EXPECT_EQ(t.screen().find("open-sesame"), std::string::npos);
  EXPECT_TRUE(same_mode(t.mode(), t.initial()));
}

TEST(Terminal, DenialIsShownAndModeRestored) {
  Terminal t(kGate);
  ASSERT_TRUE(t.wait_echo(false));
  t.type("guess\n");
  ASSERT_TRUE(t.wait_for("Access denined!\r\n"));
  t.type("\n");
  EXPECT_TRUE(WIFEXITED(t.wait()));
  EXPECT_EQ(t.screen().find("guess"), std::string::npos);
  EXPECT_TRUE(same_mode(t.mode(), t.initial()));
}

class Interrupted : public testing::TestWithParam<int> {};

TEST_P(Interrupted, AtThePromptRestoresTheModeAndDies) {
  Terminal t(kGate);
  ASSERT_TRUE(t.wait_for("Please enter password:"));
  ASSERT_TRUE(t.wait_echo(false));
  t.send(GetParam());
  const int status = t.wait();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == GetParam()) << status;
  EXPECT_TRUE(same_mode(t.mode(), t.initial()));
}

// Every signal whose default action ends the process, the ones nobody sends on
// purpose included: the terminal must never be left silent.
INSTANTIATE_TEST_SUITE_P(Signals, Interrupted,
                         testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM,
                                         SIGUSR1, SIGUSR2, SIGXFSZ, SIGXCPU, SIGVTALRM, SIGPROF,
                                         SIGIO, SIGPWR, SIGRTMIN, SIGRTMAX),
                         [](const testing::TestParamInfo<int>& p) {
                           const char* name = sigabbrev_np(p.param);
                           return name != nullptr ? std::string(name)
                                                  : "RT" + std::to_string(p.param);
                         });

// Output that cannot be written kills the program at the prompt's flush, while
// echo is off: the file size limit here, a reader gone away in `prog | head -n1`.
TEST(Terminal, DeathAtThePromptsFlushRestoresTheMode) {
  TempDir dir;
  TerminalOptions options;
  options.stdout_file = dir / "out";
  options.file_limit = kHead.find('\n') + 5;  // the banner fits, the prompt does not
  Terminal t(kGate, {}, options);
  const int status = t.wait();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
  EXPECT_TRUE(same_mode(t.mode(), t.initial()));
}

// SIGSTOP cannot be caught, so echo stays off while stopped and a shell puts its
// own mode back; on continue the program must hide typing again.
TEST(Terminal, ContinueAfterAnUncaughtStopHidesAgain) {
  Terminal t(kGate);
  ASSERT_TRUE(t.wait_for("Please enter password:"));
  ASSERT_TRUE(t.wait_echo(false));
  t.send(SIGSTOP);
  ASSERT_TRUE(WIFSTOPPED(t.wait(true)));
  t.set_mode(t.initial());
  t.send(SIGCONT);
  ASSERT_TRUE(t.wait_echo(false));
  t.type("open-sesame\n");
  ASSERT_TRUE(t.wait_for("You successfully logged in!!!\r\n"));
  t.type("\n");
  EXPECT_TRUE(WIFEXITED(t.wait()));
  EXPECT_EQ(t.screen().find("sesame"), std::string::npos);
  EXPECT_TRUE(same_mode(t.mode(), t.initial()));
}

// Under a real shell with job control and line editing: started with `&`, the
// program must wait for `fg` before it saves the terminal's mode, or it saves the
// line editor's raw mode and reads the password with Backspace as a byte.
TEST(Terminal, StartedInTheBackgroundTakesTheModeOnlyInTheForeground) {
  TerminalOptions options;
  options.controlling = true;
  options.env = {"PS1=shell$ ", "TERM=dumb", "HISTFILE=/dev/null"};
  Terminal t("/bin/bash", {"--norc", "--noprofile", "-i"}, options);
  ASSERT_TRUE(t.wait_for("shell$ "));
  t.type("set -b; " + kGate + " &\n");
  ASSERT_TRUE(t.wait_for("Stopped")) << t.screen();
  t.type("fg\n");
  ASSERT_TRUE(t.wait_for("Please enter password:"));
  ASSERT_TRUE(t.wait_echo(false));
  t.type(
      "open-sesamX\x7f"
      "e\n");
  EXPECT_TRUE(t.wait_for("You successfully logged in!!!")) << t.screen();
  t.type("\n");
  ASSERT_TRUE(t.wait_for("shell$ "));
  t.type("exit\n");
  t.wait();
  EXPECT_EQ(t.screen().find("sesam"), std::string::npos) << t.screen();
}

TEST(Terminal, StopRestoresTheModeAndContinueHidesAgain) {
  Terminal t(kGate);
  ASSERT_TRUE(t.wait_echo(false));
  t.type("open-");  // half the password, before the stop
  t.send(SIGTSTP);
  const int stopped = t.wait(true);
  ASSERT_TRUE(WIFSTOPPED(stopped)) << stopped;
  EXPECT_TRUE(same_mode(t.mode(), t.initial()));
  t.send(SIGCONT);
  ASSERT_TRUE(t.wait_echo(false));
  t.type("sesame\n");
  ASSERT_TRUE(t.wait_for("You successfully logged in!!!\r\n"));
  t.type("\n");
  const int status = t.wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(t.screen().find("sesame"), std::string::npos);
  EXPECT_TRUE(same_mode(t.mode(), t.initial()));
}

}  // namespace
