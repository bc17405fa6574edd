// The answers a student writes, read from free text or HTML.
#include "answers.hpp"

#include <cctype>
#include <regex>

namespace {

void append_utf8(std::string& out, unsigned long code) {
  if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
    return;
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

}  // namespace

bool is_text(std::string_view bytes) {
  return !bytes.empty() && bytes.size() <= kMaxAnswerBytes &&
         bytes.find('\0') == std::string_view::npos;
}

std::string plain_text(std::string_view html) {
  std::string out;
  for (std::size_t i = 0; i < html.size(); ++i) {
    const char c = html[i];
    if (c == '<') {
      const auto end = html.find('>', i);
      if (end == std::string_view::npos)
        break;
      out += ' ';  // a tag parts words: <p>x</p><p>L
      i = end;
      continue;
    }
    if (c == '&') {
      const auto end = html.find(';', i);
      if (end != std::string_view::npos && end - i <= 10) {
        const std::string_view name = html.substr(i + 1, end - i - 1);
        static const std::pair<std::string_view, std::string_view> kNamed[] = {
            {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", " "}};
        bool done = false;
        for (const auto& [entity, text] : kNamed)
          if (name == entity) {
            out += text;
            done = true;
          }
        if (!done && name.size() > 1 && name[0] == '#') {
          const bool hex = name[1] == 'x' || name[1] == 'X';
          const std::string digits(name.substr(hex ? 2 : 1));
          if (!digits.empty() && digits.size() <= 8 &&
              digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") ==
                  std::string::npos) {
            append_utf8(out, std::stoul(digits, nullptr, hex ? 16 : 10));
            done = true;
          }
        }
        if (done) {
          i = end;
          continue;
        }
      }
    }
    out += c;
  }
  return out;
}

Answer read_answer(std::string_view text) {
  const std::string plain = plain_text(text.substr(0, kMaxAnswerBytes));
  Answer answer;
  static const std::regex word(R"((?:^|[^A-Za-z])(?:password|passwort|word)\s*[:=]?\s*(\S+))",
                               std::regex::icase);
  static const std::regex offset(
      R"((?:^|[^A-Za-z])(?:L|offset)\s*[:=]?\s*(0[xX][0-9A-Fa-f]+|[0-9]+)(?![0-9A-Za-z]))",
      std::regex::icase);
  std::smatch m;
  if (std::regex_search(plain, m, word))
    answer.word = m[1];
  if (std::regex_search(plain, m, offset)) {
    const std::string digits = m[1];
    const bool hex = digits.size() > 2 && (digits[1] == 'x' || digits[1] == 'X');
    if ((hex ? digits.size() - 2 : digits.size()) <= 15)
      answer.l = std::stoull(hex ? digits.substr(2) : digits, nullptr, hex ? 16 : 10);
  }
  return answer;
}
