#pragma once

// The tests' own reading and signing of Mach-O programs, written apart from
// the tool's reader so that one checks the other: the load commands a macOS
// loader acts on, the imported symbols, and the code signature with its page
// hashes, as Apple's documents and headers describe them (mach-o/loader.h,
// mach-o/nlist.h, the CodeDirectory of xnu's cs_blobs.h).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace macho {

inline constexpr std::uint32_t kCpuX86_64 = 0x01000007, kCpuArm64 = 0x0100000c;

struct Segment {
  std::string name;
  std::uint64_t address = 0, memory_size = 0, offset = 0, size = 0;
  std::uint32_t protection = 0;  // initial: 1 read, 2 write, 4 execute
  std::size_t command = 0;       // where its load command starts in the file
};

struct Section {
  std::string segment, name;
  std::uint64_t address = 0, size = 0;
  std::uint32_t offset = 0;
};

struct File {
  std::uint32_t cpu = 0, type = 0, flags = 0;
  std::vector<Segment> segments;
  std::vector<Section> sections;
  std::vector<std::string> libraries;  // LC_LOAD_DYLIB and its kin, by path
  std::string minimum_os;              // "11.0", from LC_BUILD_VERSION
  bool entry = false;                  // LC_MAIN
  std::vector<std::string> imports;    // undefined symbols
  std::size_t defined = 0;             // defined symbols
  std::optional<std::uint32_t> signature_offset, signature_size;
  std::size_t signature_command = 0;

  const Segment* segment(std::string_view name) const;
  const Section* section(std::string_view segment, std::string_view name) const;
};

// The file's headers, or nullopt with `error` saying what is wrong.
std::optional<File> read(std::string_view bytes, std::string& error);

// What is wrong with the file's code signature: a page hash that does not
// match its page, and the like; empty when every hash of every code
// directory is right.
std::vector<std::string> signature_faults(std::string_view bytes, const File& file);

// The identifier each code directory of the file's signature names (the
// file's name, as Apple's linker and codesign write it).
std::vector<std::string> signature_identifiers(std::string_view bytes, const File& file);

// The file signed anew, ad hoc, as "codesign --force --sign -" signs it: a
// code directory naming `identifier` with SHA-256 page hashes and an empty
// requirements set, in place of the old signature; the load command and
// __LINKEDIT give the new size. An unsigned program gets the signature's
// command after its others (in the room the linker left) and the signature
// at its end, 16-byte aligned, as codesign adds them.
std::string signed_anew(std::string bytes, std::string_view identifier);

// A small signed arm64 program, as the linker lays one out, that holds
// `data` in __TEXT,__const: enough of a program for a reader. With
// `x86_64`, an Intel one, unsigned as Zig's linker leaves it, with 16 bytes
// of link-edit data after __TEXT.
std::string fixture(std::string_view data, bool x86_64 = false);

}  // namespace macho
