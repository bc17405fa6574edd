// Writing zips of the hand-outs and reading them back to gather the class's
// zip.
#include "zip.hpp"

#include <algorithm>
#include <limits>

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

namespace {

// 1980-01-02 00:00 in MS-DOS form: the earliest day every unzip shows as such
// in any time zone.
constexpr std::uint16_t kDosTime = 0;
constexpr std::uint16_t kDosDate = (0 << 9) | (1 << 5) | 2;
// Made by Unix (3), so that the mode in the external attributes counts.
constexpr std::uint16_t kUnix = 3;
constexpr std::uint16_t kMadeBy = (kUnix << 8) | 45;
constexpr std::uint16_t kEncrypted = 1 << 0;
constexpr std::uint16_t kUtf8Name = 1 << 11;
constexpr std::uint16_t kStored = 0;
constexpr std::uint16_t kDeflated = 8;
constexpr std::uint32_t kLocalHeader = 0x04034b50;
constexpr std::uint32_t kDirectoryEntry = 0x02014b50;
constexpr std::uint32_t kEnd = 0x06054b50;
constexpr std::uint32_t kEnd64 = 0x06064b50;
constexpr std::uint32_t kEnd64Locator = 0x07064b50;
constexpr std::uint16_t kExtra64 = 0x0001;
// In a 32-bit field: look in the 64-bit extensions.
constexpr std::uint64_t kMax32 = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t kMax16 = std::numeric_limits<std::uint16_t>::max();
const std::string kTooLarge = "more than a zip without 64-bit extensions holds (4 GiB)";

std::string too_large(std::string_view name) {
  return std::string(name) + " is larger than a zip holds without 64-bit sizes (4 GiB)";
}

void put16(std::string& out, std::uint64_t value) {
  out += static_cast<char>(value & 0xff);
  out += static_cast<char>((value >> 8) & 0xff);
}

void put32(std::string& out, std::uint64_t value) {
  put16(out, value & 0xffff);
  put16(out, (value >> 16) & 0xffff);
}

void put64(std::string& out, std::uint64_t value) {
  put32(out, value & kMax32);
  put32(out, value >> 32);
}

std::uint64_t get(std::string_view bytes, std::size_t at, int size) {
  std::uint64_t value = 0;
  for (int i = size - 1; i >= 0; --i)
    value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return value;
}

}  // namespace

// Raw deflate at ISA-L's level 1: within a few percent of zlib's size at several
// times its speed, which is what a class of hundreds of archives needs. Its
// room is kept from file to file: fresh memory is what costs most here.
class ZipWriter::Deflater {
 public:
  Deflater() : work_(new std::uint8_t[ISAL_DEF_LVL1_DEFAULT]) {}

  // The deflated bytes, or an empty view when deflating gains nothing.
  std::string_view operator()(std::string_view bytes) {
    if (bytes.size() > room_) {
      out_.reset(new std::uint8_t[bytes.size()]);
      room_ = bytes.size();
    }
    // Zeroed first: ISA-L's init leaves hist_bits (the look-back window) as it
    // finds it, and a window from stack garbage makes the same files deflate to
    // other bytes from one run to the next.
    isal_zstream stream{};
    isal_deflate_stateless_init(&stream);
    stream.level = 1;
    stream.level_buf = work_.get();
    stream.level_buf_size = ISAL_DEF_LVL1_DEFAULT;
    stream.end_of_stream = 1;
    stream.flush = NO_FLUSH;
    stream.next_in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<std::uint32_t>(bytes.size());
    stream.next_out = out_.get();
    stream.avail_out = static_cast<std::uint32_t>(bytes.size());
    // What does not fit in the file's own size gains nothing: the file is stored.
    if (isal_deflate_stateless(&stream) != COMP_OK || stream.avail_out == 0)
      return {};
    return {reinterpret_cast<const char*>(out_.get()), bytes.size() - stream.avail_out};
  }

 private:
  std::unique_ptr<std::uint8_t[]> work_;
  std::unique_ptr<std::uint8_t[]> out_;
  std::size_t room_ = 0;
};

ZipWriter::ZipWriter(Sink sink, Zip64 zip64)
    : sink_(std::move(sink)), zip64_(zip64), deflater_(new Deflater) {}

ZipWriter::~ZipWriter() = default;

bool ZipWriter::add(std::string_view name, std::string_view bytes, bool executable, bool text) {
  if (bytes.size() > kMax32) {
    error_ = too_large(name);
    return false;
  }
  ZipMember member;
  member.crc =
      crc32_gzip_refl(0, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  member.data = (*deflater_)(bytes);
  member.deflated = !member.data.empty();
  if (!member.deflated)
    member.data = bytes;
  member.size = bytes.size();
  member.executable = executable;
  member.text = text;
  member.name = name;
  return put(member);
}

bool ZipWriter::add(std::string_view name, const ZipMember& member) {
  ZipMember renamed = member;
  renamed.name = name;
  return put(renamed);
}

bool ZipWriter::fits(const ZipMember& member) {
  const std::string_view name = member.name;
  if (name.empty() || name.size() > kMax16)
    error_ = "a file name of " + std::to_string(name.size()) + " bytes cannot go in a zip";
  else if (member.size > kMax32 || member.data.size() > kMax32)
    error_ = too_large(name);
  else if (zip64_ == Zip64::never && count_ == kMax16)
    error_ = "more than 65535 files for one zip";
  else
    return true;
  return false;
}

bool ZipWriter::put(ZipMember member) {
  if (!fits(member))
    return false;
  const std::string_view name = member.name;
  const std::uint64_t offset = written_;
  const bool wide = zip64_ == Zip64::always || (zip64_ == Zip64::needed && offset >= kMax32);
  const bool ascii = std::all_of(name.begin(), name.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });

  // The fields the local header and the directory share.
  std::string common;
  put16(common, wide ? 45 : member.deflated ? 20 : 10);  // the version an unzip needs
  put16(common, ascii ? 0 : kUtf8Name);
  put16(common, member.deflated ? kDeflated : kStored);
  put16(common, kDosTime);
  put16(common, kDosDate);
  put32(common, member.crc);
  put32(common, member.data.size());
  put32(common, member.size);
  put16(common, name.size());

  std::string header;
  put32(header, kLocalHeader);
  header += common;
  put16(header, 0);  // no extra field
  header += name;
  if (zip64_ == Zip64::never && offset + header.size() + member.data.size() > kMax32) {
    error_ = "the files make " + kTooLarge;
    return false;
  }

  const std::uint32_t mode = member.executable ? 0100755 : 0100644;
  put32(directory_, kDirectoryEntry);
  put16(directory_, kMadeBy);
  directory_ += common;
  put16(directory_, wide ? 12 : 0);  // the extra field
  put16(directory_, 0);              // no comment
  put16(directory_, 0);              // first disk
  put16(directory_, member.text ? 1 : 0);
  put32(directory_, std::uint64_t{mode} << 16);
  put32(directory_, wide ? kMax32 : offset);
  directory_ += name;
  if (wide) {
    put16(directory_, kExtra64);
    put16(directory_, 8);
    put64(directory_, offset);
  }

  written_ += header.size() + member.data.size();
  ++count_;
  return sink_(header) && sink_(member.data);
}

bool ZipWriter::finish() {
  const std::uint64_t offset = written_;
  const std::uint64_t size = directory_.size();
  const bool wide =
      zip64_ == Zip64::always ||
      (zip64_ == Zip64::needed && (count_ >= kMax16 || offset >= kMax32 || size >= kMax32));
  if (zip64_ == Zip64::never && offset + size > kMax32) {
    error_ = "the files make " + kTooLarge;
    return false;
  }
  std::string end;
  if (wide) {
    put32(end, kEnd64);
    put64(end, 44);  // the size of the rest of this record
    put16(end, kMadeBy);
    put16(end, 45);
    put32(end, 0);  // this disk
    put32(end, 0);  // the directory's disk
    put64(end, count_);
    put64(end, count_);
    put64(end, size);
    put64(end, offset);
    put32(end, kEnd64Locator);
    put32(end, 0);  // the disk of the record above
    put64(end, offset + size);
    put32(end, 1);  // disks in all
  }
  put32(end, kEnd);
  put16(end, 0);  // this disk
  put16(end, 0);  // the directory's disk
  put16(end, wide ? kMax16 : count_);
  put16(end, wide ? kMax16 : count_);
  put32(end, wide ? kMax32 : size);
  put32(end, wide ? kMax32 : offset);
  put16(end, 0);  // no comment
  return sink_(directory_) && sink_(end);
}

namespace {

// Where the end record stands: the last 22 bytes, or fewer when a comment
// follows it; npos when there is none.
std::size_t end_record(std::string_view zip) {
  for (std::size_t at = zip.size() >= 22 ? zip.size() - 22 : std::string_view::npos;
       at != std::string_view::npos && zip.size() - at <= 22 + kMax16; --at) {
    if (get(zip, at, 4) == kEnd && at + 22 + get(zip, at + 20, 2) == zip.size())
      return at;
    if (at == 0)
      break;
  }
  return std::string_view::npos;
}

}  // namespace

Outcome<std::vector<ZipMember>> zip_members(std::string_view zip) {
  const auto fail = [](std::string why) { return Outcome<std::vector<ZipMember>>::failed(why); };
  const std::size_t end = end_record(zip);
  if (end == std::string_view::npos)
    return fail("not a zip archive");
  const std::uint64_t count = get(zip, end + 10, 2);
  const std::uint64_t size = get(zip, end + 12, 4);
  const std::uint64_t offset = get(zip, end + 16, 4);
  if (count == kMax16 || size == kMax32 || offset == kMax32)
    return fail("a zip with 64-bit extensions");
  if (offset + size > end)
    return fail("a damaged zip: its directory lies outside it");

  std::vector<ZipMember> members;
  std::size_t at = offset;
  for (std::uint64_t i = 0; i < count; ++i) {
    if (at + 46 > offset + size || get(zip, at, 4) != kDirectoryEntry)
      return fail("a damaged zip: its directory ends early");
    const std::uint64_t flags = get(zip, at + 8, 2);
    const std::uint64_t method = get(zip, at + 10, 2);
    const std::size_t name_size = get(zip, at + 28, 2);
    const std::size_t rest = name_size + get(zip, at + 30, 2) + get(zip, at + 32, 2);
    const std::uint64_t local = get(zip, at + 42, 4);
    ZipMember member;
    member.crc = static_cast<std::uint32_t>(get(zip, at + 16, 4));
    const std::uint64_t stored_size = get(zip, at + 20, 4);
    member.size = get(zip, at + 24, 4);
    member.deflated = method == kDeflated;
    member.text = (get(zip, at + 36, 2) & 1) != 0;
    member.executable =
        get(zip, at + 4, 2) >> 8 == kUnix && (get(zip, at + 38, 4) >> 16 & 0111) != 0;
    if (at + 46 + rest > offset + size)
      return fail("a damaged zip: its directory ends early");
    member.name = zip.substr(at + 46, name_size);
    at += 46 + rest;

    if ((flags & kEncrypted) != 0)
      return fail(std::string(member.name) + " is encrypted");
    if (method != kStored && method != kDeflated)
      return fail(std::string(member.name) + " is compressed by another method than deflate");
    if (stored_size == kMax32 || member.size == kMax32 || local == kMax32)
      return fail("a zip with 64-bit extensions");
    if (method == kStored && stored_size != member.size)
      return fail("a damaged zip: " + std::string(member.name) + " has two sizes");
    if (local + 30 > offset || get(zip, local, 4) != kLocalHeader)
      return fail("a damaged zip: " + std::string(member.name) + " has no header");
    const std::uint64_t data = local + 30 + get(zip, local + 26, 2) + get(zip, local + 28, 2);
    if (data + stored_size > offset)
      return fail("a damaged zip: " + std::string(member.name) + " lies outside it");
    member.data = zip.substr(data, stored_size);
    members.push_back(member);
  }
  return Outcome<std::vector<ZipMember>>::of(std::move(members));
}

Outcome<std::string> zip_archive(std::vector<ZipEntry> entries, Zip64 zip64) {
  std::sort(entries.begin(), entries.end(),
            [](const ZipEntry& a, const ZipEntry& b) { return a.name < b.name; });
  std::string out;
  ZipWriter zip(
      [&out](std::string_view bytes) {
        out += bytes;
        return true;
      },
      zip64);
  for (const ZipEntry& entry : entries) {
    if (!zip.add(entry.name, entry.bytes, entry.executable, entry.text))
      return Outcome<std::string>::failed(zip.error());
  }
  if (!zip.finish())
    return Outcome<std::string>::failed(zip.error());
  return Outcome<std::string>::of(std::move(out));
}
