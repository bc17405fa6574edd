#pragma once

// Reading files with a bound: what the user names (read_named: sets,
// rosters, keys, and the reference programs of their own build) and what
// others hand in (read_untrusted: programs, archives, answers).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "outcome.hpp"

// Limits on the text files the tool reads: nothing a person wrote is larger.
inline constexpr std::size_t kMaxSetBytes = std::size_t{1} << 20;
inline constexpr std::size_t kMaxListBytes = std::size_t{64} << 20;

// "N bytes".
std::string size_text(std::uintmax_t bytes);

// The bytes of a file, or why there are none.
struct FileBytes {
  std::string bytes;
  std::string error;        // empty when the file was read; else the reason, one line
  std::uintmax_t size = 0;  // the file's size when it was opened
  bool cut = false;         // only the first `cap` bytes were read
  bool refused = false;     // a student's doing (a link in their archive): a row, not a fault
};

// A file the user named (a set, a roster, a word list, a program of their
// own build), text or not: a link is followed, but
// anything that is not a regular file is refused without waiting on it, and so
// is a file of more than `limit` bytes.
FileBytes read_named(const std::filesystem::path& file, std::size_t limit);
// The bytes of a file the user named, as read_named reads them; why there
// are none is the fault.
Outcome<std::string> read_text(const std::filesystem::path& file, std::size_t limit);
// The same into room that is kept for the next file.
void read_named(const std::filesystem::path& file, std::size_t limit, FileBytes& into);

// A file from someone else (a handed-in program): no link is followed and
// nothing but a regular file is opened. At most `cap` bytes are read; a larger
// file gives its first `cap` bytes and `cut`. A file that shrinks while it is
// read gives an error, never a signal. `into` is reused: its room stays for
// the next file.
void read_untrusted(const std::filesystem::path& file, std::size_t cap, FileBytes& into);
