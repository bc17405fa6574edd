// Reading files with a bound: what the user names (sets, rosters) and what
// others hand in (programs).
#include "bounded_read.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "message.hpp"

std::string size_text(std::uintmax_t bytes) {
  return std::to_string(bytes) + " bytes";
}

namespace {

// Reads up to `count` bytes of an open regular file; a file that ends sooner
// than `count` has shrunk since its size was taken.
std::string read_all(int fd, std::size_t count, std::string& out) {
  out.resize(count);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = read(fd, out.data() + done, count - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return os_reason(errno);
    if (n == 0) {
      out.resize(done);
      return "the file shrank while it was read (from " + size_text(count) + " to " +
             size_text(done) + ")";
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// Opens `file` (with `flags` added) only when it is the regular file `seen` says.
void open_and_read(const std::filesystem::path& file, int flags, const struct stat& seen,
                   std::size_t cap, FileBytes& out) {
  if (!S_ISREG(seen.st_mode)) {
    out.error = "it is not a regular file";
    return;
  }
  // O_NONBLOCK: should a FIFO take the file's place meanwhile, opening it does not wait.
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | flags);
  if (fd < 0) {
    out.error = os_reason(errno);
    return;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    out.error = os_reason(errno);
  } else if (!S_ISREG(st.st_mode) || st.st_dev != seen.st_dev || st.st_ino != seen.st_ino) {
    out.error = "it was replaced while it was opened";
  } else {
    out.size = static_cast<std::uintmax_t>(st.st_size);
    out.cut = out.size > cap;
    out.error = read_all(fd, out.cut ? cap : static_cast<std::size_t>(out.size), out.bytes);
  }
  close(fd);
}

// The bytes keep their room, and are not cleared: refilling room that is
// already there costs nothing.
void start(FileBytes& out) {
  out.error.clear();
  out.size = 0;
  out.cut = false;
}

}  // namespace

FileBytes read_named(const std::filesystem::path& file, std::size_t limit) {
  FileBytes out;
  read_named(file, limit, out);
  return out;
}

Outcome<std::string> read_text(const std::filesystem::path& file, std::size_t limit) {
  FileBytes read = read_named(file, limit);
  if (!read.error.empty())
    return Outcome<std::string>::failed(std::move(read.error));
  return Outcome<std::string>::of(std::move(read.bytes));
}

void read_named(const std::filesystem::path& file, std::size_t limit, FileBytes& into) {
  start(into);
  struct stat st;
  if (stat(file.c_str(), &st) != 0)
    into.error = os_reason(errno);
  else if (S_ISREG(st.st_mode) && static_cast<std::uintmax_t>(st.st_size) > limit)
    into.error = "it is " + size_text(static_cast<std::uintmax_t>(st.st_size)) +
                 ", more than the " + size_text(limit) + " such a file may have";
  else
    open_and_read(file, 0, st, limit, into);
  if (into.cut)
    into.error = "it grew past " + size_text(limit) + " while it was read";
  if (!into.error.empty())
    into.bytes.clear();
}

void read_untrusted(const std::filesystem::path& file, std::size_t cap, FileBytes& into) {
  start(into);
  struct stat st;
  if (lstat(file.c_str(), &st) != 0)
    into.error = os_reason(errno);
  else if (S_ISLNK(st.st_mode))
    into.error = "a symbolic link: hand in the file itself";
  else
    open_and_read(file, O_NOFOLLOW, st, cap, into);
  if (!into.error.empty())
    into.bytes.clear();
}
