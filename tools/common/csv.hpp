#pragma once

// CSV in and out. Fields from outside are shown through message.hpp's printable().

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "message.hpp"

// `text` without a UTF-8 byte-order mark at its start.
std::string_view without_bom(std::string_view text);

// One record of CSV text: the line it starts on (from 1), and its fields or
// what is wrong with its quoting.
struct CsvRecord {
  int line = 0;
  std::variant<std::vector<std::string>, std::string> fields;
};

// The records of CSV text as RFC 4180 has them: fields separated by commas
// (or `separator`), records by LF or CR LF, and a quoted field ("a,b", "say
// ""hi""") may hold separators, quotes and line breaks. A byte-order mark at
// the start and empty lines are passed over. A record whose quoting is wrong
// ends at its line's end.
std::vector<CsvRecord> csv_records(std::string_view text, char separator = ',');

// What separates the fields of a course system's export: a tab when its
// first line holds more tabs than commas (Blackboard's tab-delimited
// download), a semicolon when it holds more of those (Canvas's export for a
// locale whose decimal separator is a comma: determine_column_separator in
// lib/gradebook_exporter.rb), else a comma.
char separator_of(std::string_view text);

// A field as CSV writes it: quoted only when it must be (it holds the
// separator, a quote or a line break). For values the tool made itself or
// read from a CSV file, which parse back as they were.
std::string csv_field(std::string_view value, char separator = ',');

// The most characters a spreadsheet holds in one cell.
inline constexpr std::size_t kMaxCell = 32767;

// A field for a CSV file that people open in a spreadsheet: printable, a value
// that a spreadsheet would take for a formula (=, +, -, @) starts with ', and
// one longer than a cell holds is cut, saying so.
std::string sheet_field(std::string_view value);

// CSV text split into its fields exactly as written (quotes and all), so that
// a file can be given back with a few fields changed and every other byte as
// it was: `prefix` (a byte-order mark), then each record's fields joined by
// its separator and followed by its own line end. The same tokenizer as
// csv_records(), reading PHP's backslash before a quote as Moodle writes it;
// a record whose quoting is wrong ends at its line's end, the rest of the
// line in its last field.
struct RawCsv {
  std::string prefix;
  char separator = ',';
  struct Record {
    std::vector<std::string> fields;  // as written
    std::string end;                  // "\n", "\r\n", or "" for a last line without one
  };
  std::vector<Record> records;
  std::string text() const;
};
RawCsv raw_csv(std::string_view text, char separator = ',');
// The value of a field as written: its quotes undone.
std::string unquoted(std::string_view raw);
