#pragma once

// Writing zips of the hand-outs and reading them back to gather the class's
// zip.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "outcome.hpp"

// A file as a zip archive holds it.
struct ZipMember {
  std::string_view name;  // its path inside the archive, '/' between folders
  std::string_view data;  // as stored: deflated or not
  bool deflated = false;
  std::uint32_t crc = 0;    // of the file's own bytes
  std::uint64_t size = 0;   // the file's own size
  bool executable = false;  // unzip on Linux and macOS restores the exec bit
  bool text = false;
};

// When a ZipWriter uses the 64-bit extensions of zip, which not every unzip
// reads but which an archive of more than 4 GiB or 65535 files needs.
enum class Zip64 {
  never,   // such an archive is refused
  needed,  // for the files and the directory that need them
  always,  // for every file and the directory: to test what readers make of them
};

// Writes a zip archive file by file: each deflated (or stored where deflating
// gains nothing), with one fixed time and no extra fields beyond the 64-bit
// ones, so that the same files in the same order always give the same bytes.
class ZipWriter {
 public:
  // Takes the archive's bytes in order; false when they could not be written.
  using Sink = std::function<bool(std::string_view)>;

  explicit ZipWriter(Sink sink, Zip64 zip64 = Zip64::never);
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // Deflates `bytes` and adds them as the file `name`.
  bool add(std::string_view name, std::string_view bytes, bool executable, bool text);
  // Adds a file of another archive as it is, under `name`.
  bool add(std::string_view name, const ZipMember& member);
  // Writes the archive's directory; nothing may be added after it.
  bool finish();
  // Why add() or finish() failed: empty when the sink did.
  const std::string& error() const { return error_; }

 private:
  class Deflater;
  bool put(ZipMember member);
  // Whether `member` can go in the zip; else error_ says why.
  bool fits(const ZipMember& member);

  Sink sink_;
  Zip64 zip64_;
  std::unique_ptr<Deflater> deflater_;
  std::string directory_;
  std::uint64_t written_ = 0;
  std::uint64_t count_ = 0;
  std::string error_;
};

// The files of a zip archive without the 64-bit extensions, as views into
// `zip`, in the order of its directory. None, and why, when `zip` is not
// such an archive, is damaged, or holds what cannot be copied as it is
// (encryption, another compression than deflate).
Outcome<std::vector<ZipMember>> zip_members(std::string_view zip);

// One file of a zip archive made in memory.
struct ZipEntry {
  std::string name;
  std::string bytes;
  bool executable = false;
  bool text = false;
};

// A whole zip archive of `entries`, in the order of their names. None, and
// why, when ZipWriter refuses them.
Outcome<std::string> zip_archive(std::vector<ZipEntry> entries, Zip64 zip64 = Zip64::never);
