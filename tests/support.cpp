#include "support.hpp"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <openssl/sha.h>

#include <gtest/gtest.h>

std::string test_name(std::string_view what) {
  std::string name;
  for (const char c : what)
    if (std::isalnum(static_cast<unsigned char>(c)))
      name += c;
  return name;
}

std::string sha1(std::string_view bytes) {
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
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

ParamSet load_sound(const std::filesystem::path& set_file) {
  const Loaded loaded = load(set_file);
  for (const Fault& fault : loaded.faults)
    ADD_FAILURE() << describe(set_file, fault);
  return loaded.set;
}

std::string block_of(const ParamSet& set) {
  return set.leading + std::string(set.digest.begin(), set.digest.end()) + set.trailing;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "passgate-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path patched(const std::filesystem::path& program, const ParamSet& set,
                              std::string_view digest, const TempDir& dir, char filler) {
  std::string bytes = read_bytes(program);
  const std::string block = block_of(set);
  const auto at = bytes.find(block);
  if (at == std::string::npos || bytes.find(block, at + 1) != std::string::npos)
    throw std::runtime_error("the digest block is not in " + program.string() + " exactly once");
  const std::size_t length = set.leading.size();
  bytes.replace(at + length, digest.size(), digest);
  if (filler != 0) {
    bytes.replace(at, length, length, filler);
    bytes.replace(at + length + 20, set.trailing.size(), set.trailing.size(), filler);
  }
  const auto copy = dir / (program.filename().string() + "-patched");
  write_bytes(copy, bytes);
  std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
  return copy;
}
