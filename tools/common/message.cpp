// What the tools say: the one place names and outside text are escaped, and
// where the operating system's reasons are put into words.
#include "message.hpp"

#include <cstdio>
#include <system_error>

namespace {

// The length of the UTF-8 sequence that starts `bytes`, or 0 when it is not one
// (overlong forms, surrogates and values past U+10FFFF included).
std::size_t utf8_length(std::string_view bytes) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = at(0);
  std::size_t length;
  unsigned char low = 0x80, high = 0xbf;  // the range of the second byte
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead == 0xe0)
      low = 0xa0;
    if (lead == 0xed)
      high = 0x9f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0)
      low = 0x90;
    if (lead == 0xf4)
      high = 0x8f;
  } else {
    return 0;
  }
  if (bytes.size() < length || at(1) < low || at(1) > high)
    return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (at(i) < 0x80 || at(i) > 0xbf)
      return 0;
  return length;
}

// U+0080 to U+009F, which terminals take for control codes (U+009B opens a
// control sequence, as ESC [ does).
bool c1_control(std::string_view sequence) {
  return sequence.size() == 2 && static_cast<unsigned char>(sequence[0]) == 0xc2 &&
         static_cast<unsigned char>(sequence[1]) < 0xa0;
}

// The characters that reorder the text around them (U+061C, U+200E, U+200F,
// U+202A to U+202E, U+2066 to U+2069): a name could show as another.
bool bidi_control(std::string_view sequence) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(sequence[i]); };
  if (sequence.size() == 2)
    return at(0) == 0xd8 && at(1) == 0x9c;
  if (sequence.size() != 3 || at(0) != 0xe2)
    return false;
  return (at(1) == 0x80 && (at(2) == 0x8e || at(2) == 0x8f || (at(2) >= 0xaa && at(2) <= 0xae))) ||
         (at(1) == 0x81 && at(2) >= 0xa6 && at(2) <= 0xa9);
}

}  // namespace

std::string printable(std::string_view bytes) {
  std::string out;
  char escaped[5];
  for (std::size_t i = 0; i < bytes.size();) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte == '\\') {
      out += "\\\\";
      ++i;
    } else if (byte >= 0x20 && byte < 0x7f) {
      out += bytes[i++];
    } else if (const std::size_t length = byte >= 0x80 ? utf8_length(bytes.substr(i)) : 0;
               length != 0 && !c1_control(bytes.substr(i, length)) &&
               !bidi_control(bytes.substr(i, length))) {
      out.append(bytes.substr(i, length));
      i += length;
    } else {
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      out += escaped;
      ++i;
    }
  }
  return out;
}

std::string shown(const std::filesystem::path& file) {
  return printable(file.string());
}

std::string os_reason(int error) {
  return std::generic_category().message(error);
}

std::string cannot(std::string_view what, const std::filesystem::path& file,
                   const std::string& reason) {
  return "cannot " + std::string(what) + " " + shown(file) + ": " + reason;
}

std::string listed(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& text : texts)
    out += (out.empty() ? "" : "; ") + text;
  return out;
}

std::string counted(std::size_t count, std::string_view noun) {
  return std::to_string(count) + " " + std::string(noun) + (count == 1 ? "" : "s");
}

std::size_t first_non_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t length = utf8_length(bytes.substr(i));
    if (length == 0)
      return i;
    i += length;
  }
  return std::string_view::npos;
}

std::string_view utf8_text(std::string_view bytes, std::string& room) {
  if (bytes.substr(0, 3) == "\xef\xbb\xbf")
    return bytes.substr(3);
  const bool little = bytes.substr(0, 2) == "\xff\xfe", big = bytes.substr(0, 2) == "\xfe\xff";
  if (!little && !big)
    return bytes;
  const auto unit = [&](std::size_t at) {
    const auto a = static_cast<unsigned char>(bytes[at]),
               b = static_cast<unsigned char>(bytes[at + 1]);
    return little ? static_cast<unsigned>(a | b << 8) : static_cast<unsigned>(a << 8 | b);
  };
  std::string& out = room;
  out.clear();
  out.reserve(bytes.size());
  for (std::size_t at = 2; at + 1 < bytes.size(); at += 2) {
    unsigned c = unit(at);
    if (c >= 0xD800 && c < 0xDC00 && at + 3 < bytes.size() && unit(at + 2) >= 0xDC00 &&
        unit(at + 2) < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (unit(at + 2) - 0xDC00);
      at += 2;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;  // half of a pair
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | c >> 12);
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | c >> 18);
      out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string utf16_text(std::string_view text, bool little) {
  std::string out = little ? "\xff\xfe" : "\xfe\xff";
  const auto put = [&](unsigned unit) {
    const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
    out += little ? low : high;
    out += little ? high : low;
  };
  for (std::size_t at = 0; at < text.size();) {
    std::size_t length =
        static_cast<unsigned char>(text[at]) < 0x80 ? 1 : utf8_length(text.substr(at));
    unsigned c = 0xFFFD;
    if (length == 0) {
      length = 1;
    } else {
      const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
      c = length == 1   ? byte(0)
          : length == 2 ? (byte(0) & 0x1Fu) << 6
          : length == 3 ? (byte(0) & 0x0Fu) << 12
                        : (byte(0) & 0x07u) << 18;
      for (std::size_t i = 1; i < length; ++i)
        c |= (byte(i) & 0x3Fu) << (6 * (length - 1 - i));
    }
    if (c >= 0x10000) {
      put(0xD800 + ((c - 0x10000) >> 10));
      put(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      put(c);
    }
    at += length;
  }
  return out;
}
