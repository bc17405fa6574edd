#include "output.hpp"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::string write_whole(const std::filesystem::path& file, std::string_view text, unsigned mode,
                        bool replace) {
  const auto failed = [&](const std::string& what) {
    return "cannot " + what + " " + file.string() + ": " + std::strerror(errno);
  };
  std::filesystem::path temp = file;
  temp += ".tmp-" + std::to_string(getpid());
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0)
    return failed("write");
  // The mode given to open is cut by the umask; the caller's mode is what counts.
  bool ok = fchmod(fd, mode) == 0;
  for (std::string_view rest = text; ok && !rest.empty();) {
    const ssize_t n = write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR)
      continue;
    ok = n > 0;
    if (ok)
      rest.remove_prefix(static_cast<std::size_t>(n));
  }
  ok = ok && fsync(fd) == 0;
  std::string error;
  if (!ok)
    error = failed("write");
  if (close(fd) != 0 && error.empty())
    error = failed("write");
  if (error.empty()) {
    // link() refuses an existing target, so "do not replace" holds even in a race.
    if (replace ? rename(temp.c_str(), file.c_str()) != 0 : link(temp.c_str(), file.c_str()) != 0)
      error = errno == EEXIST ? file.string() + " already exists: use --force to replace it"
                              : failed("write");
  }
  unlink(temp.c_str());
  return error;
}
