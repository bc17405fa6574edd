// A judged hand-in: its verdict, its word's result and its flags, and its CSV line.
#include "row.hpp"

#include "csv.hpp"

std::string_view text(Verdict verdict) {
  switch (verdict) {
    case Verdict::kUnchanged:
      return "unchanged";
    case Verdict::kDigest:
      return "digest";
    case Verdict::kPatched:
      return "patched";
    case Verdict::kWithdrawn:
      return "withdrawn";
    case Verdict::kUnknown:
      break;
  }
  return "unknown";
}

std::string_view text(WordResult word) {
  switch (word) {
    case WordResult::kOpens:
      return "opens";
    case WordResult::kFails:
      return "fails";
    case WordResult::kUnknown:
      return "unknown";
    case WordResult::kNotGiven:
      break;
  }
  return "";
}

std::string format_row(const Row& row) {
  std::string detail = row.detail;
  for (const std::string& flag : row.flags)
    detail += "; copied? " + flag;
  for (const std::string& sign : row.review)
    detail += "; review: " + sign;
  return sheet_field(row.file) + ',' + sheet_field(row.handed_in_as) + ',' + row.name + ',' +
         row.identifier + ',' + std::string(text(row.verdict)) + ',' + row.digest + ',' +
         std::string(text(row.word)) + ',' + sheet_field(detail);
}
