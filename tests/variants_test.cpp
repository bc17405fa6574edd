// The repository's sets are the programs' own. (How each program
// holds and reads its block is tested per platform, in platform_test.cpp.)
#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "harness.hpp"
#include "support.hpp"

namespace {

namespace fs = std::filesystem;

// The repository's nine sets are the nine programs' own: passgate_v1 to
// passgate_v9, each sound, and together a class by the class's rules (no
// identifier, digest or run of filler shared), as the check command says.
TEST(Deliverables, AreNineSetsOfOneClass) {
  const auto sets = sets_in(kSourceDir / "variants");
  ASSERT_EQ(sets.size(), 9u);
  std::vector<std::string> args = {"check"};
  std::vector<std::string> digests;
  for (std::size_t i = 0; i < sets.size(); ++i) {
    const Set set = load_sound(sets[i]);
    EXPECT_EQ(set.name, "passgate_v" + std::to_string(i + 1));
    digests.emplace_back(set.digest.begin(), set.digest.end());
    args.push_back(sets[i].string());
  }
  std::sort(digests.begin(), digests.end());
  EXPECT_EQ(std::adjacent_find(digests.begin(), digests.end()), digests.end())
      << "two sets share an expected digest";
  const Result check = run(kVariantTool, {}, args);
  EXPECT_EQ(check.status, 0) << check.out << check.err;
}

}  // namespace
