#include "support.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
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

std::vector<std::filesystem::path> sets_in(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> sets;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.path().extension() == kSetSuffix)
      sets.push_back(entry.path());
  std::sort(sets.begin(), sets.end());
  return sets;
}

std::string block_of(const ParamSet& set) {
  return set.leading + std::string(set.digest.begin(), set.digest.end()) + set.trailing;
}

Elf::Elf(std::string file_bytes) : bytes(std::move(file_bytes)) {
  Elf64_Ehdr header;
  if (bytes.size() < sizeof header)
    throw std::runtime_error("not an ELF file");
  std::memcpy(&header, bytes.data(), sizeof header);
  sections.resize(header.e_shnum);
  std::memcpy(sections.data(), bytes.data() + header.e_shoff, sections.size() * sizeof(Elf64_Shdr));
  names = sections.at(header.e_shstrndx).sh_offset;
}

std::string Elf::name(const Elf64_Shdr& section) const {
  return bytes.c_str() + names + section.sh_name;
}

const Elf64_Shdr* Elf::holding(std::size_t offset, std::size_t size) const {
  for (const Elf64_Shdr& s : sections)
    if (s.sh_type != SHT_NOBITS && offset >= s.sh_offset &&
        offset + size <= s.sh_offset + s.sh_size)
      return &s;
  return nullptr;
}

std::vector<std::size_t> Elf::find_loaded(std::string_view what) const {
  std::vector<std::size_t> found;
  for (auto at = bytes.find(what); at != std::string::npos; at = bytes.find(what, at + 1)) {
    const Elf64_Shdr* section = holding(at, what.size());
    if (section != nullptr && (section->sh_flags & SHF_ALLOC) != 0)
      found.push_back(at);
  }
  return found;
}

namespace {

template <typename T>
T field(const std::string& bytes, std::size_t at) {
  T value{};
  if (at + sizeof value > bytes.size())
    throw std::runtime_error("not a PE file");
  std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}

}  // namespace

Pe::Pe(std::string file_bytes) : bytes(std::move(file_bytes)) {
  if (bytes.compare(0, 2, "MZ") != 0)
    throw std::runtime_error("not a PE file");
  const auto pe = field<std::uint32_t>(bytes, 0x3c);
  if (bytes.compare(pe, 4, std::string("PE\0\0", 4)) != 0)
    throw std::runtime_error("not a PE file");
  const auto count = field<std::uint16_t>(bytes, pe + 6);
  symbols = field<std::uint32_t>(bytes, pe + 16);
  const auto optional = field<std::uint16_t>(bytes, pe + 20);
  std::size_t at = pe + 24 + optional;
  for (std::uint16_t i = 0; i < count; ++i, at += 40) {
    Section section;
    section.name = std::string(bytes.data() + at, strnlen(bytes.data() + at, 8));
    section.size = field<std::uint32_t>(bytes, at + 16);
    section.offset = field<std::uint32_t>(bytes, at + 20);
    section.flags = field<std::uint32_t>(bytes, at + 36);
    sections.push_back(section);
  }
}

const Pe::Section* Pe::holding(std::size_t offset, std::size_t size) const {
  for (const Section& s : sections)
    if (offset >= s.offset && offset + size <= s.offset + s.size)
      return &s;
  return nullptr;
}

std::vector<std::size_t> Pe::find(std::string_view what) const {
  std::vector<std::size_t> found;
  for (auto at = bytes.find(what); at != std::string::npos; at = bytes.find(what, at + 1))
    if (holding(at, what.size()) != nullptr)
      found.push_back(at);
  return found;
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
  const bool windows = program.extension() == ".exe";
  const auto found =
      windows ? Pe(bytes).find(block_of(set)) : Elf(bytes).find_loaded(block_of(set));
  if (found.size() != 1)
    throw std::runtime_error("the digest block is not loaded from " + program.string() + " once");
  const std::size_t at = found[0];
  const std::size_t length = set.leading.size();
  bytes.replace(at + length, digest.size(), digest);
  if (filler != 0) {
    bytes.replace(at, length, length, filler);
    bytes.replace(at + length + 20, set.trailing.size(), set.trailing.size(), filler);
  }
  const auto copy = dir / (program.stem().string() + "-patched" + program.extension().string());
  write_bytes(copy, bytes);
  std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
  return copy;
}
