// The tests' own reading and signing of Mach-O programs.
#include "macho.hpp"

#include <cstring>

#include <openssl/sha.h>

namespace macho {

namespace {

// Load commands.
constexpr std::uint32_t kSegment64 = 0x19, kSymtab = 0x2, kLoadDylib = 0xc, kWeakDylib = 0x80000018,
                        kReexportDylib = 0x8000001f, kMain = 0x80000028, kBuildVersion = 0x32,
                        kCodeSignature = 0x1d;
// Code signature blobs, big-endian.
constexpr std::uint32_t kSuperBlob = 0xfade0cc0, kCodeDirectory = 0xfade0c02,
                        kRequirements = 0xfade0c01;
constexpr std::uint32_t kSlotCodeDirectory = 0, kSlotRequirements = 2;
constexpr std::uint8_t kHashSha256 = 2;
// New signatures always use 1 << 12 = 4096-byte pages; the checker takes the shift from the
// directory it reads instead, so it accepts other sizes too.
constexpr unsigned kPageShift = 12;
constexpr std::uint32_t kAdhoc = 0x2;
constexpr std::uint64_t kMainBinary = 0x1;  // execSegFlags: the main program

// Copies with memcpy because load command fields need not be aligned for T. A read that doesn't
// fit gives zero rather than failing: a 4-byte read at 6 in 8 bytes has only 2 left, so it returns
// 0. Comparing by subtraction, after `at` is known to be in range, keeps a huge `at` from wrapping
// the sum.
template <typename T>
T get(std::string_view bytes, std::size_t at) {
  T value{};
  if (at <= bytes.size() && bytes.size() - at >= sizeof value)
    std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}

// Unlike get, this checks no bounds: the caller must have made `bytes` long enough. Calls name T
// explicitly, since it and not the argument's type sets how many bytes are overwritten.
template <typename T>
void put(std::string& bytes, std::size_t at, T value) {
  std::memcpy(bytes.data() + at, &value, sizeof value);
}

// Signature blobs are big-endian while the rest of the file is little-endian, hence a reader apart
// from get. A read past the end gives 0, which matches none of the blob magics, so a truncated
// blob fails the comparison at the caller.
std::uint32_t big32(std::string_view bytes, std::size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
  if (at + 4 > bytes.size())
    return 0;
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// Most significant byte first: 0x20400 is appended as 00 02 04 00.
void append_big32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out += static_cast<char>(value >> shift & 0xff);
}

void append_big64(std::string& out, std::uint64_t value) {
  append_big32(out, static_cast<std::uint32_t>(value >> 32));
  append_big32(out, static_cast<std::uint32_t>(value));
}

// Segment and section names fill a fixed 16-byte field that has no terminating NUL when all 16 are
// used, so the cut is made at 16 or at the first NUL. Clamping `at` keeps substr from throwing on
// a short file.
std::string name16(std::string_view bytes, std::size_t at) {
  const std::string_view text = bytes.substr(std::min(at, bytes.size()), 16);
  return std::string(text.substr(0, text.find('\0')));
}

// Ends at the first NUL or at the end of the view. Callers narrow the view to the table or command
// that owns the string, so an unterminated one can't run into what follows.
std::string text_at(std::string_view bytes, std::size_t at) {
  if (at >= bytes.size())
    return {};
  const std::string_view rest = bytes.substr(at);
  return std::string(rest.substr(0, rest.find('\0')));
}

// The digest is returned as 32 raw bytes, not hex, so it can be appended to a directory or
// compared with a slot as it is; it may contain NULs.
std::string sha256(std::string_view data) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
  return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

std::string sha1(std::string_view data) {
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
  return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

}  // namespace

// The pointer leads into `segments`, so it holds only as long as this File lives and the vector
// isn't changed. With duplicate names the first one wins.
const Segment* File::segment(std::string_view name) const {
  for (const Segment& s : segments)
    if (s.name == name)
      return &s;
  return nullptr;
}

// Both names are needed, as a section name such as __const may occur in more than one segment.
const Section* File::section(std::string_view segment_name, std::string_view name) const {
  for (const Section& s : sections)
    if (s.segment == segment_name && s.name == name)
      return &s;
  return nullptr;
}

std::optional<File> read(std::string_view bytes, std::string& error) {
  // A file shorter than four bytes reads as 0 here and is turned away with the same error.
  if (get<std::uint32_t>(bytes, 0) != 0xfeedfacf) {
    error = "not a 64-bit little-endian Mach-O file";
    return std::nullopt;
  }
  File file;
  file.cpu = get<std::uint32_t>(bytes, 4);
  file.type = get<std::uint32_t>(bytes, 12);
  const std::uint32_t count = get<std::uint32_t>(bytes, 16);
  const std::uint32_t commands_size = get<std::uint32_t>(bytes, 20);
  file.flags = get<std::uint32_t>(bytes, 24);
  // 32 is the size of the 64-bit header, after which the commands start. The sum is taken in 64
  // bits so that a huge size can't wrap round and pass.
  if (32 + std::uint64_t{commands_size} > bytes.size()) {
    error = "the load commands run past the end of the file";
    return std::nullopt;
  }
  std::uint32_t symbols_at = 0, symbol_count = 0, strings_at = 0, strings_size = 0;
  std::size_t at = 32;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t cmd = get<std::uint32_t>(bytes, at);
    const std::uint32_t size = get<std::uint32_t>(bytes, at + 4);
    // A command is at least its own 8 bytes of type and size. Refusing less also guarantees
    // progress, since a size of 0 would leave `at` where it is for every remaining round.
    if (size < 8 || at + size > 32 + std::size_t{commands_size}) {
      error = "load command " + std::to_string(i) + " runs past the load commands";
      return std::nullopt;
    }
    if (cmd == kSegment64) {
      Segment s;
      s.name = name16(bytes, at + 8);
      s.address = get<std::uint64_t>(bytes, at + 24);
      s.memory_size = get<std::uint64_t>(bytes, at + 32);
      s.offset = get<std::uint64_t>(bytes, at + 40);
      s.size = get<std::uint64_t>(bytes, at + 48);
      s.protection = get<std::uint32_t>(bytes, at + 60);
      s.command = at;
      const std::uint32_t sections = get<std::uint32_t>(bytes, at + 64);
      // The segment command has 72 fixed bytes and 80 for each section, so two sections need 72 +
      // 160 = 232. Checked before the loop so that no section is read out of the next command.
      if (72 + std::uint64_t{sections} * 80 > size) {
        error = "segment " + s.name + " has more sections than its command holds";
        return std::nullopt;
      }
      for (std::uint32_t k = 0; k < sections; ++k) {
        const std::size_t entry = at + 72 + k * 80;
        // On disk the section's own name comes first and its segment's name 16 bytes later;
        // Section holds them the other way round.
        file.sections.push_back(
            {name16(bytes, entry + 16), name16(bytes, entry), get<std::uint64_t>(bytes, entry + 32),
             get<std::uint64_t>(bytes, entry + 40), get<std::uint32_t>(bytes, entry + 48)});
      }
      file.segments.push_back(std::move(s));
    } else if (cmd == kLoadDylib || cmd == kWeakDylib || cmd == kReexportDylib) {
      // The path's offset counts from the start of the command, and cutting the view at the
      // command's end bounds the string.
      file.libraries.push_back(
          text_at(bytes.substr(0, at + size), at + get<std::uint32_t>(bytes, at + 8)));
    } else if (cmd == kBuildVersion) {
      // The version packs major, minor and patch as 16, 8 and 8 bits: 0x000b0000 becomes "11.0".
      // The patch number is dropped.
      const std::uint32_t os = get<std::uint32_t>(bytes, at + 12);
      file.minimum_os = std::to_string(os >> 16) + "." + std::to_string(os >> 8 & 0xff);
    } else if (cmd == kMain) {
      file.entry = true;
    } else if (cmd == kSymtab) {
      // Only noted here; the symbols are read after the loop, once both tables are known to lie
      // within the file.
      symbols_at = get<std::uint32_t>(bytes, at + 8);
      symbol_count = get<std::uint32_t>(bytes, at + 12);
      strings_at = get<std::uint32_t>(bytes, at + 16);
      strings_size = get<std::uint32_t>(bytes, at + 20);
    } else if (cmd == kCodeSignature) {
      file.signature_offset = get<std::uint32_t>(bytes, at + 8);
      file.signature_size = get<std::uint32_t>(bytes, at + 12);
      file.signature_command = at;
    }
    at += size;
  }
  // Each symbol entry is 16 bytes. Without a symbol table command all four values are still 0, so
  // the check passes and the loop below does nothing.
  if (std::uint64_t{symbols_at} + std::uint64_t{symbol_count} * 16 > bytes.size() ||
      std::uint64_t{strings_at} + strings_size > bytes.size()) {
    error = "the symbol table runs past the end of the file";
    return std::nullopt;
  }
  const std::string_view strings = bytes.substr(strings_at, strings_size);
  for (std::uint32_t i = 0; i < symbol_count; ++i) {
    const std::size_t entry = symbols_at + std::size_t{i} * 16;
    const std::uint8_t type = get<std::uint8_t>(bytes, entry + 4);
    if ((type & 0xe0) != 0)  // a debugging entry
      continue;
    // A type of 0x01 is an import; 0x0f, external and defined in a section, is counted as defined,
    // and so is a local 0x0e.
    if ((type & 0x0e) == 0 && (type & 0x01) != 0)  // undefined and external
      file.imports.push_back(text_at(strings, get<std::uint32_t>(bytes, entry)));
    else
      ++file.defined;
  }
  return file;
}

// `file` must come from reading these same bytes, as its offsets are applied to them. Trouble with
// the signature as a whole returns at once; trouble within one directory is noted and the search
// goes on, so several faults can be reported together.
std::vector<std::string> signature_faults(std::string_view bytes, const File& file) {
  std::vector<std::string> faults;
  if (!file.signature_offset) {
    faults.push_back("it has no code signature");
    return faults;
  }
  const std::size_t base = *file.signature_offset;
  if (base + std::uint64_t{*file.signature_size} > bytes.size()) {
    faults.push_back("its signature runs past the end of the file");
    return faults;
  }
  const std::string_view blob = bytes.substr(base, *file.signature_size);
  if (big32(blob, 0) != kSuperBlob) {
    faults.push_back("its signature is not a signature blob");
    return faults;
  }
  bool directories = false;
  const std::uint32_t count = big32(blob, 8);
  // The index follows a 12-byte header with 8-byte entries, a slot type and then an offset from
  // the start of the blob. The second condition ends the loop at the last whole entry when the
  // count claims more than the blob holds.
  for (std::uint32_t i = 0; i < count && 12 + i * 8 + 8 <= blob.size(); ++i) {
    const std::uint32_t at = big32(blob, 12 + i * 8 + 4);
    if (big32(blob, at) != kCodeDirectory)
      continue;
    directories = true;
    const std::uint32_t hashes = big32(blob, at + 16), slots = big32(blob, at + 28),
                        limit = big32(blob, at + 32);
    const auto size = static_cast<std::uint8_t>(blob[at + 36]);
    const auto type = static_cast<std::uint8_t>(blob[at + 37]);
    const auto shift = static_cast<std::uint8_t>(blob[at + 39]);
    // The directory should cover exactly what precedes the signature. A different limit is
    // reported, but the pages are still checked against the limit the directory gives.
    if (limit != base)
      faults.push_back("its code directory covers " + std::to_string(limit) + " bytes, not the " +
                       std::to_string(base) + " before the signature");
    // Accepts pages of 512 to 65536 bytes, and SHA-256 with 32-byte hashes or type 1, SHA-1, with
    // 20. The page arithmetic below relies on it.
    if (shift < 9 || shift > 16 || (type != kHashSha256 && type != 1) ||
        size != (type == kHashSha256 ? 32 : 20)) {
      faults.push_back("its code directory's hash or page size is not one macOS uses");
      continue;
    }
    const std::size_t page = std::size_t{1} << shift;
    // Rounded up, because a last partial page has a hash too: with 4096-byte pages, 0x3000 bytes
    // need 3 hashes and 0x3001 need 4.
    if (slots != (limit + page - 1) / page) {
      faults.push_back("its code directory has " + std::to_string(slots) + " pages for " +
                       std::to_string(limit) + " bytes");
      continue;
    }
    for (std::uint32_t k = 0; k < slots; ++k) {
      // The last page is hashed at its real length, without padding. The slot count checked above
      // keeps k * page below limit.
      const std::string_view data =
          bytes.substr(std::size_t{k} * page, std::min<std::size_t>(page, limit - k * page));
      // `hashes` points at the hash of page 0; the special slots lie before it.
      const std::string want = std::string(blob.substr(at + hashes + std::size_t{k} * size, size));
      if ((type == kHashSha256 ? sha256(data) : sha1(data)) != want)
        faults.push_back("the hash of page " + std::to_string(k) + " is wrong");
    }
  }
  if (!directories)
    faults.push_back("its signature has no code directory");
  return faults;
}

std::vector<std::string> signature_identifiers(std::string_view bytes, const File& file) {
  std::vector<std::string> out;
  if (!file.signature_offset ||
      *file.signature_offset + std::uint64_t{*file.signature_size} > bytes.size())
    return out;
  const std::string_view blob = bytes.substr(*file.signature_offset, *file.signature_size);
  if (blob.size() < 12 || big32(blob, 0) != kSuperBlob)
    return out;
  const std::uint32_t count = big32(blob, 8);
  for (std::uint32_t i = 0; i < count && 12 + i * 8 + 8 <= blob.size(); ++i) {
    const std::uint32_t at = big32(blob, 12 + i * 8 + 4);
    // The 24 bytes reach to the end of the identifier's offset, stored at 20. Entries that are not
    // code directories are passed over.
    if (at + std::uint64_t{24} > blob.size() || big32(blob, at) != kCodeDirectory)
      continue;
    const std::uint64_t name = std::uint64_t{at} + big32(blob, at + 20);
    if (name < blob.size())
      out.emplace_back(text_at(blob, static_cast<std::uint32_t>(name)));
  }
  return out;
}

// Works in two passes: an unsigned program first gets an empty signature command, then both kinds
// take the same path. The blob is built once to learn its size, the sizes are written into the
// load commands, and the page hashes are taken again.
std::string signed_anew(std::string bytes, std::string_view identifier) {
  std::string error;
  if (const auto plain = read(bytes, error); plain && !plain->signature_offset) {
    const std::uint32_t count = get<std::uint32_t>(bytes, 16), size = get<std::uint32_t>(bytes, 20);
    const std::size_t at = 32 + std::size_t{size};
    // The new command goes straight after the existing ones, and only if those 16 bytes are there
    // and all zero, so that it overwrites no contents.
    if (bytes.size() < at + 16 || bytes.compare(at, 16, std::string(16, '\0')) != 0)
      return bytes;  // no room for the command
    const auto offset = static_cast<std::uint32_t>((bytes.size() + 15) / 16 * 16);
    put<std::uint32_t>(bytes, at, kCodeSignature);
    put<std::uint32_t>(bytes, at + 4, 16);
    put<std::uint32_t>(bytes, at + 8, offset);
    // Count and total size must grow together, or the read below would miss the new command or
    // reject it. The command's own size field stays 0 until the blob's length is known.
    put<std::uint32_t>(bytes, 16, count + 1);
    put<std::uint32_t>(bytes, 20, size + 16);
    bytes.resize(offset, '\0');
  }
  // Read again so that the offsets include a command just added. The segments are copies owned by
  // `file`, so the pointers below stay valid while `bytes` is resized.
  const std::optional<File> file = read(bytes, error);
  const Segment* linkedit = file ? file->segment("__LINKEDIT") : nullptr;
  const Segment* text = file ? file->segment("__TEXT") : nullptr;
  if (!file || !file->signature_offset || linkedit == nullptr || text == nullptr)
    return bytes;
  const std::uint32_t limit = *file->signature_offset;
  // Drops the old signature and whatever follows it, leaving exactly the bytes to be hashed.
  bytes.resize(limit);
  const std::size_t page = std::size_t{1} << kPageShift;
  const std::uint32_t pages = static_cast<std::uint32_t>((limit + page - 1) / page);

  // An empty requirements set: its magic, its own length of 12, and a count of 0.
  std::string requirements;
  append_big32(requirements, kRequirements);
  append_big32(requirements, 12);
  append_big32(requirements, 0);

  // The code directory: its header, the identifier, then the hashes of the
  // special slots (requirements at -2, the unused Info.plist at -1) and of
  // every page.
  const std::uint32_t special = 2;
  // Must equal the bytes appended below before the identifier: nine 32-bit fields, four single
  // bytes, four more 32-bit fields and four 64-bit ones, 36 + 4 + 16 + 32 = 88.
  const std::uint32_t header = 88;
  const std::uint32_t ident_at = header;
  // This offset is that of page 0's hash, past the identifier, its NUL and the special slots. For
  // "fixture" it is 88 + 7 + 1 + 64 = 160, and three pages make the directory 256 bytes long.
  const std::uint32_t hashes_at =
      static_cast<std::uint32_t>(ident_at + identifier.size() + 1 + special * 32);
  const std::uint32_t length = hashes_at + pages * 32;
  std::string directory;
  append_big32(directory, kCodeDirectory);
  append_big32(directory, length);
  // The directory's version; 0x20400 is the one that brings in the executable segment fields
  // written last in the header.
  append_big32(directory, 0x20400);
  append_big32(directory, kAdhoc);
  append_big32(directory, hashes_at);
  append_big32(directory, ident_at);
  append_big32(directory, special);
  append_big32(directory, pages);
  append_big32(directory, limit);
  directory += static_cast<char>(32);
  directory += static_cast<char>(kHashSha256);
  directory += static_cast<char>(0);
  directory += static_cast<char>(kPageShift);
  append_big32(directory, 0);  // spare2
  append_big32(directory, 0);  // scatterOffset
  append_big32(directory, 0);  // teamOffset
  append_big32(directory, 0);  // spare3
  append_big64(directory, 0);  // codeLimit64
  append_big64(directory, text->offset);
  append_big64(directory, text->size);
  append_big64(directory, kMainBinary);
  directory += std::string(identifier) + '\0';
  // Special slots count backwards from hashes_at, so slot -2 is written before -1. The hash covers
  // the whole requirements blob, its magic and length included.
  directory += sha256(requirements);
  directory += std::string(32, '\0');
  // These hashes give the directory its final length; they are replaced below, once the load
  // commands have changed.
  for (std::uint32_t k = 0; k < pages; ++k)
    directory += sha256(
        std::string_view(bytes).substr(k * page, std::min<std::size_t>(page, limit - k * page)));

  std::string blob;
  const std::uint32_t index = 12 + 2 * 8;
  append_big32(blob, kSuperBlob);
  append_big32(blob, static_cast<std::uint32_t>(index + directory.size() + requirements.size()));
  append_big32(blob, 2);
  append_big32(blob, kSlotCodeDirectory);
  append_big32(blob, index);
  append_big32(blob, kSlotRequirements);
  append_big32(blob, static_cast<std::uint32_t>(index + directory.size()));
  blob += directory + requirements;
  // The padding lies outside the length in the blob's header. With the 256-byte directory above,
  // 28 + 256 + 12 = 296 grows to 304.
  blob.resize((blob.size() + 15) / 16 * 16, '\0');

  // Sizes change before the hashes are taken: the first page holds them.
  const std::uint64_t linkedit_size = limit + blob.size() - linkedit->offset;
  put<std::uint32_t>(bytes, file->signature_command + 12, static_cast<std::uint32_t>(blob.size()));
  put<std::uint64_t>(bytes, linkedit->command + 48, linkedit_size);
  // The size in memory is rounded up to 16 KB, the page size of arm64 macOS, while the size in the
  // file stays exact.
  put<std::uint64_t>(bytes, linkedit->command + 32, (linkedit_size + 0x3fff) / 0x4000 * 0x4000);
  std::string again;
  for (std::uint32_t k = 0; k < pages; ++k)
    again += sha256(
        std::string_view(bytes).substr(k * page, std::min<std::size_t>(page, limit - k * page)));
  // The new hashes are as long as the old, so no offset or size in the blob moves. The special
  // slots are left alone, as they don't depend on the load commands.
  blob.replace(index + hashes_at, again.size(), again);
  return bytes + blob;
}

std::string fixture(std::string_view data, bool x86_64) {
  // Header, then __TEXT (with __text and __const), __LINKEDIT and the
  // signature's command; the code at 0x1000, the data after it, the
  // signature in __LINKEDIT at 0x3000.
  std::string bytes(0x3000, '\0');
  // The commands start at 32, 264 and 336. The Intel program stops at 336, and the zeros from
  // there up to the code leave room for signed_anew to add its command.
  const std::size_t text_cmd = 32, linkedit_cmd = text_cmd + 72 + 2 * 80,
                    signature_cmd = linkedit_cmd + 72,
                    end = x86_64 ? signature_cmd : signature_cmd + 16;
  put<std::uint32_t>(bytes, 0, 0xfeedfacf);
  put<std::uint32_t>(bytes, 4, x86_64 ? kCpuX86_64 : kCpuArm64);
  put<std::uint32_t>(bytes, 12, 2);  // an executable
  put<std::uint32_t>(bytes, 16, x86_64 ? 2 : 3);
  put<std::uint32_t>(bytes, 20, static_cast<std::uint32_t>(end - 32));
  put<std::uint32_t>(bytes, 24, 0x200085);  // PIE, two-level, dyld-linked, no undefined symbols
  const auto segment = [&](std::size_t at, const char* name, std::uint64_t address,
                           std::uint64_t offset, std::uint64_t size, std::uint32_t sections) {
    put<std::uint32_t>(bytes, at, kSegment64);
    put<std::uint32_t>(bytes, at + 4, 72 + sections * 80);
    std::memcpy(bytes.data() + at + 8, name, std::strlen(name));
    put<std::uint64_t>(bytes, at + 24, address);
    // Rounding makes __TEXT's 0x3000 bytes take 0x4000 in memory, which is why __LINKEDIT is
    // placed at base + 0x4000 though its file offset is 0x3000.
    put<std::uint64_t>(bytes, at + 32, (size + 0x3fff) / 0x4000 * 0x4000);
    put<std::uint64_t>(bytes, at + 40, offset);
    put<std::uint64_t>(bytes, at + 48, size);
    put<std::uint32_t>(bytes, at + 56, 5);
    put<std::uint32_t>(bytes, at + 60, 5);
    put<std::uint32_t>(bytes, at + 64, sections);
  };
  const auto section = [&](std::size_t at, const char* name, std::uint64_t address,
                           std::uint64_t size, std::uint32_t offset, std::uint32_t flags) {
    std::memcpy(bytes.data() + at, name, std::strlen(name));
    std::memcpy(bytes.data() + at + 16, "__TEXT", 6);
    put<std::uint64_t>(bytes, at + 32, address);
    put<std::uint64_t>(bytes, at + 40, size);
    put<std::uint32_t>(bytes, at + 48, offset);
    put<std::uint32_t>(bytes, at + 64, flags);
  };
  const std::uint64_t base = 0x100000000;
  const std::uint32_t code = 0x1000, code_size = 0x100, constants = code + code_size;
  // The constants start at 0x1100, so at most 0x1f00 bytes of `data` fit before __LINKEDIT; the
  // rest is cut off.
  if (data.size() > 0x3000 - constants)
    data = data.substr(0, 0x3000 - constants);
  segment(text_cmd, "__TEXT", base, 0, 0x3000, 2);
  section(text_cmd + 72, "__text", base + code, code_size, code, 0x80000400);  // instructions
  section(text_cmd + 72 + 80, "__const", base + constants, data.size(), constants, 0);
  segment(linkedit_cmd, "__LINKEDIT", base + 0x4000, 0x3000, x86_64 ? 16 : 0, 0);
  // Replaces the read and execute protection that the lambda gives every segment: link-edit data
  // is only read.
  put<std::uint32_t>(bytes, linkedit_cmd + 56, 1);
  put<std::uint32_t>(bytes, linkedit_cmd + 60, 1);
  for (std::uint32_t i = 0; i < code_size; i += 4)
    put<std::uint32_t>(bytes, code + i, x86_64 ? 0x90909090 : 0xd503201f);  // nop
  std::memcpy(bytes.data() + constants, data.data(), data.size());
  if (x86_64) {
    bytes += std::string(16, '\x01');  // link-edit data
    return bytes;
  }
  put<std::uint32_t>(bytes, signature_cmd, kCodeSignature);
  put<std::uint32_t>(bytes, signature_cmd + 4, 16);
  // The signature's size and __LINKEDIT's are still 0 here. The offset equals the file's length,
  // which read accepts, and signed_anew fills in both sizes as it appends the blob.
  put<std::uint32_t>(bytes, signature_cmd + 8, 0x3000);
  return signed_anew(bytes, "fixture");
}

}  // namespace macho
