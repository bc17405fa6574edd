// Sets that the build must refuse, each with the message that names
// the file, the line and the fault; and nothing half-built left behind.
#include <regex>
#include <set>

#include <gtest/gtest.h>

#include "harness.hpp"
#include "support.hpp"

namespace {

namespace fs = std::filesystem;

const std::string kSound =
    "# a comment\n"
    "name = gate\n"
    "identifier = Abc12345\n"
    "digest = 00112233445566778899aabbccddeeff00112233\n"
    "leading = ABC!#$%&()*+-=@^_\n"
    "trailing = xyz0123456789abcd\n";

// Copies kSound with its line number `line`, counted from 1, swapped for `text`, line end
// included. So `text` must bring its own \n, and an empty `text` drops the line and moves the
// later ones up. A number past the last line gives kSound unchanged.
std::string with_line(int line, const std::string& text) {
  std::string out;
  std::size_t start = 0;
  for (int i = 1; start < kSound.size(); ++i) {
    // One past the line end, so the copied piece keeps its \n. kSound must end in \n: otherwise
    // find would give npos, adding 1 would wrap to 0, and the loop would start over for ever.
    const auto end = kSound.find('\n', start) + 1;
    out += i == line ? text : kSound.substr(start, end - start);
    start = end;
  }
  return out;
}

struct Broken {
  const char* what;
  std::string text;
  std::string message;  // what stderr must say, after "FILE"
};

const Broken kBroken[] = {
    {"short digest", with_line(4, "digest = 00112233445566778899aabbccddeeff0011223\n"),
     ":4: digest must be 40 hex digits, not 39 characters"},
    {"non-hex digest", with_line(4, "digest = 00112233445566778899aabbccddeeff0011223g\n"),
     ":4: digest must be 40 hex digits: it holds a character that is not one"},
    {"short identifier", with_line(3, "identifier = Abc1234\n"),
     ":3: identifier 'Abc1234' must be 8 to 10 letters and digits"},
    {"long identifier", with_line(3, "identifier = Abc12345678\n"),
     ":3: identifier 'Abc12345678' must be 8 to 10 letters and digits"},
    {"identifier with a dash", with_line(3, "identifier = Abc-12345\n"),
     ":3: identifier 'Abc-12345' must be 8 to 10 letters and digits"},
    {"filler outside the alphabet", with_line(5, "leading = ABCY\n"),
     ":5: leading filler holds 'Y' at position 4, which is not a filler character"},
    {"quote in the filler", with_line(6, "trailing = ab\"c\n"),
     ":6: trailing filler holds '\"' at position 3, which is not a filler character"},
    {"empty filler", with_line(6, "trailing =\n"),
     ":6: trailing filler is empty: it needs at least one filler character"},
    {"missing field", with_line(5, ""), ": missing 'leading'"},
    {"field given twice", with_line(5, "trailing = abc\n"),
     ":6: 'trailing' is given twice (first on line 5)"},
    {"unknown key", with_line(1, "colour = blue\n"),
     ":1: unknown key 'colour': expected name, identifier, digest, leading or trailing"},
    {"line without a key", with_line(1, "just words\n"),
     ":1: expected 'key = value': this line is not part of a set"},
    {"control bytes are not echoed",
     with_line(3,
               "identifier = \x1b[2J\x07"
               "abc\n"),
     ":3: identifier '\\x1b[2J\\x07abc' must be 8 to 10 letters and digits"},
    {"a long value is cut short", with_line(3, "identifier = " + std::string(80, 'x') + "\n"),
     ":3: identifier '" + std::string(64, 'x') + "'... must be 8 to 10 letters and digits"},
    {"a CSV line taken for a set", with_line(1, "alice_v,11111111,Secret-pw=1\n"),
     ":1: unknown key: expected name, identifier, digest, leading or trailing"},
    {"a name Windows keeps for a device", with_line(2, "name = Con\n"),
     ":2: name 'Con' is a device on Windows, which no file may be named: choose another"},
    {"a numbered device name", with_line(2, "name = lpt7\n"),
     ":2: name 'lpt7' is a device on Windows, which no file may be named: choose another"},
    {"name that is not the file's", with_line(2, "name = other\n"),
     ":2: name 'other' does not match the file name 'gate.variant'"},
    {"empty file", "", ": missing 'name'"},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in Broken's namespace;
// without it a failing case would print the struct's raw bytes.
void PrintTo(const Broken& b, std::ostream* os) {
  *os << b.what;
}

class Refused : public testing::TestWithParam<Broken> {};

TEST_P(Refused, StopsTheBuildWithOneClearLine) {
  TempDir dir;
  const fs::path set = dir / "gate.variant";
  const fs::path source = dir / "gate.cpp";
  const fs::path program = dir / "gate";
  write_bytes(set, GetParam().text);
  // A program is already in place, so that its absence afterwards shows the tool removed it;
  // otherwise the check below would pass for a tool that removes nothing.
  write_bytes(program, "an older build");

  const Result r = run(kEmbed, {}, {set.string(), source.string(), program.string()});
  EXPECT_EQ(r.status, 1);
  // Path, message and line end are searched as one string, so nothing may stand between them. The
  // tool's own prefix is left out, which lets the same text serve for both tools.
  EXPECT_NE(r.err.find(set.string() + GetParam().message + "\n"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(source));
  EXPECT_FALSE(fs::exists(program)) << "an older program must not stand in for the refused set";

  // The variant tool applies the same rules and says the same.
  const Result checked = run(kVariantTool, {}, {"check", set.string()});
  EXPECT_EQ(checked.status, 1);
  EXPECT_NE(checked.err.find(set.string() + GetParam().message + "\n"), std::string::npos)
      << checked.err;
}

INSTANTIATE_TEST_SUITE_P(Sets, Refused, testing::ValuesIn(kBroken),
                         [](const testing::TestParamInfo<Broken>& p) {
                           // GoogleTest test names may not hold spaces or dashes, so "non-hex
                           // digest" becomes nonhexdigest. Two entries that differ only in such
                           // characters would clash.
                           return test_name(p.param.what);
                         });

TEST(Embed, RefusesAFileItCannotRead) {
  TempDir dir;
  // A missing path, a folder and a device. /dev/zero never ends, so a tool that read it to the end
  // before checking its kind would not come back.
  const std::pair<fs::path, const char*> kUnreadable[] = {
      {dir / "absent.variant", "No such file or directory"},
      {dir.path(), "it is not a regular file"},
      {"/dev/zero", "it is not a regular file"},
  };
  for (const auto& [set, reason] : kUnreadable) {
    const Result r = run(kEmbed, {}, {set.string(), (dir / "x.cpp").string(), "x"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "passgate-embed: " + set.string() + ": cannot read the file: " + reason + "\n");
  }
}

TEST(Check, PassesSoundSetsAndRefusesADuplicateName) {
  TempDir dir;
  fs::create_directory(dir / "other");
  write_bytes(dir / "gate.variant", kSound);
  // The same bytes under the same file name in another folder: each name still fits its file, and
  // the pair clashes in name, identifier and filler at once.
  write_bytes(dir / "other/gate.variant", kSound);
  const Result one = run(kVariantTool, {}, {"check", (dir / "gate.variant").string()});
  EXPECT_EQ(one.status, 0);
  EXPECT_EQ(one.err, "");
  const Result both =
      run(kVariantTool, {},
          {"check", (dir / "gate.variant").string(), (dir / "other/gate.variant").string()});
  EXPECT_EQ(both.status, 1);
  const std::string other = "passgate-variant: " + (dir / "other/gate.variant").string() + ": ";
  const std::string first = (dir / "gate.variant").string();
  EXPECT_EQ(both.err, other + "name 'gate' is also used by " + first + " (letter case aside)\n" +
                          other + "identifier 'Abc12345' is also used by " + first + "\n" + other +
                          "its filler shares a run of 8 characters with " + first +
                          ", so grading could not tell their programs apart: make a new set\n");

  // Names that differ only in letter case are one file on Windows.
  std::string upper = kSound;
  // 11 is the length of "name = gate". The name inside must change along with the file name, or
  // the mismatch between them would be a fault of its own.
  upper.replace(upper.find("name = gate"), 11, "name = Gate");
  // Needs a file system that tells letter case apart; elsewhere this would overwrite gate.variant
  // and leave no pair to compare.
  write_bytes(dir / "Gate.variant", upper);
  const Result cased =
      run(kVariantTool, {},
          {"check", (dir / "gate.variant").string(), (dir / "Gate.variant").string()});
  EXPECT_EQ(cased.status, 1);
  EXPECT_NE(cased.err.find("name 'Gate' is also used by"), std::string::npos);
}

// Stricter than the build: a class's set must be long enough to be told apart.
TEST(Check, RefusesFillerTooShortToTellSetsApart) {
  TempDir dir;
  // 15 characters, one below the limit of 16, while the leading filler keeps its 17, so only
  // trailing is too short.
  write_bytes(dir / "gate.variant", with_line(6, "trailing = abcdefghijklmno\n"));
  const Result r = run(kVariantTool, {}, {"check", (dir / "gate.variant").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "passgate-variant: " + (dir / "gate.variant").string() +
                       ": trailing filler is 15 characters long; a class's set needs at least 16, "
                       "so that grading can tell whose digest block a program holds\n");
}

TEST(Check, AcceptsAByteOrderMark) {
  TempDir dir;
  write_bytes(dir / "gate.variant", "\xef\xbb\xbf" + kSound);
  const Result r = run(kVariantTool, {}, {"check", (dir / "gate.variant").string()});
  EXPECT_EQ(r.status, 0) << r.err;
}

// An answer key saved by mistake as a set: the build log must not show its passwords.
TEST(Check, NeverShowsTheLinesOfAFileTakenForASet) {
  TempDir dir;
  // The first row has no =, the second has one inside its password, so it could be split into a
  // key and a value. Both passwords contain "secret", the word searched for below.
  write_bytes(dir / "gate.variant",
              "name,identifier,password\nalice_v,11111111,Xq7-secret\nbob_v,22222222,Zz9=secret\n");
  const Result r = run(kVariantTool, {}, {"check", (dir / "gate.variant").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.find("secret"), std::string::npos) << r.err;
}

// A build's sets in one run: each sound one gets its source, each broken one
// is named and loses its source and its programs, and the run fails if any did.
TEST(Embed, ChecksEverySetOfAList) {
  TempDir dir;
  fs::create_directory(dir / "bad");
  fs::create_directory(dir / "good");
  write_bytes(dir / "bad/gate.variant", kBroken[0].text);
  write_bytes(dir / "bad/gate.cpp", "an older source");
  write_bytes(dir / "bad/gate", "an older build");
  write_bytes(dir / "bad/gate.exe", "an older build for Windows");
  write_bytes(dir / "good/gate.variant", kSound);
  // Gives one entry of the list: the set, its source, then its two programs, one path a line.
  const auto lines = [&](const char* folder) {
    std::string text;
    for (const char* file : {"gate.variant", "gate.cpp", "gate", "gate.exe"})
      text += (dir / folder / file).string() + "\n";
    return text;
  };
  // The broken set comes first, so the good one gets its source only if the run goes on after a
  // fault. The empty line parts the two entries.
  write_bytes(dir / "list.txt", lines("bad") + "\n" + lines("good"));
  const Result r = run(kEmbed, {}, {"--list", (dir / "list.txt").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "passgate-embed: " + (dir / "bad/gate.variant").string() + kBroken[0].message + "\n");
  EXPECT_FALSE(fs::exists(dir / "bad/gate.cpp"));
  EXPECT_FALSE(fs::exists(dir / "bad/gate"));
  EXPECT_FALSE(fs::exists(dir / "bad/gate.exe"));
  EXPECT_NE(read_bytes(dir / "good/gate.cpp").find("Hi Student ID Abc12345!"), std::string::npos);

  // A set without a program line is a list the build did not write.
  const std::string good = lines("good");
  write_bytes(dir / "list.txt",
              good + "\n" + good.substr(0, good.find('\n', good.find('\n') + 1) + 1));
  const Result cut = run(kEmbed, {}, {"--list", (dir / "list.txt").string()});
  EXPECT_EQ(cut.status, 1);
  EXPECT_NE(cut.err.find("expected a set, its source and its programs"), std::string::npos)
      << cut.err;
}

TEST(Embed, WritesTheSourceOfASoundSet) {
  TempDir dir;
  write_bytes(dir / "gate.variant", kSound);
  const Result r =
      run(kEmbed, {},
          {(dir / "gate.variant").string(), (dir / "gate.cpp").string(), (dir / "gate").string()});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string source = read_bytes(dir / "gate.cpp");
  EXPECT_NE(source.find("passgate_greeting[] = \"Hi Student ID Abc12345!\""), std::string::npos);
  // A zero byte on each side of the block: the digest is 1 + L into the constant.
  EXPECT_NE(source.find("] = {\n    0x00, "), std::string::npos) << source;
  EXPECT_NE(source.find(" 0x00,\n};"), std::string::npos) << source;
  EXPECT_NE(source.find("passgate_expected = block + 18;"), std::string::npos);
}

}  // namespace
