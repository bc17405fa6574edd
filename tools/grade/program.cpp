// Reading ELF and PE program files: their kind, sections and addresses,
// whatever the bytes.
#include "program.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>

#include "elf.hpp"

namespace {

// The PE machine numbers of the platforms programs are built for.
constexpr std::uint16_t kPeAmd64 = 0x8664, kPeArm64 = 0xaa64;
// Section flags of a PE section table entry.
constexpr std::uint32_t kPeExecute = 0x20000000, kPeWrite = 0x80000000;
constexpr std::size_t kPeSectionEntry = 40;
// The optional header's magic: PE32 and PE32+ (64-bit) keep the image base apart.
constexpr std::uint16_t kPe32 = 0x10b, kPe32Plus = 0x20b;

template <typename T>
std::optional<T> field(std::string_view bytes, std::size_t at) {
  T value{};
  if (at > bytes.size() || bytes.size() - at < sizeof value)
    return std::nullopt;
  std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}

bool inside(std::string_view bytes, std::uint64_t offset, std::uint64_t size) {
  return offset <= bytes.size() && size <= bytes.size() - offset;
}

void read_elf(std::string_view bytes, Program& program) {
  program.kind.format = Kind::kElf;
  if (const auto machine = field<std::uint16_t>(bytes, offsetof(elf::Header, machine)))
    program.kind.machine = *machine;
  // Sections are read for 64-bit little-endian files, what every program here is.
  const auto header = field<elf::Header>(bytes, 0);
  if (!header || header->ident[elf::kClass] != elf::kClass64 ||
      header->ident[elf::kData] != elf::kLittleEndian ||
      header->section_header_size != sizeof(elf::SectionHeader) ||
      !inside(bytes, header->section_headers,
              std::uint64_t{header->section_header_count} * sizeof(elf::SectionHeader)))
    return;
  const auto table = [&](std::size_t i) {
    return field<elf::SectionHeader>(bytes,
                                     header->section_headers + i * sizeof(elf::SectionHeader));
  };
  std::optional<elf::SectionHeader> names;
  if (header->section_names < header->section_header_count)
    names = table(header->section_names);
  if (names && !inside(bytes, names->offset, names->size))
    names.reset();
  for (std::size_t i = 0; i < header->section_header_count; ++i) {
    const elf::SectionHeader s = *table(i);
    Section section;
    if (names && s.name < names->size) {
      const std::string_view text = bytes.substr(names->offset + s.name, names->size - s.name);
      section.name = std::string(text.substr(0, text.find('\0')));
    }
    if (s.type == elf::kSymbolTable)
      program.symbols = true;
    if (s.type != elf::kNoBits && s.type != elf::kNull) {
      if (!inside(bytes, s.offset, s.size))
        continue;
      section.offset = static_cast<std::size_t>(s.offset);
      section.size = static_cast<std::size_t>(s.size);
    }
    section.address = s.address;
    section.loaded = (s.flags & elf::kAlloc) != 0;
    section.writable = (s.flags & elf::kWrite) != 0;
    section.executable = (s.flags & elf::kExecute) != 0;
    program.sections.push_back(std::move(section));
  }
}

void read_pe(std::string_view bytes, std::uint32_t pe, Program& program) {
  program.kind.format = Kind::kPe;
  program.kind.machine = field<std::uint16_t>(bytes, std::size_t{pe} + 4).value_or(0);
  const auto count = field<std::uint16_t>(bytes, std::size_t{pe} + 6);
  const auto symbols = field<std::uint32_t>(bytes, std::size_t{pe} + 16);
  const auto optional = field<std::uint16_t>(bytes, std::size_t{pe} + 20);
  if (!count || !symbols || !optional)
    return;
  program.symbols = *symbols != 0;
  const std::size_t header = std::size_t{pe} + 24;
  std::uint64_t image_base = 0;
  const auto magic = field<std::uint16_t>(bytes, header);
  if (magic == kPe32Plus)
    image_base = field<std::uint64_t>(bytes, header + 24).value_or(0);
  else if (magic == kPe32)
    image_base = field<std::uint32_t>(bytes, header + 28).value_or(0);
  const std::size_t table = header + *optional;
  for (std::size_t i = 0; i < *count; ++i) {
    const std::size_t at = table + i * kPeSectionEntry;
    const auto rva = field<std::uint32_t>(bytes, at + 12);
    const auto size = field<std::uint32_t>(bytes, at + 16);
    const auto offset = field<std::uint32_t>(bytes, at + 20);
    const auto flags = field<std::uint32_t>(bytes, at + 36);
    if (!rva || !size || !offset || !flags)
      return;
    Section section;
    section.name = std::string(bytes.substr(at, 8).substr(0, bytes.substr(at, 8).find('\0')));
    if (inside(bytes, *offset, *size)) {
      section.offset = *offset;
      section.size = *size;
    }
    section.address = image_base + *rva;
    section.loaded = true;
    section.writable = (*flags & kPeWrite) != 0;
    section.executable = (*flags & kPeExecute) != 0;
    program.sections.push_back(std::move(section));
  }
}

}  // namespace

std::string Kind::name() const {
  std::string machine_name;
  if (format == kElf && machine == elf::kX86_64)
    machine_name = "x86-64";
  else if (format == kElf && machine == elf::kAarch64)
    machine_name = "aarch64";
  else if (format == kElf && machine == elf::kRiscv)
    machine_name = "riscv64";
  else if (format == kPe && machine == kPeAmd64)
    machine_name = "x86-64";
  else if (format == kPe && machine == kPeArm64)
    machine_name = "aarch64";
  else
    machine_name = "machine " + std::to_string(machine);
  switch (format) {
    case kElf:
      return "ELF " + machine_name;
    case kPe:
      return "PE " + machine_name;
    default:
      return "no program";
  }
}

bool Kind::built() const {
  return (format == kElf &&
          (machine == elf::kX86_64 || machine == elf::kAarch64 || machine == elf::kRiscv)) ||
         (format == kPe && machine == kPeAmd64);
}

const Section* Program::holding(std::size_t offset, std::size_t size) const {
  for (const Section& s : sections)
    if (s.size > 0 && offset >= s.offset && offset - s.offset < s.size &&
        size <= s.size - (offset - s.offset))
      return &s;
  return nullptr;
}

std::uint64_t Program::address(std::size_t offset) const {
  const Section* s = holding(offset);
  return s != nullptr && s->loaded ? s->address + (offset - s->offset) : 0;
}

std::string Program::where(std::size_t offset) const {
  const Section* s = holding(offset);
  return s != nullptr ? s->name : "headers";
}

Program read_program(std::string_view bytes) {
  Program program;
  if (bytes.substr(0, 4) == elf::kMagic) {
    read_elf(bytes, program);
  } else if (bytes.substr(0, 2) == "MZ") {
    const auto pe = field<std::uint32_t>(bytes, 0x3c);
    if (pe &&
        bytes.substr(std::min<std::size_t>(*pe, bytes.size()), 4) == std::string_view("PE\0\0", 4))
      read_pe(bytes, *pe, program);
  }
  return program;
}
