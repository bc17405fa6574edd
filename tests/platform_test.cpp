// One platform's programs, run as its users run them (natively, under wine or
// under qemu): the dialogue in the platform's text mode, a huge word, the
// digest block whole in read-only data and read at L, and the typed password
// kept off the screen. Built once per platform of the build, which the
// definitions below name. A platform nothing here runs (macOS) has its
// programs read, not run.
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <regex>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "harness.hpp"
#include "macho.hpp"
#include "support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// The platform, as the build tells it: PASSGATE_PLATFORM_ROW is
// name|programs|suffix|runner|runnable|crlf|linker|stripped (empty while the
// tests are only listed).
std::vector<std::string> row_fields() {
  const char* row = std::getenv("PASSGATE_PLATFORM_ROW");
  std::vector<std::string> fields(8);
  std::size_t i = 0;
  for (const char* c = row != nullptr ? row : ""; *c != '\0' && i < fields.size(); ++c) {
    if (*c == '|')
      ++i;
    else
      fields[i] += *c;
  }
  return fields;
}
const std::vector<std::string> kRow = row_fields();
const std::string kPlatform = kRow[0];
const fs::path kPrograms = kRow[1];
const std::string kSuffix = kRow[2];
const std::string kRunner = kRow[3];
const bool kRunnable = kRow[4] == "1";
const bool kTextMode = kRow[5] == "1";
const std::string kLinker = kRow[6];
const bool kStripped = kRow[7] == "1";

// The platform's runner is the command its programs are started behind
// (empty for this machine's own); wine needs a prefix and a console of its own.
const bool kWine = fs::path(kRunner).filename().string().rfind("wine", 0) == 0;

std::vector<std::string> runner_env() {
  if (kWine)
    return {"WINEPREFIX=" + (kBuildDir / "wine-prefix").string(), "WINEDEBUG=-all"};
  return {};
}

std::pair<std::string, std::vector<std::string>> launch(const fs::path& program) {
  if (kRunner.empty())
    return {program.string(), {}};
  return {kRunner, {program.string()}};
}

Result start(const fs::path& program, Options options) {
  const auto [command, args] = launch(program);
  options.env = runner_env();
  return run(command, options, args);
}

Terminal on_terminal(const fs::path& program, TerminalOptions options = {}) {
  const auto [command, args] = launch(program);
  options.env = runner_env();
  // Wine makes a console only of a controlling terminal.
  options.controlling = options.controlling || kWine;
  return Terminal(command, args, options);
}

// Every end of line the program writes, as the platform writes it.
std::string lines(const std::string& text) {
  return kTextMode ? std::regex_replace(text, std::regex("\n"), "\r\n") : text;
}

fs::path program_of(const Set& set) {
  return kPrograms / (set.name + kSuffix);
}

// passgate_v1 opened for a word of the test's choosing by writing its SHA-1 at L.
class Gate : public testing::Test {
 protected:
  void SetUp() override {
    if (!kRunnable)
      GTEST_SKIP();  // said once, by Platform.RunsItsProgramsHere
  }
  fs::path gate(const std::string& secret = "open-sesame") {
    return patched(program_of(set), set, sha1(secret), dir);
  }
  const Set set = load_sound(kVariantsDir / "passgate_v1.variant");
  const std::string welcome = lines(std::string(kHead) + granted(set.identifier));
  const std::string denial = lines(std::string(kHead) + std::string(kDenied));
  TempDir dir;
};

struct Case {
  const char* what;
  std::string input;
  bool hold;  // keep standard input open after the input
  bool admitted;
  bool waits;  // blocks for more input after the result line
  std::string secret = "open-sesame";
  // Where text mode reads CR LF as one line end, a password ended by CR LF
  // leaves that one line end to skip and then waits for Enter.
  bool waits_in_text_mode = waits;
};

const std::string kLong = [] {
  std::string word;
  for (int i = 0; i < 6000; ++i)
    word += static_cast<char>('!' + i % 90);
  return word;
}();
const std::string kBinary = "ab\0c\x80\xfe\xff"s;

const Case kCases[] = {
    {"alone on its line, then Enter", "open-sesame\n", true, true, true},
    {"alone on its line, from a file", "open-sesame\n", false, true, false},
    {"wrong word alone on its line", "open-sesam\n", true, false, true},
    {"case matters", "OPEN-SESAME\n", false, false, false},
    {"blanks, tabs and empty lines first", " \t\n\n  \topen-sesame\n", true, true, true},
    {"all six whitespace bytes first", "\t\n\v\f\r open-sesame\n", true, true, true},
    {"two words on a line", "open-sesame again\n", true, true, false},
    {"wrong first of two words", "again open-sesame\n", true, false, false},
    {"blank before the line end", "open-sesame \n", true, true, false},
    {"CR LF line end", "open-sesame\r\n", true, true, false, "open-sesame", true},
    {"CR LF line end, from a file", "open-sesame\r\n", false, true, false},
    {"blank lines with CR LF first", "\r\n \t\r\nopen-sesame\r\n", true, true, false, "open-sesame",
     true},
    {"input ends at the prompt", "", false, false, false},
    {"only whitespace, then the end", " \n\t\n", false, false, false},
    {"input ends right after the word", "open-sesame", false, true, false},
    {"word with no line end, input held", "open-sesame", true, true, true},
    {"zero and high bytes are part of the word", kBinary + "\n", true, true, true, kBinary},
    {"the bytes before a zero byte are not the word", "ab\n", true, false, true, kBinary},
    {"a word of 6000 bytes", kLong + "\n", true, true, true, kLong},
    {"the same word one byte short", kLong.substr(1) + "\n", true, false, true, kLong},
    {"a password with a blank cannot be entered", "open sesame\n", true, false, false,
     "open sesame"},
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.what;
}

class Dialogue : public Gate, public testing::WithParamInterface<Case> {};

TEST_P(Dialogue, WritesTheResultAndWaitsAsDefined) {
  const Case& c = GetParam();
  const Result r = start(gate(c.secret), feeding(c.input, c.hold));
  EXPECT_EQ(r.out, c.admitted ? welcome : denial);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  if (c.hold) {
    EXPECT_EQ(r.waited, kTextMode ? c.waits_in_text_mode : c.waits);
  }
}

INSTANTIATE_TEST_SUITE_P(Inputs, Dialogue, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& p) {
                           return test_name(p.param.what);
                         });

TEST_F(Gate, SurvivesAHugeWord) {
  Options options;
  options.input = std::string(1 << 20, 'x');
  options.repeat = 64;
  const Result r = start(gate(), options);
  EXPECT_EQ(r.out, denial);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

// On a terminal or a console the password stays off the screen, and echo
// comes back for the closing wait; the newline after the password still
// echoes, so the result starts a line of its own.
TEST_F(Gate, KeepsThePasswordOffTheScreen) {
  Terminal t = on_terminal(gate());
  ASSERT_TRUE(t.wait_for_text("Please enter password:")) << t.text();
  // Echo goes off on the terminal itself; a wine console instead takes the
  // terminal into a raw mode of its own, and typing before that would be
  // echoed by the terminal.
  ASSERT_TRUE(t.wait_echo(false));
  const std::string enter = kWine ? "\r" : "\n";
  t.type("open-sesame" + enter);
  ASSERT_TRUE(t.wait_for_text("You successfully logged in!!!")) << t.text();
  t.type("typed-after" + enter);
  ASSERT_TRUE(t.wait_for_text("typed-after")) << "echo must be back for the closing wait";
  const int status = t.wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(t.text().find("open-sesame"), std::string::npos) << t.text();
  EXPECT_EQ(t.text().find("password:Hi"), std::string::npos) << t.text();
}

// Every byte of the expected digest counts: a copy whose expected digest differs
// from the word's SHA-1 in byte `i` alone must deny that word.
class OneByteOff : public Gate, public testing::WithParamInterface<int> {};

TEST_P(OneByteOff, Denies) {
  std::string digest = sha1("open-sesame");
  digest[static_cast<std::size_t>(GetParam())] ^= 0x01;
  EXPECT_EQ(start(patched(program_of(set), set, digest, dir), feeding("open-sesame\n")).out,
            denial);
}

INSTANTIATE_TEST_SUITE_P(Positions, OneByteOff, testing::Range(0, 20));

// A signal at the prompt: the terminal's mode comes back before the program dies.
TEST_F(Gate, GivesTheTerminalBackWhenKilledAtThePrompt) {
  if (kWine)
    GTEST_SKIP() << "wine's console ends with the process: nothing is left to look at";
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    Terminal t = on_terminal(gate());
    ASSERT_TRUE(t.wait_for_text("Please enter password:")) << t.text();
    ASSERT_TRUE(t.wait_echo(false));
    t.send(sig);
    const int status = t.wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << strsignal(sig) << " " << status;
    EXPECT_TRUE(same_mode(t.mode(), t.initial())) << strsignal(sig);
  }
}

// Each set's program holds its block and its greeting once each, whole, in
// read-only data, compares exactly the 20 bytes at L, and never reads the filler.
class Variant : public testing::TestWithParam<fs::path> {
 protected:
  void SetUp() override {
    set = load_sound(GetParam());
    program = program_of(set);
  }
  Set set;
  fs::path program;
};

TEST_P(Variant, HoldsBlockAndGreetingWholeInReadOnlyData) {
  const Built built(program);
  if (kStripped) {
    EXPECT_FALSE(built.program.symbols) << "stripped programs carry no symbol table";
    for (const Section& section : built.program.sections)
      EXPECT_NE(section.name.rfind(".debug", 0), 0u) << section.name;
  }
  for (const std::string& what : {block_of(set), "Hi Student ID " + set.identifier + "!"}) {
    const auto found = built.find_loaded(what);
    ASSERT_EQ(found.size(), 1u) << program << " must load it once: " << what;
    const Section& section = *built.program.holding(found[0], what.size());
    EXPECT_FALSE(section.writable || section.executable)
        << section.name << " is not read-only data";
  }
}

TEST_P(Variant, ComparesTheTwentyBytesAtL) {
  if (!kRunnable)
    GTEST_SKIP();  // said once, by Platform.RunsItsProgramsHere
  TempDir dir;
  const std::string word = "grading-word-7";
  const std::string welcome = lines(std::string(kHead) + granted(set.identifier));
  const std::string denial = lines(std::string(kHead) + std::string(kDenied));
  EXPECT_EQ(start(program, feeding(word + "\n")).out, denial);
  const fs::path opened = patched(program, set, sha1(word), dir);
  EXPECT_EQ(start(opened, feeding(word + "\n")).out, welcome);
  EXPECT_EQ(start(opened, feeding("grading-word-8\n")).out, denial);
  // Filler is never read: rewriting all of it changes nothing.
  for (const char filler : {'Y', 'w'}) {
    const fs::path refilled = patched(program, set, sha1(word), dir, filler);
    EXPECT_EQ(start(refilled, feeding(word + "\n")).out, welcome);
    EXPECT_EQ(start(refilled, feeding("other\n")).out, denial);
  }
}

TEST(Platform, IsNamed) {
  EXPECT_FALSE(kPlatform.empty())
      << "PASSGATE_PLATFORM_ROW names no platform: run these tests through ctest";
}

TEST(Platform, RunsItsProgramsHere) {
  if (!kRunnable)
    GTEST_SKIP() << "nothing on this machine runs " << kPlatform
                 << " programs: they are built and read, not run";
}

// The linker a program was made by, as it marks its output: lld writes itself
// into an ELF program's .comment, where GNU ld writes nothing, and its own
// version into a PE header, where GNU ld writes binutils' (2.x).
std::string linker_of(const std::string& bytes) {
  if (bytes.rfind("MZ", 0) == 0 && bytes.size() > 0x40) {
    std::uint32_t header = 0;
    std::memcpy(&header, bytes.data() + 0x3c, sizeof header);
    const std::size_t major = std::size_t{header} + 24 + 2;
    if (major >= bytes.size())
      return "not a PE program";
    return bytes[major] == 2 ? "bfd" : "lld";
  }
  const std::size_t mark = bytes.find("Linker: ");
  if (mark == std::string::npos)
    return "bfd";
  const std::string name = bytes.substr(mark, bytes.find('\0', mark) - mark);
  return name.find("LLD") != std::string::npos ? "lld" : name;
}

TEST(Linker, IsTheOneThePlatformLinksWith) {
  if (!kLinker.empty() && kLinker != "lld" && kLinker != "bfd")
    GTEST_SKIP() << "no mark of " << kLinker << " is known here";
  const Set set = load_sound(kVariantsDir / "passgate_v1.variant");
  if (read_program(read_bytes(program_of(set))).kind.format == Kind::kMachO)
    GTEST_SKIP() << "Zig's linker leaves no mark of its own in a Mach-O program";
  EXPECT_EQ(linker_of(read_bytes(program_of(set))), kLinker.empty() ? "bfd" : kLinker);
}

// A hand-out's own libcrypto reads no environment: its processor-feature
// probe takes the processor's answer alone (the names it would read are not
// in the program at all).
TEST(Libcrypto, OfAHandoutReadsNoEnvironment) {
  const Set set = load_sound(kVariantsDir / "passgate_v1.variant");
  const std::string bytes = read_bytes(program_of(set));
  if (bytes.find("libcrypto.so") != std::string::npos)
    GTEST_SKIP() << "linked against the system's libcrypto, not a hand-out's";
  for (const std::string name : {"OPENSSL_ia32cap", "OPENSSL_armcap"}) {
    std::string wide;  // as Windows' GetEnvironmentVariableW takes it
    for (const char c : name + '\0')
      wide += {c, '\0'};
    EXPECT_EQ(bytes.find(name + '\0'), std::string::npos) << name;
    EXPECT_EQ(bytes.find(wide), std::string::npos) << name << " in UTF-16";
  }
}

// Apple silicon runs a program only when every page matches its signature:
// the arm64 programs are signed whole, by the tests' own reckoning.
TEST(Signature, CoversEveryPageOfAnArm64Program) {
  for (const fs::path& set_file : sets_in(kVariantsDir)) {
    const fs::path program = program_of(load_sound(set_file));
    const std::string bytes = read_bytes(program);
    std::string error;
    const auto file = macho::read(bytes, error);
    if (!file || file->cpu != macho::kCpuArm64)
      GTEST_SKIP() << "not arm64 Mach-O programs";
    EXPECT_EQ(macho::signature_faults(bytes, *file), std::vector<std::string>{}) << program;
  }
}

INSTANTIATE_TEST_SUITE_P(Built, Variant, testing::ValuesIn(sets_in(kVariantsDir)),
                         [](const testing::TestParamInfo<fs::path>& p) {
                           return p.param.stem().string();
                         });

}  // namespace
