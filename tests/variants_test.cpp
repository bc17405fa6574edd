// The built variant programs: each holds its digest block whole in read-only
// data, reads its expected digest from byte L of it, and greets its own holder.
#include <algorithm>
#include <regex>
#include <vector>

#include <gtest/gtest.h>

#include "harness.hpp"
#include "support.hpp"

namespace {

namespace fs = std::filesystem;

class Variant : public testing::TestWithParam<fs::path> {
 protected:
  void SetUp() override {
    set = load_sound(GetParam());
    program = kBuildDir / set.name;
  }
  ParamSet set;
  fs::path program;
};

TEST_P(Variant, BlockAndGreetingLieWholeInReadOnlyData) {
  const Built built(program);
  const std::string block = block_of(set);
  const std::string greeting = "Hi Student ID " + set.identifier + "!";
  for (const std::string& what : {block, greeting}) {
    const auto found = built.find_loaded(what);
    ASSERT_EQ(found.size(), 1u) << program << " must load it once: " << what;
    const Section& section = *built.program.holding(found[0], what.size());
    EXPECT_FALSE(section.writable || section.executable) << "not in read-only data";
  }
}

TEST_P(Variant, CarriesNoSymbolsWhenStripped) {
  if (!PASSGATE_STRIPPED)
    GTEST_SKIP() << "this build keeps symbols";
  const Built built(program);
  EXPECT_FALSE(built.program.symbols);
  for (const Section& section : built.program.sections)
    EXPECT_NE(section.name.rfind(".debug", 0), 0u) << section.name;
}

TEST_P(Variant, ComparesTheTwentyBytesAtL) {
  TempDir dir;
  const std::string word = "grading-word-7";
  const std::string welcome = std::string(kHead) + granted(set.identifier);
  const std::string denial = std::string(kHead) + std::string(kDenied);

  EXPECT_EQ(run(program.string(), feeding(word + "\n")).out, denial);
  const fs::path opened = patched(program, set, sha1(word), dir);
  EXPECT_EQ(run(opened.string(), feeding(word + "\n")).out, welcome);
  EXPECT_EQ(run(opened.string(), feeding("grading-word-8\n")).out, denial);

  // Filler is never read: rewriting all of it changes nothing.
  for (const char filler : {'Y', 'w'}) {
    const fs::path refilled = patched(program, set, sha1(word), dir, filler);
    EXPECT_EQ(run(refilled.string(), feeding(word + "\n")).out, welcome);
    EXPECT_EQ(run(refilled.string(), feeding("other\n")).out, denial);
  }
}

INSTANTIATE_TEST_SUITE_P(Built, Variant, testing::ValuesIn(sets_in(kVariantsDir)),
                         [](const testing::TestParamInfo<fs::path>& p) {
                           return p.param.stem().string();
                         });

// The repository's nine parameter sets, as the deliverables are defined.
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
    const ParamSet set = load_sound(sets[i]);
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
