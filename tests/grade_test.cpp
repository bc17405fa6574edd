// Grading hand-ins by reading them: whose program each is, what was changed,
// whether a student's word opens it, and signs of copied work. The judging is
// run in-process on hand-ins made from the built programs; the command itself
// through its real binary.
#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <sstream>
#include <variant>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "csv.hpp"
#include "grade.hpp"
#include "harness.hpp"
#include "macho.hpp"
#include "overview.hpp"
#include "program.hpp"
#include "support.hpp"

namespace {

namespace fs = std::filesystem;

std::vector<Set> class_sets() {
  std::vector<Set> sets;
  for (const fs::path& file : sets_in(kVariantsDir))
    sets.push_back(load_sound(file));
  return sets;
}

const Set& set_named(const std::vector<Set>& sets, std::string_view name) {
  for (const Set& set : sets)
    if (set.name == name)
      return set;
  throw std::runtime_error("no set " + std::string(name));
}

std::string hex_of(std::string_view digest) {
  std::array<unsigned char, 20> bytes{};
  std::copy(digest.begin(), digest.end(), bytes.begin());
  return hex(bytes);
}

// A built program's bytes and where its block's byte L is.
struct Original {
  explicit Original(const Set& s) : set(s), bytes(read_bytes(kProgramsDir / s.name)) {
    const auto at = bytes.find(block_of(set));
    if (at == std::string::npos)
      throw std::runtime_error(set.name + " does not hold its block");
    block = at;
    l = at + set.leading.size();
  }
  const Set& set;
  std::string bytes;
  std::size_t block = 0, l = 0;
};

struct Case {
  const char* what;
  const char* file;  // the name it is handed in as
  // Makes the hand-in's bytes from the built programs.
  std::function<std::string(const std::vector<Set>&)> make;
  std::optional<std::string> word;  // what the student says opens it
  const char* name;                 // whose it must be judged ("" for none)
  const char* verdict;
  std::function<std::string(const std::vector<Set>&)> digest;  // expected digest column
  const char* word_column;
  const char* detail;  // a part of the detail, flags included
};

std::function<std::string(const std::vector<Set>&)> own(const char* name) {
  return [name](const std::vector<Set>& sets) { return Original(set_named(sets, name)).bytes; };
}

std::function<std::string(const std::vector<Set>&)> with_word(const char* name, std::string word) {
  return [name, word](const std::vector<Set>& sets) {
    Original b(set_named(sets, name));
    return b.bytes.replace(b.l, 20, sha1(word));
  };
}

std::function<std::string(const std::vector<Set>&)> digest_of(const char* name) {
  return [name](const std::vector<Set>& sets) { return hex(set_named(sets, name).digest); };
}

std::function<std::string(const std::vector<Set>&)> digest_for(std::string word) {
  return [word](const std::vector<Set>&) { return hex_of(sha1(word)); };
}

const Case kCases[] = {
    {"unchanged", "passgate_v1", own("passgate_v1"), "guess", "passgate_v1", "unchanged",
     digest_of("passgate_v1"), "fails", "identical to the reference program"},
    {"digest only", "passgate_v2", with_word("passgate_v2", "pw2"), "pw2", "passgate_v2", "digest",
     digest_for("pw2"), "opens", "only the expected digest at L differs"},
    {"word after a blank", "passgate_v3", with_word("passgate_v3", "pw3"), " pw3", "passgate_v3",
     "digest", digest_for("pw3"), "opens", "only the expected digest"},
    {"word before a blank", "passgate_v4", with_word("passgate_v4", "pw4"), "pw4 \t", "passgate_v4",
     "digest", digest_for("pw4"), "opens", "only the expected digest"},
    {"two words, of which the program reads one", "passgate_v5", with_word("passgate_v5", "a"),
     "a b", "passgate_v5", "digest", digest_for("a"), "opens",
     "reads only the first 1 bytes of the given word"},
    {"two words, the digest of both", "passgate_v6", with_word("passgate_v6", "a b"), "a b",
     "passgate_v6", "digest", digest_for("a b"), "fails", "reads only the first 1 bytes"},
    {"comparison patched in .text", "passgate_v7",
     [](const std::vector<Set>& sets) {
       Original b(set_named(sets, "passgate_v7"));
       const Section* text = nullptr;
       const Program program = read_program(b.bytes);
       for (const Section& s : program.sections)
         if (s.name == ".text")
           text = &s;
       if (text == nullptr)
         throw std::runtime_error("no .text");
       b.bytes[text->offset + 64] = static_cast<char>(~b.bytes[text->offset + 64]);
       return b.bytes;
     },
     "anything", "passgate_v7", "patched", digest_of("passgate_v7"), "unknown",
     "1 byte differs, in .text; the greeting still names"},
    {"overlay appended", "passgate_v8",
     [](const std::vector<Set>& sets) {
       return Original(set_named(sets, "passgate_v8")).bytes + std::string(100, 'x');
     },
     std::nullopt, "passgate_v8", "patched", digest_of("passgate_v8"), "",
     "its size differs from the reference's"},
    {"a classmate's block pasted over the code", "passgate_v9",
     [](const std::vector<Set>& sets) {
       Original b(set_named(sets, "passgate_v9"));
       const std::string other = block_of(set_named(sets, "passgate_v2"));
       for (const Section& s : read_program(b.bytes).sections)
         if (s.name == ".text" && s.size > other.size())
           return b.bytes.replace(s.offset, other.size(), other);
       throw std::runtime_error("no .text to paste into");
     },
     std::nullopt, "passgate_v9", "patched", digest_of("passgate_v9"), "",
     "it also holds filler of passgate_v2"},
    {"one filler byte edited", "mine",
     [](const std::vector<Set>& sets) {
       Original b(set_named(sets, "passgate_v1"));
       char& c = b.bytes[b.block + 3];
       c = c == 'A' ? 'B' : 'A';
       return b.bytes;
     },
     std::nullopt, "passgate_v1", "patched", digest_of("passgate_v1"), "",
     "its digest block is not whole"},
    {"one filler byte edited, a whole block after the end", "mine",
     [](const std::vector<Set>& sets) {
       // Where no program reads it, as a copy in debug information stands.
       Original b(set_named(sets, "passgate_v1"));
       char& c = b.bytes[b.block + 3];
       c = c == 'A' ? 'B' : 'A';
       return b.bytes + block_of(b.set);
     },
     std::nullopt, "passgate_v1", "patched", digest_of("passgate_v1"), "",
     "its digest block is not whole"},
    {"digest written at L+1", "mine.exe",
     [](const std::vector<Set>& sets) {
       Original b(set_named(sets, "passgate_v2"));
       return b.bytes.replace(b.l + 1, 20, sha1("late"));
     },
     "late", "passgate_v2", "patched", nullptr, "unknown", "its digest block is not whole"},
    {"digest written as hex text", "mine",
     [](const std::vector<Set>& sets) {
       Original b(set_named(sets, "passgate_v3"));
       return b.bytes.replace(b.l, 40, hex_of(sha1("text")));
     },
     "text", "passgate_v3", "patched", nullptr, "unknown", "its digest block is not whole"},
    {"header changed to a machine no program is built for", "passgate_v5",
     [](const std::vector<Set>& sets) {
       std::string bytes = Original(set_named(sets, "passgate_v5")).bytes;
       bytes[18] = 40;  // e_machine: 32-bit ARM
       bytes[19] = 0;
       return bytes;
     },
     "anything", "passgate_v5", "patched", digest_of("passgate_v5"), "unknown",
     "1 byte differs, in headers; the greeting still names Reserved3; its header says ELF "
     "machine 40, which no program is built as: it was changed from ELF x86-64"},
    {"text that holds no filler", "notes.txt",
     [](const std::vector<Set>&) { return std::string("my answer is 0x3f1040\n"); }, std::nullopt,
     "", "unknown", nullptr, "",
     "neither an ELF, a PE nor a Mach-O program, and it holds no run of any set's filler"},
    {"a block inside junk", "junk",
     [](const std::vector<Set>& sets) {
       return "junk" + block_of(set_named(sets, "passgate_v4")) + "junk";
     },
     std::nullopt, "passgate_v4", "patched", digest_of("passgate_v4"), "",
     "neither an ELF, a PE nor a Mach-O program, though it holds filler of passgate_v4"},
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.what;
}

class Judged : public testing::TestWithParam<Case> {};

TEST_P(Judged, AsTheProgramWouldBehave) {
  const Case& c = GetParam();
  const std::vector<Set> sets = class_sets();
  FileBytes in;
  in.bytes = c.make(sets);
  in.size = in.bytes.size();
  Grader grader(sets, kProgramsDir);
  Row row = grader.judge(c.file, in);
  if (c.word)
    judge_word(row, *c.word);
  EXPECT_EQ(row.name, c.name);
  EXPECT_EQ(text(row.verdict), c.verdict) << row.detail;
  if (c.digest) {
    EXPECT_EQ(row.digest, c.digest(sets));
  }
  EXPECT_EQ(text(row.word), c.word_column);
  EXPECT_NE(row.detail.find(c.detail), std::string::npos) << row.detail;
  EXPECT_EQ(grader.faults(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Handins, Judged, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& p) {
                           return test_name(p.param.what);
                         });

// The program reader, whatever the bytes: a Mach-O program's kind, sections
// and signature, and nothing beyond what its headers lay inside the file.
TEST(Reader, ReadsMachOWhateverTheBytes) {
  const std::string data = "Hi Student ID Mach0123!";
  const std::string signed_program = macho::fixture(data);
  const std::string resigned = macho::signed_anew(signed_program, "a much longer identifier");
  std::string other_cpu = signed_program;
  other_cpu[4] = 18;  // PowerPC
  std::string commands_past_end = signed_program;
  commands_past_end[20] = '\xff';
  commands_past_end[21] = '\xff';
  const struct {
    const char* what;
    std::string bytes;
    std::string kind;
    bool built, sections, signature;
  } cases[] = {
      {"a signed arm64 program", signed_program, "Mach-O arm64", true, true, true},
      {"signed anew, its signature larger", resigned, "Mach-O arm64", true, true, true},
      {"cut inside its load commands", signed_program.substr(0, 200), "Mach-O arm64", true, false,
       false},
      {"cut before its signature", signed_program.substr(0, 0x3000), "Mach-O arm64", true, true,
       false},
      {"a CPU no program is built for", other_cpu, "Mach-O machine 18", false, true, true},
      {"load commands past the end", commands_past_end, "Mach-O arm64", true, false, false},
      {"the magic alone", signed_program.substr(0, 4), "Mach-O machine 0", false, false, false},
  };
  for (const auto& c : cases) {
    const Program program = read_program(c.bytes);
    EXPECT_EQ(program.kind.name(), c.kind) << c.what;
    EXPECT_EQ(program.kind.built(), c.built) << c.what;
    EXPECT_EQ(program.signature.has_value(), c.signature) << c.what;
    for (const Section& section : program.sections)
      EXPECT_LE(section.offset + section.size, c.bytes.size()) << c.what;
    if (!c.sections) {
      EXPECT_TRUE(program.sections.empty()) << c.what;
      continue;
    }
    const std::size_t at = c.bytes.find(data);
    EXPECT_EQ(program.where(at), "__TEXT,__const") << c.what;
    EXPECT_EQ(program.address(at), 0x100001100u) << c.what;
    const Section* constants = program.holding(at, data.size());
    ASSERT_NE(constants, nullptr) << c.what;
    EXPECT_FALSE(constants->writable) << c.what;
  }
  // Signed anew, the program is what it was: only the signature differs. The
  // tests' own check of signatures finds a changed page that was not signed.
  std::string error;
  EXPECT_EQ(macho::signature_faults(resigned, *macho::read(resigned, error)),
            std::vector<std::string>{});
  std::string unsigned_change = signed_program;
  unsigned_change[0x1000] = 'x';
  EXPECT_EQ(macho::signature_faults(unsigned_change, *macho::read(unsigned_change, error)),
            std::vector<std::string>{"the hash of page 1 is wrong"});
  EXPECT_NE(resigned.size(), signed_program.size());
  EXPECT_EQ(unsigned_part(resigned, read_program(resigned)),
            unsigned_part(signed_program, read_program(signed_program)));
}

// A macOS program on Apple silicon runs only signed, so a student re-signs
// what they changed; the signature is not their answer, and nothing beside
// it may hide behind it. The signature decides no verdict on either
// architecture: one that no longer matches is only for review.
TEST(Handins, AMacOSProgramIsJudgedWithoutItsSignature) {
  const std::vector<Set> sets = class_sets();
  const Set& set = set_named(sets, "passgate_v1");
  const std::string reference =
      macho::fixture("Hi Student ID " + set.identifier + "!" + block_of(set));
  TempDir dir;
  fs::create_directories(dir / "macos-arm64");
  write_bytes(dir / "macos-arm64" / set.name, reference);
  const std::size_t l = reference.find(block_of(set)) + set.leading.size();
  const std::size_t code = 0x1000;
  const auto changed = [&](std::size_t at, std::string_view bytes) {
    return std::string(reference).replace(at, bytes.size(), bytes);
  };
  const auto resigned = [](std::string bytes) {
    return macho::signed_anew(std::move(bytes), "passgate_v1-changed");
  };
  // The signature's command made to claim that the code is signature.
  std::string code_as_signature = resigned(changed(code, "\xcc\xcc"));
  {
    std::string error;
    const auto file = macho::read(code_as_signature, error);
    ASSERT_TRUE(file.has_value()) << error;
    const std::uint32_t at = 0x1000;
    std::memcpy(code_as_signature.data() + file->signature_command + 8, &at, sizeof at);
  }
  // An Intel program, unsigned as handed out: a student may sign it all the
  // same, as the note tells Apple-silicon students to.
  const std::string intel = macho::fixture("Hi Student ID " + set.identifier + "!" + block_of(set),
                                           /*x86_64=*/true);
  const auto intel_changed = [&](std::size_t at, std::string_view bytes) {
    return std::string(intel).replace(at, bytes.size(), bytes);
  };
  const std::string kStale =
      "macOS will not run it as handed in: sign it again (codesign --force --sign -)";
  const struct {
    const char* what;
    std::string bytes;
    const char* verdict;
    const char* detail;
    bool stale = false;  // a signature macOS refuses
  } cases[] = {
      {"as handed out", reference, "unchanged", "identical to the reference program"},
      {"changed at L and signed anew", resigned(changed(l, sha1("mac-word"))), "digest",
       "only the expected digest at L differs"},
      {"changed at L and not signed anew", changed(l, sha1("mac-word")), "digest",
       "only the expected digest at L differs", true},
      {"changed in its code and signed anew", resigned(changed(code, "\xcc\xcc")), "patched",
       "2 bytes differ, in __TEXT,__text"},
      {"changed in its code, the code called signature", code_as_signature, "patched",
       "its size differs", true},
      {"Intel, as handed out", intel, "unchanged", "identical to the reference program"},
      {"Intel, changed at L", intel_changed(l, sha1("mac-word")), "digest",
       "only the expected digest at L differs"},
      {"Intel, changed at L and signed", resigned(intel_changed(l, sha1("mac-word"))), "digest",
       "only the expected digest at L differs"},
      {"Intel, changed in its code and signed", resigned(intel_changed(code, "\x90\xcc")),
       "patched", "1 byte differs, in __TEXT,__text"},
  };
  fs::create_directories(dir / "macos-x86_64");
  write_bytes(dir / "macos-x86_64" / set.name, intel);
  for (const auto& c : cases) {
    FileBytes in;
    in.bytes = c.bytes;
    in.size = in.bytes.size();
    Grader grader(sets, dir.path());
    Row row = grader.judge("passgate_v1", in);
    EXPECT_EQ(row.name, set.name) << c.what;
    EXPECT_EQ(text(row.verdict), c.verdict) << c.what << ": " << row.detail;
    EXPECT_NE(row.detail.find(c.detail), std::string::npos) << c.what << ": " << row.detail;
    EXPECT_EQ(grader.faults(), std::vector<std::string>{}) << c.what;
    const std::vector<std::string> review = texts(row.review);
    EXPECT_EQ(std::find(review.begin(), review.end(), kStale) != review.end(), c.stale)
        << c.what << ": " << testing::PrintToString(review);
  }
}

// One submission's cost is bounded whatever its files hold: however many
// sets' blocks its files carry, it reads a few reference programs anew, and
// what it could not be compared with is put to the instructor, never guessed.
// Scattered pieces of a set's filler neither hide a program nor outweigh it.
TEST(Handins, OneSubmissionReadsFewReferencesWhateverItHolds) {
  const std::vector<Set> sets = class_sets();
  Grader grader(sets, kProgramsDir);
  std::size_t reads = grader.reads_per_submission();
  const std::size_t allowed = reads;
  // Small ELF x86-64 files, each carrying the whole block of a set in turn.
  const std::string header = read_bytes(kProgramsDir / "passgate_v1").substr(0, 64);
  std::size_t compared = 0, put_to_review = 0;
  for (std::size_t i = 0; i < 4 * sets.size(); ++i) {
    const Set& set = sets[i % sets.size()];
    FileBytes in;
    in.bytes = header + block_of(set);
    in.size = in.bytes.size();
    const Row row = grader.judge("m" + std::to_string(i), in, reads);
    EXPECT_EQ(row.name, set.name) << row.detail;
    const std::vector<std::string> review = texts(row.review);
    const bool unread =
        std::find(review.begin(), review.end(),
                  "not compared with the reference programs: look at it yourself") != review.end();
    if (unread) {
      ++put_to_review;
      EXPECT_EQ(text(row.verdict), "unknown") << row.detail;
    } else {
      ++compared;
      EXPECT_EQ(text(row.verdict), "patched") << row.detail;
    }
  }
  EXPECT_EQ(reads, 0u);
  EXPECT_GE(compared, allowed);
  EXPECT_GT(put_to_review, 0u);

  // Another submission: a classmate's program behind 20,000 pieces of
  // another set's filler is that classmate's, and the pieces are named.
  const Set& v1 = set_named(sets, "passgate_v1");
  const Original v2(set_named(sets, "passgate_v2"));
  std::string pieces;
  for (std::size_t i = 0; i < 20000; ++i)
    pieces += v1.leading.substr(i % (v1.leading.size() - kRun), kRun) + "\x01";
  FileBytes in;
  in.bytes = v2.bytes + pieces;
  in.size = in.bytes.size();
  reads = grader.reads_per_submission();
  const Row row = grader.judge("hidden", in, reads);
  EXPECT_EQ(row.name, "passgate_v2") << row.detail;
  EXPECT_EQ(text(row.verdict), "patched") << row.detail;
  EXPECT_NE(row.detail.find("it also holds filler of passgate_v1"), std::string::npos)
      << row.detail;
  EXPECT_EQ(texts(row.review), std::vector<std::string>{});
}

// A universal Mach-O file is judged slice by slice, each as the program it
// is: a student's own slice beside a classmate's program is theirs, and the
// classmate's is a strong sign, whichever order the slices stand in and
// whichever student's name sorts first.
TEST(Handins, EverySliceOfAUniversalFileIsJudgedInAnyOrder) {
  const fs::path root = kProgramsDir.parent_path();
  if (!fs::exists(root / "macos-arm64" / "passgate_v1") ||
      !fs::exists(root / "macos-x86_64" / "passgate_v9"))
    GTEST_SKIP() << "no macOS programs were built";
  struct Part {
    std::uint32_t cpu;
    std::string bytes;
  };
  const auto program = [&](const char* platform, const char* name) {
    return read_bytes(root / platform / name);
  };
  const auto fat = [](const std::vector<Part>& parts) {
    const auto be32 = [](std::string& out, std::uint32_t v) {
      for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>(v >> shift & 0xff);
    };
    std::string out;
    be32(out, 0xcafebabe);
    be32(out, static_cast<std::uint32_t>(parts.size()));
    std::size_t at = 1 << 14;
    for (const Part& p : parts) {
      be32(out, p.cpu);
      be32(out, 0);
      be32(out, static_cast<std::uint32_t>(at));
      be32(out, static_cast<std::uint32_t>(p.bytes.size()));
      be32(out, 14);
      at = (at + p.bytes.size() + (1 << 14) - 1) / (1 << 14) * (1 << 14);
    }
    for (const Part& p : parts) {
      out.resize((out.size() + (1 << 14) - 1) / (1 << 14) * (1 << 14), '\0');
      out += p.bytes;
    }
    return out;
  };
  const std::uint32_t kArm = 0x0100000c, kIntel = 0x01000007;
  struct Order {
    const char* student;  // who hands it in
    const char* other;    // whose program stands beside theirs
    bool own_first;
  };
  TempDir dir;
  for (const Order& c :
       {Order{"passgate_v1", "passgate_v9", true}, Order{"passgate_v1", "passgate_v9", false},
        Order{"passgate_v9", "passgate_v1", true}, Order{"passgate_v9", "passgate_v1", false}}) {
    const Part own{kArm, program("macos-arm64", c.student)};
    const Part other{kIntel, program("macos-x86_64", c.other)};
    const fs::path file = dir / c.student;
    write_bytes(file,
                fat(c.own_first ? std::vector<Part>{own, other} : std::vector<Part>{other, own}));
    const Result r =
        run(kVariantTool, {}, {"grade", "--sets", kVariantsDir, "--programs", root, file});
    const std::string what = std::string(c.student) + (c.own_first ? ", own first" : ", own last");
    const auto lines = split_lines(r.out);
    ASSERT_EQ(lines.size(), 3u) << what << ": " << r.out << r.err;
    std::string arm, intel;
    for (const std::string& line : {lines[1], lines[2]})
      (line.rfind(file.string() + ":arm64,", 0) == 0 ? arm : intel) = line;
    EXPECT_EQ(arm.rfind(file.string() + ":arm64," + c.student + "," + c.student + ",", 0), 0u)
        << what << ": " << arm;
    EXPECT_NE(arm.find(",unchanged,"), std::string::npos) << what << ": " << arm;
    EXPECT_EQ(arm.find("another student's"), std::string::npos) << what << ": " << arm;
    EXPECT_EQ(intel.rfind(file.string() + ":x86_64," + c.student + "," + c.other + ",", 0), 0u)
        << what << ": " << intel;
    EXPECT_NE(intel.find(std::string("the program of ") + c.other +
                         ", another student's, handed in by " + c.student),
              std::string::npos)
        << what << ": " << intel;
  }
}

// Signs of copied work in one run, by who handed each file in: a classmate's
// program and the same bytes as another student's are strong, named with both
// students; the same word in two students' programs is only for review; a
// student's own copies and an honest rename are nothing.
TEST(Copies, AreFlaggedByWhoHandedIn) {
  const std::vector<Set> sets = class_sets();
  TempDir dir;
  const std::string v2 = Original(set_named(sets, "passgate_v2")).bytes;
  const std::string v6 = with_word("passgate_v6", "own")(sets);
  const std::string shared = " (a common word, or a shared one)";
  struct Handin {
    const char* file;
    const char* submitter;
    std::string bytes;
    std::vector<std::string> flags, review;
  };
  const std::vector<Handin> handins = {
      {"passgate_v2",
       "passgate_v2",
       v2,
       {"the same bytes as " + (dir / "passgate_v1").string() + " of passgate_v1"},
       {}},
      {"passgate_v1",
       "passgate_v1",
       v2,
       {"the program of passgate_v2, another student's, handed in by passgate_v1",
        "the same bytes as " + (dir / "passgate_v2").string() + " of passgate_v2"},
       {}},
      {"passgate_v3",
       "passgate_v3",
       with_word("passgate_v3", "shared")(sets),
       {},
       {"the same digest at L, so the same word, as " + (dir / "passgate_v4.exe").string() +
        " of passgate_v4" + shared}},
      {"passgate_v4.exe",
       "passgate_v4",
       with_word("passgate_v4", "shared")(sets),
       {},
       {"the same digest at L, so the same word, as " + (dir / "passgate_v3").string() +
        " of passgate_v3" + shared}},
      {"passgate_v5-final", "passgate_v5", own("passgate_v5")(sets), {}, {}},
      {"passgate_v6", "passgate_v6", v6, {}, {}},
      {"passgate_v6 (1)", "passgate_v6", v6, {}, {}},
  };
  Grader grader(sets, kProgramsDir);
  std::vector<Row> rows;
  for (const Handin& h : handins) {
    write_bytes(dir / h.file, h.bytes);
    rows.push_back(grader.judge(dir / h.file));
    rows.back().submitter = h.submitter;
  }
  const CopyGroups groups(rows);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    Row row = rows[i];
    groups.flag(row, i);
    EXPECT_EQ(row.flags, handins[i].flags) << handins[i].file;
    EXPECT_EQ(texts(row.review), handins[i].review) << handins[i].file;
  }
}

// Hostile hand-ins each get a row and no crash: what is no regular file is
// refused without being opened or waited on (a link is not followed), and a
// huge file is judged by its start.
TEST(Handins, HostileFilesGetARowAndNoCrash) {
  TempDir dir;
  write_bytes(dir / "empty", "");
  write_bytes(dir / "huge", "");
  fs::resize_file(dir / "huge", std::uintmax_t{1} << 30);
  // A copy of a real program cut short inside its digest block.
  const std::string program = read_bytes(kProgramsDir / "passgate_v1");
  const Set set = load_sound(kVariantsDir / "passgate_v1.variant");
  write_bytes(dir / "cut", program.substr(0, program.find(block_of(set)) + 10));
  // The whole block inside a file that is no program.
  write_bytes(dir / "block-only", "junk" + block_of(set) + "junk");
  fs::create_symlink(kProgramsDir / "passgate_v1", dir / "link");
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_directory(dir / "folder");
  const std::pair<fs::path, std::string> kHostile[] = {
      {dir / "empty", ",,,unknown,,,the file is empty"},
      {dir / "huge",
       ",,,unknown,,,\"it is 1073741824 bytes, far larger than any reference program; "
       "neither an ELF, a PE nor a Mach-O program, and it holds no run of any set's filler\""},
      {dir / "cut", ",passgate_v1,Reserved1,patched,,,its size differs from the reference's"},
      {dir / "block-only", ",passgate_v1,Reserved1,patched," + hex(set.digest) + ",,\"neither"},
      {dir / "link", ",,,unknown,,,cannot read the file: a symbolic link: hand in the file itself"},
      {dir / "fifo", ",,,unknown,,,cannot read the file: it is not a regular file"},
      {dir / "folder", ",,,unknown,,,cannot read the file: the folder holds no file"},
      {"/dev/zero", ",,,unknown,,,cannot read the file: it is not a regular file"},
      {dir / "absent", ",,,unknown,,,cannot read the file: No such file or directory"},
  };
  std::vector<std::string> args = {"grade", "--sets", kVariantsDir, "--programs", kProgramsDir};
  for (const auto& [file, row] : kHostile)
    args.push_back(file);
  const Result r = run(kVariantTool, {}, args);
  EXPECT_EQ(r.status, 1) << "unreadable files make the status non-zero";
  EXPECT_EQ(r.signal, 0);
  const auto lines = split_lines(r.out);
  ASSERT_EQ(lines.size(), std::size(kHostile) + 1) << r.out;
  EXPECT_EQ(lines[0], kGradeHeader);
  for (std::size_t i = 0; i < std::size(kHostile); ++i) {
    const fs::path& file = kHostile[i].first;
    const std::string expected = file.string() + "," + file.filename().string();
    EXPECT_EQ(lines[i + 1].rfind(expected + kHostile[i].second, 0), 0u) << lines[i + 1];
  }
  for (const fs::path& unreadable :
       {dir / "link", dir / "fifo", dir / "folder", fs::path("/dev/zero"), dir / "absent"})
    EXPECT_NE(r.err.find("cannot read " + unreadable.string()), std::string::npos) << r.err;
}

TEST(Words, DuplicatesAndBadRowsAreNamedWithTheirLines) {
  const Outcome<Words> read =
      parse_words("file,word\na,one\nb,two\n\"c,d\",three\na,four\nbad\n\"open,x\n", "words.csv");
  ASSERT_TRUE(read.value);
  const Words& words = *read.value;
  EXPECT_EQ(read.faults, (std::vector<std::string>{
                             "words.csv:5: a second word for a (the first is on line 2): keep one",
                             "words.csv:6: expected 2 fields (file,word)",
                             "words.csv:7: a quoted field is not closed"}));
  EXPECT_EQ(words.by_file.at("a").word, "one");
  EXPECT_EQ(words.by_file.at("c,d").word, "three");
}

// Every row is one CSV record of eight fields, valid UTF-8 with no control
// byte, and no cell a spreadsheet would run as a formula.
TEST(GradeCommand, WritesSoundCsvWhateverTheFileNames) {
  TempDir dir;
  const std::string kNames[] = {
      "line\nbreak",
      "=HYPERLINK(\"x\")",
      "+1",
      "-2",
      "@sum",
      "\ttab",
      "cr\rhere",
      "bad\xff\xfe utf8",
      "esc\x1b[2Jclear",
      "comma,and\"quote",
      "caf\xc3\xa9",
  };
  std::vector<std::string> args = {"grade", "--sets", kVariantsDir, "--programs", kProgramsDir};
  for (const std::string& name : kNames) {
    write_bytes(dir / name, "no program\n");
    args.push_back(dir / name);
  }
  args.push_back(dir / "esc\x1b]0;title\x07-missing");
  const Result r = run(kVariantTool, {}, args);
  EXPECT_EQ(r.status, 1) << "a missing file makes the status non-zero";
  const auto records = csv_records(r.out);
  ASSERT_EQ(records.size(), std::size(kNames) + 2) << r.out;
  ASSERT_EQ(std::count(r.out.begin(), r.out.end(), '\n'),
            static_cast<std::ptrdiff_t>(records.size()))
      << r.out;
  for (std::size_t i = 1; i < records.size(); ++i) {
    const auto* fields = std::get_if<std::vector<std::string>>(&records[i].fields);
    ASSERT_NE(fields, nullptr) << records[i].line;
    ASSERT_EQ(fields->size(), 8u) << records[i].line;
    for (const std::string& field : *fields) {
      if (!field.empty()) {
        EXPECT_EQ(std::string_view("=+-@\t\r").find(field[0]), std::string_view::npos)
            << "a formula: " << field;
      }
    }
  }
  std::istringstream written(r.out + r.err);
  for (std::string line; std::getline(written, line);) {
    std::string plain(line);
    plain.erase(std::remove(plain.begin(), plain.end(), '\\'), plain.end());
    EXPECT_EQ(printable(plain), plain) << "only printable UTF-8 may be written: " << line;
  }
  EXPECT_NE(r.out.find("\"'=HYPERLINK(\"\"x\"\")\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("line\\x0abreak"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("bad\\xff\\xfe utf8"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("caf\xc3\xa9"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("esc\\x1b]0;title\\x07-missing"), std::string::npos) << r.err;
}

}  // namespace

namespace {

// A file that reads shorter than its size says (a sysfs file does, every time)
// is what a hand-in cut short while it is read looks like: it gets its row and
// the run goes on to the files after it.
TEST(GradeCommand, AFileThatShrinksWhileReadGetsARowAndTheRunGoesOn) {
  const fs::path shrinking = "/sys/devices/system/cpu/online";
  struct stat st {};
  if (stat(shrinking.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 64)
    GTEST_SKIP() << shrinking << " does not read short here";
  const Result r = run(kVariantTool, {},
                       {"grade", "--sets", kVariantsDir, "--programs", kProgramsDir,
                        kProgramsDir / "passgate_v1", shrinking, kProgramsDir / "passgate_v2"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.signal, 0);
  const auto lines = split_lines(r.out);
  ASSERT_EQ(lines.size(), 4u) << r.out;
  EXPECT_NE(lines[1].find(",passgate_v1,Reserved1,unchanged,"), std::string::npos);
  EXPECT_NE(lines[2].find(",,,unknown,,,cannot read the file: the file shrank while it "
                          "was read (from "),
            std::string::npos)
      << lines[2];
  EXPECT_NE(lines[3].find(",passgate_v2,"), std::string::npos);
}

// However large a file says it is, a hand-in is read no further than the
// reference programs make sense of.
TEST(GradeCommand, AHugeSparseFileIsJudgedByItsStart) {
  TempDir dir;
  write_bytes(dir / "huge", read_bytes(kProgramsDir / "passgate_v3"));
  fs::resize_file(dir / "huge", std::uintmax_t{64} << 30);
  const Result r = run(kVariantTool, {},
                       {"grade", "--sets", kVariantsDir, "--programs", kProgramsDir, dir / "huge"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(",passgate_v3,"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(",patched,"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("its size differs from the reference's (68719476736 bytes against "),
            std::string::npos)
      << r.out;
}

// Mistakes of the instructor's are never a quiet run: each makes the status
// non-zero and is said in one line.
TEST(GradeCommand, InstructorMistakesAreLoud) {
  TempDir dir;
  const fs::path v1 = kProgramsDir / "passgate_v1";
  const std::vector<Set> sets = class_sets();
  const Set& set = set_named(sets, "passgate_v1");
  // A folder of one sound set that is not the class's.
  fs::create_directory(dir / "other-sets");
  write_bytes(dir / "other-sets/gate_x.variant", format({"gate_x",
                                                         "Abcdefgh",
                                                         {},
                                                         std::string(20, 'A') + "bcdefghij",
                                                         "klmnopqrstuvxyz0123456789"}));
  // A reference of another machine: the program with its ELF e_machine made aarch64.
  fs::create_directory(dir / "arm");
  std::string arm = read_bytes(v1);
  arm[18] = static_cast<char>(183);
  arm[19] = 0;
  write_bytes(dir / "arm/passgate_v1", arm);
  // A reference built before its set changed: another digest at L. The
  // current block after its end, where no program reads it (as a copy in
  // debug information stands), does not make it current.
  fs::create_directory(dir / "stale");
  write_bytes(dir / "stale/passgate_v1",
              read_bytes(patched(v1, set, sha1("old"), dir)) + block_of(set));
  // Two sets with the same filler, and a set too short to tell apart.
  fs::create_directory(dir / "twins");
  fs::copy_file(kVariantsDir / "passgate_v1.variant", dir / "twins/passgate_v1.variant");
  Set twin = set;
  twin.name = "twin_v1";
  twin.identifier = "Twin12345";
  write_bytes(dir / "twins/twin_v1.variant", format(twin));
  fs::create_directory(dir / "short");
  fs::copy_file(kSourceDir / "tests/variants/testgate_b.variant", dir / "short/testgate_b.variant");
  write_bytes(dir / "words.csv", "file,word\npassgate_v1,a\npassgate_v1,b\n");
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_directory(dir / "fifo-set");
  ASSERT_EQ(mkfifo((dir / "fifo-set/gate.variant").c_str(), 0600), 0);

  struct Mistake {
    const char* what;
    std::vector<std::string> args;  // after "grade"
    std::string message;
    int status = 1;  // 2 where no row may be written: a reference program is missing
  };
  const std::string sets_dir = kVariantsDir, programs = kProgramsDir;
  const Mistake kMistakes[] = {
      {"the wrong sets folder",
       {"--sets", dir / "other-sets", "--programs", programs, v1},
       "passgate-variant: no hand-in holds a digest block of the sets in " +
           (dir / "other-sets").string() + ": name the class's folder with --sets"},
      {"a reference of another kind",
       {"--sets", sets_dir, "--programs", dir / "arm", v1},
       "passgate-variant: no ELF x86-64 reference program of passgate_v1 in " +
           (dir / "arm").string() + "; " + (dir / "arm/passgate_v1").string() +
           " is ELF aarch64: build the class",
       2},
      {"a reference older than its set",
       {"--sets", sets_dir, "--programs", dir / "stale", v1},
       "passgate-variant: " + (dir / "stale/passgate_v1").string() +
           " was not built from the current passgate_v1.variant: rebuild the class",
       2},
      {"no reference at all",
       {"--sets", sets_dir, "--programs", dir / "other-sets", v1},
       "passgate-variant: no ELF x86-64 reference program of passgate_v1 in " +
           (dir / "other-sets").string() + ": build the class",
       2},
      {"two sets with one filler",
       {"--sets", dir / "twins", "--programs", programs, v1},
       "twin_v1.variant: its filler shares a run of 8 characters with " +
           (dir / "twins/passgate_v1.variant").string()},
      {"a set too short to tell apart",
       {"--sets", dir / "short", "--programs", programs, v1},
       "testgate_b.variant: leading filler is 3 characters long; a class's set needs at least 16"},
      {"a word given twice",
       {"--sets", sets_dir, "--programs", programs, "--words", dir / "words.csv", v1},
       "words.csv:3: a second word for passgate_v1 (the first is on line 2): keep one"},
      {"a FIFO for the words",
       {"--sets", sets_dir, "--programs", programs, "--words", dir / "fifo", v1},
       "passgate-variant: cannot read " + (dir / "fifo").string() + ": it is not a regular file"},
      {"a device for the words",
       {"--sets", sets_dir, "--programs", programs, "--words", "/dev/zero", v1},
       "passgate-variant: cannot read /dev/zero: it is not a regular file"},
      {"a FIFO for a set",
       {"--sets", dir / "fifo-set", "--programs", programs, v1},
       "gate.variant: cannot read the file: it is not a regular file"},
  };
  for (const Mistake& m : kMistakes) {
    std::vector<std::string> args = {"grade"};
    args.insert(args.end(), m.args.begin(), m.args.end());
    const Result r = run(kVariantTool, {}, args);
    EXPECT_EQ(r.status, m.status) << m.what << ": " << r.err;
    EXPECT_NE(r.err.find(m.message), std::string::npos) << m.what << ": " << r.err;
    if (m.status == 2) {
      EXPECT_NE(r.err.find("no reference program of passgate_v1 (ELF x86-64) in "),
                std::string::npos)
          << m.what << ": " << r.err;
      EXPECT_EQ(r.out, "") << m.what;
    }
  }
}

// Without the reference program of a hand-in's platform (--programs naming
// the hand-outs' folder, say), overview writes no mark and no row, and says
// why, with status 2.
TEST(GradeCommand, NoMarkWithoutItsReferencePrograms) {
  TempDir dir;
  fs::create_directories(dir / "handouts");
  write_bytes(dir / "handouts/passgate_v1.zip", "PK\x05\x06" + std::string(18, '\0'));
  const std::string id = load_sound(kVariantsDir / "passgate_v1.variant").identifier;
  write_bytes(dir / "roster.csv", "name,identifier\npassgate_v1," + id + "\n");
  write_bytes(dir / "export.csv",
              "First name,Surname,ID number,Email address,Assignment: Task 4 (Real)\n"
              "Ann,Lee," +
                  id + ",ann@example.org,\n");
  const Result r = run(kVariantTool, {},
                       {"overview", "--key", dir / "roster.csv", "--sets", kVariantsDir,
                        "--programs", dir / "handouts", "--marks-from", dir / "export.csv",
                        "--marks", dir / "marks.csv", kProgramsDir / "passgate_v1"});
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(fs::exists(dir / "marks.csv"));
  EXPECT_NE(r.err.find("no reference program of passgate_v1 (ELF x86-64) in " +
                       (dir / "handouts").string() + ": name the dist build's programs folder"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("nothing was written"), std::string::npos) << r.err;
}

// Words that match no hand-in, and hand-ins without a word, are named; they
// are the instructor's to check, and leave the status alone.
TEST(GradeCommand, WordsAndHandinsWithoutTheirPartnerAreNamed) {
  TempDir dir;
  write_bytes(dir / "words.csv", "file,word\npassgate_v1,a\nnobody,b\n");
  const Result r =
      run(kVariantTool, {},
          {"grade", "--sets", kVariantsDir, "--programs", kProgramsDir, "--words",
           dir / "words.csv", kProgramsDir / "passgate_v1", kProgramsDir / "passgate_v2"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("passgate-variant: no word for " + (kProgramsDir / "passgate_v2").string()),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("words.csv:3: no hand-in is named nobody"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("passgate_v1"), std::string::npos) << r.err;
}

}  // namespace

namespace {

// The class's standing: one row per student in roster order, a missing one
// included; a classmate's program is flagged on the row of who handed it in,
// the same bytes on both, and neither gets a mark; an honest rename passes.
TEST(Overview, OneRowPerStudentInRosterOrder) {
  const std::vector<Set> sets = class_sets();
  TempDir dir;
  fs::create_directory(dir / "in");
  std::string roster = "name,identifier,email\n";
  for (const char* name :
       {"passgate_v1", "passgate_v2", "passgate_v3", "passgate_v4", "passgate_v5"})
    roster += std::string(name) + "," + set_named(sets, name).identifier + ",x@example.org\n";
  write_bytes(dir / "roster.csv", roster);
  write_bytes(dir / "in/passgate_v1", with_word("passgate_v1", "w1")(sets));
  const std::string v4 = with_word("passgate_v4", "w4")(sets);
  write_bytes(dir / "in/passgate_v3", v4);
  write_bytes(dir / "in/passgate_v4", v4);
  write_bytes(dir / "in/passgate_v5-final", with_word("passgate_v5", "w5")(sets));
  write_bytes(dir / "in/notes.txt", "no program\n");
  write_bytes(dir / "words.csv",
              "file,word\npassgate_v1,w1\npassgate_v3,w4\npassgate_v4,w4\npassgate_v5-final,w5\n"
              "notes.txt,x\n");
  std::vector<std::string> args = {"overview",   "--key",      dir / "roster.csv",
                                   "--sets",     kVariantsDir, "--programs",
                                   kProgramsDir, "--words",    dir / "words.csv"};
  for (const char* file :
       {"passgate_v1", "passgate_v3", "passgate_v4", "passgate_v5-final", "notes.txt"})
    args.push_back(dir / "in" / file);
  const Result r = run(kVariantTool, {}, args);
  EXPECT_EQ(r.status, 1) << "the copier and the copied are named: " << r.err;
  const auto id = [&](const char* name) { return set_named(sets, name).identifier; };
  const std::string in = (dir / "in").string() + "/";
  // The evidence: the word each program was judged with, and where it stands.
  const auto word = [&](const char* w, int line) {
    return ",\"word \"\"" + std::string(w) + "\"\" from " + (dir / "words.csv").string() + ":" +
           std::to_string(line) + "\"\n";
  };
  EXPECT_EQ(r.out,
            std::string(kOverviewHeader) + "\n" +  //
                "passgate_v1," + id("passgate_v1") + "," + in +
                "passgate_v1,digest,opens,missing,,,yes,1" + word("w1", 2) +  //
                "passgate_v2," + id("passgate_v2") + ",,missing,,missing,,,no,,\n" +
                "passgate_v3," + id("passgate_v3") + "," + in +
                "passgate_v3,digest,opens,missing,\"the program of passgate_v4, another "
                "student's, handed in by passgate_v3; the same bytes as " +
                in + "passgate_v4 of passgate_v4\",,no," + word("w4", 3) +  //
                "passgate_v4," + id("passgate_v4") + "," + in +
                "passgate_v4,digest,opens,missing,their program was handed in by passgate_v3; the "
                "same bytes as " +
                in + "passgate_v3 of passgate_v3,,no," + word("w4", 4) +  //
                "passgate_v5," + id("passgate_v5") + "," + in +
                "passgate_v5-final,digest,opens,missing,,,yes,1" + word("w5", 5))
      << r.out;
  EXPECT_NE(r.err.find(in + "notes.txt is no student's of"), std::string::npos) << r.err;
  EXPECT_NE(
      r.err.find("overview: 5 students: 2 pass, 0 fail, 0 answers only, 0 nothing gradable, 1 "
                 "missing, 2 flagged; 0 to review; hand-ins: unchanged 0, digest 4, patched 0, "
                 "withdrawn 0, "
                 "unknown 0; files that are no program: 0"),
      std::string::npos)
      << r.err;
}

}  // namespace

namespace {

// A student's roster with one line per set named, for the overview.
std::string roster_of(const std::vector<Set>& sets, std::initializer_list<const char*> names) {
  std::string roster = "name,identifier\n";
  for (const char* name : names)
    roster += std::string(name) + "," + set_named(sets, name).identifier + "\n";
  return roster;
}

// Each name is escaped once, C1 controls like C0 ones, and shows as the same
// text in grade's file and detail, in the overview's columns and on standard
// error.
TEST(Names, AreEscapedOnceTheSameEverywhere) {
  const std::vector<Set> sets = class_sets();
  TempDir dir;
  struct Name {
    std::string raw, shown;
  };
  const Name kNames[] = {
      {"ctl\x01v1", "ctl\\x01v1"},
      {"back\\slash", "back\\\\slash"},
      {"bad\xffutf8", "bad\\xffutf8"},
      {"csi\xc2\x9b"
       "2J",
       "csi\\xc2\\x9b2J"},
  };
  const std::string v1 = read_bytes(kProgramsDir / "passgate_v1");
  std::vector<std::string> grade_args = {"grade", "--sets", kVariantsDir, "--programs",
                                         kProgramsDir};
  for (const Name& n : kNames) {
    write_bytes(dir / n.raw, v1);
    grade_args.push_back(dir / n.raw);
  }
  write_bytes(dir / "roster.csv", roster_of(sets, {"passgate_v1"}));
  write_bytes(dir / "words.csv", "file,word\n");
  std::vector<std::string> overview_args = {"overview",   "--key",      dir / "roster.csv",
                                            "--sets",     kVariantsDir, "--programs",
                                            kProgramsDir, "--words",    dir / "words.csv"};
  overview_args.insert(overview_args.end(), grade_args.begin() + 5, grade_args.end());
  const Result graded = run(kVariantTool, {}, grade_args);
  const Result standing = run(kVariantTool, {}, overview_args);
  EXPECT_EQ(graded.status, 0) << graded.err;
  const std::string shown_dir = printable(dir.path().string()) + "/";
  const auto lines = split_lines(graded.out);
  ASSERT_EQ(lines.size(), std::size(kNames) + 1) << graded.out;
  for (std::size_t i = 0; i < std::size(kNames); ++i) {
    const std::string file = shown_dir + kNames[i].shown;
    EXPECT_EQ(lines[i + 1].rfind(file + ",", 0), 0u) << lines[i + 1];
    // Named by the others' flags with the same text.
    const std::string other = shown_dir + kNames[(i + 1) % std::size(kNames)].shown;
    EXPECT_NE(lines[i + 1].find(other), std::string::npos) << lines[i + 1];
    // No student's by its name: named on standard error, not credited.
    EXPECT_NE(standing.err.find(file), std::string::npos) << standing.err;
  }
  for (const std::string& text : {graded.out, graded.err, standing.out, standing.err}) {
    EXPECT_EQ(text.find("\\\\x"), std::string::npos) << "escaped twice: " << text;
    EXPECT_EQ(text.find("\xc2\x9b"), std::string::npos) << "a raw C1 control: " << text;
    EXPECT_EQ(text.find('\x01'), std::string::npos) << text;
  }
}

// Identical hand-ins are one group: each row names it once, by count and a
// few names, so output grows with the number of files, and no cell outgrows a
// spreadsheet's.
TEST(Copies, AThousandIdenticalHandinsAreOneGroup) {
  const std::vector<Set> sets = class_sets();
  TempDir dir;
  constexpr int kCount = 1000;
  // A block of passgate_v1's inside junk: small, so that a sanitized build
  // grades a thousand of them quickly too.
  const fs::path first = dir / "h0000";
  write_bytes(first, "junk" + block_of(set_named(sets, "passgate_v1")) + "junk");
  std::vector<std::string> files;
  for (int i = 0; i < kCount; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "h%04d", i);
    if (i > 0)
      fs::create_hard_link(first, dir / name);
    files.push_back(dir / name);
  }
  std::vector<std::string> args = {"grade", "--sets", kVariantsDir, "--programs", kProgramsDir};
  args.insert(args.end(), files.begin(), files.end());
  const Result graded = run(kVariantTool, {}, args);
  EXPECT_EQ(graded.status, 0) << graded.err;
  const auto lines = split_lines(graded.out);
  ASSERT_EQ(lines.size(), kCount + 1u);
  EXPECT_NE(lines[1].find("the same bytes as 999 other hand-ins: " + files[1] + ", " + files[2] +
                          ", " + files[3] + " and 996 more"),
            std::string::npos)
      << lines[1];
  for (const std::string& line : lines)
    EXPECT_LT(line.size(), 1000u) << line;

  write_bytes(dir / "roster.csv", roster_of(sets, {"passgate_v1"}));
  write_bytes(dir / "words.csv", "file,word\n");
  args[0] = "overview";
  args.insert(args.begin() + 1, {"--key", dir / "roster.csv", "--words", dir / "words.csv"});
  const Result standing = run(kVariantTool, {}, args);
  EXPECT_EQ(standing.status, 1) << "the copiers are named: " << standing.err;
  for (const CsvRecord& record : csv_records(standing.out)) {
    const auto& fields = std::get<std::vector<std::string>>(record.fields);
    for (const std::string& field : fields)
      EXPECT_LE(field.size(), kMaxCell) << field.substr(0, 80);
  }
  EXPECT_LT(standing.out.size(), 200000u);
}

}  // namespace

namespace {

// Weighing a class on its own, from judged rows and answers made by hand:
// who passes, which points each gets, and who is named instead of marked.
TEST(Standings, WeighEachStudentsHandinsAndAnswers) {
  const std::vector<std::string> names = {"ann", "bob", "cat", "dan", "eve",
                                          "fay", "gus", "hal", "ivy"};
  // Each set's L is the length of its leading filler, 100 and some.
  const auto l_of = [](const std::string& name) {
    return std::uint64_t{100} + static_cast<unsigned char>(name[0]);
  };
  std::vector<RosterRow> students;
  ::Judged judged;
  for (const std::string& name : names) {
    students.push_back({0, name, "id-" + name, {}, {}, {}});
    judged.sets.push_back(
        {name, "id-" + name, {}, std::string(static_cast<std::size_t>(l_of(name)), 'x'), "y"});
  }
  const Roll roll(students);
  const auto row = [](const std::string& by, const std::string& of, Verdict verdict,
                      WordResult word, std::string content) {
    Row r;
    r.file = by + "/" + of;
    r.submitter = by;
    r.name = of;
    r.verdict = verdict;
    r.word = word;
    r.program = true;
    r.content = std::move(content);
    return r;
  };
  const auto answer = [&](const std::string& name, std::vector<std::uint64_t> ls) {
    Answered& a = judged.answers[roll.find(Roll::Key::kName, name)];
    a.answer.word = "w";
    a.answer.l = ls.front();
    a.answer.ls = std::move(ls);
  };
  judged.rows = {
      row("ann", "ann", Verdict::kDigest, WordResult::kOpens, "a"),
      row("bob", "bob", Verdict::kDigest, WordResult::kFails, "b"),
      row("cat", "dan", Verdict::kDigest, WordResult::kOpens, "d"),
      row("hal", "hal", Verdict::kDigest, WordResult::kOpens, "h"),
      row("ivy", "ivy", Verdict::kDigest, WordResult::kOpens, "i"),
      row("ivy", "ivy", Verdict::kDigest, WordResult::kOpens, "i"),  // the same file twice
      row("zed", "ann", Verdict::kUnchanged, WordResult::kNotGiven, "z"),
  };
  judged.rows[2].flags = {"the program of dan, another student's, handed in by cat"};
  Row document;
  document.file = "gus/notes.pdf";
  document.submitter = "gus";
  document.content = "g";
  judged.rows.push_back(document);
  answer("ann", {l_of("ann")});
  answer("bob", {l_of("bob") + 1});
  answer("eve", {l_of("eve")});
  answer("hal", {l_of("hal"), 7});

  std::vector<Row> strays;
  const auto right = [&](const Set& set, std::uint64_t l) { return l == set.leading.size(); };
  const std::vector<Standing> out = standings(roll, judged, right, Points{}, strays);
  ASSERT_EQ(out.size(), names.size());

  const struct {
    const char* name;
    bool passes, flagged;
    Offset offset;
    std::optional<double> mark;
    std::size_t handins;
  } kStudents[] = {
      {"ann", true, false, Offset::kRight, 2, 1},      // opens, L right
      {"bob", false, false, Offset::kWrong, 0, 1},     // fails, L wrong: a zero with its reasons
      {"cat", false, true, Offset::kMissing, {}, 1},   // another's program: named, not marked
      {"dan", false, true, Offset::kMissing, {}, 0},   // whose program it was: named too
      {"eve", false, false, Offset::kRight, 1, 0},     // answers only: the L point
      {"fay", false, false, Offset::kMissing, {}, 0},  // nothing at all: no mark, not a zero
      {"gus", false, false, Offset::kMissing, {}, 1},  // documents only: no mark
      {"hal", true, false, Offset::kSeveral, 1, 1},    // two Ls, one right: no L point
      {"ivy", true, false, Offset::kMissing, 1, 1},    // one file handed in twice is one
  };
  for (const auto& c : kStudents) {
    const Standing& s = out[roll.find(Roll::Key::kName, c.name)];
    EXPECT_EQ(s.passes, c.passes) << c.name;
    EXPECT_EQ(s.flagged, c.flagged) << c.name;
    EXPECT_EQ(s.offset, c.offset) << c.name;
    EXPECT_EQ(s.mark, c.mark) << c.name;
    EXPECT_EQ(s.handins.size(), c.handins) << c.name;
  }
  EXPECT_EQ(out[3].handed_in_by, std::vector<std::string>{"cat"});
  ASSERT_EQ(out[7].review.size(), 1u);
  EXPECT_EQ(out[7].review[0].kind, SignKind::kSeveralL) << text(out[7].review[0]);
  EXPECT_TRUE(out[5].missing());
  EXPECT_TRUE(out[6].documents_only());
  ASSERT_EQ(strays.size(), 1u);
  EXPECT_EQ(strays[0].submitter, "zed");
  // Other points per part weigh the same way.
  const std::vector<Standing> halves = standings(roll, judged, right, Points{0.5, 1.5}, strays);
  EXPECT_EQ(halves[0].mark, 2.0);
  EXPECT_EQ(halves[4].mark, 1.5);
  EXPECT_EQ(halves[7].mark, 0.5);
}

}  // namespace
