// passgate-variant: the sets it writes, the answer key, and what it refuses.
#include <algorithm>
#include <cctype>
#include <csignal>
#include <functional>
#include <map>
#include <regex>
#include <set>

#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "enrol.hpp"
#include "harness.hpp"
#include "support.hpp"

namespace {

namespace fs = std::filesystem;

// The names are sorted because directory_iterator promises no order, so a caller can compare the
// result with a literal list written in byte order. Subfolders and links are listed as well, which
// lets a test notice anything left behind. The iterator throws if the folder does not exist.
std::vector<std::string> listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// The digest is copied by iterators, so a zero byte inside it does not cut the string short. The
// result is raw bytes, to be compared with sha1(); the answer key and the reports hold the digest
// in hex, for which the tests call hex() instead.
std::string digest_of(const Set& set) {
  return {set.digest.begin(), set.digest.end()};
}

// Both bounds are inclusive. A caller that knows the exact length passes the same number twice, as
// TakesGivenFillerLengths does with 16 and 16.
void expect_filler(const Set& set, std::size_t leading_low, std::size_t leading_high,
                   std::size_t trailing_low, std::size_t trailing_high) {
  EXPECT_GE(set.leading.size(), leading_low);
  EXPECT_LE(set.leading.size(), leading_high);
  EXPECT_GE(set.trailing.size(), trailing_low);
  EXPECT_LE(set.trailing.size(), trailing_high);
  // The two parts are joined so that one search covers both; npos means that no character outside
  // the filler alphabet was found.
  EXPECT_EQ((set.leading + set.trailing).find_first_not_of(kFillerAlphabet), std::string::npos);
}

TEST(New, WritesASetForThePasswordOnStandardInput) {
  TempDir dir;
  // The input has two lines, and only the first is the password: the digest compared below is that
  // of "Pa$$w0rd-x" alone, so reading on to the end of input would fail the test.
  const Result r = run(kVariantTool, feeding("Pa$$w0rd-x\nsecond line\n"),
                       {"new", "--name", "gate_x", "--id", "Student42", "--out", dir.path()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  const std::string text = read_bytes(dir / "gate_x.variant");
  // The search is for a leading part of the password, so a set that held it cut short by its last
  // two characters would be caught too.
  EXPECT_EQ(text.find("Pa$$w0rd"), std::string::npos) << "the password must not be stored";
  const Set set = load_sound(dir / "gate_x.variant");
  EXPECT_EQ(set.identifier, "Student42");
  EXPECT_EQ(digest_of(set), sha1("Pa$$w0rd-x"));
  // With neither --leading nor --trailing given, the tool picks the lengths itself, and the test
  // knows only the ranges: 27 to 97 characters before the block and 34 to 129 after it.
  expect_filler(set, 27, 97, 34, 129);
}

// A set holds L and the digest: it is written only where it is asked, and
// the repository keeps none but the nine it ships.
TEST(New, WritesASetOnlyWhereItIsTold) {
  const Result r =
      run(kVariantTool, feeding("pw\n"), {"new", "--name", "gate_y", "--id", "12345678"});
  // Leaving out --out is a usage error, status 2, where faults met while working give 1. The
  // message must name the option that is needed.
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("--out"), std::string::npos) << r.err;
  if (!fs::exists(kSourceDir / ".git"))
    GTEST_SKIP() << "the sources are no git checkout";
  // The second member is the exit status expected from git, not a truth value: check-ignore ends
  // with 0 for an ignored path and 1 for one that is not. passgate_v10 must be ignored while
  // passgate_v1 is not, so a rule that exempts whatever starts with passgate_v1 would fail here.
  for (const auto& [file, ignored] : {std::pair<const char*, int>{"variants/dave_v.variant", 0},
                                      {"variants/passgate_v10.variant", 0},
                                      {"variants/passgate_v1.variant", 1},
                                      {"variants/passgate_v9.variant", 1}}) {
    // With --no-index git judges the path by the ignore rules alone; without it a tracked file
    // would be reported as not ignored whatever the rules say. The files need not exist for this.
    const Result check =
        run("/usr/bin/git", {}, {"-C", kSourceDir, "check-ignore", "-q", "--no-index", file});
    EXPECT_EQ(check.status, ignored) << file << ": " << check.err;
  }
}

TEST(New, AsksTwiceOnATerminalWithoutShowingThePassword) {
  TempDir dir;
  const std::vector<std::string> args = {"new",      "--name", "gate_t",  "--id",
                                         "Abcdefgh", "--out",  dir.path()};
  {
    // The inner block ends the first session before the second one starts, and lets both be called
    // t.
    Terminal t(kVariantTool, args);
    ASSERT_TRUE(t.wait_for("Password: "));
    // Typing has to wait until echo is off: the terminal itself echoes whatever arrives earlier,
    // and the password would then be on the screen through no act of the tool.
    ASSERT_TRUE(t.wait_echo(false));
    t.type("typed-pw\n");
    ASSERT_TRUE(t.wait_for("Password again: "));
    t.type("typed-pw\n");
    // wait() gives the raw wait status, in which 0 means a normal exit with code 0; death by a
    // signal would give another number.
    EXPECT_EQ(t.wait(), 0);
    EXPECT_EQ(t.screen().find("typed-pw"), std::string::npos) << t.screen();
    EXPECT_TRUE(t.mode().c_lflag & ECHO);
  }
  EXPECT_EQ(digest_of(load_sound(dir / "gate_t.variant")), sha1("typed-pw"));

  // The second session types two different passwords. The tool must say so, end with a failure and
  // leave no set under the new name, since neither password can be taken as the one that was
  // meant.
  Terminal t(kVariantTool, {"new", "--name", "gate_u", "--id", "Abcdefgh", "--out", dir.path()});
  ASSERT_TRUE(t.wait_for("Password: "));
  t.type("one\n");
  ASSERT_TRUE(t.wait_for("Password again: "));
  t.type("other\n");
  ASSERT_TRUE(t.wait_for("passgate-variant: the two passwords differ"));
  EXPECT_NE(t.wait(), 0);
  EXPECT_FALSE(fs::exists(dir / "gate_u.variant"));
}

// A generated password that cannot be delivered must not leave a set behind
// that nobody can open.
TEST(New, AGeneratedPasswordThatCannotBeShownLeavesNoSet) {
  // Writing to /dev/full fails with "no space left", and writing to a closed descriptor fails as a
  // bad descriptor. Both ways of losing the password must end in the same message and the same
  // empty folder.
  Options full;
  full.stdout_file = "/dev/full";
  Options closed;
  closed.close_stdout = true;
  for (const Options& options : {full, closed}) {
    TempDir dir;
    const Result r = run(kVariantTool, options,
                         {"new", "--name", "gate_g", "--id", "12345678", "--out", dir.path(),
                          "--generate-password"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "passgate-variant: cannot write the password to standard output, so no set was "
              "written\n");
    // The folder must be wholly empty, which rules out a temporary file as well as a finished set.
    EXPECT_TRUE(fs::is_empty(dir.path()));
  }
}

// With only FIPS-approved providers asked for and none loaded, SHA-1 fails: the
// tool must say so and write nothing, never a set of zero bytes.
// Under a configuration that offers no SHA-1, every command that digests
// stops before it reads or writes anything, in one line that names the
// configuration; the others go on.
TEST(CommandLine, ACommandThatDigestsStopsWithoutSha1) {
  TempDir dir;
  const fs::path conf = dir / "fips.cnf";
  // The configuration activates no provider, so OpenSSL falls back on its default one, but it
  // makes each fetch ask for the property fips=yes. The default provider's algorithms do not carry
  // that property, so the fetch of SHA-1 finds nothing.
  write_bytes(conf,
              "openssl_conf = init\n[init]\nalg_section = algorithms\n"
              "[algorithms]\ndefault_properties = \"fips=yes\"\n");
  fs::create_directory(dir / "sets");
  write_bytes(dir / "key.csv", "name,identifier,password,offset,digest\n");
  const std::string sets = (dir / "sets").string(), key = (dir / "key.csv").string();
  // Some of the paths named here do not exist, "nothing" among them, and the sets folder is empty.
  // A command that looked at its inputs before it tried SHA-1 would complain about those instead,
  // and the exact comparison of standard error below would fail.
  const std::vector<std::vector<std::string>> digesting = {
      {"new", "--name", "g", "--id", "Abcdefgh", "--out", sets, "--key", key},
      {"roster", key, "--out", sets, "--key", (dir / "new-key.csv").string()},
      {"grade", "--sets", sets, "--programs", sets, (dir / "nothing").string()},
      {"overview", "--key", key, "--sets", sets, "--programs", sets, "--marks-from", key, "--marks",
       (dir / "marks.csv").string(), (dir / "nothing").string()},
      {"check", sets}};
  // One set of options serves each run in this test, offsets included, so that command too works
  // under the configuration without SHA-1.
  Options options = feeding("pw\n");
  options.env = {"OPENSSL_CONF=" + conf.string()};
  for (const auto& args : digesting) {
    const Result r = run(kVariantTool, options, args);
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_EQ(r.out, "") << args[0];
    EXPECT_EQ(r.err,
              "passgate-variant: OpenSSL computes no SHA-1 under OPENSSL_CONF=" + conf.string() +
                  ", so no password can be digested: unset OPENSSL_CONF or name a "
                  "configuration that activates the default provider\n")
        << args[0];
  }
  // These checks stand after the loop and so cover the commands together: no set from new or
  // roster, no second answer key, no file of marks.
  EXPECT_TRUE(fs::is_empty(dir / "sets"));
  EXPECT_FALSE(fs::exists(dir / "new-key.csv"));
  EXPECT_FALSE(fs::exists(dir / "marks.csv"));
  // offsets digests nothing: it goes on and says what else is wrong.
  const Result offsets =
      run(kVariantTool, options, {"offsets", "--sets", sets, "--programs", sets});
  // Only the lack of any word on SHA-1 is checked, not the status, because with an empty sets
  // folder offsets has a fault of its own to report.
  EXPECT_EQ(offsets.err.find("SHA-1"), std::string::npos) << offsets.err;
}

// A set names L and the digest, what students are asked to find: owner-only.
TEST(New, SetsAreReadableByTheOwnerAlone) {
  TempDir dir;
  ASSERT_EQ(run(kVariantTool, feeding("pw\n"),
                {"new", "--name", "g", "--id", "Abcdefgh", "--out", dir.path()})
                .status,
            0);
  struct stat st {};
  ASSERT_EQ(stat((dir / "g.variant").c_str(), &st), 0);
  // st_mode also holds the file type, so the mask keeps the nine permission bits only. 0600 lets
  // the owner read and write and gives group and others nothing.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Interrupted while its set waits aside (the password's write to a terminal is
// held by Ctrl-S), the tool leaves no temporary file behind.
TEST(New, AnInterruptLeavesNoTemporaryFile) {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    TempDir dir;
    TerminalOptions options;
    // This byte is Ctrl-S, which makes the terminal hold its output. It has to be in place before
    // the tool writes the password, or the write would succeed and the tool would finish before
    // the signal comes.
    options.typed_first = "\x13";
    Terminal t(
        kVariantTool,
        {"new", "--name", "g", "--id", "Abcdefgh", "--out", dir.path(), "--generate-password"},
        options);
    // The loop polls every 10 ms, up to 2000 times, so for some 20 seconds at most. It must see
    // the waiting file before the signal goes out: a signal sent too early would also leave an
    // empty folder, and the test would pass without having tried the cleanup.
    for (int i = 0; i < 2000 && fs::is_empty(dir.path()); ++i)
      usleep(10000);
    ASSERT_FALSE(fs::is_empty(dir.path())) << "the set never waited aside";
    t.send(sig);
    const int status = t.wait();
    // The tool must die of the signal itself and not exit with a code after its cleanup, so that a
    // calling shell can tell that it was interrupted.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    // The message is evaluated only when the expectation fails, and then the folder holds at least
    // one entry, so front() has something to return.
    EXPECT_TRUE(fs::is_empty(dir.path())) << listing(dir.path()).front();
  }
}

// Given lengths are decimal (a leading 0 is no octal), the bounds included;
// the password's line end, CR LF too, is not part of it.
TEST(New, TakesGivenFillerLengths) {
  // Read as octal, "016" would be 14 and "0100" would be 64; the expected 16 and 100 show that
  // they are read as decimal. 16 and 4096 are the outermost lengths accepted, and kRefusals has
  // their neighbours 15 and 4097.
  const struct {
    const char* input;
    const char* leading;
    const char* trailing;
    std::size_t l, t;
  } kCases[] = {
      {"pw\n", "016", "0100", 16, 100},
      {"pw\r\n", "16", "4096", 16, 4096},
  };
  for (const auto& c : kCases) {
    TempDir dir;
    const Result r = run(kVariantTool, feeding(c.input),
                         {"new", "--name", "g", "--id", "Abcdefgh", "--out", dir.path(),
                          "--leading", c.leading, "--trailing", c.trailing});
    ASSERT_EQ(r.status, 0) << r.err;
    const Set set = load_sound(dir / "g.variant");
    // If the carriage return of the second case were kept, the digest would be that of "pw\r" and
    // differ from this one.
    EXPECT_EQ(digest_of(set), sha1("pw")) << c.input;
    expect_filler(set, c.l, c.l, c.t, c.t);
  }
}

TEST(New, GeneratedPasswordIsPrintedOnceAndOpensTheSet) {
  TempDir dir;
  const Result r = run(
      kVariantTool, {},
      {"new", "--name", "gate_g", "--id", "12345678", "--out", dir.path(), "--generate-password"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::smatch m;
  // regex_match has to cover the whole text, so standard output is exactly 20 letters and digits
  // and one newline. A label or a second copy of the password would fail, and a script can take
  // the output as it is.
  ASSERT_TRUE(std::regex_match(r.out, m, std::regex("([A-Za-z0-9]{20})\n"))) << r.out;
  // The printed password must be the one whose digest went into the set; one generated anew for
  // printing would open nothing.
  EXPECT_EQ(digest_of(load_sound(dir / "gate_g.variant")), sha1(m[1].str()));
  // Standard error often ends up in logs, so the password may not appear there.
  EXPECT_EQ(r.err.find(m[1].str()), std::string::npos);
}

// One input that new must turn down. The entries of kRefusals fill the members by position, so a
// new member in the middle would shift the rest. The text in what becomes the test's name and is
// what PrintTo shows.
struct Refusal {
  const char* what;
  // This is the whole of standard input. An empty string is an end of file at once, while "\n" is
  // a line with nothing on it, and the tool has a message of its own for each.
  std::string input;
  std::vector<std::string> args;  // after "new --out DIR"
  // A part of standard error, looked for with find, so the wording around it may change freely.
  std::string message;
};

// Each entry breaks one rule and keeps the others, so that the message can only come from the rule
// it names. The entry for the name "taken" depends on the file taken.variant, which the test body
// puts in the folder.
const Refusal kRefusals[] = {
    {"empty password", "\n", {"--name", "g", "--id", "Abcdefgh"}, "the password is empty"},
    {"no password at all",
     "",
     {"--name", "g", "--id", "Abcdefgh"},
     "no password on standard input"},
    {"password with a blank",
     "two words\n",
     {"--name", "g", "--id", "Abcdefgh"},
     "the password holds whitespace"},
    {"password with a tab",
     "a\tb\n",
     {"--name", "g", "--id", "Abcdefgh"},
     "the password holds whitespace"},
    {"short identifier", "pw\n", {"--name", "g", "--id", "Abc"}, "must be 8 to 10 letters"},
    {"identifier with a blank",
     "pw\n",
     {"--name", "g", "--id", "Abc 12345"},
     "must be 8 to 10 letters"},
    {"name with a slash", "pw\n", {"--name", "../g", "--id", "Abcdefgh"}, "is not a program name"},
    {"name of a Windows device",
     "pw\n",
     {"--name", "nul", "--id", "Abcdefgh"},
     "is a device on Windows"},
    {"name already taken", "pw\n", {"--name", "taken", "--id", "Abcdefgh"}, "already exists"},
    {"zero leading filler",
     "pw\n",
     {"--name", "g", "--id", "Abcdefgh", "--leading", "0"},
     "not in range"},
    {"leading filler too short to tell sets apart",
     "pw\n",
     {"--name", "g", "--id", "Abcdefgh", "--leading", "15"},
     "not in range"},
    {"huge trailing filler",
     "pw\n",
     {"--name", "g", "--id", "Abcdefgh", "--trailing", "4097"},
     "not in range"},
    {"missing identifier", "pw\n", {"--name", "g"}, "--id is required"},
};

// GoogleTest finds this overload by the argument's namespace, so it must stay in the one that
// holds Refusal. Without it a parameter is printed as a dump of its bytes, pointers included,
// which tells a reader nothing and may change between runs.
void PrintTo(const Refusal& r, std::ostream* os) {
  *os << r.what;
}

// The fixture holds no state; it only carries the parameter that GetParam() returns.
class NewRefuses : public testing::TestWithParam<Refusal> {};

TEST_P(NewRefuses, WithOneLineAndNoFile) {
  TempDir dir;
  // The file is there for every case, not just the one that asks for its name, so each refusal
  // also shows that it leaves a neighbour's bytes as they were.
  write_bytes(dir / "taken.variant", "kept as it is");
  std::vector<std::string> args = {"new", "--out", dir.path()};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  const Result r = run(kVariantTool, feeding(GetParam().input), args);
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
  // The exact listing rules out a new set, a half-written one and a temporary file in one check.
  EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"taken.variant"});
  EXPECT_EQ(read_bytes(dir / "taken.variant"), "kept as it is");
}

INSTANTIATE_TEST_SUITE_P(Inputs, NewRefuses, testing::ValuesIn(kRefusals),
                         [](const testing::TestParamInfo<Refusal>& p) {
                           // A test name may hold only letters, digits and underscores, while what
                           // holds blanks, so it goes through test_name. Names within the suite
                           // must also be unique, so two entries may not share the same text in
                           // what.
                           return test_name(p.param.what);
                         });

TEST(New, RefusesAFolderItCannotWriteTo) {
  TempDir dir;
  for (const fs::path& out : {dir / "absent/sets", fs::path("/proc")}) {
    const Result r = run(kVariantTool, feeding("pw\n"),
                         {"new", "--name", "g", "--id", "Abcdefgh", "--out", out});
    EXPECT_EQ(r.status, 1) << out;
    EXPECT_NE(r.err.find("passgate-variant: "), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
  }
}

TEST(Roster, WritesSetsAndAnOwnerOnlyAnswerKey) {
  TempDir dir;
  fs::create_directory(dir / "sets");
  // The rows mix the forms the reader must take: CR LF and plain LF line ends, an empty password
  // that asks for a generated one, a blank line to pass over, and a quoted field with a comma and
  // a doubled quote, which stands for the password p"a,ss.
  write_bytes(dir / "roster.csv",
              "name,identifier,password\r\n"
              "alice_v,11111111,alice-pw\r\n"
              "bob_v,22222222,\r\n"
              "\n"
              "carol_v,Carol12345,\"p\"\"a,ss\"\n");
  const Result r =
      run(kVariantTool, {},
          {"roster", dir / "roster.csv", "--out", dir / "sets", "--key", dir / "key.csv"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(listing(dir / "sets"),
            (std::vector<std::string>{"alice_v.variant", "bob_v.variant", "carol_v.variant"}));

  struct stat st {};
  ASSERT_EQ(stat((dir / "key.csv").c_str(), &st), 0);
  // The answer key holds the passwords in plain text, so it gets the same owner-only mode as the
  // sets.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::smatch m;
  const std::string key = read_bytes(dir / "key.csv");
  // The whole key must match, rows in the roster's order. The groups are used by number below: 1
  // is alice's offset, 2 her digest, 3 bob's generated password, so a new group before them shifts
  // the others. The five columns after the digest stay empty because this roster has none of them.
  ASSERT_TRUE(std::regex_match(
      key, m,
      std::regex("name,identifier,password,offset,digest,full_name,email,participant,user_id,"
                 "username\n"
                 "alice_v,11111111,alice-pw,([0-9]+),([0-9a-f]{40}),,,,,\n"
                 "bob_v,22222222,([A-Za-z0-9]{20}),[0-9]+,[0-9a-f]{40},,,,,\n"
                 "carol_v,Carol12345,\"p\"\"a,ss\",[0-9]+,[0-9a-f]{40},,,,,\n")))
      << key;
  const Set alice = load_sound(dir / "sets/alice_v.variant");
  EXPECT_EQ(digest_of(alice), sha1("alice-pw"));
  // What students are asked to find, from the key alone: L and the digest.
  EXPECT_EQ(m[1].str(), std::to_string(alice.leading.size()));
  EXPECT_EQ(m[2].str(), hex(alice.digest));
  // The password made up for bob is known only from the key, and it must be the one his set was
  // drawn for.
  EXPECT_EQ(digest_of(load_sound(dir / "sets/bob_v.variant")), sha1(m[3].str()));
  const Set carol = load_sound(dir / "sets/carol_v.variant");
  // The digest is that of the field's value with the CSV quoting undone; the key quotes it again
  // on writing, as the pattern above expects.
  EXPECT_EQ(digest_of(carol), sha1("p\"a,ss"));
  expect_filler(carol, 27, 97, 34, 129);
}

TEST(Roster, OneBadRowLeavesEverythingUntouched) {
  const std::pair<const char*, const char*> kBadRows[] = {
      {"dave_v,4444,dave-pw\n", "roster.csv:3: identifier '4444' must be 8 to 10"},
      {"dave_v,44444444,two words\n", "roster.csv:3: the password holds whitespace"},
      {"alice_v,44444444,x\n", "roster.csv:3: name 'alice_v' is also on line 2"},
      {"dave_v,44444444\n", "roster.csv:3: expected 3 fields"},
      {"dave_v,44444444,\"open\n", "roster.csv:3: a quoted field is not closed"},
      {"old_v,44444444,x\n", "roster.csv:3: old_v has the identifier 99999999 in"},
      {"old_v,99999999,x\n", "roster.csv:3: the password given for old_v does not open"},
      {"dave_v,99999999,x\n", "roster.csv:3: identifier '99999999' is already old_v's, in"},
      {"dave_v,44444444,pw\"x\"y\n", "roster.csv:3: a quote inside a field that does not start"},
      {"dave_v,44444444,\"pw\"x\n", "roster.csv:3: text after a field's closing quote"},
      {"dave_v,11111111,x\n", "roster.csv:3: identifier '11111111' is also on line 2"},
      {"Alice_V,44444444,x\n", "roster.csv:3: name 'Alice_V' is also on line 2"},
      {"dave_v,44444444,pw\x03x\n", "roster.csv:3: the password holds a control character"},
      {"dave_v,44444444,pw\x7f\n", "roster.csv:3: the password holds a control character"},
  };
  // The set is drawn once for all the cases, so the same bytes go into each fresh folder and can
  // be compared exactly after the run.
  const std::string old_set = format(draw_set("old_v", "99999999", "old-pw"));
  for (const auto& [row, message] : kBadRows) {
    TempDir dir;
    fs::create_directory(dir / "sets");
    write_bytes(dir / "sets/old_v.variant", old_set);
    // A good row stands on either side of the bad one, so a tool that wrote sets as it read rows
    // would leave alice's behind. Each row brings its own newline. The std::string at the front
    // makes the sum one of strings, as two character pointers cannot be added.
    write_bytes(dir / "roster.csv", std::string("name,identifier,password\nalice_v,11111111,a\n") +
                                        row + "bob_v,22222222,\n");
    const Result r =
        run(kVariantTool, {},
            {"roster", dir / "roster.csv", "--out", dir / "sets", "--key", dir / "key.csv"});
    EXPECT_EQ(r.status, 1) << row;
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    // Only the set that was there before may remain: the roster is taken as a whole or not at all.
    EXPECT_EQ(listing(dir / "sets"), std::vector<std::string>{"old_v.variant"}) << row;
    EXPECT_EQ(read_bytes(dir / "sets/old_v.variant"), old_set) << row;
    EXPECT_FALSE(fs::exists(dir / "key.csv")) << row;
  }
}

// Rosters as course systems write CSV: a byte-order mark, line breaks (LF or
// CR LF) inside quoted fields of columns the tool passes over, and faults
// named by the line their record starts on.
TEST(Roster, ReadsCsvAsCourseSystemsWriteIt) {
  // One roster text with the outcome expected of it: either the sets it leads to, or a part of the
  // message when it is refused.
  struct Export {
    const char* what;
    std::string text;
    // The names must be in sorted order, because they are compared with the result of listing().
    // For a refused roster the list is empty.
    std::vector<std::string> sets;  // written
    std::string message;            // a part of standard error when refused
  };
  const Export kExports[] = {
      {"a byte-order mark",
       "\xef\xbb\xbfname,identifier,password\nalice_v,11111111,a\n",
       {"alice_v.variant"},
       ""},
      {"a line break inside a quoted field",
       "name,note,identifier\nalice_v,\"two\nlines\",11111111\nbob_v,x,22222222\n",
       {"alice_v.variant", "bob_v.variant"},
       ""},
      {"CR LF inside and between records",
       "name,note,identifier\r\nalice_v,\"two\r\nlines, and \"\"quotes\"\"\",11111111\r\n",
       {"alice_v.variant"},
       ""},
      {"a fault after a record of two lines",
       "name,note,identifier\nalice_v,\"two\nlines\",11111111\nbob_v,x,2222\n",
       {},
       "roster.csv:4: identifier '2222' must be 8 to 10"},
  };
  for (const Export& e : kExports) {
    TempDir dir;
    fs::create_directory(dir / "sets");
    write_bytes(dir / "roster.csv", e.text);
    const Result r =
        run(kVariantTool, {},
            {"roster", dir / "roster.csv", "--out", dir / "sets", "--key", dir / "key.csv"});
    EXPECT_EQ(r.status, e.message.empty() ? 0 : 1) << e.what << ": " << r.err;
    // For an accepted roster the message is empty, and find gives 0 for an empty string, so the
    // check then passes whatever standard error holds.
    EXPECT_NE(r.err.find(e.message), std::string::npos) << e.what << ": " << r.err;
    EXPECT_EQ(listing(dir / "sets"), e.sets) << e.what;
  }
}

// An answer key that cannot be read or placed must leave the class's sets as
// they were: no new set may exist without its password on record.
TEST(Roster, AnAnswerKeyThatCannotBeKeptChangesNothing) {
  // One way to spoil the answer key's path. The function is called with that path once the folder
  // is otherwise ready, and it puts the obstacle there.
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> prepare;  // given the key's path
    const char* message;
  };
  // The link's target is relative, so it is looked up in the test's own folder, where no "nowhere"
  // exists; that is why the system's words for a file not found are expected. The plain file
  // checks that a foreign file is recognised by its content and not overwritten.
  const Case cases[] = {
      {"a folder", [](const fs::path& key) { fs::create_directory(key); },
       "key.csv: it is not a regular file"},
      {"a dangling link", [](const fs::path& key) { fs::create_symlink("nowhere", key); },
       "key.csv: No such file or directory"},
      {"another file", [](const fs::path& key) { write_bytes(key, "last term's notes"); },
       "this is not an answer key"},
  };
  // The set agrees with alice's row in name, identifier and password, so the roster itself is in
  // order and bob's set would be the only new one. The fault can then come from the key alone.
  const std::string alice = format(draw_set("alice_v", "11111111", "a"));
  for (const Case& c : cases) {
    TempDir dir;
    fs::create_directory(dir / "sets");
    write_bytes(dir / "sets/alice_v.variant", alice);
    write_bytes(dir / "roster.csv",
                "name,identifier,password\nalice_v,11111111,a\nbob_v,22222222,\n");
    c.prepare(dir / "key.csv");
    const Result r =
        run(kVariantTool, {},
            {"roster", dir / "roster.csv", "--out", dir / "sets", "--key", dir / "key.csv"});
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
    EXPECT_EQ(listing(dir / "sets"), std::vector<std::string>{"alice_v.variant"}) << c.what;
    EXPECT_EQ(read_bytes(dir / "sets/alice_v.variant"), alice) << c.what;
    // The folder around the sets is checked as well, since a key being written could leave a
    // temporary file there. The obstacle itself is still listed as key.csv, the dangling link
    // included.
    EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"key.csv", "roster.csv", "sets"}))
        << c.what << ": a temporary file was left behind";
  }
}

}  // namespace

namespace {

TEST(Roster, RefusesPathsItCannotUse) {
  TempDir dir;
  fs::create_directory(dir / "sets");
  write_bytes(dir / "roster.csv", "name,identifier,password\nalice_v,11111111,a\n");
  const std::pair<std::vector<std::string>, std::string> kCases[] = {
      {{"roster", dir / "absent.csv", "--out", dir / "sets", "--key", dir / "key.csv"},
       "passgate-variant: cannot read " + (dir / "absent.csv").string()},
      {{"roster", dir / "roster.csv", "--out", dir / "no/sets", "--key", dir / "key.csv"},
       "no/sets is not a folder and cannot be made in one: create it or name another with "
       "--out"},
      {{"roster", dir / "roster.csv", "--out", dir / "roster.csv", "--key", dir / "key.csv"},
       "roster.csv is not a folder"},
      {{"roster", dir / "roster.csv", "--out", dir / "sets", "--key", dir / "no/key.csv"},
       "passgate-variant: cannot write " + (dir / "no/key.csv").string()},
  };
  for (const auto& [args, message] : kCases) {
    const Result r = run(kVariantTool, {}, args);
    EXPECT_EQ(r.status, 1) << message;
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_empty(dir / "sets")) << message;
  }
  // A folder that is not there yet, in one that is, is made: the owner's alone.
  const Result made =
      run(kVariantTool, {},
          {"roster", dir / "roster.csv", "--out", dir / "new-sets", "--key", dir / "key.csv"});
  EXPECT_EQ(made.status, 0) << made.err;
  EXPECT_TRUE(fs::exists(dir / "new-sets/alice_v.variant")) << made.err;
  EXPECT_EQ(fs::status(dir / "new-sets").permissions() & fs::perms::all, fs::perms::owner_all);
}

}  // namespace

namespace {

// Hand-ins are only read: whatever a file holds, or whatever it is, grading
// gives it a row and goes on to the next.
TEST(Grade, NamesAProgramByItsBlockNotItsFileName) {
  TempDir dir;
  // The copy takes the name of another shipped program. A tool that went by the file name would
  // look for the set passgate_v7 and find that the contents do not match it.
  fs::copy_file(kProgramsDir / "passgate_v2", dir / "passgate_v7");
  const Result r =
      run(kVariantTool, {},
          {"grade", "--sets", kVariantsDir, "--programs", kProgramsDir, dir / "passgate_v7"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Set set = load_sound(kVariantsDir / "passgate_v2.variant");
  // The row must give the file's name first and then the set recognised from its contents,
  // followed by that set's identifier and digest. The pattern starts with a comma because it
  // leaves open what the earlier columns hold.
  EXPECT_NE(
      r.out.find(",passgate_v7,passgate_v2," + set.identifier + ",unchanged," + hex(set.digest)),
      std::string::npos)
      << r.out;
}

// `offsets` says so when the folder is not the class's programs: none at all
// is an error in one line, and each set without a program is named.
TEST(Offsets, AreLoudAboutMissingPrograms) {
  TempDir dir;
  fs::create_directory(dir / "empty");
  fs::create_directory(dir / "some");
  fs::copy_file(kProgramsDir / "passgate_v1", dir / "some/passgate_v1");
  const auto offsets = [&](const fs::path& programs) {
    return run(kVariantTool, {}, {"offsets", "--sets", kVariantsDir, "--programs", programs});
  };
  // A folder without programs and one that does not exist get the same message, since the cure is
  // the same: name the right folder with --programs.
  for (const fs::path& programs : {dir / "empty", dir / "absent"}) {
    const Result r = offsets(programs);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "passgate-variant: " + programs.string() +
                         " holds no program of the sets in " + kVariantsDir.string() +
                         ": name the dist build's programs folder with --programs\n");
  }
  const Result some = offsets(dir / "some");
  // One program is enough for success. The sets without a program are told on standard error, and
  // the table on standard output keeps to the ones that were found.
  EXPECT_EQ(some.status, 0) << some.err;
  const auto lines = split_lines(some.out);
  // This has to be an assertion that ends the test, as the two lines are taken by index below.
  ASSERT_EQ(lines.size(), 2u) << some.out;
  EXPECT_EQ(lines[0],
            "name,program,kind,offset,block_at,digest_at,digest_at_hex,digest,digest_address");
  // The offset 80 belongs to the shipped set passgate_v1 and changes with it. The places in the
  // file depend on the build, so only their form is checked: decimal or upper-case hex for
  // positions, lower-case hex for the digest.
  EXPECT_TRUE(std::regex_match(lines[1], std::regex("passgate_v1,passgate_v1,ELF x86-64,80,[0-9]+,"
                                                    "[0-9]+,0x[0-9A-F]+,[0-9a-f]{40},0x[0-9A-F]+")))
      << lines[1];
  // The shipped sets run from passgate_v1 to passgate_v9. The first has its program in the folder,
  // so the warnings are for 2 to 9.
  for (int i = 2; i <= 9; ++i)
    EXPECT_NE(some.err.find("passgate-variant: no program of passgate_v" + std::to_string(i) +
                            " in " + (dir / "some").string() + "\n"),
              std::string::npos)
        << some.err;
}

// The command line's conventions, for every command: help that fits 80
// columns and names the manual page, a usage error that is one line and
// status 2, and the version with its commit.
TEST(CommandLine, KeepsItsConventionsForEveryCommand) {
  // The empty string stands for the tool without a command. It adds no argument, and the names of
  // the manual page and of the help pointer are then built without a suffix.
  for (const std::string command :
       {"", "new", "roster", "check", "grade", "offsets", "mail", "overview"}) {
    SCOPED_TRACE(command);
    std::vector<std::string> args;
    if (!command.empty())
      args.push_back(command);
    args.push_back("--help");
    const Result help = run(kVariantTool, {}, args);
    EXPECT_EQ(help.status, 0);
    for (const std::string& line : split_lines(help.out))
      EXPECT_LE(line.size(), 80u) << line;
    EXPECT_NE(help.out.find("man passgate-variant" + (command.empty() ? "" : "-" + command)),
              std::string::npos)
        << help.out;
    // The last argument is replaced, so "grade --help" becomes "grade --no-such-option" and the
    // command, if there is one, stays in front.
    args.back() = "--no-such-option";
    const Result wrong = run(kVariantTool, {}, args);
    EXPECT_EQ(wrong.status, 2);
    EXPECT_EQ(wrong.out, "");
    EXPECT_EQ(split_lines(wrong.err).size(), 1u) << wrong.err;
    // rfind with position 0 tries only the start of the text, so this asks whether the line begins
    // with the tool's name.
    EXPECT_EQ(wrong.err.rfind("passgate-variant: ", 0), 0u) << wrong.err;
    const std::string pointer =
        "see passgate-variant" + (command.empty() ? "" : " " + command) + " --help\n";
    // The length is compared first, because the subtraction would wrap round for a text shorter
    // than the pointer, and compare throws when it starts beyond the end.
    EXPECT_TRUE(wrong.err.size() >= pointer.size() &&
                wrong.err.compare(wrong.err.size() - pointer.size(), pointer.size(), pointer) == 0)
        << wrong.err;
  }
  // A command that is none is named, with the nearest one.
  for (const auto& [given, nearest] : {std::pair<const char*, const char*>{"grad", "grade"},
                                       {"overveiw", "overview"},
                                       {"mial", "mail"},
                                       {"roaster", "roster"}}) {
    // The misspellings drop a letter, swap two, or add one. The option that follows must not
    // matter: the whole of standard error is about the command, with no word on --sets.
    const Result wrong = run(kVariantTool, {}, {given, "--sets", "x"});
    EXPECT_EQ(wrong.status, 2);
    EXPECT_EQ(wrong.err, std::string("passgate-variant: no command ") + given + ": did you mean " +
                             nearest + "? see passgate-variant --help\n");
  }
  // The top help is one screen: a line per command.
  EXPECT_LE(split_lines(run(kVariantTool, {}, {"--help"}).out).size(), 24u);
  const Result version = run(kVariantTool, {}, {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_TRUE(std::regex_match(
      version.out, std::regex("passgate-variant [0-9.]+ \\(commit ([0-9a-f]+|unknown)\\)\n")))
      << version.out;
}

// The programs keep one convention: --version, --help on standard output,
// and a usage error as one line on standard error with status 2.
TEST(CommandLine, EveryProgramSaysItsVersionAndItsUsageErrors) {
  const struct {
    std::string program, name;
  } kPrograms[] = {{kVariantTool, "passgate-variant"},
                   {kEmbed, "passgate-embed"},
                   {PASSGATE_PACK, "passgate-pack"},
                   {PASSGATE_UNEXPORT, "passgate-unexport"}};
  for (const auto& p : kPrograms) {
    SCOPED_TRACE(p.name);
    const Result version = run(p.program, {}, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(std::regex_match(
        version.out, std::regex(p.name + " [0-9.]+ \\(commit ([0-9a-f]+|unknown)\\)\n")))
        << version.out;
    const Result help = run(p.program, {}, {"--help"});
    EXPECT_EQ(help.status, 0);
    // The first letter is left out, so the check takes "Usage: " as well as "usage: ".
    EXPECT_NE(help.out.find("sage: " + p.name), std::string::npos) << help.out;
    for (const std::string& line : split_lines(help.out))
      EXPECT_LE(line.size(), 80u) << p.name << ": " << line;
    // Each of the programs must refuse all three: no arguments at all, an option it does not know,
    // and two stray words.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{}, {"--no-such-option"}, {"a", "b"}}) {
      const Result wrong = run(p.program, {}, args);
      EXPECT_EQ(wrong.status, 2) << wrong.err;
      EXPECT_EQ(wrong.out, "");
      EXPECT_EQ(split_lines(wrong.err).size(), 1u) << wrong.err;
      EXPECT_EQ(wrong.err.rfind(p.name + ": ", 0), 0u) << wrong.err;
    }
  }
}

// Points that are no number from 0 to 1000, or none at all, stop overview
// before anything is read or written: nan or a negative would go into every
// grade cell.
TEST(CommandLine, PointsAreANumberInRange) {
  TempDir dir;
  for (const std::vector<std::string>& points : {std::vector<std::string>{"--points-word", "nan"},
                                                 {"--points-word", "inf"},
                                                 {"--points-offset", "-1"},
                                                 {"--points-word", "1e400"},
                                                 {"--points-word", "2x"},
                                                 {"--points-word", "0", "--points-offset", "0"}}) {
    std::vector<std::string> args = {
        "overview",   "--key",          kVariantsDir / "passgate_v1.variant",
        "--sets",     kVariantsDir,     "--programs",
        kProgramsDir, "--marks-from",   dir / "export.csv",
        "--marks",    dir / "marks.csv"};
    args.insert(args.end(), points.begin(), points.end());
    args.push_back(kProgramsDir / "passgate_v1");
    const Result r = run(kVariantTool, {}, args);
    EXPECT_EQ(r.status, 2) << points[1] << ": " << r.err;
    EXPECT_EQ(split_lines(r.err).size(), 1u) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(dir / "marks.csv"));
  }
}

// The answer key's old option names still work, are named as old, and do
// not show in help.
TEST(CommandLine, OldNamesAreTakenAndNamed) {
  TempDir dir;
  Options typed;
  typed.input = "old-name-pw\n";
  const Result made = run(kVariantTool, typed,
                          {"new", "--name", "old_v", "--id", "12345678", "--out",
                           dir.path().string(), "--answers", (dir / "key.csv").string()});
  // An old name costs a line on standard error but not the status, so scripts that still use it go
  // on working.
  EXPECT_EQ(made.status, 0) << made.err;
  EXPECT_NE(made.err.find("passgate-variant: --answers is the old name of --key: say --key\n"),
            std::string::npos)
      << made.err;
  // The row in the key shows that the old option was obeyed and not only recognised.
  EXPECT_NE(read_bytes(dir / "key.csv").find("old_v,12345678,old-name-pw,"), std::string::npos);
  fs::create_directories(dir / "handouts");
  const Result mail = run(kVariantTool, {},
                          {"mail", "--students", (dir / "key.csv").string(), "--handouts",
                           (dir / "handouts").string(), "--out", dir.path().string()});
  // The folder of handouts is empty, so the outcome of the run is not judged here, only that the
  // old option is named.
  EXPECT_NE(mail.err.find("--students is the old name of --key"), std::string::npos) << mail.err;
  // offsets' file was --out, a folder in every other command.
  const Result offsets = run(kVariantTool, {},
                             {"offsets", "--sets", kVariantsDir, "--programs", kProgramsDir,
                              "--out", (dir / "offsets.csv").string()});
  EXPECT_EQ(offsets.status, 0) << offsets.err;
  EXPECT_NE(offsets.err.find("--out is the old name of offsets' --csv"), std::string::npos)
      << offsets.err;
  // The old option still takes a file in this command: the table must be in the very path given,
  // starting with its header.
  EXPECT_EQ(read_bytes(dir / "offsets.csv").rfind("name,program,", 0), 0u);
  for (const std::string command : {"new", "roster", "grade", "overview", "mail"}) {
    const std::string help = run(kVariantTool, {}, {command, "--help"}).out;
    EXPECT_NE(help.find("--key"), std::string::npos) << command;
    EXPECT_EQ(help.find("--answers"), std::string::npos) << command;
    EXPECT_EQ(help.find("--students"), std::string::npos) << command;
  }
}

// Every manual page, as the build writes it, renders without a warning, with
// groff's default device and as man shows it on a terminal of 80 columns: no
// line wider, and no word (a CSV header, a file name, an option) broken
// across lines.
TEST(Manual, PagesRenderAt80ColumnsWithoutBreakingAWord) {
  for (const auto& entry : fs::directory_iterator(kBuildDir / "man")) {
    SCOPED_TRACE(entry.path().filename().string());
    const Result plain = run("/usr/bin/groff", {}, {"-man", "-ww", "-z", entry.path().string()});
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.err, "");
    const Result shown =
        run("/usr/bin/groff", {},
            {"-man", "-ww", "-Tutf8", "-P-cbou", "-rLL=80n", entry.path().string()});
    EXPECT_EQ(shown.status, 0);
    EXPECT_EQ(shown.err, "");
    for (const std::string& line : split_lines(shown.out)) {
      const auto columns = std::count_if(line.begin(), line.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
      });
      EXPECT_LE(columns, 80) << line;
      const bool hyphenated = line.size() >= 3 && line.compare(line.size() - 3, 3, "\u2010") == 0;
      const bool broken = line.size() >= 2 && line.back() == '-' &&
                          std::isalnum(static_cast<unsigned char>(line[line.size() - 2]));
      EXPECT_FALSE(hyphenated || broken) << line;
    }
  }
}

// Every function of the tools fits a screen: 60 lines, as Universal Ctags
// counts them from its first line to its last.
TEST(Source, NoFunctionOfTheToolsIsLongerThan60Lines) {
  // The field letters n and e add each function's first and last line to its tag, as "line:" and
  // "end:", and the kind f keeps to function definitions.
  const Result tags = run("/usr/bin/ctags-universal", {},
                          {"-R", "--fields=+ne", "--languages=C++", "--kinds-C++=f", "-o", "-",
                           (kSourceDir / "tools").string()});
  ASSERT_EQ(tags.status, 0) << tags.err;
  std::size_t functions = 0;
  const std::regex span("\tline:([0-9]+).*\tend:([0-9]+)");
  for (const std::string& line : split_lines(tags.out)) {
    std::smatch m;
    if (!std::regex_search(line, m, span))
      continue;
    ++functions;
    const long length = std::stol(m[2].str()) - std::stol(m[1].str()) + 1;
    // A tag starts with the name, a tab, the file and another tab; the message cuts out those
    // first two fields.
    EXPECT_LE(length, 60) << line.substr(0, line.find('\t')) << " in "
                          << line.substr(line.find('\t') + 1, line.find('\t', line.find('\t') + 1) -
                                                                  line.find('\t') - 1);
  }
  // Lines that do not fit the pattern are passed over, so a change in the output of ctags would
  // leave nothing to measure. The lower bound turns that into a failure.
  EXPECT_GT(functions, 100u) << tags.out.substr(0, 500);
}

// The tools' folders are layers: a file includes only its own folder's
// headers and those of the folders below it, and no header includes one that
// includes it back.
TEST(Source, FoldersIncludeOnlyTheirOwnAndThoseBelow) {
  const std::vector<std::string> layers = {"common", "sets",  "course",   "class",  "grade",
                                           "pack",   "embed", "unexport", "variant"};
  std::map<std::string, std::string> folder_of;  // header -> its folder
  std::map<std::string, std::vector<std::string>> includes;
  const std::regex include("#include \"([a-z_0-9]+\\.hpp)\"");
  for (const auto& entry : fs::recursive_directory_iterator(kSourceDir / "tools")) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".cpp" && ext != ".hpp")
      continue;
    const std::string folder = entry.path().parent_path().filename().string();
    if (ext == ".hpp")
      folder_of[entry.path().filename().string()] = folder;
    const std::string text = read_bytes(entry.path());
    for (auto it = std::sregex_iterator(text.begin(), text.end(), include);
         it != std::sregex_iterator(); ++it)
      includes[folder + "/" + entry.path().filename().string()].push_back((*it)[1].str());
  }
  const auto layer = [&](const std::string& folder) {
    return std::find(layers.begin(), layers.end(), folder) - layers.begin();
  };
  for (const auto& [file, headers] : includes) {
    const std::string folder = file.substr(0, file.find('/'));
    for (const std::string& header : headers) {
      if (folder_of.count(header) == 0)
        continue;  // the build's own generated headers
      EXPECT_LE(layer(folder_of[header]), layer(folder)) << file << " includes " << header;
    }
  }
  // A cycle among the headers: a path back to where it started.
  std::map<std::string, int> state;  // 1 on the path, 2 done
  std::function<bool(const std::string&)> cycle = [&](const std::string& header) {
    if (state[header] != 0)
      return state[header] == 1;
    state[header] = 1;
    const auto at = includes.find(folder_of[header] + "/" + header);
    if (at != includes.end())
      for (const std::string& next : at->second)
        if (folder_of.count(next) != 0 && cycle(next))
          return true;
    state[header] = 2;
    return false;
  };
  for (const auto& [header, folder] : folder_of)
    EXPECT_FALSE(cycle(header)) << header << " is in a cycle of includes";
  EXPECT_GT(folder_of.size(), 30u);
}

// Libraries give their faults back as values: no header of theirs takes a
// stream or a string to report into, and no source of theirs prints or names
// the tool. Only the commands do.
TEST(Source, LibrariesGiveFaultsBackAndNeverPrint) {
  // The pattern wants the type straight after the bracket or comma, so "(std::string& error" is
  // caught, while "(const std::string& error" is an input and passes. It knows only the parameter
  // names listed, so a fault reported through another name goes unnoticed.
  const std::regex out_parameter(
      R"([(,]\s*(std::string|std::ostream|std::vector<std::string>)& (error|report|problems|faults)\b)");
  // The word boundary before printf lets snprintf through, which fills a buffer and prints
  // nothing. The tool's prefix is looked for both as the constant and as literal text.
  const std::regex printing(R"(std::(cerr|cout|clog)\b|\bprintf\(|kPrefix|"passgate-variant: )");
  std::size_t read = 0;
  for (const auto& entry : fs::recursive_directory_iterator(kSourceDir / "tools")) {
    const std::string path = entry.path().lexically_relative(kSourceDir / "tools").generic_string();
    const std::string ext = entry.path().extension().string();
    // These are the sources of the commands, which may print. A new program under tools has to be
    // added here, or its output will count as a library's.
    const bool command = path.rfind("variant/", 0) == 0 || path.rfind("embed/", 0) == 0 ||
                         path == "unexport/main.cpp" || path == "pack/main.cpp";
    if (command || (ext != ".cpp" && ext != ".hpp"))
      continue;
    ++read;
    const std::string text = read_bytes(entry.path());
    std::smatch m;
    // Parameters are checked in headers only: a helper private to a source file may still fill a
    // string it is handed.
    if (ext == ".hpp") {
      EXPECT_FALSE(std::regex_search(text, m, out_parameter)) << path << ": " << m.str();
    }
    EXPECT_FALSE(std::regex_search(text, m, printing)) << path << ": " << m.str();
  }
  // If the folder were moved or the exemptions grew too wide, few files would be read and the
  // searches would find nothing wrong; the bound makes that fail.
  EXPECT_GT(read, 40u);
}

// An install, of any build, puts the tool, its pages and its completion in
// place, and nothing else: no program of a set, no library.
TEST(Install, PutsTheToolItsPagesAndItsCompletionOnly) {
  TempDir dir;
  const Result r = run("/usr/bin/cmake", {}, {"--install", kBuildDir, "--prefix", dir.path()});
  ASSERT_EQ(r.status, 0) << r.err;
  std::set<std::string> installed,
      expected = {"bin/passgate-variant", "share/bash-completion/completions/passgate-variant"};
  // Folders are skipped, as they exist only to hold the files. Paths are taken relative to the
  // prefix, so they compare with the expected ones wherever the temporary folder is.
  for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
    if (!entry.is_directory())
      installed.insert(entry.path().lexically_relative(dir.path()).generic_string());
  // The section comes from the extension without its dot: a page ending in ".1" is expected in
  // share/man/man1. A new page in the source folder is thus expected without a change here.
  for (const auto& page : fs::directory_iterator(kSourceDir / "man"))
    expected.insert("share/man/man" + page.path().extension().string().substr(1) + "/" +
                    page.path().filename().string());
  EXPECT_EQ(installed, expected);
}

// The options a command takes, as its help lists them, and the tool's own.
std::set<std::string> options_of(const std::string& command) {
  // Short and long forms go into one set, each with its hyphens, so a document may use either.
  std::set<std::string> out;
  // Both forms are optional in the pattern, so it also matches indented lines that hold no option;
  // the test of matched below keeps empty strings out of the set. For a line "  -q,--quiet" both
  // groups are filled.
  const std::regex option("\\n  (-[a-z])?,?(--[a-z][a-z-]*)?");
  for (const std::string& help :
       {run(kVariantTool, {}, {command, "--help"}).out, run(kVariantTool, {}, {"--help"}).out})
    for (auto it = std::sregex_iterator(help.begin(), help.end(), option);
         it != std::sregex_iterator(); ++it)
      for (const std::size_t group : {std::size_t{1}, std::size_t{2}})
        if ((*it)[group].matched)
          out.insert((*it)[group].str());
  return out;
}

// Each command's page, synopsis and options, lists the options its help
// lists, and the top page the tool's own (-q among them); where help names
// one course system's export for the roster or the marks, it names all four.
TEST(Manual, EveryPageListsTheOptionsOfItsHelp) {
  const std::regex option("(?:^|[ ,\\[])(--?[a-z][a-z-]*)");
  const auto options_in = [&](const std::string& text) {
    std::set<std::string> out;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), option);
         it != std::sregex_iterator(); ++it)
      out.insert((*it)[1].str());
    return out;
  };
  for (const std::string command :
       {"", "new", "roster", "check", "grade", "offsets", "mail", "overview"}) {
    SCOPED_TRACE(command);
    const fs::path page =
        kBuildDir / "man" / ("passgate-variant" + (command.empty() ? "" : "-" + command) + ".1");
    const Result shown =
        run("/usr/bin/groff", {}, {"-man", "-Tutf8", "-P-cbou", "-rLL=200n", page.string()});
    ASSERT_EQ(shown.status, 0) << shown.err;
    const auto section = [&](const std::string& name) {
      const std::size_t start = shown.out.find("\n" + name + "\n");
      if (start == std::string::npos)
        return std::string();
      // A section runs to the next heading: a line that starts in column 0.
      std::string text;
      for (const std::string& line : split_lines(shown.out.substr(start + 1)))
        if (!text.empty() && !line.empty() && line[0] != ' ')
          break;
        else
          text += line + "\n";
      return text;
    };
    const std::set<std::string> own = {"-h", "--help", "-q", "--quiet", "--version"};
    std::set<std::string> help = own;
    if (!command.empty()) {
      help = options_of(command);
      for (const std::string& o : own)
        help.erase(o);
    }
    const std::set<std::string> listed = options_in(section("OPTIONS"));
    EXPECT_EQ(listed, help);
    if (!command.empty()) {
      const std::set<std::string> synopsis = options_in(section("SYNOPSIS"));
      EXPECT_EQ(synopsis, help);
    }
  }
  for (const std::string command : {"roster", "overview"}) {
    const std::string help = run(kVariantTool, {}, {command, "--help"}).out;
    for (const char* system : {"Moodle", "Canvas", "Blackboard", "Brightspace"})
      EXPECT_NE(help.find(system), std::string::npos) << command << " names no " << system;
  }
}

// The examples of the README, the guide and HACKING (their indented lines)
// fit a terminal of 80 columns, as their readers copy them from one, and
// the README is at most 150 lines.
TEST(Documents, ExamplesFitEightyColumns) {
  std::size_t examples = 0;
  for (const char* name : {"README.md", "docs/guide.md", "HACKING.md"})
    for (const std::string& line : split_lines(read_bytes(kSourceDir / name))) {
      if (line.rfind("    ", 0) != 0)
        continue;
      ++examples;
      // Columns are characters: UTF-8 continuation bytes take none.
      const auto columns = std::count_if(line.begin(), line.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
      });
      EXPECT_LE(columns, 80) << name << ": " << line;
    }
  EXPECT_GT(examples, 50u);
  // The README is one sitting's read; the guide holds the rest.
  EXPECT_LE(split_lines(read_bytes(kSourceDir / "README.md")).size(), 150u);
}

// Every passgate-variant command line in the README, the guide and the
// manual pages names a command and only options that command takes, and no
// example line of a page is wider than 80 columns.
TEST(Documents, EveryCommandLineTakesTheOptionsItNames) {
  const std::vector<std::string> commands = {"new",     "roster", "check",   "grade",
                                             "offsets", "mail",   "overview"};
  std::map<std::string, std::set<std::string>> taken;
  for (const std::string& command : commands)
    taken[command] = options_of(command);
  std::vector<fs::path> documents = {kSourceDir / "README.md", kSourceDir / "docs/guide.md",
                                     kSourceDir / "HACKING.md"};
  for (const auto& entry : fs::directory_iterator(kBuildDir / "man"))
    documents.push_back(entry.path());
  const std::regex line_of("passgate-variant (" + [&] {
    std::string names;
    for (const std::string& c : commands)
      names += (names.empty() ? "" : "|") + c;
    return names;
  }() + ")((?: [^`|>;#]*)?)");
  const std::regex option("(?:^|[ \\[])(--?[a-zA-Z][a-zA-Z-]*)");
  std::size_t seen = 0;
  for (const fs::path& document : documents) {
    std::string text = read_bytes(document);
    // A page's escapes, and lines continued with a backslash, as a shell reads them.
    text = std::regex_replace(text, std::regex("\\\\-"), "-");
    text = std::regex_replace(text, std::regex("\\\\e"), "\\");
    text = std::regex_replace(text, std::regex("\\\\\n[ \t]*"), " ");
    for (const std::string& line : split_lines(text)) {
      for (auto it = std::sregex_iterator(line.begin(), line.end(), line_of);
           it != std::sregex_iterator(); ++it) {
        ++seen;
        const std::string command = (*it)[1].str(), rest = (*it)[2].str();
        for (auto o = std::sregex_iterator(rest.begin(), rest.end(), option);
             o != std::sregex_iterator(); ++o)
          EXPECT_TRUE(taken[command].count((*o)[1].str()))
              << document.filename().string() << ": " << command << " takes no " << (*o)[1].str()
              << ": " << line;
      }
    }
  }
  EXPECT_GT(seen, 20u) << "the documents' command lines were not found";
}

// Bash completion offers the commands, and each command's options as its
// help lists them: the two cannot drift apart.
TEST(CommandLine, CompletionOffersWhatHelpLists) {
  const std::string script = (kBuildDir / "completion/passgate-variant").string();
  const auto complete = [&](const std::string& words, int current) {
    const Result r = run("/bin/bash", {},
                         {"-c", "source '" + script + "'; COMP_WORDS=(" + words +
                                    "); COMP_CWORD=" + std::to_string(current) +
                                    "; _passgate_variant; printf '%s\\n' \"${COMPREPLY[@]}\""});
    EXPECT_EQ(r.status, 0) << r.err;
    return split_lines(r.out);
  };
  const std::vector<std::string> commands = complete("passgate-variant ''", 1);
  for (const std::string command :
       {"new", "roster", "check", "grade", "offsets", "mail", "overview"}) {
    SCOPED_TRACE(command);
    EXPECT_NE(std::find(commands.begin(), commands.end(), command), commands.end());
    const std::vector<std::string> offered = complete("passgate-variant " + command + " --", 2);
    const std::string help = run(kVariantTool, {}, {command, "--help"}).out;
    const std::regex option("\\n  (?:-[a-z],)?(--[a-z][a-z-]*)");
    for (auto it = std::sregex_iterator(help.begin(), help.end(), option);
         it != std::sregex_iterator(); ++it)
      EXPECT_NE(std::find(offered.begin(), offered.end(), (*it)[1].str()), offered.end())
          << (*it)[1].str();
  }
}

// Progress of reading hand-ins shows on a terminal, and never in a pipe or
// with --quiet.
TEST(CommandLine, ProgressShowsOnATerminalOnly) {
  const std::vector<std::string> args = {"grade",      "--sets",
                                         kVariantsDir, "--programs",
                                         kProgramsDir, (kProgramsDir / "passgate_v1").string()};
  {
    // One hand-in is given, so the count shown must reach 1.
    Terminal t(kVariantTool, args);
    EXPECT_TRUE(t.wait_for("passgate-variant: files read: 1"));
    EXPECT_EQ(t.wait(), 0);
  }
  // Under run the tool's standard error goes to the test and not to a terminal, so the same
  // arguments must give no progress at all.
  const Result piped = run(kVariantTool, {}, args);
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.err.find("files read"), std::string::npos) << piped.err;
  std::vector<std::string> quiet = args;
  // The option is put right behind the command's name, in front of the others.
  quiet.insert(quiet.begin() + 1, "--quiet");
  // This run is on a terminal again, where progress would show, so its absence can only be due to
  // --quiet.
  Terminal t(kVariantTool, quiet);
  EXPECT_EQ(t.wait(), 0);
  EXPECT_EQ(t.screen().find("files read"), std::string::npos) << t.screen();
}

}  // namespace
