#pragma once

// The parts of the ELF format (System V ABI, 64-bit) that the program reader
// needs, declared here so that it reads programs on any system, whatever its
// C library ships.

#include <cstdint>
#include <string_view>

namespace elf {

inline constexpr std::string_view kMagic =
    "\x7f"
    "ELF";
// e_ident: the file's class and byte order.
inline constexpr int kClass = 4, kData = 5;
inline constexpr std::uint8_t kClass64 = 2, kLittleEndian = 1;
// sh_type.
inline constexpr std::uint32_t kNull = 0, kSymbolTable = 2, kNoBits = 8;
// sh_flags.
inline constexpr std::uint64_t kWrite = 0x1, kAlloc = 0x2, kExecute = 0x4;

// The file header, as it lies at the start of a 64-bit file.
struct Header {
  unsigned char ident[16];
  std::uint16_t type;
  std::uint16_t machine;
  std::uint32_t version;
  std::uint64_t entry;
  std::uint64_t program_headers;
  std::uint64_t section_headers;
  std::uint32_t flags;
  std::uint16_t header_size;
  std::uint16_t program_header_size;
  std::uint16_t program_header_count;
  std::uint16_t section_header_size;
  std::uint16_t section_header_count;
  std::uint16_t section_names;  // the index of the section that holds their names
};
static_assert(sizeof(Header) == 64);

// One entry of the section header table.
struct SectionHeader {
  std::uint32_t name;  // offset into the names section
  std::uint32_t type;
  std::uint64_t flags;
  std::uint64_t address;
  std::uint64_t offset;
  std::uint64_t size;
  std::uint32_t link;
  std::uint32_t info;
  std::uint64_t alignment;
  std::uint64_t entry_size;
};
static_assert(sizeof(SectionHeader) == 64);

}  // namespace elf
