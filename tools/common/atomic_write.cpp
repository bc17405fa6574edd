// Writing files whole or not at all: beside their place first, then renamed,
// and gone when the process is interrupted.
#include "atomic_write.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "csv.hpp"
#include "message.hpp"

namespace {

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Temporary files not yet put in place. Changed only with the cleanup signals
// held, so the handler always sees a whole list.
std::vector<std::string>& pending() {
  static std::vector<std::string> files;
  return files;
}

extern "C" void remove_pending(int sig) {
  for (const std::string& file : pending())
    unlink(file.c_str());
  signal(sig, SIG_DFL);
  raise(sig);
}

class HeldSignals {
 public:
  HeldSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : kCleanupSignals)
      sigaddset(&set, sig);
    sigprocmask(SIG_BLOCK, &set, &previous_);
  }
  ~HeldSignals() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

 private:
  sigset_t previous_;
};

void track(const std::string& file) {
  const HeldSignals held;
  static const bool installed = [] {
    for (const int sig : kCleanupSignals) {
      struct sigaction action = {};
      action.sa_handler = remove_pending;
      sigfillset(&action.sa_mask);
      struct sigaction previous;
      sigaction(sig, &action, &previous);
      if (previous.sa_handler == SIG_IGN)
        sigaction(sig, &previous, nullptr);
    }
    return true;
  }();
  (void)installed;
  pending().push_back(file);
}

void untrack(const std::string& file) {
  const HeldSignals held;
  auto& files = pending();
  files.erase(std::remove(files.begin(), files.end(), file), files.end());
}

// The temporary file beside `file`, tracked from now on so that an interrupt removes it.
std::filesystem::path temp_beside(const std::filesystem::path& file) {
  std::filesystem::path temp = file;
  temp += ".tmp-" + std::to_string(getpid());
  track(temp);
  return temp;
}

// Removes a temporary file that was not put in place, and forgets it.
void drop(std::filesystem::path& temp) {
  if (temp.empty())
    return;
  unlink(temp.c_str());
  untrack(temp);
  temp.clear();
}

std::string failure(const std::filesystem::path& file) {
  return cannot("write", file, os_reason(errno));
}

}  // namespace

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

PendingFile::PendingFile(std::filesystem::path file, std::string_view text)
    : file_(std::move(file)), temp_(temp_beside(file_)) {
  const int fd = open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    error_ = failure(file_);
    untrack(temp_);  // not ours: it stays as it is
    temp_.clear();
    return;
  }
  // open() applies the umask; owner-only is what counts, whatever the umask.
  bool ok = fchmod(fd, 0600) == 0 && write_all(fd, text);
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
  other.temp_.clear();
}

PendingFile::~PendingFile() {
  drop(temp_);
}

Done PendingFile::commit(bool replace) {
  if (!error_.empty())
    return Done::failed(error_);
  if (Done free = check_destination(file_, replace); !free.done())
    return free;
  // link() refuses an existing destination, so "keep it" holds even in a race.
  const bool placed =
      replace ? rename(temp_.c_str(), file_.c_str()) == 0 : link(temp_.c_str(), file_.c_str()) == 0;
  if (!placed)
    return Done::failed(errno == EEXIST
                            ? shown(file_) + " already exists: use --force to replace it"
                            : failure(file_));
  if (!replace)
    unlink(temp_.c_str());
  untrack(temp_);
  temp_.clear();
  return {};
}

StagedFile::StagedFile(std::filesystem::path file, unsigned mode)
    : file_(std::move(file)), temp_(temp_beside(file_)) {
  fd_ = open(temp_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
             static_cast<mode_t>(mode));
  if (fd_ < 0 || (mode == 0600 && fchmod(fd_, 0600) != 0))
    error_ = failure(file_);
}

StagedFile::~StagedFile() {
  if (fd_ >= 0)
    close(fd_);
  drop(temp_);
}

bool StagedFile::write(std::string_view bytes) {
  if (error_.empty() && !write_all(fd_, bytes))
    error_ = failure(file_);
  return error_.empty();
}

bool StagedFile::copy(int from, std::uint64_t offset, std::uint64_t length) {
  auto at = static_cast<off_t>(offset);
  bool by_kernel = true;
  std::string buffer;
  while (error_.empty() && length > 0) {
    const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(length, 1 << 24));
    ssize_t n;
    if (by_kernel) {
      n = copy_file_range(from, &at, fd_, nullptr, chunk, 0);
      // Between file systems, where the kernel has no such copy, or where a file
      // system says it has nothing to copy: by hand, which tells the end apart.
      if (n == 0 || (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL ||
                               errno == EOPNOTSUPP))) {
        by_kernel = false;
        continue;
      }
    } else {
      buffer.resize(chunk);
      n = pread(from, buffer.data(), chunk, at);
      if (n > 0 && !write_all(fd_, std::string_view(buffer.data(), static_cast<std::size_t>(n))))
        n = -1;
      at += n > 0 ? n : 0;
    }
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      error_ = failure(file_);
    else if (n == 0)
      error_ = "cannot write " + shown(file_) + ": what it is copied from ended early";
    length -= static_cast<std::uint64_t>(std::max<ssize_t>(n, 0));
  }
  return error_.empty();
}

Done StagedFile::place() {
  if (fd_ >= 0 && close(fd_) != 0 && error_.empty())
    error_ = failure(file_);
  fd_ = -1;
  if (error_.empty() && rename(temp_.c_str(), file_.c_str()) != 0)
    error_ = failure(file_);
  if (!error_.empty())
    return Done::failed(error_);
  untrack(temp_);
  temp_.clear();
  return {};
}

Done write_whole(const std::filesystem::path& file, std::string_view text, bool replace) {
  return PendingFile(file, text).commit(replace);
}

Done check_destination(const std::filesystem::path& file, bool replace) {
  struct stat st;
  if (lstat(file.c_str(), &st) != 0)
    return {};
  if (S_ISDIR(st.st_mode))
    return Done::failed(shown(file) + " is a folder: name a file instead");
  if (!replace)
    return Done::failed(shown(file) + " already exists: use --force to replace it");
  return {};
}
