#pragma once

// What the tools say: each message one line on standard error that says what
// is wrong and what to do, with names escaped once and the operating system's
// reason in its own words.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// `bytes` as text that is safe to show anywhere: valid UTF-8 is kept, control
// characters (C0, DEL and C1, U+0080 to U+009F), the bidirectional controls
// that reorder what follows (U+202E, ...) and bytes that are not UTF-8 become
// \xNN, one per byte, and a backslash \\. Every name and every text
// from outside goes through it exactly once, on its way out.
std::string printable(std::string_view bytes);

// A path as it may be shown in a message or a CSV field.
std::string shown(const std::filesystem::path& file);

// The operating system's words for an errno value (thread-safe, unlike strerror).
std::string os_reason(int error);

// "cannot WHAT FILE: REASON", the file shown.
std::string cannot(std::string_view what, const std::filesystem::path& file,
                   const std::string& reason);

// `texts` separated by "; ".
std::string listed(const std::vector<std::string>& texts);

// "1 set", "2 sets": a count and its noun, which takes an s unless it is one.
std::string counted(std::size_t count, std::string_view noun);

// Where the first byte of `bytes` that is not valid UTF-8 is, or npos.
std::size_t first_non_utf8(std::string_view bytes);

// `bytes` as UTF-8 text: UTF-16 of either byte order behind its byte-order
// mark (as Windows PowerShell 5 writes a file, and Blackboard its
// tab-delimited download) decoded into `room`, a UTF-8 byte-order mark
// dropped, anything else as it is.
std::string_view utf8_text(std::string_view bytes, std::string& room);

// UTF-8 `text` as UTF-16 behind its byte-order mark, little-endian or not:
// what utf8_text() decoded, given back in the form it came in.
std::string utf16_text(std::string_view text, bool little);
