// A class through a term, through the real tool: students added late, a set
// drawn anew, passwords always on record, and mistakes refused before anything
// is written.
#include <chrono>
#include <map>
#include <regex>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "csv.hpp"
#include "harness.hpp"
#include "roster.hpp"
#include "support.hpp"

namespace {

namespace fs = std::filesystem;

// The folder's files and their bytes.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.is_regular_file())
      files[entry.path().filename()] = read_bytes(entry.path());
  return files;
}

std::vector<RosterRow> key_rows(const fs::path& key) {
  const Roster read = parse_answers(read_bytes(key));
  for (const Fault& fault : read.faults)
    ADD_FAILURE() << describe(key, fault);
  return read.rows;
}

std::vector<std::string> names_of(const std::vector<RosterRow>& rows) {
  std::vector<std::string> names;
  for (const RosterRow& row : rows)
    names.push_back(row.name);
  return names;
}

struct Step {
  const char* what;
  std::string roster;              // written to roster.csv first, when not empty
  std::vector<std::string> extra;  // more arguments for roster
  int status;
  std::string message;                 // a part of standard error
  std::vector<std::string> changed;    // set files this step may change or add
  std::vector<std::string> key_names;  // the key's students afterwards
};

const std::string kThree =
    "name,identifier,password\nada_v,20260001,ada-pw\nben_v,20260002,\ncy_v,20260003,\n";

const Step kTerm[] = {
    {"three students",
     kThree,
     {},
     0,
     "wrote 3 sets",
     {"ada_v", "ben_v", "cy_v"},
     {"ada_v", "ben_v", "cy_v"}},
    {"a late student",
     kThree + "dee_v,20260004,\n",
     {},
     0,
     "wrote 1 set ",
     {"dee_v"},
     {"ada_v", "ben_v", "cy_v", "dee_v"}},
    {"the same roster again",
     "",
     {},
     0,
     "nothing to write",
     {},
     {"ada_v", "ben_v", "cy_v", "dee_v"}},
    {"a row whose identifier changed",
     "name,identifier,password\nada_v,20260001,\nben_v,20269999,\n",
     {},
     1,
     "roster.csv:3: ben_v has the identifier 20260002 in",
     {},
     {"ada_v", "ben_v", "cy_v", "dee_v"}},
    {"a password that does not open the set",
     "name,identifier,password\nada_v,20260001,not-ada\n",
     {},
     1,
     "roster.csv:2: the password given for ada_v does not open",
     {},
     {"ada_v", "ben_v", "cy_v", "dee_v"}},
    {"an identifier that is another student's",
     "name,identifier,password\neve_v,20260001,\n",
     {},
     1,
     "roster.csv:2: identifier '20260001' is already ada_v's, in",
     {},
     {"ada_v", "ben_v", "cy_v", "dee_v"}},
    {"renewing a student who is not in the roster",
     kThree,
     {"--renew", "zed_v"},
     1,
     "--renew zed_v: there is no student of that name in it",
     {},
     {"ada_v", "ben_v", "cy_v", "dee_v"}},
    {"one student drawn anew",
     kThree,
     {"--renew", "cy_v"},
     0,
     "wrote 1 set ",
     {"cy_v"},
     {"ada_v", "ben_v", "cy_v", "dee_v"}},
    {"a name that differs only in letter case, drawn anew",
     "name,identifier,password\nAda_v,20260001,\n",
     {"--renew", "Ada_v"},
     1,
     "roster.csv:2: name 'Ada_v' differs only in letter case from",
     {},
     {"ada_v", "ben_v", "cy_v", "dee_v"}},
    {"columns as a course system exports them",
     "Email,Identifier,First name,Name\nfay@example.org,20260006,Fay,fay_v\n",
     {},
     0,
     "wrote 1 set ",
     {"fay_v"},
     {"ada_v", "ben_v", "cy_v", "dee_v", "fay_v"}},
    // As a spreadsheet saves CSV where the decimal separator is a comma, and
    // as Canvas exports for such a locale.
    {"semicolons",
     "name;identifier;password\ngus_v;20260007;\n",
     {},
     0,
     "wrote 1 set ",
     {"gus_v"},
     {"ada_v", "ben_v", "cy_v", "dee_v", "fay_v", "gus_v"}},
};

// Each step on the same folder: only what the step names may change, and the
// key's earlier rows never do unless that student is drawn anew.
TEST(Term, StepsOnOneClassFolder) {
  TempDir dir;
  fs::create_directory(dir / "sets");
  const fs::path key = dir / "key.csv";
  for (const Step& step : kTerm) {
    SCOPED_TRACE(step.what);
    if (!step.roster.empty())
      write_bytes(dir / "roster.csv", step.roster);
    const auto sets_before = snapshot(dir / "sets");
    const std::vector<RosterRow> key_before =
        fs::exists(key) ? key_rows(key) : std::vector<RosterRow>{};
    std::vector<std::string> args = {"roster", dir / "roster.csv", "--out", dir / "sets", "--key",
                                     key};
    args.insert(args.end(), step.extra.begin(), step.extra.end());
    const Result r = run(kVariantTool, {}, args);
    EXPECT_EQ(r.status, step.status) << r.err;
    EXPECT_NE(r.err.find(step.message), std::string::npos) << r.err;

    const auto sets_after = snapshot(dir / "sets");
    for (const auto& [file, bytes] : sets_after) {
      const std::string name = fs::path(file).stem();
      const bool may_change =
          std::find(step.changed.begin(), step.changed.end(), name) != step.changed.end();
      const auto before = sets_before.find(file);
      if (!may_change) {
        ASSERT_NE(before, sets_before.end()) << file << " is new";
        EXPECT_EQ(before->second, bytes) << file << " changed";
      } else {
        EXPECT_TRUE(before == sets_before.end() || before->second != bytes)
            << file << " should be new or drawn anew";
        // A set drawn anew is withdrawn, not lost.
        if (before != sets_before.end()) {
          const auto retired = snapshot(dir / "sets" / "retired");
          EXPECT_TRUE(std::any_of(retired.begin(), retired.end(),
                                  [&](const auto& kept) { return kept.second == before->second; }))
              << file << "'s old set is not in retired/";
        }
      }
    }
    const std::vector<RosterRow> key_after = key_rows(key);
    EXPECT_EQ(names_of(key_after), step.key_names);
    for (std::size_t i = 0; i < key_before.size(); ++i) {
      const bool may_change = std::find(step.changed.begin(), step.changed.end(),
                                        key_before[i].name) != step.changed.end();
      if (!may_change) {
        EXPECT_EQ(key_after[i].password, key_before[i].password) << key_before[i].name;
      }
    }
    // Every row of the key opens its set, and names the set's L and digest.
    const std::string text = read_bytes(key);
    for (const CsvRecord& record : csv_records(text)) {
      if (record.line == 1)
        continue;
      const auto fields = std::get<std::vector<std::string>>(record.fields);
      const Set set = load_sound(dir / "sets" / (fields[0] + ".variant"));
      EXPECT_EQ(std::string(set.digest.begin(), set.digest.end()), sha1(fields[2])) << fields[0];
      EXPECT_EQ(fields[3], std::to_string(set.leading.size())) << fields[0];
      EXPECT_EQ(fields[4], hex(set.digest)) << fields[0];
    }
  }
  EXPECT_EQ(key_rows(key)[0].password, "ada-pw");
  EXPECT_EQ(read_bytes(key).find("fay@example.org"), std::string::npos)
      << "other columns stay out of the key";
}

// A run killed after the key was placed and before every set was: the key
// holds the passwords, and the same command makes the missing sets for them.
TEST(Term, ARunCutShortIsFinishedByTheSameCommand) {
  TempDir dir;
  fs::create_directory(dir / "sets");
  write_bytes(dir / "roster.csv", kThree);
  const std::vector<std::string> args = {"roster", dir / "roster.csv", "--out", dir / "sets",
                                         "--key",  dir / "key.csv"};
  ASSERT_EQ(run(kVariantTool, {}, args).status, 0);
  const std::string ben_password = key_rows(dir / "key.csv")[1].password;
  fs::remove(dir / "sets/ben_v.variant");
  const Result r = run(kVariantTool, {}, args);
  ASSERT_EQ(r.status, 0) << r.err;
  const Set ben = load_sound(dir / "sets/ben_v.variant");
  EXPECT_EQ(std::string(ben.digest.begin(), ben.digest.end()), sha1(ben_password));
  EXPECT_EQ(key_rows(dir / "key.csv")[1].password, ben_password);
}

// The three students of kThree enrolled in DIR/sets, with the key DIR/key.csv.
Result enrol_three(const TempDir& dir) {
  fs::create_directory(dir / "sets");
  write_bytes(dir / "roster.csv", kThree);
  return run(kVariantTool, {},
             {"roster", dir / "roster.csv", "--out", dir / "sets", "--key", dir / "key.csv"});
}

// `new` records its password too, and keeps identifiers unique in the folder;
// `check` over the folder names both files of a duplicate.
TEST(Term, NewRecordsItsPasswordAndRefusesATakenIdentifier) {
  TempDir dir;
  ASSERT_EQ(enrol_three(dir).status, 0);
  const Result added = run(kVariantTool, {},
                           {"new", "--name", "hal_v", "--id", "20260008", "--out", dir / "sets",
                            "--key", dir / "key.csv", "--generate-password"});
  ASSERT_EQ(added.status, 0) << added.err;
  const std::vector<RosterRow> rows = key_rows(dir / "key.csv");
  ASSERT_EQ(names_of(rows), (std::vector<std::string>{"ada_v", "ben_v", "cy_v", "hal_v"}));
  EXPECT_EQ(rows[3].password + "\n", added.out);

  const Result taken = run(kVariantTool, feeding("pw\n"),
                           {"new", "--name", "ivy_v", "--id", "20260001", "--out", dir / "sets"});
  EXPECT_EQ(taken.status, 1);
  EXPECT_NE(taken.err.find("identifier '20260001' is already ada_v's, in " +
                           (dir / "sets/ada_v.variant").string()),
            std::string::npos)
      << taken.err;
  EXPECT_FALSE(fs::exists(dir / "sets/ivy_v.variant"));

  fs::create_directory(dir / "elsewhere");
  ASSERT_EQ(run(kVariantTool, feeding("pw\n"),
                {"new", "--name", "ivy_v", "--id", "20260001", "--out", dir / "elsewhere"})
                .status,
            0);
  const Result checked = run(kVariantTool, {},
                             {"check", dir / "sets/ada_v.variant", dir / "sets/ben_v.variant",
                              dir / "elsewhere/ivy_v.variant"});
  EXPECT_EQ(checked.status, 1);
  EXPECT_EQ(checked.err, "passgate-variant: " + (dir / "elsewhere/ivy_v.variant").string() +
                             ": identifier '20260001' is also used by " +
                             (dir / "sets/ada_v.variant").string() + "\n");
}

// `new --force` replaces a set only together with its row of the class's key:
// without --key it is refused, with it the row follows the new set. Each
// message names the files written, and only those.
TEST(Term, NewForceKeepsTheKeyInStepWithTheSet) {
  TempDir dir;
  ASSERT_EQ(enrol_three(dir).status, 0);
  const fs::path ben = dir / "sets/ben_v.variant";
  const std::string before = read_bytes(ben), key_before = read_bytes(dir / "key.csv");
  const std::vector<std::string> force = {"new",        "--name",   "ben_v",
                                          "--id",       "20260002", "--out",
                                          dir / "sets", "--force",  "--generate-password"};

  const Result refused = run(kVariantTool, {}, force);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "passgate-variant: " + ben.string() +
                             " exists, and an answer key may record it: name the class's key "
                             "with --key KEY, so that its row follows the new set\n");
  EXPECT_EQ(read_bytes(ben), before);
  EXPECT_EQ(read_bytes(dir / "key.csv"), key_before);

  std::vector<std::string> with_key = force;
  with_key.insert(with_key.end(), {"--key", dir / "key.csv", "--leading", "40"});
  const Result replaced = run(kVariantTool, {}, with_key);
  ASSERT_EQ(replaced.status, 0) << replaced.err;
  EXPECT_EQ(replaced.err, "passgate-variant: wrote " + ben.string() + " and its row of " +
                              (dir / "key.csv").string() + "\n");
  const Set set = load_sound(ben);
  const std::vector<RosterRow> rows = key_rows(dir / "key.csv");
  ASSERT_EQ(names_of(rows), (std::vector<std::string>{"ada_v", "ben_v", "cy_v"}));
  EXPECT_EQ(rows[1].password + "\n", replaced.out);
  EXPECT_EQ(std::string(set.digest.begin(), set.digest.end()), sha1(rows[1].password));
  EXPECT_EQ(set.leading.size(), 40u);
  const std::string row = split_lines(read_bytes(dir / "key.csv"))[2];
  EXPECT_EQ(row, "ben_v,20260002," + rows[1].password + ",40," + hex(set.digest) + ",,,,,");

  const Result alone = run(kVariantTool, feeding("pw\n"),
                           {"new", "--name", "dee_v", "--id", "20260004", "--out", dir / "sets"});
  ASSERT_EQ(alone.status, 0) << alone.err;
  EXPECT_EQ(alone.err, "passgate-variant: wrote " + (dir / "sets/dee_v.variant").string() + "\n");
  // Quiet: what was written goes unsaid; a fault is still said.
  const Result quiet =
      run(kVariantTool, feeding("pw\n"),
          {"new", "-q", "--name", "eve_v", "--id", "20260005", "--out", dir / "sets"});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err, "");
  const Result taken =
      run(kVariantTool, feeding("pw\n"),
          {"new", "-q", "--name", "eve_v", "--id", "20260006", "--out", dir / "sets"});
  EXPECT_EQ(taken.status, 1);
  EXPECT_NE(taken.err, "");
}

// Everyday moves on one class, each followed by a plain roster with one more
// student: the class stays one the tool can grow, and the withdrawn
// students' key is a history that is always read.
TEST(Term, EnrolmentSequencesLeaveAClassThatGrows) {
  const struct {
    const char* what;
    std::vector<std::vector<std::string>> steps;  // extra arguments of each roster run
  } kSequences[] = {
      {"renew twice", {{"--renew", "ben_v"}, {"--renew", "ben_v"}}},
      {"renew then drop", {{"--renew", "ben_v"}, {"--drop", "ben_v"}}},
      {"drop then roster again", {{"--drop", "ben_v"}, {}}},
      {"drop twice", {{"--drop", "ben_v"}, {"--drop", "ben_v"}}},
      {"drop, back, drop", {{"--drop", "ben_v"}, {}, {"--drop", "ben_v"}}},
  };
  for (const auto& sequence : kSequences) {
    SCOPED_TRACE(sequence.what);
    TempDir dir;
    fs::create_directory(dir / "sets");
    const fs::path key = dir / "key.csv";
    const auto roster = [&](const std::string& text, const std::vector<std::string>& extra) {
      write_bytes(dir / "roster.csv", text);
      std::vector<std::string> args = {"roster", dir / "roster.csv", "--out", dir / "sets", "--key",
                                       key};
      args.insert(args.end(), extra.begin(), extra.end());
      return run(kVariantTool, {}, args);
    };
    ASSERT_EQ(roster(kThree, {}).status, 0);
    for (const auto& step : sequence.steps)
      roster(kThree, step);  // a second drop of one student is refused, loudly
    const Result grown = roster(kThree + "dee_v,20260004,\n", {});
    EXPECT_EQ(grown.status, 0) << grown.err;
    const std::vector<std::string> names = names_of(key_rows(key));
    EXPECT_NE(std::find(names.begin(), names.end(), "dee_v"), names.end());
    for (const std::string& name : names)
      EXPECT_TRUE(fs::exists(dir / "sets" / (name + ".variant"))) << name;
    const Roster history = parse_answers(read_bytes(dir / "sets/retired/answers.csv"), true);
    EXPECT_EQ(history.faults.size(), 0u);
    EXPECT_EQ(read_bytes(dir / "sets/retired/answers.csv").find(kAnswersHeader), 0u);
  }
}

// Two roster runs on one class at once: the second waits for the first,
// and every set has its row of the key. The test holds the class itself
// until both runs say they wait, so the order is decided by the lock alone.
TEST(Term, TwoRunsAtOnceAreSerialised) {
  TempDir dir;
  fs::create_directory(dir / "sets");
  std::string first = "name,identifier,password\n", second = first;
  for (int i = 0; i < 30; ++i) {
    first += "a" + std::to_string(i) + "_v,2026" + std::to_string(1000 + i) + ",\n";
    second += "b" + std::to_string(i) + "_v,2027" + std::to_string(1000 + i) + ",\n";
  }
  write_bytes(dir / "first.csv", first);
  write_bytes(dir / "second.csv", second);
  std::vector<int> held;
  for (const fs::path& folder : {dir.path(), dir / "sets"}) {
    held.push_back(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_EQ(flock(held.back(), LOCK_EX), 0);
  }
  std::vector<pid_t> runs;
  for (const char* roster : {"first", "second"}) {
    const std::string err = (dir / (std::string(roster) + ".err")).string();
    const std::string csv = (dir / (std::string(roster) + ".csv")).string();
    const std::string sets = (dir / "sets").string(), key = (dir / "key.csv").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<std::string> args = {kVariantTool, "roster", csv, "--out", sets, "--key", key};
    std::vector<char*> argv;
    for (std::string& arg : args)
      argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, kVariantTool.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    runs.push_back(pid);
  }
  // Both runs wait for the class: each says so before it waits.
  const auto waiting = [&](const char* roster) {
    std::error_code absent;
    const fs::path err = dir / (std::string(roster) + ".err");
    return fs::exists(err, absent) && read_bytes(err).find("waiting") != std::string::npos;
  };
  for (int i = 0; i < 6000 && !(waiting("first") && waiting("second")); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(waiting("first") && waiting("second"));
  for (const int fd : held)
    close(fd);
  for (const pid_t pid : runs) {
    const int status = wait_bounded(pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  const std::vector<std::string> names = names_of(key_rows(dir / "key.csv"));
  EXPECT_EQ(names.size(), 60u);
  for (const auto& entry : fs::directory_iterator(dir / "sets")) {
    if (entry.path().extension() == ".variant") {
      EXPECT_NE(std::find(names.begin(), names.end(), entry.path().stem().string()), names.end())
          << entry.path() << " has no row of the key";
    }
  }
}

}  // namespace
