// CSV in and out.
#include "csv.hpp"

#include <algorithm>
#include <cstdio>

std::string_view without_bom(std::string_view text) {
  constexpr std::string_view kBom = "\xef\xbb\xbf";
  if (text.substr(0, kBom.size()) == kBom)
    text.remove_prefix(kBom.size());
  return text;
}

std::vector<CsvRecord> csv_records(std::string_view text) {
  text = without_bom(text);
  std::vector<CsvRecord> records;
  int line = 1;
  std::size_t counted = 0;  // text before this has its line breaks in `line`
  std::size_t i = 0;
  while (i < text.size()) {
    line += static_cast<int>(std::count(text.begin() + counted, text.begin() + i, '\n'));
    counted = i;
    const std::size_t begin = i;
    std::vector<std::string> fields(1);
    std::string problem;
    enum { kStart, kPlain, kQuoted, kClosed } state = kStart;
    for (; i < text.size(); ++i) {
      const char c = text[i];
      if (state == kQuoted) {
        if (c != '"')
          fields.back() += c;
        else if (i + 1 < text.size() && text[i + 1] == '"')
          fields.back() += text[++i];
        else
          state = kClosed;
      } else if (c == '\n' || (c == '\r' && (i + 1 == text.size() || text[i + 1] == '\n'))) {
        break;
      } else if (c == ',') {
        fields.emplace_back();
        state = kStart;
      } else if (c == '"' && state != kStart) {
        problem =
            "a quote inside a field that does not start with one: quote the whole field "
            "and double the quote (\"pw\"\"x\")";
        break;
      } else if (c == '"') {
        state = kQuoted;
      } else if (state == kClosed) {
        problem = "text after a field's closing quote: quote the whole field";
        break;
      } else {
        fields.back() += c;
        state = kPlain;
      }
    }
    if (state == kQuoted)
      problem = "a quoted field is not closed";
    const bool empty = i == begin;
    // The rest of a faulty record's line is passed over.
    if (!problem.empty() && state != kQuoted)
      i = std::min(text.find('\n', i), text.size());
    if (i < text.size())  // past the line end, CR LF or LF
      i = std::min(i + (text[i] == '\r' ? 2 : 1), text.size());
    if (!problem.empty())
      records.push_back({line, std::move(problem)});
    else if (!empty)
      records.push_back({line, std::move(fields)});
  }
  return records;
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

// `text` (printable) cut to at most `room` bytes at a character's start.
std::string_view cut_to(std::string_view text, std::size_t room) {
  if (text.size() <= room)
    return text;
  while (room > 0 && (static_cast<unsigned char>(text[room]) & 0xc0) == 0x80)
    --room;
  return text.substr(0, room);
}

}  // namespace

std::string sheet_field(std::string_view value) {
  constexpr std::string_view kCut = " ... (cut: too long for one cell)";
  std::string text = printable(value);
  // Bytes and characters alike stay within a cell: every character is at least one byte.
  if (text.size() > kMaxCell - 2)
    text = std::string(cut_to(text, kMaxCell - 2 - kCut.size())) + std::string(kCut);
  // Tab and CR, which spreadsheets also take for a formula's start, are escaped above.
  if (text.empty() || std::string_view("=+-@").find(text.front()) == std::string_view::npos)
    return csv_field(text);
  return in_quotes("'" + text);
}

RawCsv raw_csv(std::string_view text) {
  RawCsv out;
  const std::string_view body = without_bom(text);
  out.prefix = std::string(text.substr(0, text.size() - body.size()));
  RawCsv::Record record;
  std::string field;
  bool quoted = false;
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (quoted && c == '\\' && i + 2 < body.size() && body[i + 1] == '"' &&
        body.find_first_of(",\r\n", i + 2) != i + 2) {
      // PHP's fputcsv writes a quote after a backslash as it is, undoubled:
      // "a\"b" is one field. Before a comma or a line end it closes the field.
      field += body.substr(i, 2);
      ++i;
    } else if (c == '"') {
      quoted = !quoted;  // a doubled quote toggles twice
      field += c;
    } else if (!quoted && c == ',') {
      record.fields.push_back(std::move(field));
      field.clear();
    } else if (!quoted &&
               (c == '\n' || (c == '\r' && i + 1 < body.size() && body[i + 1] == '\n'))) {
      record.end = c == '\n' ? "\n" : "\r\n";
      i += c == '\r';
      record.fields.push_back(std::move(field));
      field.clear();
      out.records.push_back(std::move(record));
      record = {};
    } else {
      field += c;
    }
  }
  if (!field.empty() || !record.fields.empty()) {
    record.fields.push_back(std::move(field));
    out.records.push_back(std::move(record));
  }
  return out;
}

std::string RawCsv::text() const {
  std::string out = prefix;
  for (const Record& record : records) {
    for (std::size_t i = 0; i < record.fields.size(); ++i)
      out += (i == 0 ? "" : ",") + record.fields[i];
    out += record.end;
  }
  return out;
}

std::string unquoted(std::string_view raw) {
  if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"')
    return std::string(raw);
  std::string out;
  for (std::size_t i = 1; i + 1 < raw.size(); ++i) {
    out += raw[i];
    if (raw[i] == '"' && raw[i + 1] == '"')
      ++i;
  }
  return out;
}
