// The console dialogue through pipes: exact output, exit status and whether the
// program waits for one more line, on the test-only variants.
#include <string>

#include <gtest/gtest.h>

#include "harness.hpp"
#include "support.hpp"

namespace {

using namespace std::string_literals;

struct Case {
  const char* what;
  std::string input;
  bool hold;  // keep standard input open after the input
  bool admitted;
  bool waits;                                       // blocks for more input after the result line
  std::string secret = std::string(kGatePassword);  // the password the variant takes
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
    {"CR LF line end", "open-sesame\r\n", true, true, false},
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

class Dialogue : public testing::TestWithParam<Case> {};

TEST_P(Dialogue, WritesTheResultAndWaitsAsDefined) {
  const Case& c = GetParam();
  TempDir dir;
  std::string program = kGate;
  if (c.secret != kGatePassword)
    program = patched(kGate, load_sound(kSourceDir / "tests/variants/testgate_a.variant"),
                      sha1(c.secret), dir);

  const Result r = run(program, feeding(c.input, c.hold));
  EXPECT_EQ(r.out, std::string(kHead) + (c.admitted ? granted(kGateId) : std::string(kDenied)));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  if (c.hold) {
    EXPECT_EQ(r.waited, c.waits);
  }
}

INSTANTIATE_TEST_SUITE_P(Inputs, Dialogue, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& p) {
                           return test_name(p.param.what);
                         });

TEST(Dialogue, OtherFillerLengthsGiveTheSameOutcome) {
  for (const std::string input : {"open-sesame\n", "wrong\n", ""}) {
    std::string expected = run(kGate, feeding(input)).out;
    if (const auto at = expected.find(kGateId); at != std::string::npos)
      expected.replace(at, kGateId.size(), "TestGateB2");
    EXPECT_EQ(run((kTestBuildDir / "test-testgate_b").string(), feeding(input)).out, expected)
        << input;
  }
}

// With OpenSSL unable to give a SHA-1 (only FIPS-approved providers asked for,
// none loaded), the digest call fails; that must deny, whatever the buffer held.
TEST(Dialogue, AFailedDigestDenies) {
  TempDir dir;
  write_bytes(dir / "fips.cnf",
              "openssl_conf = init\n[init]\nalg_section = algorithms\n"
              "[algorithms]\ndefault_properties = \"fips=yes\"\n");
  const std::vector<std::string> env = {"OPENSSL_CONF=" + (dir / "fips.cnf").string()};
  for (const std::string& program : {kGate, (kTestBuildDir / "test-testgate_zero").string()}) {
    Options options = feeding("open-sesame\n");
    options.env = env;
    const Result r = run(program, options);
    EXPECT_EQ(r.out, std::string(kHead) + std::string(kDenied)) << program;
    EXPECT_EQ(r.status, 0);
  }
}

TEST(Dialogue, UnwritableOutputStillEndsWithStatusZero) {
  Options full = feeding("open-sesame\n");
  full.stdout_file = "/dev/full";
  Options closed = feeding("open-sesame\n");
  closed.close_stdout = true;
  for (const Options& options : {full, closed}) {
    const Result r = run(kGate, options);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.signal, 0);
  }
}

TEST(Dialogue, ClosedStandardInputIsTheEmptyWord) {
  Options closed;
  closed.close_stdin = true;
  const Result r = run(kGate, closed);
  EXPECT_EQ(r.out, std::string(kHead) + std::string(kDenied));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

TEST(Dialogue, WritesToARegularFile) {
  TempDir dir;
  write_bytes(dir / "out", "");
  Options options = feeding("open-sesame\n");
  options.stdout_file = (dir / "out").string();
  EXPECT_EQ(run(kGate, options).status, 0);
  EXPECT_EQ(read_bytes(dir / "out"), std::string(kHead) + granted(kGateId));
}

// Memory runs out while the word grows: the extraction stops there, the word so
// far is judged, and the run ends at once with status 0. A gigabyte without
// whitespace, through a pipe and as a file, to a program that may map 256 MiB.
TEST(Dialogue, MemoryRunningOutEndsTheWordAndTheRun) {
  if (PASSGATE_SANITIZED)
    GTEST_SKIP() << "sanitizers need more address space than the limit";
  constexpr std::size_t kGiB = std::size_t{1} << 30;
  TempDir dir;
  write_bytes(dir / "zeros", "");
  std::filesystem::resize_file(dir / "zeros", kGiB);
  Options piped;
  piped.input = std::string(kGiB / 1024, 'x');
  piped.repeat = 1024;
  piped.hold = true;
  Options filed;
  filed.stdin_file = (dir / "zeros").string();
  for (Options options : {piped, filed}) {
    options.address_limit = std::size_t{256} << 20;
    const Result r = run(kGate, options);
    EXPECT_EQ(r.out, std::string(kHead) + std::string(kDenied));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.signal, 0);
    EXPECT_FALSE(r.waited) << "a failed stream reads nothing more";
  }
}

TEST(Dialogue, ReadsFromARegularFile) {
  TempDir dir;
  write_bytes(dir / "input", "open-sesame\n");
  Options options;
  options.stdin_file = (dir / "input").string();
  const Result r = run(kGate, options);
  EXPECT_EQ(r.out, std::string(kHead) + granted(kGateId));
  EXPECT_EQ(r.status, 0);
}

}  // namespace

namespace {

// Every byte of the expected digest counts: a copy whose expected digest differs
// from the word's SHA-1 in byte `i` alone must deny that word.
class OneByteOff : public testing::TestWithParam<int> {};

TEST_P(OneByteOff, Denies) {
  TempDir dir;
  const ParamSet set = load_sound(kSourceDir / "tests/variants/testgate_a.variant");
  std::string digest = sha1(kGatePassword);
  digest[static_cast<std::size_t>(GetParam())] ^= 0x01;
  const auto program = patched(kGate, set, digest, dir);
  EXPECT_EQ(run(program.string(), feeding("open-sesame\n")).out,
            std::string(kHead) + std::string(kDenied));
}

INSTANTIATE_TEST_SUITE_P(Positions, OneByteOff, testing::Range(0, 20));

}  // namespace
