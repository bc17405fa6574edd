#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <streambuf>

// Standard input read a large block per read() call, with no C library stream
// between: a read still returns whatever is there (a line on a terminal, what
// a pipe holds), and text mode, where the platform has one, is the C
// library's read()'s.
class ReadBuffer : public std::streambuf {
 public:
  // `room` comes from std::malloc; the buffer frees it.
  ReadBuffer(int fd, char* room, std::size_t size);

 protected:
  int_type underflow() override;

 private:
  struct Free {
    void operator()(char* room) const;
  };
  int fd_;
  std::unique_ptr<char, Free> room_;
  std::size_t size_;
};

// While alive, std::cin reads standard input through a ReadBuffer. When memory
// is too short for its room, std::cin keeps its own. Nothing here throws, not
// even inside the C++ library (whose nothrow new throws and catches): with
// memory that short, the exception itself could not be made.
class InputBuffer {
 public:
  InputBuffer();
  ~InputBuffer();
  InputBuffer(const InputBuffer&) = delete;
  InputBuffer& operator=(const InputBuffer&) = delete;

 private:
  std::optional<ReadBuffer> buffer_;
  std::streambuf* previous_ = nullptr;
};

// How many bytes are left to read on standard input when it is a regular file;
// 0 when it is anything else or cannot be told.
std::size_t input_left();
