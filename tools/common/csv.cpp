// CSV in and out.
#include "csv.hpp"

#include <algorithm>
#include <cstdio>

char separator_of(std::string_view text) {
  std::string_view first = without_bom(text);
  first = first.substr(0, first.find('\n'));
  const auto count = [&](char c) { return std::count(first.begin(), first.end(), c); };
  if (count('\t') > count(','))
    return '\t';
  return count(';') > count(',') ? ';' : ',';
}

std::string_view without_bom(std::string_view text) {
  constexpr std::string_view kBom = "\xef\xbb\xbf";
  if (text.substr(0, kBom.size()) == kBom)
    text.remove_prefix(kBom.size());
  return text;
}

namespace {

// One record of CSV text as written: its fields' bytes (quotes and all), its
// line end, the line it starts on, and what is wrong with its quoting. A
// record whose quoting is wrong ends at its line's end, and the rest of that
// line is its last field's, so that every byte of the text is in a record.
struct Scanned {
  int line = 0;
  std::vector<std::string> fields;
  std::string end;  // "\n", "\r\n", "\r" at the very end, or "" for a last line without one
  std::string problem;
};

// The one tokenizer of CSV text (a byte-order mark taken off first). Fields
// are separated by `separator` (a comma, or a tab), records by LF or CR LF,
// or by CR alone in a text without LF (as Excel for Mac saved CSV); a
// field that starts with a quote holds separators, line breaks and doubled
// quotes up to its closing quote. `php`: a backslash before a quote inside
// quotes keeps that quote, as PHP's fputcsv writes it ("a\"b" is one field),
// unless a separator or a line end follows.
// Ends the record whose fields end at `i`: a quoted field not closed is a
// problem; the rest of a faulty record's line is its last field's; its line
// end is kept as it stands.
void end_record(std::string_view text, std::size_t& i, int& line, Scanned& record, bool quoted,
                bool cr_lines) {
  if (quoted)
    record.problem = "a quoted field is not closed";
  if (!record.problem.empty() && !quoted) {
    const std::size_t end = std::min(text.find(cr_lines ? '\r' : '\n', i), text.size());
    std::size_t keep = end;
    if (keep > i && keep < text.size() && text[keep - 1] == '\r')
      --keep;
    record.fields.back() += text.substr(i, keep - i);
    i = keep;
  }
  if (i < text.size()) {
    record.end = text[i] != '\r'                              ? "\n"
                 : i + 1 < text.size() && text[i + 1] == '\n' ? "\r\n"
                                                              : "\r";
    i += record.end.size();
    ++line;
  }
}

std::vector<Scanned> scan(std::string_view text, bool php, char separator) {
  const char ends[] = {separator, '\r', '\n', '\0'};
  const bool cr_lines = text.find('\n') == std::string_view::npos;
  std::vector<Scanned> records;
  int line = 1;
  std::size_t i = 0;
  while (i < text.size()) {
    Scanned record;
    record.line = line;
    record.fields.emplace_back();
    enum { kStart, kPlain, kQuoted, kClosed } state = kStart;
    for (; i < text.size(); ++i) {
      const char c = text[i];
      std::string& field = record.fields.back();
      if (state == kQuoted) {
        if (c == '\n')
          ++line;
        if (php && c == '\\' && i + 2 < text.size() && text[i + 1] == '"' &&
            std::string_view(ends).find(text[i + 2]) == std::string_view::npos) {
          field += text.substr(i, 2);
          ++i;
          continue;
        }
        field += c;
        if (c != '"')
          continue;
        if (i + 1 < text.size() && text[i + 1] == '"')
          field += text[++i];
        else
          state = kClosed;
      } else if (c == '\n' ||
                 (c == '\r' && (cr_lines || i + 1 == text.size() || text[i + 1] == '\n'))) {
        break;
      } else if (c == separator) {
        record.fields.emplace_back();
        state = kStart;
      } else if (c == '"' && state != kStart) {
        record.problem =
            "a quote inside a field that does not start with one: quote the whole field "
            "and double the quote (\"pw\"\"x\")";
        break;
      } else if (c == '"') {
        field += c;
        state = kQuoted;
      } else if (state == kClosed) {
        record.problem = "text after a field's closing quote: quote the whole field";
        break;
      } else {
        field += c;
        state = kPlain;
      }
    }
    end_record(text, i, line, record, state == kQuoted, cr_lines);
    records.push_back(std::move(record));
  }
  return records;
}

}  // namespace

std::vector<CsvRecord> csv_records(std::string_view text, char separator) {
  std::vector<CsvRecord> records;
  for (Scanned& r : scan(without_bom(text), false, separator)) {
    if (!r.problem.empty()) {
      records.push_back({r.line, std::move(r.problem)});
      continue;
    }
    if (r.fields.size() == 1 && r.fields[0].empty())
      continue;  // an empty line
    std::vector<std::string> fields;
    for (const std::string& raw : r.fields)
      fields.push_back(unquoted(raw));
    records.push_back({r.line, std::move(fields)});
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

std::string csv_field(std::string_view value, char separator) {
  const char special[] = {separator, '"', '\r', '\n', '\0'};
  if (value.find_first_of(special) == std::string_view::npos)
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

RawCsv raw_csv(std::string_view text, char separator) {
  RawCsv out;
  out.separator = separator;
  const std::string_view body = without_bom(text);
  out.prefix = std::string(text.substr(0, text.size() - body.size()));
  for (Scanned& r : scan(body, true, separator))
    out.records.push_back({std::move(r.fields), std::move(r.end)});
  return out;
}

std::string RawCsv::text() const {
  std::string out = prefix;
  for (const Record& record : records) {
    for (std::size_t i = 0; i < record.fields.size(); ++i)
      out += (i == 0 ? std::string() : std::string(1, separator)) + record.fields[i];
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
