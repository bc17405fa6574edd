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

std::string text(const Sign& sign) {
  const std::string& d = sign.detail;
  switch (sign.kind) {
    case SignKind::kQuotedFiller:
      return "it holds a run of " + d +
             "'s filler but is no program and no whole digest block: look at it";
    case SignKind::kSameWord:
      return "the same digest at L, so the same word, as " + d +
             " (a common word, or a shared one)";
    case SignKind::kAnswersDiffer:
      return "answers differ: " + d;
    case SignKind::kCut:
      return d + ": what follows was not read";
    case SignKind::kNoDigest:
      return "OpenSSL computed no SHA-1 of the word: " + d;
    case SignKind::kUnsigned:
      return "macOS will not run it as handed in: sign it again (codesign --force --sign -)";
    case SignKind::kNotCompared:
      return "not compared with the reference programs: look at it yourself";
    case SignKind::kPartlyCompared:
      return "compared with only some of the reference programs it may be of: look at it "
             "yourself";
    case SignKind::kUnread:
      return "the answers may be in " + d + ": no mark until you have looked";
    case SignKind::kSeveralL:
      return "several values for L (" + d +
             "), not all of them right: no L point until you have looked";
    case SignKind::kWithdrawnOwn:
      return "handed in the program of their withdrawn set" + d;
  }
  return d;
}

std::vector<std::string> texts(const std::vector<Sign>& signs) {
  std::vector<std::string> out;
  for (const Sign& sign : signs)
    out.push_back(text(sign));
  return out;
}

std::string format_row(const Row& row) {
  std::string detail = row.detail;
  for (const std::string& flag : row.flags)
    detail += "; copied? " + flag;
  for (const Sign& sign : row.review)
    detail += "; review: " + text(sign);
  return sheet_field(row.file) + ',' + sheet_field(row.handed_in_as) + ',' + row.name + ',' +
         row.identifier + ',' + std::string(text(row.verdict)) + ',' + row.digest + ',' +
         std::string(text(row.word)) + ',' + sheet_field(detail);
}
