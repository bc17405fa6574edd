#pragma once

// The answers a student writes: the word that opens their program and the
// offset L, as free text or HTML (Moodle's online text, Canvas's text entry,
// a file handed in beside the program).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct Answer {
  std::string word;                // empty when none is given
  std::optional<std::uint64_t> l;  // decimal, or hexadecimal after 0x
  bool given() const { return !word.empty() || l.has_value(); }
};

// The most bytes of a text that is read for answers.
inline constexpr std::size_t kMaxAnswerBytes = std::size_t{64} << 10;

// Whether `bytes` may be a text of answers: UTF-8 text without NUL, short.
bool is_text(std::string_view bytes);

// The text of `html` with its tags gone and its entities (&amp;, &#39;,
// &nbsp;, ...) undone; text without tags is given back as it is.
std::string plain_text(std::string_view html);

// The answers in `text` (HTML or not): the word after "password" or "word"
// (a ':' or '=' between them, or neither), and the number after "L" or
// "offset", letter case aside: "Password: x L = 75", "word = x\nL: 0x4b".
Answer read_answer(std::string_view text);
