// The repository's sets are the programs' own. (How each program
// holds and reads its block is tested per platform, in platform_test.cpp.)
#include <algorithm>
#include <regex>
#include <vector>

#include <gtest/gtest.h>

#include "harness.hpp"
#include "support.hpp"

namespace {

namespace fs = std::filesystem;

// The repository's nine sets, as the programs are defined.
TEST(Deliverables, MatchTheirTable) {
  struct Row {
    const char* name;
    const char* identifier;  // nullptr: an eight-digit student number
    std::size_t leading, trailing;
  };
  const Row rows[] = {
      {"passgate_v1", "Reserved1", 80, 84},   {"passgate_v2", nullptr, 95, 68},
      {"passgate_v3", nullptr, 97, 129},      {"passgate_v4", nullptr, 28, 36},
      {"passgate_v5", "Reserved3", 93, 34},   {"passgate_v6", nullptr, 27, 96},
      {"passgate_v7", nullptr, 66, 60},       {"passgate_v8", "Reserved8", 57, 38},
      {"passgate_v9", "Reserved10", 48, 107},
  };
  const auto sets = sets_in(kSourceDir / "variants");
  ASSERT_EQ(sets.size(), std::size(rows));
  std::vector<std::string> digests;
  for (std::size_t i = 0; i < sets.size(); ++i) {
    const Set set = load_sound(sets[i]);
    const Row& row = rows[i];
    EXPECT_EQ(set.name, row.name);
    if (row.identifier != nullptr)
      EXPECT_EQ(set.identifier, row.identifier);
    else
      EXPECT_TRUE(std::regex_match(set.identifier, std::regex("[0-9]{8}"))) << set.identifier;
    EXPECT_EQ(set.leading.size(), row.leading) << row.name;
    EXPECT_EQ(set.trailing.size(), row.trailing) << row.name;
    digests.emplace_back(set.digest.begin(), set.digest.end());
  }
  std::sort(digests.begin(), digests.end());
  EXPECT_EQ(std::adjacent_find(digests.begin(), digests.end()), digests.end())
      << "two variants share an expected digest";
}

}  // namespace
