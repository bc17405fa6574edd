#include "input.hpp"

#include <iostream>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t kInputBufferBytes = std::size_t{1} << 20;

}  // namespace

// The buffer closes descriptor 0 when it goes, at the very end of the run.
InputBuffer::InputBuffer()
    : buffer_(STDIN_FILENO, std::ios::in, kInputBufferBytes),
      previous_(buffer_.is_open() ? std::cin.rdbuf(&buffer_) : nullptr) {}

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
