// Reading ELF, PE and Mach-O program files: their kind, sections and
// addresses, whatever the bytes.
#include "program.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>

#include <openssl/sha.h>

#include "built_kinds.hpp"
#include "elf.hpp"

namespace {

// Section flags of a PE section table entry.
constexpr std::uint32_t kPeExecute = 0x20000000, kPeWrite = 0x80000000;
constexpr std::size_t kPeSectionEntry = 40;
// The optional header's magic: PE32 and PE32+ (64-bit) keep the image base apart.
constexpr std::uint16_t kPe32 = 0x10b, kPe32Plus = 0x20b;

// Mach-O, 64-bit, in the byte order of the processors it is built for.
constexpr std::uint32_t kMachOMagic = 0xfeedfacf;
// read_macho masks this flag out, so 0x0100000C is stored as machine 12, while fat_slices compares
// CPU types with the flag still set.
constexpr std::uint32_t kCpu64 = 0x01000000;  // the CPU type's 64-bit flag
constexpr std::uint16_t kCpuX86 = 7, kCpuArm = 12;
constexpr std::size_t kMachOHeader = 32, kSegmentCommand = 72, kSectionEntry = 80;
constexpr std::uint32_t kSegment64 = 0x19, kDysymtab = 0xb, kCodeSignature = 0x1d;
constexpr std::uint32_t kProtWrite = 2, kProtExecute = 4;
constexpr std::uint32_t kSegmentReadOnly = 0x10;  // made read-only after its fix-ups
// Section attributes: it holds instructions. A whole segment is mapped with
// one protection (__TEXT's read and execute), so a section is code by these.
constexpr std::uint32_t kInstructions = 0x80000000, kSomeInstructions = 0x400;
// Section types that hold no bytes in the file.
constexpr std::uint32_t kZeroFill = 0x1, kGbZeroFill = 0xc, kThreadZeroFill = 0x12;

// Copies the value out with memcpy because a file offset need not be aligned for T. The first test
// keeps the subtraction from wrapping: four bytes asked at 10 of a 12-byte file leave 12 - 10 = 2,
// so the result is empty. The bytes are taken in the host's order.
template <typename T>
std::optional<T> field(std::string_view bytes, std::size_t at) {
  T value{};
  if (at > bytes.size() || bytes.size() - at < sizeof value)
    return std::nullopt;
  std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}

// Compares size with what is left after offset rather than adding the two, since a sum of 64-bit
// values from a file could wrap and seem to fit.
bool inside(std::string_view bytes, std::uint64_t offset, std::uint64_t size) {
  return offset <= bytes.size() && size <= bytes.size() - offset;
}

// Sets format and machine before any check, so a file that is cut short or not 64-bit
// little-endian still has a kind to report, only without sections.
void read_elf(std::string_view bytes, Program& program) {
  program.kind.format = Kind::kElf;
  if (const auto machine = field<std::uint16_t>(bytes, offsetof(elf::Header, machine)))
    program.kind.machine = *machine;
  // Sections are read for 64-bit little-endian files, what every program here is.
  const auto header = field<elf::Header>(bytes, 0);
  // The entry size must equal the struct's because the table is stepped through by that size, and
  // the range check over the whole table is what lets the loop below dereference each entry
  // without testing it.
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
  // A name table reaching past the file is ignored: the sections are still listed, with their
  // names left unset.
  if (names && !inside(bytes, names->offset, names->size))
    names.reset();
  for (std::size_t i = 0; i < header->section_header_count; ++i) {
    const elf::SectionHeader s = *table(i);
    Section section;
    if (names && s.name < names->size) {
      // The name ends at the first NUL, or at the end of the name table when there is none.
      const std::string_view text = bytes.substr(names->offset + s.name, names->size - s.name);
      section.name = std::string(text.substr(0, text.find('\0')));
    }
    if (s.type == elf::kSymbolTable)
      program.symbols = true;
    // A section without bytes in the file is kept for its address and flags with no file range
    // set. One that claims bytes beyond the file's end is left out altogether.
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

// `pe` is the offset of the "PE\0\0" signature, and the header fields are read relative to it. The
// optional header starts 24 bytes on and the section table follows it: with pe 0x80 and an
// optional header of 0xF0 bytes, they are at 0x98 and 0x188.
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
  // PE32+ holds an 8-byte image base at 24, PE32 a 4-byte one at 28. With any other magic the base
  // stays 0 and section addresses are plain RVAs.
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
    // A table that runs off the file ends the reading here; sections already added stay.
    if (!rva || !size || !offset || !flags)
      return;
    Section section;
    // A name that fills all eight bytes has no NUL and is taken whole. The flags at +36 were read,
    // so `at` lies within the file and substr cannot throw.
    section.name = std::string(bytes.substr(at, 8).substr(0, bytes.substr(at, 8).find('\0')));
    if (inside(bytes, *offset, *size)) {
      section.offset = *offset;
      section.size = *size;
    }
    // Base 0x140000000 and RVA 0x1000 give 0x140001000, the address a disassembler shows.
    section.address = image_base + *rva;
    section.loaded = true;
    section.writable = (*flags & kPeWrite) != 0;
    section.executable = (*flags & kPeExecute) != 0;
    program.sections.push_back(std::move(section));
  }
}

// Reads a 16-byte name field, which has no NUL when the name fills it. The caller must have
// checked that `at` is within the bytes, as substr throws beyond their end.
std::string fixed_name(std::string_view bytes, std::size_t at) {
  const std::string_view text = bytes.substr(at, 16);
  return std::string(text.substr(0, text.find('\0')));
}

// The section whose entry is at `entry`, in a segment of `protection` and
// `flags`.
Section macho_section(std::string_view bytes, std::size_t entry, std::uint32_t protection,
                      std::uint32_t flags) {
  Section section;
  // The segment's name is stored after the section's own, so the two are swapped to read like
  // "__TEXT,__text".
  section.name = fixed_name(bytes, entry + 16) + "," + fixed_name(bytes, entry);
  section.address = field<std::uint64_t>(bytes, entry + 32).value_or(0);
  const std::uint64_t length = field<std::uint64_t>(bytes, entry + 40).value_or(0);
  const std::uint32_t offset = field<std::uint32_t>(bytes, entry + 48).value_or(0);
  const std::uint32_t attributes = field<std::uint32_t>(bytes, entry + 64).value_or(0);
  const std::uint32_t type = attributes & 0xff;
  const bool zero_fill = type == kZeroFill || type == kGbZeroFill || type == kThreadZeroFill;
  // Zero-filled sections, and those whose range leaves the file, get no file range, so
  // Program::holding cannot match them.
  if (!zero_fill && inside(bytes, offset, length)) {
    section.offset = offset;
    section.size = static_cast<std::size_t>(length);
  }
  section.loaded = true;
  // A segment that is writable only until its fix-ups are applied counts as read-only.
  section.writable = (protection & kProtWrite) != 0 && (flags & kSegmentReadOnly) == 0;
  section.executable =
      (protection & kProtExecute) != 0 && (attributes & (kInstructions | kSomeInstructions)) != 0;
  return section;
}

// Walks the load commands, collecting sections and noting the signature and __LINKEDIT on the way.
// The signature is stored only after the whole walk, so a malformed command leaves the sections
// found before it but no signature.
void read_macho(std::string_view bytes, Program& program) {
  program.kind.format = Kind::kMachO;
  const auto cpu = field<std::uint32_t>(bytes, 4);
  const auto count = field<std::uint32_t>(bytes, 16);
  const auto size = field<std::uint32_t>(bytes, 20);
  if (!cpu || !count || !size)
    return;
  program.kind.machine = static_cast<std::uint16_t>(*cpu & ~kCpu64);
  if (!inside(bytes, kMachOHeader, *size))
    return;
  const std::size_t end = kMachOHeader + *size;
  std::optional<std::pair<std::size_t, std::size_t>> linkedit;  // its command, its file range
  std::optional<Signature> signature;
  std::uint64_t signature_size = 0;
  std::size_t at = kMachOHeader;
  for (std::uint32_t i = 0; i < *count; ++i) {
    const auto cmd = field<std::uint32_t>(bytes, at);
    const auto cmd_size = field<std::uint32_t>(bytes, at + 4);
    // A size below 8 could not hold the command's own two fields, and 0 would never advance. The
    // upper bound keeps `at` from passing `end`, so `end - at` cannot wrap.
    if (!cmd || !cmd_size || *cmd_size < 8 || *cmd_size > end - at)
      return;
    if (*cmd == kSegment64 && *cmd_size >= kSegmentCommand) {
      const std::string segment = fixed_name(bytes, at + 8);
      const auto file_offset = field<std::uint64_t>(bytes, at + 40);
      const auto file_size = field<std::uint64_t>(bytes, at + 48);
      const std::uint32_t protection = field<std::uint32_t>(bytes, at + 60).value_or(0);
      const std::uint32_t sections = field<std::uint32_t>(bytes, at + 64).value_or(0);
      const std::uint32_t flags = field<std::uint32_t>(bytes, at + 68).value_or(0);
      if (segment == "__LINKEDIT" && file_offset && file_size)
        linkedit = {at, *file_offset};
      // The section count must fit the command: one of 232 bytes has room for (232 - 72) / 80 = 2
      // entries.
      if (sections > (*cmd_size - kSegmentCommand) / kSectionEntry)
        return;
      for (std::uint32_t k = 0; k < sections; ++k)
        program.sections.push_back(
            macho_section(bytes, at + kSegmentCommand + k * kSectionEntry, protection, flags));
    } else if (*cmd == kDysymtab && *cmd_size >= 24) {
      // Local and defined external symbols; a stripped program keeps only the
      // header's own (__mh_execute_header), which the loader looks up.
      const std::uint32_t local = field<std::uint32_t>(bytes, at + 12).value_or(0);
      const std::uint32_t defined = field<std::uint32_t>(bytes, at + 20).value_or(0);
      program.symbols = program.symbols || local > 0 || defined > 1;
    } else if (*cmd == kCodeSignature && *cmd_size >= 16) {
      const std::uint32_t offset = field<std::uint32_t>(bytes, at + 8).value_or(0);
      signature_size = field<std::uint32_t>(bytes, at + 12).value_or(0);
      // The first field is the command's own size entry, 12 bytes into it; unsigned_like subtracts
      // that 12 to find the command again.
      signature = Signature{offset, {{at + 12, 4}}};
    }
    at += *cmd_size;
  }
  // A signature is one the file ends with, inside __LINKEDIT, whose size fields
  // then change with it.
  if (signature && linkedit && signature->offset >= linkedit->second && signature->offset >= end &&
      signature->offset < bytes.size() && signature->offset + signature_size >= bytes.size()) {
    // The order matters: unsigned_like takes field 0 as the signature command's and fields 1 and 2
    // as these two sizes.
    signature->fields.push_back({linkedit->first + 32, 8});  // vmsize
    signature->fields.push_back({linkedit->first + 48, 8});  // filesize
    program.signature = std::move(signature);
  }
}

}  // namespace

namespace {

// The platforms' row that builds `kind`, or nullptr.
const BuiltKind* row_of(const Kind& kind) {
  for (const BuiltKind& built : kBuiltKinds)
    if (built.format == kind.format && built.machine == kind.machine)
      return &built;
  return nullptr;
}

// Machines no row builds that a header changed by hand is often set to.
constexpr BuiltKind kForeign[] = {{Kind::kPe, 0xaa64, "aarch64"}};

}  // namespace

std::string Kind::name() const {
  // A machine in neither table keeps its number, so an unlisted 7 in an ELF file reads "ELF
  // machine 7".
  std::string machine_name = "machine " + std::to_string(machine);
  if (const BuiltKind* row = row_of(*this))
    machine_name = row->name;
  for (const BuiltKind& foreign : kForeign)
    if (foreign.format == format && foreign.machine == machine)
      machine_name = foreign.name;
  switch (format) {
    case kElf:
      return "ELF " + machine_name;
    case kPe:
      return "PE " + machine_name;
    case kMachO:
      return "Mach-O " + machine_name;
    default:
      return "no program";
  }
}

bool Kind::built() const {
  return row_of(*this) != nullptr;
}

// The whole range must lie in one section; the first that fits is returned. For a section at 0x400
// of 0x200 bytes, 0x20 bytes from 0x5F0 do not fit, as only 0x10 remain. Subtracting instead of
// adding avoids overflow.
const Section* Program::holding(std::size_t offset, std::size_t size) const {
  for (const Section& s : sections)
    if (s.size > 0 && offset >= s.offset && offset - s.offset < s.size &&
        size <= s.size - (offset - s.offset))
      return &s;
  return nullptr;
}

// Moves the offset by the section's distance between file and memory: for a section at file offset
// 0x400 and address 0x401000, offset 0x44C gives 0x40104C. 0 stands for no address.
std::uint64_t Program::address(std::size_t offset) const {
  const Section* s = holding(offset);
  return s != nullptr && s->loaded ? s->address + (offset - s->offset) : 0;
}

// "headers" is the answer for any byte outside the sections, including gaps between them and data
// after the last.
std::string Program::where(std::size_t offset) const {
  const Section* s = holding(offset);
  return s != nullptr ? s->name : "headers";
}

Program read_program(std::string_view bytes) {
  Program program;
  if (bytes.substr(0, 4) == elf::kMagic) {
    read_elf(bytes, program);
  } else if (bytes.substr(0, 2) == "MZ") {
    // A DOS header keeps the PE header's offset at 0x3c. It is clamped to the file's size because
    // substr throws past the end, and the signature's length is given because its NULs would
    // otherwise cut it short. An MZ file without that signature keeps the default kind.
    const auto pe = field<std::uint32_t>(bytes, 0x3c);
    if (pe &&
        bytes.substr(std::min<std::size_t>(*pe, bytes.size()), 4) == std::string_view("PE\0\0", 4))
      read_pe(bytes, *pe, program);
  } else if (field<std::uint32_t>(bytes, 0) == kMachOMagic) {
    read_macho(bytes, program);
  }
  return program;
}

// Cuts the file where the signature starts and zeroes the size fields that depend on it, so copies
// differing only in their signature come out equal. `program` must have been read from these same
// bytes, for its offsets are used as they are.
void drop_signature(std::string& bytes, const Program& program) {
  if (!program.signature)
    return;
  bytes.resize(std::min(bytes.size(), program.signature->offset));
  for (const auto& [at, length] : program.signature->fields)
    if (at < bytes.size() && length <= bytes.size() - at)
      bytes.replace(at, length, length, '\0');
}

// Goes further than unsigned_part: it also takes out the signature's load command and adopts the
// reference's __LINKEDIT sizes, so a signed copy can be compared byte by byte with an unsigned
// reference. Without a signature the bytes come back unchanged.
std::string unsigned_like(std::string_view bytes, const Program& program,
                          std::string_view reference) {
  std::string part = unsigned_part(bytes, program);
  if (!program.signature || program.signature->fields.size() != 3)
    return part;
  const auto put32 = [&](std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i)
      part[at + i] = static_cast<char>(value >> (8 * i) & 0xff);
  };
  const std::size_t command = program.signature->fields[0].first - 12;
  const auto count = field<std::uint32_t>(part, 16), size = field<std::uint32_t>(part, 20);
  // The command is removed only when it is the last one, since blanking an earlier one would leave
  // a hole in the list. With 1000 bytes of commands, one at 1016 qualifies (1016 + 16 = 32 +
  // 1000), and the header then says 984 bytes and one command fewer.
  if (count && size && *count > 0 && *size >= 16 && command + 16 == kMachOHeader + *size &&
      command + 16 <= part.size()) {
    part.replace(command, 16, 16, '\0');
    put32(16, *count - 1);
    put32(20, *size - 16);
  }
  // Both sizes were zeroed with the signature; taking the reference's values keeps them from
  // showing as differences.
  for (std::size_t i = 1; i < 3; ++i) {
    const auto [at, length] = program.signature->fields[i];
    if (at + length <= part.size() && at + length <= reference.size())
      part.replace(at, length, reference.substr(at, length));
  }
  // Zero padding before the signature would make the part longer than the reference: 1008 bytes
  // against 1000 are cut to 1000 if the last 8 are zero. Any other byte there keeps the extra
  // length visible.
  if (part.size() > reference.size() &&
      part.find_first_not_of('\0', reference.size()) == std::string::npos)
    part.resize(reference.size());
  return part;
}

// macOS runs native arm64 code only when it is signed, whereas x86_64 programs may go without.
bool needs_signature(const Kind& kind) {
  return kind.format == Kind::kMachO && kind.machine == kCpuArm;
}

// Hashes the file's pages again and compares them with the hashes stored in each code directory of
// the signature. One mismatch or malformed directory gives false, and so does a signature without
// any directory. The fields are big-endian, unlike the rest of the program, hence a reader of its
// own.
bool signature_holds(std::string_view bytes, const Program& program) {
  if (!program.signature)
    return false;
  const std::string_view blob = bytes.substr(std::min(program.signature->offset, bytes.size()));
  const auto big = [](std::string_view b, std::size_t at) -> std::optional<std::uint32_t> {
    if (at > b.size() || b.size() - at < 4)
      return std::nullopt;
    const auto* p = reinterpret_cast<const unsigned char*>(b.data() + at);
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
  };
  const auto magic = big(blob, 0), count = big(blob, 8);
  if (!magic || *magic != 0xfade0cc0 || !count || *count > 64)
    return false;
  bool directories = false;
  for (std::uint32_t i = 0; i < *count; ++i) {
    // Index entries are 8 bytes each after a 12-byte header, with the blob's offset in their
    // second half: entry 1 has it at 12 + 8 + 4 = 24. Blobs that are not code directories are
    // skipped.
    const auto at = big(blob, 12 + std::size_t{i} * 8 + 4);
    if (!at || big(blob, *at) != 0xfade0c02)
      continue;
    const std::string_view directory = blob.substr(*at);
    const auto hashes = big(directory, 16), slots = big(directory, 28), limit = big(directory, 32);
    if (!hashes || !slots || !limit || directory.size() < 40 || *limit > bytes.size())
      return false;
    const auto size = static_cast<unsigned char>(directory[36]);
    const auto type = static_cast<unsigned char>(directory[37]);
    const auto shift = static_cast<unsigned char>(directory[39]);
    // Accepts SHA-256 with 32-byte hashes or SHA-1 with 20, and pages of 512 to 65536 bytes; the
    // range also bounds the shift below.
    if (!((type == 2 && size == 32) || (type == 1 && size == 20)) || shift < 9 || shift > 16)
      return false;
    const std::size_t page = std::size_t{1} << shift;
    // There must be one hash per page, the last page counted even if partial: 10000 bytes in pages
    // of 4096 need (10000 + 4095) / 4096 = 3. This also keeps `*limit - k * page` below from
    // wrapping.
    if (*slots != (std::size_t{*limit} + page - 1) / page ||
        std::size_t{*hashes} + std::size_t{*slots} * size > directory.size())
      return false;
    directories = true;
    for (std::uint32_t k = 0; k < *slots; ++k) {
      // The last page is hashed only up to the limit, in that example 10000 - 8192 = 1808 bytes.
      const std::string_view data =
          bytes.substr(std::size_t{k} * page, std::min<std::size_t>(page, *limit - k * page));
      unsigned char digest[32];
      if (type == 2)
        SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
      else
        SHA1(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
      if (directory.substr(*hashes + std::size_t{k} * size, size) !=
          std::string_view(reinterpret_cast<const char*>(digest), size))
        return false;
    }
  }
  return directories;
}

// Copies only the bytes before the signature, so drop_signature has just the size fields left to
// zero.
std::string unsigned_part(std::string_view bytes, const Program& program) {
  std::string part(bytes.substr(0, program.signature ? program.signature->offset : bytes.size()));
  drop_signature(part, program);
  return part;
}

// Lists the programs inside a universal Mach-O file. The result is all or nothing: one entry that
// does not fit the file empties it, as does any other kind of file.
std::vector<Slice> fat_slices(std::string_view bytes) {
  // The fat header is big-endian whatever the slices are.
  const auto big = [&](std::size_t at, std::size_t width) -> std::optional<std::uint64_t> {
    if (at > bytes.size() || bytes.size() - at < width)
      return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i)
      value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
  };
  constexpr std::uint64_t kFat = 0xcafebabe, kFat64 = 0xcafebabf;
  constexpr std::uint64_t kMostSlices = 16;  // a Java class's version reads as more
  const auto magic = big(0, 4), count = big(4, 4);
  if (!magic || (*magic != kFat && *magic != kFat64) || !count || *count == 0 ||
      *count > kMostSlices)
    return {};
  const bool wide = *magic == kFat64;
  // The wide form has 64-bit offsets and sizes, which moves the size from +12 to +16 and lengthens
  // the entry.
  const std::size_t entry = wide ? 32 : 20;
  std::vector<Slice> out;
  for (std::size_t i = 0; i < *count; ++i) {
    const std::size_t at = 8 + i * entry;
    const auto cpu = big(at, 4);
    const auto offset = big(at + 8, wide ? 8 : 4);
    const auto size = big(at + (wide ? 16 : 12), wide ? 8 : 4);
    // A slice may not start inside the header and its table: with two narrow entries, the first
    // allowed offset is 8 + 2 * 20 = 48.
    if (!cpu || !offset || !size || *offset > bytes.size() || *size > bytes.size() - *offset ||
        *offset < 8 + *count * entry)
      return {};
    Slice slice;
    slice.name = *cpu == (kCpu64 | kCpuArm)   ? "arm64"
                 : *cpu == (kCpu64 | kCpuX86) ? "x86_64"
                                              : "cputype " + std::to_string(*cpu);
    // Slices may share a CPU type, as the subtype is not read, so repeats are numbered: "arm64",
    // "arm64#2", "arm64#3". Matching up to the "#" keeps "cputype 70" from counting as a repeat of
    // "cputype 7".
    const auto same = std::count_if(out.begin(), out.end(), [&](const Slice& s) {
      return s.name == slice.name || s.name.rfind(slice.name + "#", 0) == 0;
    });
    if (same > 0)
      slice.name += "#" + std::to_string(same + 1);
    slice.offset = static_cast<std::size_t>(*offset);
    slice.size = static_cast<std::size_t>(*size);
    out.push_back(std::move(slice));
  }
  return out;
}
