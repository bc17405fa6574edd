#pragma once

#include <cstddef>
#include <ext/stdio_filebuf.h>
#include <optional>
#include <streambuf>

// While alive, std::cin reads standard input through a buffer of its own, a
// large block per read call, instead of through C stdio a byte at a time. A
// read still returns whatever is there: a line on a terminal, what a pipe holds.
// When memory is too short for the buffer, std::cin keeps its own.
class InputBuffer {
 public:
  InputBuffer();
  ~InputBuffer();
  InputBuffer(const InputBuffer&) = delete;
  InputBuffer& operator=(const InputBuffer&) = delete;

 private:
  std::optional<__gnu_cxx::stdio_filebuf<char>> buffer_;
  std::streambuf* previous_ = nullptr;
};

// How many bytes are left to read on standard input when it is a regular file;
// 0 when it is anything else or cannot be told.
std::size_t input_left();
