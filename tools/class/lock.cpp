// A class changed by one run at a time, by an advisory lock on its folders.
#include "lock.hpp"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace fs = std::filesystem;

ClassLock::ClassLock(const std::vector<fs::path>& folders,
                     const std::function<void(const fs::path&)>& waiting) {
  // One order for every run, so that two runs never hold one folder each.
  std::vector<fs::path> order;
  for (const fs::path& folder : folders) {
    std::error_code error;
    const fs::path real = fs::canonical(folder.empty() ? fs::path(".") : folder, error);
    if (!error && std::find(order.begin(), order.end(), real) == order.end())
      order.push_back(real);
  }
  std::sort(order.begin(), order.end());
  for (const fs::path& folder : order) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
      continue;
    held_.push_back(fd);
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
      continue;
    waiting(folder);
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
}

ClassLock::~ClassLock() {
  for (const int fd : held_)
    ::close(fd);  // and with it the lock
}
