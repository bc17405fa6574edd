// The program on a pseudo-terminal: the password stays off the screen, and the
// terminal's mode comes back whole after a run, an interrupt or a stop.
#include <csignal>
#include <cstring>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "harness.hpp"
#include "support.hpp"

namespace {

bool same_mode(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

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

INSTANTIATE_TEST_SUITE_P(Signals, Interrupted, testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT),
                         [](const testing::TestParamInfo<int>& p) {
                           return std::string(sigabbrev_np(p.param));
                         });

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
