/*
 * Gives the tests their file helpers, scratch folders and views of built programs. Built pairs a
 * program's bytes with its parsed headers and finds text only where it would be loaded; patched
 * uses that to locate a set's digest block, overwrites it in place and saves a runnable copy in a
 * TempDir. The byte helpers throw when a file cannot be opened or written, whereas load_sound
 * records test failures and still returns the set.
 */
#include "support.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <openssl/sha.h>

#include <gtest/gtest.h>

std::string test_name(std::string_view what) {
  std::string name;
  // The cast keeps bytes above 127 from reaching isalnum as negative values, for which its
  // behaviour is undefined.
  for (const char c : what)
    if (std::isalnum(static_cast<unsigned char>(c)))
      name += c;
  return name;
}

std::string sha1(std::string_view bytes) {
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  // The 20 raw bytes, not hex. The length is passed because a digest may contain zero bytes.
  return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

std::string read_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in)
    throw std::runtime_error("cannot read " + file.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_bytes(const std::filesystem::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out)
    throw std::runtime_error("cannot write " + file.string());
}

Set load_sound(const std::filesystem::path& set_file) {
  const Loaded loaded = load(set_file);
  for (const Fault& fault : loaded.faults)
    ADD_FAILURE() << describe(set_file, fault);
  return loaded.set;
}

std::vector<std::filesystem::path> sets_in(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> sets;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.path().extension() == kSetSuffix)
      sets.push_back(entry.path());
  // directory_iterator promises no order, so sorting is what makes the result repeatable.
  std::sort(sets.begin(), sets.end());
  return sets;
}

// Members are filled in the order the struct declares them, so bytes must stay declared before
// program, which is read from it.
Built::Built(const std::filesystem::path& file)
    : bytes(read_bytes(file)), program(read_program(bytes)) {
  if (program.kind.format == Kind::kNone)
    throw std::runtime_error(file.string() + " is not a program");
}

std::vector<std::size_t> Built::find_loaded(std::string_view what) const {
  std::vector<std::size_t> found;
  // Goes on one byte after each match, so overlapping ones count too: "aa" in "aaa" is found at 0
  // and 1.
  for (auto at = bytes.find(what); at != std::string::npos; at = bytes.find(what, at + 1)) {
    const Section* section = program.holding(at, what.size());
    if (section != nullptr && section->loaded)
      found.push_back(at);
  }
  return found;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "passgate-XXXXXX").string();
  // mkdtemp writes the name it chose over the X's, so it needs the string's own buffer.
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path patched(const std::filesystem::path& program, const Set& set,
                              std::string_view digest, const TempDir& dir, char filler) {
  const auto found = Built(program).find_loaded(block_of(set));
  std::string bytes = read_bytes(program);
  if (found.size() != 1)
    throw std::runtime_error("the digest block is not loaded from " + program.string() + " once");
  const std::size_t at = found[0];
  const std::size_t length = set.leading.size();
  // The block is leading filler, 20 digest bytes, trailing filler. With 17 leading characters the
  // digest fills bytes 17 to 36 and trailing starts at 37. A `digest` of 20 bytes keeps the file's
  // length and all later offsets unchanged.
  bytes.replace(at + length, digest.size(), digest);
  if (filler != 0) {
    bytes.replace(at, length, length, filler);
    bytes.replace(at + length + 20, set.trailing.size(), set.trailing.size(), filler);
  }
  const auto copy = dir / (program.stem().string() + "-patched" + program.extension().string());
  write_bytes(copy, bytes);
  // A newly written file is not executable, so the copy could not be run without this.
  std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
  return copy;
}

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.emplace_back(text.substr(0, end));
    // A \n at the very end adds no empty line: "a" and "a\n" both give one line, while "a\n\nb"
    // gives three.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return lines;
}
