#pragma once

#include <filesystem>
#include <string>
#include <string_view>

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

  // Empty when the text is ready to be put in place, else what went wrong.
  const std::string& error() const { return error_; }
  // Puts the file in place; with `replace` false an existing one is kept and
  // reported. Returns an empty string or what went wrong.
  std::string commit(bool replace);

 private:
  std::filesystem::path file_;
  std::filesystem::path temp_;
  std::string error_;
};

// PendingFile and commit in one step.
std::string write_whole(const std::filesystem::path& file, std::string_view text,
                        bool replace = true);

// Empty when `file` may take a new file's place: nothing is there, or, with
// `replace`, a file or link that may be replaced. Else what is in the way.
std::string check_destination(const std::filesystem::path& file, bool replace);
