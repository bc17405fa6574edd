// Planning a class, in-process: what a roster run or `new` decides to write,
// as data, with what is random drawn by the test.
#include <gtest/gtest.h>

#include "enrol.hpp"
#include "support.hpp"

namespace {

namespace fs = std::filesystem;

// A class of one student, ada_v, whose set and key row are on record.
Class class_of_ada() {
  Class current;
  current.dir = "sets";
  current.key_file = "key.csv";
  current.sets.push_back({"sets/ada_v.variant", draw_set("ada_v", "20260001", "ada-pw")});
  current.key.rows.push_back({2, "ada_v", "20260001", "ada-pw", {}, {}});
  return current;
}

// Drawn passwords are "drawn-1", "drawn-2", ...; filler has the given lengths.
Drawing counting(std::size_t leading = 30, std::size_t trailing = 40) {
  auto count = std::make_shared<int>(0);
  return {[count] { return "drawn-" + std::to_string(++*count); },
          [leading, trailing](const std::string& name, const std::string& identifier,
                              const std::string& password) {
            return draw_set(name, identifier, password, leading, trailing);
          }};
}

struct PlanCase {
  const char* what;
  std::vector<RosterRow> rows;
  std::set<std::string> renew;
  Existing existing;
  Drawing draw;
  std::vector<std::string> writes;  // names of the sets written
  std::vector<bool> replaces;       // per write
  std::vector<RosterRow> key;       // the key's rows afterwards (line aside)
  std::size_t leading;              // of each written set
  std::string problem;              // a part of the one problem, when refused
};

const RosterRow kAda{0, "ada_v", "20260001", "", {}, {}}, kBen{0, "ben_v", "20260002", "", {}, {}};

TEST(Plan, DecidesWhatToWriteAsData) {
  const PlanCase kCases[] = {
      {"a student who joins",
       {kAda, kBen},
       {},
       Existing::kKeep,
       counting(),
       {"ben_v"},
       {false},
       {{0, "ada_v", "20260001", "ada-pw", {}, {}}, {0, "ben_v", "20260002", "drawn-1", {}, {}}},
       30,
       ""},
      {"nothing new",
       {kAda},
       {},
       Existing::kKeep,
       counting(),
       {},
       {},
       {{0, "ada_v", "20260001", "ada-pw", {}, {}}},
       0,
       ""},
      {"a set drawn anew",
       {kAda},
       {"ada_v"},
       Existing::kKeep,
       counting(),
       {"ada_v"},
       {true},
       {{0, "ada_v", "20260001", "drawn-1", {}, {}}},
       30,
       ""},
      {"new --force --key with --leading",
       {{0, "ada_v", "20260001", "new-pw", {}, {}}},
       {"ada_v"},
       Existing::kRefuse,
       counting(44, 50),
       {"ada_v"},
       {true},
       {{0, "ada_v", "20260001", "new-pw", {}, {}}},
       44,
       ""},
      {"new over an existing set without --force",
       {{0, "ada_v", "20260001", "new-pw", {}, {}}},
       {},
       Existing::kRefuse,
       counting(),
       {},
       {},
       {},
       0,
       "already exists: use --force to replace it"},
      {"another identifier for an existing set",
       {{0, "ada_v", "20269999", "", {}, {}}},
       {},
       Existing::kKeep,
       counting(),
       {},
       {},
       {},
       0,
       "ada_v has the identifier 20260001 in sets/ada_v.variant, not 20269999"},
  };
  for (const PlanCase& c : kCases) {
    const Outcome<Plan> planned =
        plan_class(c.rows, "roster.csv", class_of_ada(), c.renew, c.existing, c.draw);
    if (!c.problem.empty()) {
      EXPECT_FALSE(planned.value) << c.what;
      ASSERT_EQ(planned.faults.size(), 1u) << c.what;
      EXPECT_NE(planned.faults[0].find(c.problem), std::string::npos) << planned.faults[0];
      continue;
    }
    EXPECT_EQ(planned.faults, std::vector<std::string>{}) << c.what;
    ASSERT_TRUE(planned.value) << c.what;
    const Plan& plan = *planned.value;
    std::vector<std::string> written;
    for (const Set& set : plan.writes) {
      written.push_back(set.name);
      EXPECT_EQ(set.leading.size(), c.leading) << c.what;
    }
    EXPECT_EQ(written, c.writes) << c.what;
    EXPECT_EQ(plan.replaces, c.replaces) << c.what;
    EXPECT_EQ(plan.key_changed, !c.writes.empty()) << c.what;
    ASSERT_EQ(plan.key.size(), c.key.size()) << c.what;
    for (std::size_t i = 0; i < c.key.size(); ++i) {
      EXPECT_EQ(plan.key[i].name, c.key[i].name) << c.what;
      EXPECT_EQ(plan.key[i].password, c.key[i].password) << c.what;
      // Each key row records the set it will have, so its offset and digest are right.
      const Set& set = plan.key_sets[i];
      EXPECT_EQ(set.name, c.key[i].name) << c.what;
      EXPECT_EQ(std::string(set.digest.begin(), set.digest.end()), sha1(c.key[i].password))
          << c.what;
    }
    for (const Set& set : plan.writes)
      for (std::size_t i = 0; i < plan.key.size(); ++i)
        if (plan.key[i].name == set.name) {
          EXPECT_EQ(plan.key_sets[i].leading, set.leading) << c.what;
        }
  }
}

}  // namespace
