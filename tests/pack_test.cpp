// The students' archives: the zip writer read back by the real unzip, the note,
// and the packing step's errors.
#include <algorithm>
#include <csignal>
#include <random>
#include <regex>
#include <string_view>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "atomic_write.hpp"
#include "harness.hpp"
#include "note.hpp"
#include "support.hpp"
#include "zip.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::string_view_literals;

const std::string kPack = PASSGATE_PACK;

std::string noise(std::size_t size) {
  std::mt19937 random(7);
  std::string bytes(size, '\0');
  for (char& c : bytes)
    c = static_cast<char>(random());
  return bytes;
}

std::string repeated(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i)
    out += text;
  return out;
}

std::vector<ZipEntry> sample() {
  return {
      {"s1/windows-x86_64/s1.exe", noise(70000), true, false},  // stored: deflate gains nothing
      {"s1/README.txt", repeated("Run it, then keep it.\r\n", 20), false, true},
      {"s1/linux-x86_64/s1", read_bytes(kGate), true, false},
      {"s1/empty", "", false, false},
  };
}

std::string zipped(std::vector<ZipEntry> entries) {
  Outcome<std::string> zip = zip_archive(std::move(entries));
  EXPECT_EQ(zip.faults, std::vector<std::string>{});
  return zip.value.value_or("");
}

// What a call gave: its value, or "" and its one fault.
template <class T>
std::pair<T, std::string> given(Outcome<T> outcome) {
  return {outcome.value.value_or(T()), outcome.faults.empty() ? "" : outcome.faults.front()};
}

TEST(Zip, UnzipReadsBackEveryFileWithItsBytesAndMode) {
  TempDir dir;
  write_bytes(dir / "a.zip", zipped(sample()));

  const Result test = run("/usr/bin/unzip", {}, {"-t", (dir / "a.zip").string()});
  EXPECT_EQ(test.status, 0) << test.out << test.err;
  const Result list = run("/usr/bin/unzip", {}, {"-Z", (dir / "a.zip").string()});
  ASSERT_EQ(list.status, 0) << list.err;
  // In name order, Unix modes, text flagged, one fixed time.
  const std::regex rows(
      "-rw-r--r-- .* t- defN 80-Jan-02 00:00 s1/README.txt\n"
      "-rw-r--r-- .* b- stor 80-Jan-02 00:00 s1/empty\n"
      "-rwxr-xr-x .* b- defN 80-Jan-02 00:00 s1/linux-x86_64/s1\n"
      "-rwxr-xr-x .* b- stor 80-Jan-02 00:00 s1/windows-x86_64/s1.exe\n");
  EXPECT_TRUE(std::regex_search(list.out, rows)) << list.out;

  const Result unpacked =
      run("/usr/bin/unzip", {}, {"-q", (dir / "a.zip").string(), "-d", (dir / "out").string()});
  ASSERT_EQ(unpacked.status, 0) << unpacked.err;
  for (const ZipEntry& entry : sample()) {
    EXPECT_EQ(read_bytes(dir / "out" / entry.name), entry.bytes) << entry.name;
    const auto perms = fs::status(dir / "out" / entry.name).permissions();
    EXPECT_EQ((perms & fs::perms::owner_exec) != fs::perms::none, entry.executable) << entry.name;
  }
}

TEST(Zip, SixtyFourBitFormsAreReadByUnzip) {
  TempDir dir;
  const auto [wide, error] = given(zip_archive(sample(), Zip64::always));
  ASSERT_EQ(error, "");
  write_bytes(dir / "wide.zip", wide);
  const Result test = run("/usr/bin/unzip", {}, {"-t", (dir / "wide.zip").string()});
  EXPECT_EQ(test.status, 0) << test.out << test.err;
  const Result unpacked =
      run("/usr/bin/unzip", {}, {"-q", (dir / "wide.zip").string(), "-d", (dir / "out").string()});
  ASSERT_EQ(unpacked.status, 0) << unpacked.err;
  for (const ZipEntry& entry : sample())
    EXPECT_EQ(read_bytes(dir / "out" / entry.name), entry.bytes) << entry.name;
}

TEST(Zip, FilesCopiedAsTheyAreMakeTheSameArchive) {
  const std::string original = zipped(sample());
  const auto [members, error] = given(zip_members(original));
  ASSERT_EQ(error, "");
  ASSERT_EQ(members.size(), 4u);
  EXPECT_EQ(members[0].name, "s1/README.txt");
  EXPECT_TRUE(members[0].text && members[0].deflated && !members[0].executable);
  EXPECT_EQ(members[3].name, "s1/windows-x86_64/s1.exe");
  EXPECT_TRUE(members[3].executable && !members[3].deflated);
  EXPECT_EQ(members[3].data, sample()[0].bytes);

  std::string copy;
  ZipWriter zip([&copy](std::string_view bytes) {
    copy += bytes;
    return true;
  });
  for (const ZipMember& member : members)
    ASSERT_TRUE(zip.add(member.name, member));
  ASSERT_TRUE(zip.finish());
  EXPECT_EQ(copy, original);
}

TEST(Zip, ReadingRefusesWhatItCannotCopyAsItIs) {
  const std::string good = zipped(sample());
  const std::size_t end = good.size() - 22;
  const auto with = [&good](std::size_t at, std::string_view bytes) {
    std::string bad = good;
    bad.replace(at, bytes.size(), bytes);
    return bad;
  };
  const std::size_t directory = good.rfind("PK\x01\x02"sv, end);
  const struct {
    std::string zip;
    std::string error;
  } cases[] = {
      {"", "not a zip archive"},
      {"PK\x05\x06 just a signature", "not a zip archive"},
      {good.substr(0, good.size() - 1), "not a zip archive"},
      {with(end + 10, "\xff\xff"), "a zip with 64-bit extensions"},
      {with(end + 16, "\xff\xff\xff\x7f"), "a damaged zip: its directory lies outside it"},
      {with(end + 10, "\x09\x00"), "a damaged zip: its directory ends early"},
      {with(directory + 8, "\x01"), "s1/windows-x86_64/s1.exe is encrypted"},
      {with(directory + 10, "\x0c"),
       "s1/windows-x86_64/s1.exe is compressed by another method than deflate"},
      {with(directory + 42, "\xff\xff\x00\x00"),
       "a damaged zip: s1/windows-x86_64/s1.exe has no header"},
      {with(directory + 20, "\xff\xff\xff\x00"),
       "a damaged zip: s1/windows-x86_64/s1.exe has two sizes"},
  };
  for (const auto& c : cases) {
    const Outcome<std::vector<ZipMember>> members = zip_members(c.zip);
    EXPECT_FALSE(members.value) << c.error;
    EXPECT_EQ(members.faults, std::vector<std::string>{c.error});
  }
}

TEST(Zip, SameFilesGiveTheSameBytesInAnyOrder) {
  std::vector<ZipEntry> reversed = sample();
  std::reverse(reversed.begin(), reversed.end());
  EXPECT_EQ(zipped(sample()), zipped(reversed));
}

TEST(Zip, RefusesWhatOnlyItsSixtyFourBitExtensionsHold) {
  const Outcome<std::string> many =
      zip_archive(std::vector<ZipEntry>(65536, {"x", "", false, false}));
  EXPECT_FALSE(many.value);
  EXPECT_EQ(many.faults, std::vector<std::string>{"more than 65535 files for one zip"});
  const Outcome<std::string> long_name = zip_archive({{std::string(70000, 'n'), "", false, false}});
  EXPECT_FALSE(long_name.value);
  EXPECT_EQ(long_name.faults.size(), 1u);
}

// Little-endian numbers at `at` in `bytes`.
std::uint64_t number(std::string_view bytes, std::size_t at, int width) {
  std::uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i)
    value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return value;
}

// A class zip past 4 GiB, written through a sink that keeps only the archive's
// end: the files after the 4 GiB mark and the directory take the 64-bit
// fields, and the end records point at the directory where it really starts.
// Without the extensions the same files are refused.
TEST(Zip, PastFourGibTheDirectoryUsesTheSixtyFourBitForm) {
  const std::string data(std::size_t{64} << 20, 'x');  // "stored" bytes, never deflated here
  ZipMember member;
  member.data = data;
  member.size = data.size();
  member.crc = 0x12345678;
  constexpr int kFiles = 66;  // 4.125 GiB
  for (const Zip64 mode : {Zip64::needed, Zip64::never}) {
    std::uint64_t written = 0;
    std::string tail;  // what came after the last file's data
    ZipWriter zip(
        [&](std::string_view bytes) {
          written += bytes.size();
          if (bytes.size() != data.size())
            tail.append(bytes);
          return true;
        },
        mode);
    bool added = true;
    std::vector<std::string> names;
    for (int i = 0; i < kFiles && added; ++i) {
      names.push_back("linux-x86_64/s" + std::to_string(i));
      member.name = names.back();
      added = zip.add(member.name, member);
    }
    if (mode == Zip64::never) {
      EXPECT_FALSE(added && zip.finish());
      EXPECT_NE(zip.error(), "");
      continue;
    }
    ASSERT_TRUE(added) << zip.error();
    ASSERT_TRUE(zip.finish()) << zip.error();
    // The end: the 64-bit end record (56 bytes), its locator (20), the classic end record (22).
    ASSERT_GE(tail.size(), 98u);
    const std::string_view end = std::string_view(tail).substr(tail.size() - 98);
    EXPECT_EQ(number(end, 0, 4), 0x06064b50u);
    EXPECT_EQ(number(end, 56, 4), 0x07064b50u);
    EXPECT_EQ(number(end, 76, 4), 0x06054b50u);
    const std::uint64_t entries = number(end, 32, 8), directory_size = number(end, 40, 8),
                        directory_at = number(end, 48, 8);
    EXPECT_EQ(entries, static_cast<std::uint64_t>(kFiles));
    EXPECT_GT(directory_at, std::uint64_t{1} << 32);
    EXPECT_EQ(directory_at + directory_size, written - 98);
    EXPECT_EQ(number(end, 56 + 8, 8), written - 98)
        << "the locator points at the 64-bit end record";
    EXPECT_EQ(number(end, 76 + 16, 4), 0xffffffffu)
        << "the classic record defers to the 64-bit one";
    // The last file's directory entry carries its offset past 4 GiB in a 64-bit field.
    const std::string_view directory =
        std::string_view(tail).substr(tail.size() - 98 - directory_size, directory_size);
    const std::size_t last = directory.rfind(std::string_view("PK\x01\x02", 4));
    ASSERT_NE(last, std::string_view::npos);
    EXPECT_EQ(number(directory, last + 42, 4), 0xffffffffu);
  }
}

TEST(Note, FillsInTheStudentAndTheirProgramsWithCrLf) {
  const std::vector<NoteProgram> programs = {{"linux-x86_64/s1", "Linux on x86-64"},
                                             {"windows-x86_64/s1.exe", "Windows"}};
  const struct {
    std::string_view text;
    std::string_view note;
  } cases[] = {
      {"For @NAME@ (@NAME@):\n@PROGRAMS@\nEnd\n",
       "For s1 (s1):\r\n  linux-x86_64/s1\r\n      for Linux on x86-64\r\n"
       "  windows-x86_64/s1.exe\r\n      for Windows\r\nEnd\r\n"},
      {"CR LF already\r\nand none at the end", "CR LF already\r\nand none at the end\r\n"},
      {"only a whole line is the list: @PROGRAMS@\n",
       "only a whole line is the list: @PROGRAMS@\r\n"},
      {"\ttab\n\n", "\ttab\r\n\r\n"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(given(fill_note(c.text, "s1", programs)),
              std::make_pair(std::string(c.note), std::string()))
        << c.text;
  }
  for (const std::string_view text : {"caf\xc3\xa9\n"sv, "bell\a\n"sv, "nul\0x"sv, "\x7f\n"sv}) {
    EXPECT_EQ(
        given(fill_note(text, "s1", programs)),
        std::make_pair(std::string(), std::string("the students' note must be plain ASCII text")))
        << text;
  }
}

// The default note describes exactly the programs of the zip: a section per
// kind of machine that is there and no other, and a title underlined to its length.
TEST(Note, TheDefaultNoteDescribesOnlyTheZipsPrograms) {
  const std::string text = read_bytes(kSourceDir / "cmake/note.txt");
  const NoteProgram x86{"linux-x86_64/alice_v", "Linux x86-64"},
      arm{"linux-aarch64/alice_v", "Linux aarch64"}, win{"windows-x86_64/alice_v.exe", "Windows"},
      riscv{"linux-riscv64/alice_v", "Linux riscv64"},
      mac_arm{"macos-arm64/alice_v", "macOS on Apple silicon"},
      mac_intel{"macos-x86_64/alice_v", "macOS on Intel"};
  const struct {
    std::vector<NoteProgram> programs;
    std::vector<std::string> present, absent;
  } cases[] = {
      {{x86},
       {"\r\nLinux\r\n", "chmod +x linux-x86_64/alice_v\r\n", "./linux-x86_64/alice_v\r\n",
        "\"uname -m\" prints x86_64", "\r\nmacOS\r\n", "on an Intel Mac, the x86_64"},
       {"Windows", ".exe", "aarch64", "riscv64", "Apple silicon", "several"}},
      {{win},
       {"\r\nWindows\r\n", ".\\windows-x86_64\\alice_v.exe"},
       {"Linux", "chmod", "macOS", "aarch64"}},
      {{arm},
       {"\r\nLinux\r\n", "./linux-aarch64/alice_v\r\n", "\"uname -m\" prints aarch64",
        "Apple silicon (M1 and later), the aarch64", "\r\nmacOS\r\n"},
       {"Windows", "x86_64", "Intel", "riscv64"}},
      {{riscv},
       {"\r\nLinux\r\n", "chmod +x linux-riscv64/alice_v\r\n", "\"uname -m\" prints riscv64"},
       {"Windows", "macOS", "x86_64", "aarch64"}},
      {{arm, x86, win},
       {"\r\nLinux\r\n", "\r\nWindows\r\n", "\r\nmacOS\r\n", "prints x86_64", "prints aarch64",
        "Intel Mac", "Apple silicon"},
       {"@", "codesign", "com.apple.quarantine", "Open Anyway", "riscv64"}},
      // A zip of macOS programs alone: what a Mac needs, and no virtual machine.
      {{mac_arm, mac_intel},
       {"\r\nmacOS (11 Big Sur and later)\r\n", "chmod +x macos-arm64/alice_v\r\n",
        "./macos-x86_64/alice_v\r\n", "prints arm64", "Open Anyway",
        "xattr -d com.apple.quarantine macos-arm64/alice_v\r\n",
        "chmod +x NEWFILE\r\n      codesign --force --sign - NEWFILE",
        "xattr -d com.apple.quarantine NEWFILE", "Killed: 9", "System Preferences",
        "login password", "Hand in that signed file", "hand\r\n  it in as you changed it"},
       {"Linux", "Windows", "virtual machine", "@"}},
      // An Intel Mac runs unsigned programs: nothing about signing.
      {{x86, mac_intel},
       {"\r\nmacOS (11 Big Sur and later)\r\n", "Open Anyway", "\r\nLinux\r\n",
        "./macos-x86_64/alice_v\r\n", "hand\r\n  it in as you changed it"},
       {"codesign", "Apple silicon", "virtual machine", "prints arm64", "NEWFILE"}},
  };
  for (const auto& c : cases) {
    const auto [note, error] = given(fill_note(text, "alice_v", c.programs));
    EXPECT_EQ(error, "");
    const std::string title = "Your program for the assignment: alice_v";
    EXPECT_EQ(note.rfind(title + "\r\n" + std::string(title.size(), '=') + "\r\n", 0), 0u) << note;
    for (const NoteProgram& program : c.programs)
      EXPECT_NE(note.find("  " + program.path + "\r\n      for " + program.label),
                std::string::npos)
          << note;
    for (const std::string& part : c.present)
      EXPECT_NE(note.find(part), std::string::npos) << part << " missing from:\n" << note;
    for (const std::string& part : c.absent)
      EXPECT_EQ(note.find(part), std::string::npos) << part << " found in:\n" << note;
  }
}

// Every mix of platforms a zip can hold gives a whole note: one section per
// kind of machine it holds, the password and L said once, every line fits a
// console of 80 columns, and no mark of the template is left.
TEST(Note, EveryMixOfPlatformsReadsWhole) {
  const std::string text = read_bytes(kSourceDir / "cmake/note.txt");
  const std::vector<NoteProgram> all = {
      {"linux-x86_64/alice_v", "Linux x86-64"},   {"linux-aarch64/alice_v", "Linux aarch64"},
      {"linux-riscv64/alice_v", "Linux riscv64"}, {"windows-x86_64/alice_v.exe", "Windows"},
      {"macos-arm64/alice_v", "Apple silicon"},   {"macos-x86_64/alice_v", "Intel Mac"}};
  const auto count = [](const std::string& note, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = note.find(part); at != std::string::npos; at = note.find(part, at + 1))
      ++n;
    return n;
  };
  for (unsigned mix = 1; mix < 1u << all.size(); ++mix) {
    std::vector<NoteProgram> programs;
    std::string platforms;
    for (std::size_t i = 0; i < all.size(); ++i)
      if ((mix & (1u << i)) != 0) {
        programs.push_back(all[i]);
        platforms += all[i].path.substr(0, all[i].path.find('/')) + " ";
      }
    const auto has = [&](const std::string& prefix) {
      return platforms.find(prefix) != std::string::npos;
    };
    const auto [note, error] = given(fill_note(text, "alice_v", programs));
    ASSERT_EQ(error, "") << platforms;
    SCOPED_TRACE(platforms + "\n" + note);
    EXPECT_EQ(note.find('@'), std::string::npos);
    for (std::size_t at = 0, end; (end = note.find("\r\n", at)) != std::string::npos; at = end + 2)
      EXPECT_LE(end - at, 80u) << note.substr(at, end - at);
    EXPECT_EQ(count(note, "\r\nThe password\r\n"), 1u);
    EXPECT_EQ(count(note, "\r\nL\r\n  Your program holds a digest block"), 1u);
    EXPECT_EQ(count(note, "\r\nLinux\r\n"), has("linux-") ? 1u : 0u);
    EXPECT_EQ(count(note, "\r\nWindows\r\n"), has("windows-") ? 1u : 0u);
    EXPECT_EQ(count(note, "\r\nmacOS (11 Big Sur and later)\r\n"), has("macos-") ? 1u : 0u);
    // Each program's commands, and the machine "uname -m" names, for exactly
    // the rows of the zip; each runs from the folder of README.txt.
    for (const NoteProgram& program : all) {
      const std::string platform = program.path.substr(0, program.path.find('/'));
      const std::string machine = platform.substr(platform.find('-') + 1);
      const std::size_t want = has(platform) ? 1u : 0u;
      if (platform.rfind("windows-", 0) == 0) {
        EXPECT_EQ(count(note, ".\\" + platform + "\\alice_v.exe\r\n"), want);
        continue;
      }
      EXPECT_EQ(count(note, "\"uname -m\" prints " + machine + "):\r\n      chmod +x " +
                                program.path + "\r\n"),
                want)
          << platform;
      EXPECT_EQ(count(note, "      ./" + program.path + "\r\n"), want) << platform;
    }
    // A Mac with no macOS program is pointed at a Linux one, when there is one.
    EXPECT_EQ(count(note, "\r\nmacOS\r\n"),
              !has("macos-") && (has("linux-x86_64") || has("linux-aarch64")) ? 1u : 0u);
    EXPECT_EQ(count(note, "codesign --force --sign - NEWFILE"), has("macos-arm64") ? 1u : 0u);
    EXPECT_EQ(count(note, "hand\r\n  it in as you changed it"), has("macos-x86_64") ? 1u : 0u);
    for (const std::string mac : {"macos-arm64", "macos-x86_64"})
      EXPECT_EQ(count(note, "xattr -d com.apple.quarantine " + mac + "/alice_v\r\n"),
                has(mac) ? 1u : 0u);
  }
}

TEST(Note, PlatformBlocksNestAndMustPairUp) {
  const std::vector<NoteProgram> programs = {{"linux-x86_64/s1", "Linux"}};
  const struct {
    std::string_view text;
    std::string note;   // when sound
    std::string error;  // else
  } cases[] = {
      {"@IF linux-x86_64 windows-x86_64@\nA\n@IF windows-x86_64@\nB\n@END@\n@END@\nC\n",
       "A\r\nC\r\n", ""},
      {"@IF !windows-x86_64@\nno Windows\n@END@\n@IF !linux-x86_64@\nno Linux\n@END@\n",
       "no Windows\r\n", ""},
      {"@IF linux-*@\nany Linux\n@END@\n@IF windows-*@\nany Windows\n@END@\n", "any Linux\r\n", ""},
      {"Title @NAME@\n---\n\n==\n", "Title s1\r\n--------\r\n\r\n==\r\n", ""},
      {"@IF linux-x86_64@\nA\n", "", "the students' note: an @IF is not closed by an @END@ line"},
      {"A\n@END@\n", "", "the students' note: @END@ on line 2 closes no @IF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(given(fill_note(c.text, "s1", programs)), std::make_pair(c.note, c.error)) << c.text;
  }
}

// Interrupted while it writes an archive, passgate-pack removes what it wrote.
// The archive's temporary file is made a pipe that nobody empties, so the
// packer is held in the middle of writing when the signal comes.
// A staged file takes another file's bytes as they are: copied by the kernel
// within a file system, by hand from another (tmpfs), past a copy's 16 MiB
// steps, and loudly when the source ends before what was asked of it.
TEST(StagedFile, CopiesAnotherFilesBytesWhereverTheyLie) {
  TempDir dir;
  const std::string bytes = noise((std::size_t{1} << 24) + 12345);
  std::vector<fs::path> sources = {dir / "source"};
  if (fs::is_directory("/dev/shm"))
    sources.push_back(fs::path("/dev/shm") / ("passgate-copy-" + std::to_string(getpid())));
  const struct {
    std::uint64_t offset, length;
    bool whole;  // the source holds all of it
  } cases[] = {{0, bytes.size(), true},
               {100, 5000, true},
               {7, bytes.size() - 7, true},
               {bytes.size() - 10, 20, false}};
  for (const fs::path& source : sources) {
    write_bytes(source, bytes);
    const int from = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(from, 0) << source;
    for (const auto& c : cases) {
      const fs::path copy = dir / "copy";
      StagedFile to(copy, 0600);
      ASSERT_TRUE(to.write("head:"));
      EXPECT_EQ(to.copy(from, c.offset, c.length), c.whole) << source << " at " << c.offset;
      if (c.whole) {
        ASSERT_EQ(to.place().fault(), "");
        EXPECT_TRUE(read_bytes(copy) == "head:" + bytes.substr(c.offset, c.length))
            << source << " at " << c.offset;
      } else {
        EXPECT_NE(to.error().find("ended early"), std::string::npos) << to.error();
      }
    }
    close(from);
    fs::remove(source);
  }
}

TEST(Pack, AnInterruptLeavesNothingBehind) {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    TempDir dir;
    fs::create_directories(dir / "programs/linux-x86_64");
    write_bytes(dir / "programs/linux-x86_64/s1", noise(1 << 20));
    write_bytes(dir / "note.txt", "For @NAME@\n@PROGRAMS@\n");
    const std::string zip = (dir / "s1.zip").string();
    const pid_t pid = fork();
    if (pid == 0) {
      default_signals();
      raise(SIGSTOP);
      execl(kPack.c_str(), kPack.c_str(), "student", zip.c_str(), "s1", (dir / "note.txt").c_str(),
            (dir / "programs").c_str(), "linux-x86_64/s1", "Linux", static_cast<char*>(nullptr));
      _exit(127);
    }
    // Whatever fails below, the packer does not outlive the test.
    struct Reaper {
      pid_t pid;
      ~Reaper() {
        if (pid > 0) {
          kill(pid, SIGKILL);
          waitpid(pid, nullptr, 0);
        }
      }
    } reaper{pid};
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
    ASSERT_TRUE(WIFSTOPPED(status));
    const std::string temp = zip + ".tmp-" + std::to_string(pid);
    ASSERT_EQ(mkfifo(temp.c_str(), 0600), 0);
    const int reader = open(temp.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    kill(pid, SIGCONT);
    // Bytes in the pipe: the packer is writing, and a megabyte of noise cannot
    // pass, so the archive cannot be put in place.
    int queued = 0;
    for (int i = 0; i < 2000 && queued == 0; ++i) {
      ioctl(reader, FIONREAD, &queued);
      if (queued == 0)
        usleep(10000);
    }
    ASSERT_GT(queued, 0) << "the packer never wrote";
    kill(pid, sig);
    status = wait_bounded(pid);
    reaper.pid = -1;
    close(reader);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp))) << "left behind after signal " << sig;
    EXPECT_FALSE(fs::exists(zip));
  }
}

TEST(Pack, WritesTheStudentsZipAndRefusesWhatIsMissingOrNotAscii) {
  TempDir dir;
  fs::create_directories(dir / "programs/linux-x86_64");
  fs::copy_file(kGate, dir / "programs/linux-x86_64/s1");
  write_bytes(dir / "note.txt", "For @NAME@\n@PROGRAMS@\n");
  const std::string zip = (dir / "handouts/s1.zip").string();
  const auto pack = [&](const std::string& note, const std::string& program) {
    return run(kPack, {},
               {"student", zip, "s1", (dir / note).string(), (dir / "programs").string(), program,
                "Linux"});
  };

  const Result packed = pack("note.txt", "linux-x86_64/s1");
  ASSERT_EQ(packed.status, 0) << packed.err;
  const Result list = run("/usr/bin/unzip", {}, {"-Z1", zip});
  EXPECT_EQ(list.out, "s1/README.txt\ns1/linux-x86_64/s1\n");

  write_bytes(dir / "latin1.txt", "F\xfcr @NAME@\n");
  const struct {
    std::string note;
    std::string program;
    std::string message;
  } faults[] = {
      {"latin1.txt", "linux-x86_64/s1", "latin1.txt: the students' note must be plain ASCII text"},
      {"none.txt", "linux-x86_64/s1", "none.txt: No such file or directory"},
      {"note.txt", "linux-x86_64/s2", "linux-x86_64/s2: No such file or directory"},
  };
  fs::remove(zip);
  for (const auto& fault : faults) {
    const Result r = pack(fault.note, fault.program);
    EXPECT_EQ(r.status, 1) << fault.message;
    EXPECT_NE(r.err.find(fault.message), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_TRUE(fs::is_empty(dir / "handouts")) << fault.message << ": no archive, whole or not";
  }
}

TEST(Pack, TheClassZipHoldsEveryStudentsProgramsAndTheGivenFiles) {
  TempDir dir;
  fs::create_directories(dir / "programs/linux-x86_64");
  fs::create_directories(dir / "programs/windows-x86_64");
  write_bytes(dir / "note.txt", "For @NAME@\n@PROGRAMS@\n");
  write_bytes(dir / "offsets.csv", "name,program\n");
  std::vector<std::string> args = {"class", (dir / "class.zip").string()};
  for (const std::string name : {"s1", "s2"}) {
    fs::copy_file(kGate, dir / "programs/linux-x86_64" / name);
    write_bytes(dir / "programs/windows-x86_64" / (name + ".exe"), noise(5000) + name);
    const std::string zip = (dir / "handouts" / (name + ".zip")).string();
    const Result r =
        run(kPack, {},
            {"student", zip, name, (dir / "note.txt").string(), (dir / "programs").string(),
             "linux-x86_64/" + name, "Linux", "windows-x86_64/" + name + ".exe", "Windows"});
    ASSERT_EQ(r.status, 0) << r.err;
    args.push_back(zip);
  }
  args.push_back("--");
  args.push_back((dir / "offsets.csv").string());
  const Result packed = run(kPack, {}, args);
  ASSERT_EQ(packed.status, 0) << packed.err;

  const Result list = run("/usr/bin/unzip", {}, {"-Z1", (dir / "class.zip").string()});
  EXPECT_EQ(list.out,
            "linux-x86_64/s1\nwindows-x86_64/s1.exe\nlinux-x86_64/s2\nwindows-x86_64/s2.exe\n"
            "offsets.csv\n");
  const Result unpacked = run("/usr/bin/unzip", {},
                              {"-q", (dir / "class.zip").string(), "-d", (dir / "class").string()});
  ASSERT_EQ(unpacked.status, 0) << unpacked.err;
  for (const std::string file : {"linux-x86_64/s2", "windows-x86_64/s1.exe"}) {
    EXPECT_EQ(read_bytes(dir / "class" / file), read_bytes(dir / "programs" / file)) << file;
    EXPECT_NE(fs::status(dir / "class" / file).permissions() & fs::perms::owner_exec,
              fs::perms::none)
        << file;
  }
  EXPECT_EQ(read_bytes(dir / "class/offsets.csv"), "name,program\n");

  write_bytes(dir / "handouts/s2.zip", "not a zip");
  const Result refused = run(kPack, {}, args);
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("s2.zip: not a zip archive"), std::string::npos) << refused.err;
}

}  // namespace
