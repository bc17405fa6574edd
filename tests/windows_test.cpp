// The Windows hand-outs (NAME.exe, cross-built with mingw-w64) under wine: the
// same dialogue in the platform's text mode, the digest block in read-only data
// and read at L, the console kept quiet, hostile input survived.
#include <regex>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "harness.hpp"
#include "support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

const std::string kWine = "/usr/lib/wine/wine64";

std::vector<std::string> wine_env() {
  return {"WINEPREFIX=" + (kBuildDir / "wine-prefix").string(), "WINEDEBUG=-all"};
}

Result run_exe(const fs::path& exe, Options options) {
  options.env = wine_env();
  return run(kWine, options, {exe.string()});
}

// Text mode: every end of line written is CR LF.
std::string crlf(std::string text) {
  return std::regex_replace(text, std::regex("\n"), "\r\n");
}

// passgate_v1.exe opened for "open-sesame" (and, where a case says so, for
// another word) by writing its SHA-1 at L.
class WindowsGate : public testing::Test {
 protected:
  fs::path gate(const std::string& secret = "open-sesame") {
    return patched(kBuildDir / "passgate_v1.exe", set, sha1(secret), dir);
  }
  const ParamSet set = load_sound(kVariantsDir / "passgate_v1.variant");
  const std::string welcome = crlf(std::string(kHead) + granted(set.identifier));
  const std::string denial = crlf(std::string(kHead) + std::string(kDenied));
  TempDir dir;
};

// The Linux dialogue table's cases where Windows differs, and some where it
// does not: a CR LF line end is one character, so after a password ended by CR
// LF the program waits for Enter, where on Linux it does not.
TEST_F(WindowsGate, FollowsTheDialogueInTextMode) {
  struct Case {
    const char* what;
    std::string input;
    bool hold, admitted, waits;
    std::string secret = "open-sesame";
  };
  const std::string binary = "ab\0c\x80\xfe\xff"s;
  const Case cases[] = {
      {"CR LF line end, then Enter (Linux: no wait)", "open-sesame\r\n", true, true, true},
      {"LF line end, then Enter", "open-sesame\n", true, true, true},
      {"CR LF line end from a file", "open-sesame\r\n", false, true, false},
      {"wrong word", "open-sesam\r\n", true, false, true},
      {"two words on a line", "open-sesame extra\r\n", true, true, false},
      {"blank lines first", "\r\n \t\r\nopen-sesame\r\n", true, true, true},
      {"input ends at the prompt", "", false, false, false},
      {"zero and high bytes are part of the word", binary + "\r\n", true, true, true, binary},
  };
  const fs::path opened = gate();
  for (const Case& c : cases) {
    const fs::path program = c.secret == "open-sesame" ? opened : gate(c.secret);
    const Result r = run_exe(program, feeding(c.input, c.hold));
    EXPECT_EQ(r.out, c.admitted ? welcome : denial) << c.what;
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_EQ(r.err, "") << c.what;
    if (c.hold) {
      EXPECT_EQ(r.waited, c.waits) << c.what;
    }
  }
}

TEST_F(WindowsGate, SurvivesAHugeWord) {
  Options options;
  options.input = std::string(1 << 20, 'x');
  options.repeat = 64;
  const Result r = run_exe(gate(), options);
  EXPECT_EQ(r.out, denial);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

// On a console the password stays off the screen, and echo comes back for the
// closing wait.
TEST_F(WindowsGate, ConsoleEchoIsOffForThePassword) {
  TerminalOptions options;
  options.controlling = true;  // wine makes a console only of a controlling terminal
  options.env = wine_env();
  Terminal t(kWine, {gate().string()}, options);
  ASSERT_TRUE(t.wait_for_text("Please enter password:")) << t.text();
  // Wine's console takes the terminal into a raw mode of its own; typing before
  // that would be echoed by the terminal itself.
  ASSERT_TRUE(t.wait_echo(false));
  t.type("open-sesame\r");
  ASSERT_TRUE(t.wait_for_text("You successfully logged in!!!")) << t.screen();
  t.type("typed-after\r");
  ASSERT_TRUE(t.wait_for_text("typed-after")) << "echo must be back for the closing wait";
  EXPECT_TRUE(WIFEXITED(t.wait()));
  EXPECT_EQ(t.text().find("open-sesame"), std::string::npos) << t.text();
  // As on a terminal, the newline still echoes: the result starts a line of its own.
  EXPECT_EQ(t.text().find("password:Hi"), std::string::npos) << t.text();
}

class WindowsVariant : public testing::TestWithParam<fs::path> {
 protected:
  void SetUp() override {
    set = load_sound(GetParam());
    program = kBuildDir / (set.name + ".exe");
  }
  ParamSet set;
  fs::path program;
};

TEST_P(WindowsVariant, BlockAndGreetingLieWholeInReadOnlyData) {
  const Built built(program);
  EXPECT_EQ(built.program.kind.name(), "PE x86-64");
  EXPECT_FALSE(built.program.symbols) << "stripped programs carry no symbol table";
  for (const std::string& what : {block_of(set), "Hi Student ID " + set.identifier + "!"}) {
    const auto found = built.find_loaded(what);
    ASSERT_EQ(found.size(), 1u) << program << " must hold it once: " << what;
    EXPECT_EQ(built.program.holding(found[0], what.size())->name, ".rdata");
  }
}

TEST_P(WindowsVariant, ComparesTheTwentyBytesAtL) {
  TempDir dir;
  const std::string word = "grading-word-7";
  const std::string welcome = crlf(std::string(kHead) + granted(set.identifier));
  const std::string denial = crlf(std::string(kHead) + std::string(kDenied));
  EXPECT_EQ(run_exe(program, feeding(word + "\r\n")).out, denial);
  EXPECT_EQ(run_exe(patched(program, set, sha1(word), dir), feeding(word + "\r\n")).out, welcome);
  const fs::path refilled = patched(program, set, sha1(word), dir, 'Y');
  EXPECT_EQ(run_exe(refilled, feeding(word + "\r\n")).out, welcome);
  EXPECT_EQ(run_exe(refilled, feeding("other\r\n")).out, denial);
}

INSTANTIATE_TEST_SUITE_P(Built, WindowsVariant, testing::ValuesIn(sets_in(kVariantsDir)),
                         [](const testing::TestParamInfo<fs::path>& p) {
                           return p.param.stem().string();
                         });

}  // namespace
