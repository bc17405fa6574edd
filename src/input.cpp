/*
 * Puts a large block buffer under std::cin for one object's lifetime, refilled straight from the
 * descriptor, and separately measures what a regular file still holds.
 */
#include "input.hpp"

#include <cerrno>
#include <cstdlib>
#include <iostream>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t kInputBufferBytes = std::size_t{1} << 20;

}  // namespace

void ReadBuffer::Free::operator()(char* room) const {
  std::free(room);
}

ReadBuffer::ReadBuffer(int fd, char* room, std::size_t size) : fd_(fd), room_(room), size_(size) {
  // The get area starts empty, so the first extraction calls underflow.
  setg(room_.get(), room_.get(), room_.get());
}

ReadBuffer::int_type ReadBuffer::underflow() {
  if (gptr() < egptr())
    return traits_type::to_int_type(*gptr());
  for (;;) {
    const auto n = read(fd_, room_.get(), static_cast<unsigned>(size_));
    if (n > 0) {
      setg(room_.get(), room_.get(), room_.get() + n);
      return traits_type::to_int_type(*gptr());
    }
    // A signal that interrupts the read before any byte arrives must not end the word.
    if (n < 0 && errno == EINTR)
      continue;
    return traits_type::eof();  // the end of input, or an error: both end the word
  }
}

InputBuffer::InputBuffer() {
  auto* room = static_cast<char*>(std::malloc(kInputBufferBytes));
  if (room == nullptr)
    return;
  buffer_.emplace(STDIN_FILENO, room, kInputBufferBytes);
  previous_ = std::cin.rdbuf(&*buffer_);
}

InputBuffer::~InputBuffer() {
  // Runs before buffer_ is destroyed, so std::cin is not left pointing at freed room.
  if (previous_ != nullptr)
    std::cin.rdbuf(previous_);
}

std::size_t input_left() {
  struct stat st;
  if (fstat(STDIN_FILENO, &st) != 0 || !S_ISREG(st.st_mode))
    return 0;
  const off_t at = lseek(STDIN_FILENO, 0, SEEK_CUR);
  // Offset 30 of 100 bytes leaves 70; past the end, the difference would wrap to a huge size.
  if (at < 0 || at >= st.st_size)
    return 0;
  return static_cast<std::size_t>(st.st_size - at);
}
