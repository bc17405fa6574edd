// Address-space limits around what a run needs: no limit may make the program
// abort, and a right password must not be denied because of what follows it in
// a file.
#include <csignal>

#include <gtest/gtest.h>

#include "harness.hpp"
#include "support.hpp"

namespace {

constexpr unsigned long kKiB = 1024;
constexpr unsigned long kMiB = 1024 * kKiB;

Result run_limited(const std::filesystem::path& input, unsigned long limit) {
  Options options;
  options.stdin_file = input.string();
  options.address_limit = limit;
  options.end_when_stuck = true;
  return run(kGate, options);
}

bool admits(const std::filesystem::path& input, unsigned long limit) {
  return run_limited(input, limit).out == std::string(kHead) + granted(kGateId);
}

// The smallest limit, to 4 KiB, under which the right password from `input` is admitted.
unsigned long least_limit(const std::filesystem::path& input) {
  unsigned long low = 1 * kMiB, high = 256 * kMiB;
  EXPECT_TRUE(admits(input, high));
  while (high - low > 4 * kKiB) {
    const unsigned long mid = (low + high) / 2;
    (admits(input, mid) ? high : low) = mid;
  }
  return high;
}

class Memory : public testing::Test {
 protected:
  void SetUp() override {
    if (PASSGATE_SANITIZED)
      GTEST_SKIP() << "sanitizers need more address space than the limits tried";
    write_bytes(dir / "short", "open-sesame\n");
    least = least_limit(dir / "short");
  }
  TempDir dir;
  unsigned long least = 0;
};

// Below the least limit some allocation fails: exec's or the loader's (before the
// program runs), the input buffer's, the digest's. The program's own part of the
// run never aborts. Inside SHA1() libcrypto itself fails in a narrow band of
// limits, after the prompt: 3.0 crashes (a lock it failed to make is used), and
// 3.5 waits forever on its own initialisation (a failed lock's error report
// enters the same pthread_once again). The program takes no lock of its own,
// so a one-thread run asleep on a lock in libcrypto's memory is that fault,
// ended as soon as it is seen; a lock anywhere else is a fault of ours.
TEST_F(Memory, NoLimitMakesTheProgramAbort) {
  for (unsigned long limit = least - 4 * kMiB; limit <= least; limit += 16 * kKiB) {
    const Result r = run_limited(dir / "short", limit);
    if (r.status == 127 && r.out.empty())
      continue;  // the program never started: exec or the loader ran out
    if (!r.stuck_in.empty()) {
      ASSERT_NE(r.stuck_in.find("libcrypto"), std::string::npos)
          << "limit " << limit << ": asleep on a lock in " << r.stuck_in;
      ASSERT_EQ(r.out, kHead) << "limit " << limit;
      continue;
    }
    ASSERT_NE(r.signal, SIGABRT) << "limit " << limit << ": " << r.err;
    if (r.signal == SIGSEGV && r.out == kHead)
      continue;
    ASSERT_EQ(r.signal, 0) << "limit " << limit << ": " << r.err;
    ASSERT_EQ(r.status, 0) << "limit " << limit;
    ASSERT_EQ(r.err, "") << "limit " << limit;
    ASSERT_TRUE(r.out == std::string(kHead) + granted(kGateId) ||
                r.out == std::string(kHead) + std::string(kDenied))
        << "limit " << limit << ": " << r.out;
  }
}

// A short password at the start of a big file: whatever room the file's size
// suggests must not be held when the digest needs memory.
TEST_F(Memory, ABigFileBehindTheWordTakesNothingFromTheDigest) {
  constexpr unsigned long kFile = 64 * kMiB;
  write_bytes(dir / "big", "open-sesame\n");
  std::filesystem::resize_file(dir / "big", kFile);
  for (unsigned long limit = least + kFile - kMiB; limit <= least + kFile + 256 * kKiB;
       limit += 4 * kKiB)
    ASSERT_TRUE(admits(dir / "big", limit)) << "limit " << limit;
}

}  // namespace
