#include "csv.hpp"

#include <cstdio>

std::string_view without_bom(std::string_view text) {
  constexpr std::string_view kBom = "\xef\xbb\xbf";
  if (text.substr(0, kBom.size()) == kBom)
    text.remove_prefix(kBom.size());
  return text;
}

std::vector<std::pair<int, std::string_view>> csv_lines(std::string_view text) {
  text = without_bom(text);
  std::vector<std::pair<int, std::string_view>> lines;
  for (int line_no = 1; !text.empty(); ++line_no) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    if (!line.empty())
      lines.emplace_back(line_no, line);
  }
  return lines;
}

// A quote left open, a quote inside an unquoted field, and text after a field's
// closing quote are what can be wrong.
std::variant<std::vector<std::string>, std::string> split_csv(std::string_view line) {
  std::vector<std::string> fields(1);
  enum { kStart, kPlain, kQuoted, kClosed } state = kStart;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (state == kQuoted) {
      if (c != '"')
        fields.back() += c;
      else if (i + 1 < line.size() && line[i + 1] == '"')
        fields.back() += line[++i];
      else
        state = kClosed;
    } else if (c == ',') {
      fields.emplace_back();
      state = kStart;
    } else if (c == '"') {
      if (state != kStart)
        return "a quote inside a field that does not start with one: quote the whole field "
               "and double the quote (\"pw\"\"x\")";
      state = kQuoted;
    } else if (state == kClosed) {
      return "text after a field's closing quote: quote the whole field";
    } else {
      fields.back() += c;
      state = kPlain;
    }
  }
  if (state == kQuoted)
    return "a quoted field is not closed";
  return fields;
}

namespace {

std::string in_quotes(std::string_view value) {
  std::string out = "\"";
  for (const char c : value) {
    if (c == '"')
      out += '"';
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::string csv_field(std::string_view value) {
  if (value.find_first_of(",\"\r\n") == std::string_view::npos)
    return std::string(value);
  return in_quotes(value);
}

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
    } else if (const std::size_t length = byte >= 0x80 ? utf8_length(bytes.substr(i)) : 0) {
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

std::string sheet_field(std::string_view value) {
  const std::string text = printable(value);
  // Tab and CR, which spreadsheets also take for a formula's start, are escaped above.
  if (text.empty() || std::string_view("=+-@").find(text.front()) == std::string_view::npos)
    return csv_field(text);
  return in_quotes("'" + text);
}
