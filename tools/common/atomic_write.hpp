#pragma once

// Writing files whole or not at all: beside their place first, then renamed,
// and gone when the process is interrupted.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "outcome.hpp"

// Writes all of `bytes` to `fd`; false, with errno set, when a write fails.
bool write_all(int fd, std::string_view bytes);

// A file written in full beside its destination and only then put in place, so
// that the destination is written whole or not at all. Dropped if not committed,
// also when the process is ended by SIGINT, SIGTERM or SIGHUP meanwhile. Created
// readable and writable by the owner alone.
class PendingFile {
 public:
  PendingFile(std::filesystem::path file, std::string_view text);
  ~PendingFile();
  PendingFile(PendingFile&& other) noexcept;
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  PendingFile& operator=(PendingFile&&) = delete;

  // Done when the text is ready to be put in place.
  Done ready() const { return Done::unless(error_); }
  // Puts the file in place; with `replace` false an existing one is kept and
  // reported.
  Done commit(bool replace);

 private:
  std::filesystem::path file_;
  std::filesystem::path temp_;
  std::string error_;
};

// A file written piece by piece beside its destination and put in place by
// place(), so that the destination is whole or untouched. Dropped if not
// placed, also when the process is ended by SIGINT, SIGTERM or SIGHUP
// meanwhile. `mode` 0600 makes it the owner's alone whatever the umask; any
// other mode is taken as the umask allows.
class StagedFile {
 public:
  StagedFile(std::filesystem::path file, unsigned mode);
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // Appends `bytes`; false once any write failed (error() says why).
  bool write(std::string_view bytes);
  // Appends `length` bytes of the open file `from`, starting at `offset`,
  // copied by the kernel where it can, so that they never pass through here.
  bool copy(int from, std::uint64_t offset, std::uint64_t length);
  // Empty while all is well, else what went wrong, one line.
  const std::string& error() const { return error_; }
  // Closes the file and puts it in place.
  Done place();

 private:
  std::filesystem::path file_;
  std::filesystem::path temp_;
  int fd_ = -1;
  std::string error_;
};

// PendingFile and commit in one step.
Done write_whole(const std::filesystem::path& file, std::string_view text, bool replace = true);

// Done when `file` may take a new file's place: nothing is there, or, with
// `replace`, a file or link that may be replaced; else what is in the way.
Done check_destination(const std::filesystem::path& file, bool replace);
