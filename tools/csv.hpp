#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

// `text` without a UTF-8 byte-order mark at its start.
std::string_view without_bom(std::string_view text);

// The non-empty lines of CSV text, numbered from 1, without a byte-order mark
// or a CR before the line end.
std::vector<std::pair<int, std::string_view>> csv_lines(std::string_view text);

// One CSV line's fields ("a,b" and "say ""hi""" quoted), or what is wrong with its quoting.
std::variant<std::vector<std::string>, std::string> split_csv(std::string_view line);

// A field as CSV writes it: quoted only when it must be. For values the tool
// made itself or read from a CSV file, which parse back as they were.
std::string csv_field(std::string_view value);

// `bytes` as text that is safe to show anywhere: valid UTF-8 is kept, control
// bytes and bytes that are not UTF-8 become \xNN, and a backslash \\.
std::string printable(std::string_view bytes);

// A path as it may be shown in a message or a CSV field.
std::string shown(const std::filesystem::path& file);

// A field for a CSV file that people open in a spreadsheet: printable, and a
// value that a spreadsheet would take for a formula (=, +, -, @) starts with '.
std::string sheet_field(std::string_view value);
