#include "input.hpp"

#include <exception>
#include <iostream>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t kInputBufferBytes = std::size_t{1} << 20;

}  // namespace

// The buffer reads a duplicate of descriptor 0, which it closes when it goes,
// also when it fails half-built: standard input itself stays open for std::cin.
InputBuffer::InputBuffer() {
  const int fd = dup(STDIN_FILENO);
  if (fd < 0)
    return;
  try {
    buffer_.emplace(fd, std::ios::in, kInputBufferBytes);
  } catch (const std::exception&) {
    buffer_.reset();
    return;
  }
  if (buffer_->is_open()) {
    previous_ = std::cin.rdbuf(&*buffer_);
  } else {
    buffer_.reset();
    close(fd);
  }
}

InputBuffer::~InputBuffer() {
  if (previous_ != nullptr)
    std::cin.rdbuf(previous_);
}

std::size_t input_left() {
  struct stat st;
  if (fstat(STDIN_FILENO, &st) != 0 || !S_ISREG(st.st_mode))
    return 0;
  const off_t at = lseek(STDIN_FILENO, 0, SEEK_CUR);
  if (at < 0 || at >= st.st_size)
    return 0;
  return static_cast<std::size_t>(st.st_size - at);
}
