// One platform's programs, run as its users run them (natively, under wine or
// under qemu): the dialogue in the platform's text mode, a huge word, the
// digest block whole in read-only data and read at L, and the typed password
// kept off the screen. Built once per platform of the build, which the
// definitions below name. A platform nothing here runs (macOS) has its
// programs read, not run.
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "harness.hpp"
#include "macho.hpp"
#include "support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// The platform, as the build tells it: PASSGATE_PLATFORM_ROW is
// name|programs|suffix|runner|runnable|crlf|linker|stripped|environment (empty
// while the tests are only listed).
std::vector<std::string> row_fields() {
  const char* row = std::getenv("PASSGATE_PLATFORM_ROW");
  std::vector<std::string> fields(9);
  std::size_t i = 0;
  for (const char* c = row != nullptr ? row : ""; *c != '\0' && i < fields.size(); ++c) {
    if (*c == '|')
      ++i;
    else
      fields[i] += *c;
  }
  return fields;
}
const std::vector<std::string> kRow = row_fields();
const std::string kPlatform = kRow[0];
const fs::path kPrograms = kRow[1];
const std::string kSuffix = kRow[2];
const std::string kRunner = kRow[3];
const bool kRunnable = kRow[4] == "1";
const bool kTextMode = kRow[5] == "1";
const std::string kLinker = kRow[6];
const bool kStripped = kRow[7] == "1";
// What the source of the programs' own libcrypto reads of the environment
// (cmake/openssl_environment.pl's list); empty for the system's libcrypto.
const fs::path kEnvironment = kRow[8];

// The platform's runner is the command its programs are started behind
// (empty for this machine's own); wine needs a prefix and a console of its own.
const bool kWine = fs::path(kRunner).filename().string().rfind("wine", 0) == 0;

std::vector<std::string> runner_env() {
  if (kWine)
    return {"WINEPREFIX=" + (kBuildDir / "wine-prefix").string(), "WINEDEBUG=-all"};
  return {};
}

std::pair<std::string, std::vector<std::string>> launch(const fs::path& program) {
  if (kRunner.empty())
    return {program.string(), {}};
  return {kRunner, {program.string()}};
}

Result start(const fs::path& program, Options options) {
  const auto [command, args] = launch(program);
  options.env = runner_env();
  return run(command, options, args);
}

Terminal on_terminal(const fs::path& program, TerminalOptions options = {}) {
  const auto [command, args] = launch(program);
  options.env = runner_env();
  // Wine makes a console only of a controlling terminal.
  options.controlling = options.controlling || kWine;
  return Terminal(command, args, options);
}

// Every end of line the program writes, as the platform writes it.
std::string lines(const std::string& text) {
  return kTextMode ? std::regex_replace(text, std::regex("\n"), "\r\n") : text;
}

fs::path program_of(const Set& set) {
  return kPrograms / (set.name + kSuffix);
}

// passgate_v1 opened for a word of the test's choosing by writing its SHA-1 at L.
class Gate : public testing::Test {
 protected:
  void SetUp() override {
    if (!kRunnable)
      GTEST_SKIP();  // said once, by Platform.RunsItsProgramsHere
  }
  fs::path gate(const std::string& secret = "open-sesame") {
    return patched(program_of(set), set, sha1(secret), dir);
  }
  const Set set = load_sound(kVariantsDir / "passgate_v1.variant");
  const std::string welcome = lines(std::string(kHead) + granted(set.identifier));
  const std::string denial = lines(std::string(kHead) + std::string(kDenied));
  TempDir dir;
};

struct Case {
  const char* what;
  std::string input;
  bool hold;  // keep standard input open after the input
  bool admitted;
  bool waits;  // blocks for more input after the result line
  std::string secret = "open-sesame";
  // Where text mode reads CR LF as one line end, a password ended by CR LF
  // leaves that one line end to skip and then waits for Enter.
  bool waits_in_text_mode = waits;
};

const std::string kLong = [] {
  std::string word;
  for (int i = 0; i < 6000; ++i)
    word += static_cast<char>('!' + i % 90);
  return word;
}();
const std::string kBinary = "ab\0c\x80\xfe\xff"s;

const Case kCases[] = {
    {"alone on its line, then Enter", "open-sesame\n", true, true, true},
    {"alone on its line, from a file", "open-sesame\n", false, true, false},
    {"wrong word alone on its line", "open-sesam\n", true, false, true},
    {"case matters", "OPEN-SESAME\n", false, false, false},
    {"blanks, tabs and empty lines first", " \t\n\n  \topen-sesame\n", true, true, true},
    {"all six whitespace bytes first", "\t\n\v\f\r open-sesame\n", true, true, true},
    {"two words on a line", "open-sesame again\n", true, true, false},
    {"wrong first of two words", "again open-sesame\n", true, false, false},
    {"blank before the line end", "open-sesame \n", true, true, false},
    {"CR LF line end", "open-sesame\r\n", true, true, false, "open-sesame", true},
    {"CR LF line end, from a file", "open-sesame\r\n", false, true, false},
    {"blank lines with CR LF first", "\r\n \t\r\nopen-sesame\r\n", true, true, false, "open-sesame",
     true},
    {"input ends at the prompt", "", false, false, false},
    {"only whitespace, then the end", " \n\t\n", false, false, false},
    {"input ends right after the word", "open-sesame", false, true, false},
    {"word with no line end, input held", "open-sesame", true, true, true},
    {"zero and high bytes are part of the word", kBinary + "\n", true, true, true, kBinary},
    {"the bytes before a zero byte are not the word", "ab\n", true, false, true, kBinary},
    {"a word of 6000 bytes", kLong + "\n", true, true, true, kLong},
    {"the same word one byte short", kLong.substr(1) + "\n", true, false, true, kLong},
    {"a password with a blank cannot be entered", "open sesame\n", true, false, false,
     "open sesame"},
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.what;
}

class Dialogue : public Gate, public testing::WithParamInterface<Case> {};

TEST_P(Dialogue, WritesTheResultAndWaitsAsDefined) {
  const Case& c = GetParam();
  const Result r = start(gate(c.secret), feeding(c.input, c.hold));
  EXPECT_EQ(r.out, c.admitted ? welcome : denial);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  if (c.hold) {
    EXPECT_EQ(r.waited, kTextMode ? c.waits_in_text_mode : c.waits);
  }
}

INSTANTIATE_TEST_SUITE_P(Inputs, Dialogue, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& p) {
                           return test_name(p.param.what);
                         });

TEST_F(Gate, SurvivesAHugeWord) {
  Options options;
  options.input = std::string(1 << 20, 'x');
  options.repeat = 64;
  const Result r = start(gate(), options);
  EXPECT_EQ(r.out, denial);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

// On a terminal or a console the password stays off the screen, and echo
// comes back for the closing wait; the newline after the password still
// echoes, so the result starts a line of its own.
TEST_F(Gate, KeepsThePasswordOffTheScreen) {
  Terminal t = on_terminal(gate());
  ASSERT_TRUE(t.wait_for_text("Please enter password:")) << t.text();
  // Echo goes off on the terminal itself; a wine console instead takes the
  // terminal into a raw mode of its own, and typing before that would be
  // echoed by the terminal.
  ASSERT_TRUE(t.wait_echo(false));
  const std::string enter = kWine ? "\r" : "\n";
  t.type("open-sesame" + enter);
  ASSERT_TRUE(t.wait_for_text("You successfully logged in!!!")) << t.text();
  t.type("typed-after" + enter);
  ASSERT_TRUE(t.wait_for_text("typed-after")) << "echo must be back for the closing wait";
  const int status = t.wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(t.text().find("open-sesame"), std::string::npos) << t.text();
  EXPECT_EQ(t.text().find("password:Hi"), std::string::npos) << t.text();
}

// Every byte of the expected digest counts: a copy whose expected digest differs
// from the word's SHA-1 in byte `i` alone must deny that word.
class OneByteOff : public Gate, public testing::WithParamInterface<int> {};

TEST_P(OneByteOff, Denies) {
  std::string digest = sha1("open-sesame");
  digest[static_cast<std::size_t>(GetParam())] ^= 0x01;
  EXPECT_EQ(start(patched(program_of(set), set, digest, dir), feeding("open-sesame\n")).out,
            denial);
}

INSTANTIATE_TEST_SUITE_P(Positions, OneByteOff, testing::Range(0, 20));

// A signal at the prompt: the terminal's mode comes back before the program dies.
TEST_F(Gate, GivesTheTerminalBackWhenKilledAtThePrompt) {
  if (kWine)
    GTEST_SKIP() << "wine's console ends with the process: nothing is left to look at";
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    Terminal t = on_terminal(gate());
    ASSERT_TRUE(t.wait_for_text("Please enter password:")) << t.text();
    ASSERT_TRUE(t.wait_echo(false));
    t.send(sig);
    const int status = t.wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << strsignal(sig) << " " << status;
    EXPECT_TRUE(same_mode(t.mode(), t.initial())) << strsignal(sig);
  }
}

// Each set's program holds its block and its greeting once each, whole, in
// read-only data, compares exactly the 20 bytes at L, and never reads the filler.
class Variant : public testing::TestWithParam<fs::path> {
 protected:
  void SetUp() override {
    set = load_sound(GetParam());
    program = program_of(set);
  }
  Set set;
  fs::path program;
};

TEST_P(Variant, HoldsBlockAndGreetingWholeInReadOnlyData) {
  const Built built(program);
  if (kStripped) {
    EXPECT_FALSE(built.program.symbols) << "stripped programs carry no symbol table";
    for (const Section& section : built.program.sections)
      EXPECT_NE(section.name.rfind(".debug", 0), 0u) << section.name;
  }
  for (const std::string& what : {block_of(set), "Hi Student ID " + set.identifier + "!"}) {
    const auto found = built.find_loaded(what);
    ASSERT_EQ(found.size(), 1u) << program << " must load it once: " << what;
    const Section& section = *built.program.holding(found[0], what.size());
    EXPECT_FALSE(section.writable || section.executable)
        << section.name << " is not read-only data";
  }
}

// A student who counts filler characters outward from the digest, as the
// note defines L, finds L before it and T after it: the bytes beside the block
// are never filler, whatever constant the compiler or linker puts there.
TEST_P(Variant, BoundsTheBlockWithBytesThatAreNoFiller) {
  const Built built(program);
  const auto found = built.find_loaded(block_of(set));
  ASSERT_EQ(found.size(), 1u) << program;
  const std::string& bytes = built.bytes;
  const auto filler = [](char c) {
    return c != '\0' && kFillerAlphabet.find(c) != std::string_view::npos;
  };
  const std::size_t digest = found[0] + set.leading.size();
  std::size_t before = 0;
  while (before < digest && filler(bytes[digest - before - 1]))
    ++before;
  std::size_t after = 0;
  while (digest + 20 + after < bytes.size() && filler(bytes[digest + 20 + after]))
    ++after;
  EXPECT_EQ(before, set.leading.size()) << program << ": L counted from the digest";
  EXPECT_EQ(after, set.trailing.size()) << program << ": T counted from the digest";
}

// The program's own names, which a stripped program must not hold anywhere:
// its two constants, its types and its functions (those with names that
// nothing else in a program has).
const char* const kOurNames[] = {"passgate_greeting", "passgate_expected", "ReadBuffer",
                                 "InputBuffer",       "QuietInput",        "input_left",
                                 "restore_handlers",  "set_if_foreground", "all_but_ttou",
                                 "on_control",        "left_alone"};

// What readers the project did not write list of a program: binutils' for
// ELF, mingw's for PE and LLVM's for Mach-O, each asked for every symbol
// table, export list and section it can show.
std::string independent_listing(const fs::path& program, Kind::Format format) {
  std::vector<std::pair<std::string, std::vector<std::string>>> readers;
  if (format == Kind::kElf)
    readers = {{"readelf", {"-W", "--sections", "--syms", "--dyn-syms", "--notes"}}};
  else if (format == Kind::kPe)
    readers = {
        {"x86_64-w64-mingw32-objdump", {"--private-headers", "--syms", "--section-headers"}}};
  else
    readers = {{"llvm-objdump", {"--macho", "--exports-trie", "--private-headers", "--syms"}},
               {"llvm-nm", {"--defined-only", "--no-sort"}}};
  std::string listing;
  for (auto [reader, args] : readers) {
    args.push_back(program.string());
    const Result r = run("/usr/bin/" + reader, {}, args);
    EXPECT_EQ(r.status, 0) << reader << ": " << r.err;
    listing += r.out;
  }
  return listing;
}

// No program tells where its digest is: no symbol table, export list or
// debug record of it names anything of ours, and neither does any string.
TEST_P(Variant, NamesNothingOfOurs) {
  if (!kStripped)
    GTEST_SKIP() << "a build that keeps its symbols names them";
  const std::string bytes = read_bytes(program);
  const Kind::Format format = read_program(bytes).kind.format;
  const std::string listing = independent_listing(program, format);
  for (const std::string name : kOurNames) {
    EXPECT_EQ(listing.find(name), std::string::npos) << name << " listed in:\n" << listing;
    EXPECT_EQ(bytes.find(name), std::string::npos) << name << " is in " << program;
  }
  std::smatch found;
  if (format == Kind::kElf) {
    for (const char* section : {" .symtab ", " .debug", " .gnu_debuglink "})
      EXPECT_EQ(listing.find(section), std::string::npos) << section << " in:\n" << listing;
  } else if (format == Kind::kPe) {
    for (const char* part : {"There is an export table", "debug directory", " .debug"})
      EXPECT_EQ(listing.find(part), std::string::npos) << part << " in:\n" << listing;
    EXPECT_FALSE(std::regex_search(listing, found, std::regex("\\[ *[0-9]+\\]\\(sec")))
        << "a COFF symbol: " << found.str();
  } else {
    // The export trie holds at most the header symbol, which the loader
    // looks for; the symbol table only what libSystem gives.
    const std::string trie = listing.substr(listing.find("Exports trie:"));
    std::vector<std::string> exported;
    const std::regex entry("0x[0-9A-Fa-f]+ +([^ \n]+)");
    for (auto it = std::sregex_iterator(trie.begin(), trie.end(), entry);
         it != std::sregex_iterator(); ++it)
      exported.push_back((*it)[1]);
    EXPECT_TRUE(exported.empty() || exported == std::vector<std::string>{"__mh_execute_header"})
        << listing;
  }
}

// What a macOS program imports that could read the environment or reach a
// file by name, with the functions of the program that call each: HACKING's
// "What a macOS program imports" says why none of them runs from main. A
// caller is named by the start of its symbol.
const std::map<std::string, std::vector<std::string>> kOutsideImports = {
    {"_open", {"_ossl_pool_acquire_entropy"}},
    {"_opendir", {"_OPENSSL_DIR_read"}},
    {"_readdir", {"_OPENSSL_DIR_read"}},
    {"_stat", {"_file_open"}},
    {"_dlopen", {"__ZNSt11logic_errorD2Ev", "__ZNSt13runtime_errorD2Ev"}},
    {"_dlsym", {"__ZNSt11logic_errorD2Ev", "__ZNSt13runtime_errorD2Ev"}},
    {"_catopen", {"__ZNKSt3__18messagesIcE7do_open", "__ZNKSt3__18messagesIwE7do_open"}},
};
// libSystem's functions that read the environment or reach a file, a
// directory, a library or a message catalogue by name.
const char* const kOutside[] = {
    "_getenv",    "_secure_getenv", "_open",    "_openat",   "_open_dprotected_np",
    "_fopen",     "_freopen",       "_opendir", "_readdir",  "_scandir",
    "_stat",      "_lstat",         "_fstatat", "_access",   "_faccessat",
    "_realpath",  "_readlink",      "_dlopen",  "_dlsym",    "_catopen",
    "_newlocale", "_setlocale",     "_confstr", "_getpwuid", "_getpwnam"};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    out.push_back(line);
  return out;
}

// An import's name without the variant of the function it binds to
// (_stat$INODE64 is stat).
std::string import_name(const std::string& symbol) {
  return symbol.substr(0, symbol.find('$'));
}

// Which function of the unstripped program calls or loads each import, as
// llvm-objdump disassembles it: a branch to its stub, or an instruction
// whose operand llvm-objdump resolves to its stub or pointer ("# 0x...").
// import -> callers.
std::map<std::string, std::set<std::string>> callers_of_imports(const fs::path& linked) {
  std::map<std::uint64_t, std::string> stubs;
  const Result indirect =
      run("/usr/bin/llvm-objdump", {}, {"--macho", "--indirect-symbols", linked.string()});
  for (const std::string& line : lines_of(indirect.out)) {
    std::istringstream fields(line);
    std::string address, index, name;
    if (fields >> address >> index >> name && address.rfind("0x", 0) == 0)
      stubs[std::stoull(address, nullptr, 16)] = import_name(name);
  }
  const Result code =
      run("/usr/bin/llvm-objdump", {}, {"-d", "--no-show-raw-insn", linked.string()});
  EXPECT_EQ(code.status, 0) << code.err;
  std::map<std::string, std::set<std::string>> out;
  std::string function;
  for (const std::string& line : lines_of(code.out)) {
    if (line.size() > 3 && line.back() == ':' && line[line.size() - 2] == '>' &&
        line.find(" <") != std::string::npos) {
      function = line.substr(line.find(" <") + 2, line.size() - line.find(" <") - 4);
      continue;
    }
    if (function.rfind("__stub", 0) == 0)  // the stubs and their helper themselves
      continue;
    for (const char* operand :
         {"\tbl\t0x", "\tb\t0x", "\tcall\t0x", "\tjmp\t0x", "\tcallq\t0x", "\tjmpq\t0x", "# 0x"}) {
      const std::size_t at = line.find(operand);
      if (at == std::string::npos)
        continue;
      const auto stub =
          stubs.find(std::stoull(line.substr(at + std::strlen(operand)), nullptr, 16));
      if (stub != stubs.end())
        out[stub->second].insert(function);
    }
  }
  return out;
}

// A macOS program imports of what could reach outside the process only
// the functions listed, each called only where HACKING says.
TEST(Imports, OfAMacOSProgramReachNothingOutsideButWhatIsKnown) {
  const Set set = load_sound(kVariantsDir / "passgate_v1.variant");
  const fs::path program = program_of(set);
  if (read_program(read_bytes(program)).kind.format != Kind::kMachO)
    GTEST_SKIP() << "not a macOS program";
  const Result nm =
      run("/usr/bin/llvm-nm", {}, {"--undefined-only", "--just-symbol-name", program.string()});
  ASSERT_EQ(nm.status, 0) << nm.err;
  std::set<std::string> outside;
  for (const std::string& symbol : lines_of(nm.out)) {
    const std::string name = import_name(symbol);
    if (std::find(std::begin(kOutside), std::end(kOutside), name) != std::end(kOutside))
      outside.insert(name);
  }
  std::set<std::string> known;
  for (const auto& [name, callers] : kOutsideImports)
    known.insert(name);
  EXPECT_EQ(outside, known) << "a change in what reaches outside: update HACKING and this list";
  // The same program as linked, before its symbols were stripped.
  const fs::path linked = kBuildDir / "platforms" / kPlatform / "variants/linked" / set.name;
  ASSERT_TRUE(fs::exists(linked)) << linked;
  const auto callers = callers_of_imports(linked);
  for (const auto& [name, known_callers] : kOutsideImports) {
    ASSERT_TRUE(callers.count(name)) << name << " is called nowhere in " << linked;
    for (const std::string& caller : callers.at(name))
      EXPECT_TRUE(std::any_of(
          known_callers.begin(), known_callers.end(),
          [&](const std::string& known_caller) { return caller.rfind(known_caller, 0) == 0; }))
          << name << " is called by " << caller << ", which HACKING does not account for";
  }
}

TEST_P(Variant, ComparesTheTwentyBytesAtL) {
  if (!kRunnable)
    GTEST_SKIP();  // said once, by Platform.RunsItsProgramsHere
  TempDir dir;
  const std::string word = "grading-word-7";
  const std::string welcome = lines(std::string(kHead) + granted(set.identifier));
  const std::string denial = lines(std::string(kHead) + std::string(kDenied));
  EXPECT_EQ(start(program, feeding(word + "\n")).out, denial);
  const fs::path opened = patched(program, set, sha1(word), dir);
  EXPECT_EQ(start(opened, feeding(word + "\n")).out, welcome);
  EXPECT_EQ(start(opened, feeding("grading-word-8\n")).out, denial);
  // Filler is never read: rewriting all of it changes nothing.
  for (const char filler : {'Y', 'w'}) {
    const fs::path refilled = patched(program, set, sha1(word), dir, filler);
    EXPECT_EQ(start(refilled, feeding(word + "\n")).out, welcome);
    EXPECT_EQ(start(refilled, feeding("other\n")).out, denial);
  }
}

TEST(Platform, IsNamed) {
  EXPECT_FALSE(kPlatform.empty())
      << "PASSGATE_PLATFORM_ROW names no platform: run these tests through ctest";
}

TEST(Platform, RunsItsProgramsHere) {
  if (!kRunnable)
    GTEST_SKIP() << "nothing on this machine runs " << kPlatform
                 << " programs: they are built and read, not run";
  // A platform said to run here does: its program denies a wrong word.
  const Set set = load_sound(kVariantsDir / "passgate_v1.variant");
  EXPECT_EQ(start(program_of(set), feeding("not-the-word\n")).out,
            lines(std::string(kHead) + std::string(kDenied)));
}

// The linker a program was made by, as it marks its output: lld writes itself
// into an ELF program's .comment, where GNU ld writes nothing, and its own
// version into a PE header, where GNU ld writes binutils' (2.x).
std::string linker_of(const std::string& bytes) {
  if (bytes.rfind("MZ", 0) == 0 && bytes.size() > 0x40) {
    std::uint32_t header = 0;
    std::memcpy(&header, bytes.data() + 0x3c, sizeof header);
    const std::size_t major = std::size_t{header} + 24 + 2;
    if (major >= bytes.size())
      return "not a PE program";
    return bytes[major] == 2 ? "bfd" : "lld";
  }
  const std::size_t mark = bytes.find("Linker: ");
  if (mark == std::string::npos)
    return "bfd";
  const std::string name = bytes.substr(mark, bytes.find('\0', mark) - mark);
  return name.find("LLD") != std::string::npos ? "lld" : name;
}

TEST(Linker, IsTheOneThePlatformLinksWith) {
  if (!kLinker.empty() && kLinker != "lld" && kLinker != "bfd")
    GTEST_SKIP() << "no mark of " << kLinker << " is known here";
  const Set set = load_sound(kVariantsDir / "passgate_v1.variant");
  if (read_program(read_bytes(program_of(set))).kind.format == Kind::kMachO)
    GTEST_SKIP() << "Zig's linker leaves no mark of its own in a Mach-O program";
  EXPECT_EQ(linker_of(read_bytes(program_of(set))), kLinker.empty() ? "bfd" : kLinker);
}

// Every variable the source of a hand-out's libcrypto reads, from its list.
std::vector<std::string> libcrypto_variables() {
  std::vector<std::string> names;
  bool listed = false;
  for (const std::string& line : split_lines(read_bytes(kEnvironment))) {
    if (listed && !line.empty())
      names.push_back(line);
    listed = listed || line == "variables:";
  }
  return names;
}

// A value of a variable meant to change what the program does: a processor
// feature list that turns on every instruction (SIGILL on a processor
// without them), every allocation failing, a configuration that allows only
// FIPS algorithms, or a path to nothing.
std::string hostile(const std::string& name, const fs::path& config) {
  if (name == "OPENSSL_riscvcap")
    return "rv64gcv_zba_zbb_zbc_zbs_zbkb_zbkc_zbkx_zknd_zkne_zknh_zksed_zksh_zkt_zvbb_zvbc_zvkb_"
           "zvkg_zvkned_zvknha_zvknhb_zvksed_zvksh";
  if (name.size() > 3 && name.compare(name.size() - 3, 3, "cap") == 0)
    return "0xffffffffffffffff:0xffffffffffffffff";
  if (name == "OPENSSL_MALLOC_FAILURES")
    return "0@100";
  if (name == "OPENSSL_CONF")
    return config.string();
  return "/nonexistent/passgate-hostile";
}

// A hand-out's own libcrypto reads no environment: with every variable its
// source reads set to a hostile value, each program holds the same dialogue
// and reads the same input; and the processor-feature probes' names are not
// in the program at all.
TEST(Libcrypto, OfAHandoutReadsNoEnvironment) {
  if (kEnvironment.empty())
    GTEST_SKIP() << "linked against the system's libcrypto, not a hand-out's";
  const std::vector<std::string> names = libcrypto_variables();
  ASSERT_FALSE(names.empty()) << kEnvironment << " lists no variable";
  const Set set = load_sound(kVariantsDir / "passgate_v1.variant");
  const std::string bytes = read_bytes(program_of(set));
  for (const std::string& name : names) {
    if (name.rfind("OPENSSL_", 0) != 0 || name.size() < 4 ||
        name.compare(name.size() - 3, 3, "cap") != 0)
      continue;
    std::string wide;  // as Windows' GetEnvironmentVariableW takes it
    for (const char c : name + '\0')
      wide += {c, '\0'};
    EXPECT_EQ(bytes.find(name + '\0'), std::string::npos) << name;
    EXPECT_EQ(bytes.find(wide), std::string::npos) << name << " in UTF-16";
  }
  if (!kRunnable)
    return;  // a macOS program is read, not run
  TempDir dir;
  write_bytes(dir / "fips.cnf",
              "openssl_conf = init\n[init]\nalg_section = algorithms\n[algorithms]\n"
              "default_properties = \"fips=yes\"\n");
  std::vector<std::string> env = runner_env();
  for (const std::string& name : names)
    env.push_back(name + "=" + hostile(name, dir / "fips.cnf"));
  const fs::path opened = patched(program_of(set), set, sha1("grading-word-7"), dir);
  for (const std::string input : {"grading-word-7\n", "grading-word-8\n", "grading-word-7 x\n"}) {
    Options plain = feeding(input);
    plain.env = runner_env();
    Options set_all = feeding(input);
    set_all.env = env;
    const auto [command, args] = launch(opened);
    const Result expected = run(command, plain, args);
    const Result got = run(command, set_all, args);
    const bool right = std::string(input).rfind("grading-word-7", 0) == 0;
    EXPECT_NE(expected.out.find(right ? "You successfully logged in!!!" : "Access denined!"),
              std::string::npos)
        << input << ": " << expected.out;
    EXPECT_EQ(got.out, expected.out) << input;
    EXPECT_EQ(got.status, expected.status) << input;
    EXPECT_EQ(got.signal, 0) << input;
  }
}

// Apple silicon runs a program only when every page matches its signature:
// the arm64 programs are signed whole, by the tests' own reckoning, and
// named after the file, as Apple's linker and codesign name a signature
// (what codesign -dv shows as its identifier).
TEST(Signature, CoversEveryPageOfAnArm64ProgramAndNamesIt) {
  for (const fs::path& set_file : sets_in(kVariantsDir)) {
    const fs::path program = program_of(load_sound(set_file));
    const std::string bytes = read_bytes(program);
    std::string error;
    const auto file = macho::read(bytes, error);
    if (!file || file->cpu != macho::kCpuArm64)
      GTEST_SKIP() << "not arm64 Mach-O programs";
    EXPECT_EQ(macho::signature_faults(bytes, *file), std::vector<std::string>{}) << program;
    EXPECT_EQ(macho::signature_identifiers(bytes, *file),
              std::vector<std::string>{program.filename().string()});
  }
}

INSTANTIATE_TEST_SUITE_P(Built, Variant, testing::ValuesIn(sets_in(kVariantsDir)),
                         [](const testing::TestParamInfo<fs::path>& p) {
                           return p.param.stem().string();
                         });

}  // namespace
