/*
 * Writes text to a temporary file beside its destination and gives it the destination's name only
 * on commit. The constructor does all the writing and keeps a failure in error_ instead of
 * throwing, and commit hands that back before it touches the destination. A non-empty temp_ means
 * there is still a temporary file for the destructor to remove.
 */
#include "output.hpp"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string failure(const std::filesystem::path& file) {
  return "cannot write " + file.string() + ": " + std::strerror(errno);
}

}  // namespace

PendingFile::PendingFile(std::filesystem::path file, std::string_view text, unsigned mode)
    : file_(std::move(file)) {
  temp_ = file_;
  temp_ += ".tmp-" + std::to_string(getpid());
  const int fd = open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd < 0) {
    error_ = failure(file_);
    // With O_EXCL a failed open means this object created nothing, so the destructor must not
    // unlink that name.
    temp_.clear();
    return;
  }
  // open() applies the umask; the mode asked for is the one that counts.
  bool ok = fchmod(fd, mode) == 0;
  for (std::string_view rest = text; ok && !rest.empty();) {
    const ssize_t n = write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR)
      continue;
    ok = n > 0;
    if (ok)
      rest.remove_prefix(static_cast<std::size_t>(n));
  }
  // The bytes go to disk before the file can take its final name.
  ok = ok && fsync(fd) == 0;
  if (!ok)
    error_ = failure(file_);
  if (close(fd) != 0 && error_.empty())
    error_ = failure(file_);
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : file_(std::move(other.file_)),
      temp_(std::move(other.temp_)),
      error_(std::move(other.error_)) {
  // A moved-from path may keep its value, and the old object's destructor would then delete the
  // new owner's file.
  other.temp_.clear();
}

PendingFile::~PendingFile() {
  if (!temp_.empty())
    unlink(temp_.c_str());
}

std::string PendingFile::commit(bool replace) {
  if (!error_.empty())
    return error_;
  // link() refuses an existing destination, so "keep it" holds even in a race.
  const bool placed =
      replace ? rename(temp_.c_str(), file_.c_str()) == 0 : link(temp_.c_str(), file_.c_str()) == 0;
  if (!placed)
    return errno == EEXIST ? file_.string() + " already exists: use --force to replace it"
                           : failure(file_);
  // link() leaves the file under two names, while rename() leaves one.
  if (!replace)
    unlink(temp_.c_str());
  temp_.clear();
  return {};
}

std::string write_whole(const std::filesystem::path& file, std::string_view text, unsigned mode,
                        bool replace) {
  return PendingFile(file, text, mode).commit(replace);
}
