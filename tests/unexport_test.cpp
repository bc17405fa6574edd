// The export list of a macOS program cut to the header symbol: the names it
// held read back, nothing else of the file moved, and a list that cannot be
// read refused rather than cut on a guess.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "exports.hpp"
#include "harness.hpp"
#include "support.hpp"

namespace {

void put32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i)
    out += static_cast<char>(value >> (8 * i) & 0xff);
}

// A node of a trie: its terminal information (empty for none) and its edges,
// each a piece of a name and the child's offset (below 128: one byte).
std::string node(std::string_view terminal,
                 const std::vector<std::pair<std::string, unsigned char>>& edges) {
  std::string out(1, static_cast<char>(terminal.size()));
  out += terminal;
  out += static_cast<char>(edges.size());
  for (const auto& [piece, child] : edges) {
    out += piece;
    out += '\0';
    out += static_cast<char>(child);
  }
  return out;
}

// A 64-bit Mach-O executable of a header, one LC_DYLD_INFO_ONLY and `trie`
// at offset 80, followed by 16 bytes that are not the trie's.
std::string program_with(std::string_view trie) {
  std::string out;
  for (const std::uint32_t field : {0xfeedfacfu, 0x0100000cu, 0u, 2u, 1u, 48u, 0x200000u, 0u})
    put32(out, field);
  put32(out, 0x80000022);
  put32(out, 48);
  for (int i = 0; i < 8; ++i)
    put32(out, 0);
  put32(out, 80);
  put32(out, static_cast<std::uint32_t>(trie.size()));
  out += trie;
  out += std::string(16, '\xee');
  return out;
}

// "__mh_execute_header", "_main" and "_passgate_expected" under a shared "_".
std::string three_names() {
  const std::string header_info("\x00\x00", 2), main_info("\x00\x80\x20", 3),
      expected_info("\x00\x80\x40", 3);
  std::string trie = node("", {{"_", 5}});  // 5 bytes long
  trie += node("", {{"_mh_execute_header", 0}, {"main", 0}, {"passgate_expected", 0}});
  // Each child's offset, written in once it is known.
  for (const auto& [piece, info] :
       {std::pair<std::string, std::string>{"_mh_execute_header", header_info},
        {"main", main_info},
        {"passgate_expected", expected_info}}) {
    trie[trie.find(piece + '\0') + piece.size() + 1] = static_cast<char>(trie.size());
    trie += node(info, {});
  }
  trie.resize(72, '\0');
  return trie;
}

// The names a program exports, or the fault that kept them from being read.
std::vector<std::string> names_of(std::string_view program) {
  const Outcome<std::vector<std::string>> names = exported_names(program);
  return names.value ? *names.value : names.faults;
}

TEST(Unexport, CutsTheListToTheHeaderSymbolAndMovesNothingElse) {
  const std::string before = program_with(three_names());
  EXPECT_EQ(names_of(before),
            (std::vector<std::string>{"__mh_execute_header", "_main", "_passgate_expected"}));
  const Outcome<std::string> cut = without_exports(before);
  ASSERT_TRUE(cut.value) << cut.faults.front();
  const std::string* after = &*cut.value;
  ASSERT_EQ(after->size(), before.size());
  EXPECT_EQ(names_of(*after), std::vector<std::string>{"__mh_execute_header"});
  // The header symbol keeps its information; its trie is 8-byte aligned.
  const std::string trie = after->substr(80, 32);
  EXPECT_EQ(trie.substr(23, 4), std::string("\x02\x00\x00\x00", 4));
  EXPECT_EQ(static_cast<unsigned char>((*after)[76]), 32u) << "the list's new size";
  EXPECT_EQ(after->substr(80 + 32, 40), std::string(40, '\0')) << "the old list's room is zeroed";
  EXPECT_EQ(after->substr(0, 76), before.substr(0, 76));
  EXPECT_EQ(after->substr(152), before.substr(152));
  EXPECT_EQ(after->find("passgate"), std::string::npos);
}

TEST(Unexport, ListsWithoutTheHeaderSymbolAreEmptied) {
  std::string trie = node("", {{"_main", 9}});
  trie += node(std::string("\x00\x10", 2), {});
  trie.resize(16, '\0');
  const Outcome<std::string> cut = without_exports(program_with(trie));
  ASSERT_TRUE(cut.value) << cut.faults.front();
  const std::string* after = &*cut.value;
  EXPECT_EQ(names_of(*after), std::vector<std::string>{});
  EXPECT_EQ(after->substr(76, 4), std::string(4, '\0'));
}

TEST(Unexport, RefusesWhatItCannotRead) {
  const struct {
    const char* what;
    std::string program;
    std::string error;
  } cases[] = {
      {"an ELF program",
       "\x7f"
       "ELF" +
           std::string(60, '\0'),
       "not a 64-bit Mach-O program"},
      {"a list that loops back to its root", program_with(node("", {{"_a", 0}})),
       "its export list has a node out of place at 0"},
      {"an edge with no end", program_with(std::string("\x00\x01_main", 7)),
       "its export list has an edge that runs past its end"},
      {"a terminal longer than the list", program_with(std::string("\x7f\x00", 2)),
       "its export list has a node that runs past its end"},
      {"a list past the end of the file",
       [] {
         std::string p = program_with(three_names());
         p[76] = '\x7f';
         return p;
       }(),
       "its export list runs past the end of the file"},
  };
  for (const auto& c : cases) {
    const Outcome<std::string> cut = without_exports(c.program);
    EXPECT_FALSE(cut.value) << c.what;
    EXPECT_EQ(cut.faults, std::vector<std::string>{c.error}) << c.what;
  }
}

// The build's step: the program cut in place and still runnable; a file that
// is no such program left as it was, with one line saying why.
TEST(Unexport, CutsTheProgramInPlaceAndKeepsItRunnable) {
  namespace fs = std::filesystem;
  TempDir dir;
  const fs::path program = dir / "alice_v";
  write_bytes(program, program_with(three_names()));
  fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  const Result cut = run(PASSGATE_UNEXPORT, {}, {program.string()});
  EXPECT_EQ(cut.status, 0) << cut.err;
  EXPECT_EQ(cut.err, "");
  EXPECT_EQ(names_of(read_bytes(program)), std::vector<std::string>{"__mh_execute_header"});
  EXPECT_EQ(fs::status(program).permissions(),
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);

  const fs::path elf = dir / "bob_v";
  const std::string bytes =
      "\x7f"
      "ELF" +
      std::string(60, '\0');
  write_bytes(elf, bytes);
  const Result refused = run(PASSGATE_UNEXPORT, {}, {elf.string()});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "passgate-unexport: " + elf.string() + ": not a 64-bit Mach-O program\n");
  EXPECT_EQ(read_bytes(elf), bytes);
}

}  // namespace
