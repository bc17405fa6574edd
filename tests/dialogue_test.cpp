// The console dialogue through pipes beyond the table every platform runs
// (platform_test.cpp): filler lengths, a failed digest, unwritable output,
// closed input, files, memory running out.
#include <string>

#include <gtest/gtest.h>

#include "harness.hpp"
#include "support.hpp"

namespace {

using namespace std::string_literals;

TEST(Dialogue, OtherFillerLengthsGiveTheSameOutcome) {
  for (const std::string input : {"open-sesame\n", "wrong\n", ""}) {
    std::string expected = run(kGate, feeding(input)).out;
    if (const auto at = expected.find(kGateId); at != std::string::npos)
      expected.replace(at, kGateId.size(), "TestGateB2");
    EXPECT_EQ(run((kTestProgramsDir / "test-testgate_b").string(), feeding(input)).out, expected)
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
  for (const std::string& program : {kGate, (kTestProgramsDir / "test-testgate_zero").string()}) {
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

namespace {}  // namespace
