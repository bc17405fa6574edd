// The words students say open their programs: the words file, and what the
// program does with a word.
#include "words.hpp"

#include <optional>
#include <variant>

#include "csv.hpp"
#include "digest.hpp"
#include "message.hpp"
#include "set.hpp"

Outcome<Words> parse_words(std::string_view text, const std::string& shown_file) {
  Outcome<Words> out = Outcome<Words>::of({});
  Words& words = *out.value;
  for (const CsvRecord& record : csv_records(text)) {
    const int line_no = record.line;
    const auto* values = std::get_if<std::vector<std::string>>(&record.fields);
    if (line_no == 1 && values != nullptr && *values == std::vector<std::string>{"file", "word"})
      continue;
    const std::string where = shown_file + ":" + std::to_string(line_no) + ": ";
    if (values == nullptr || values->size() != 2) {
      out.faults.push_back(where + (values == nullptr ? std::get<std::string>(record.fields)
                                                      : "expected 2 fields (file,word)"));
      continue;
    }
    const auto [entry, fresh] =
        words.by_file.emplace((*values)[0], Words::Entry{(*values)[1], line_no});
    if (!fresh) {
      out.faults.push_back(where + "a second word for " + printable((*values)[0]) +
                           " (the first is on line " + std::to_string(entry->second.line) +
                           "): keep one");
    }
  }
  return out;
}

namespace {

// The word as the program reads it: from the first non-blank byte up to the
// next blank.
std::string_view as_read(std::string_view given) {
  const auto start = std::min(given.find_first_not_of(kWhitespace), given.size());
  const std::string_view rest = given.substr(start);
  return rest.substr(0, rest.find_first_of(kWhitespace));
}

// Whether `read` opens the program of `row`; nothing, with the row put to
// review, when the library computes no digest.
std::optional<bool> opens(Row& row, std::string_view read) {
  const auto digest = digest_of(read);
  if (!digest) {
    row.word = WordResult::kUnknown;
    row.review.push_back({SignKind::kNoDigest, sha1_fault()});
    return std::nullopt;
  }
  return hex(*digest) == row.digest;
}

}  // namespace

void judge_candidates(Row& row, const std::vector<Candidate>& candidates) {
  if (candidates.empty())
    return;
  const auto said = [&](const Candidate& c, const char* what) {
    row.word_read = std::string(as_read(c.word));
    row.word_from = c.from;
    row.detail += std::string("; ") + what + " \"" + printable(row.word_read) + "\" from " +
                  printable(c.from);
  };
  if (!row.decidable) {
    row.word = WordResult::kUnknown;
    said(candidates.front(), "the word read:");
    return;
  }
  for (const Candidate& c : candidates) {
    const auto open = opens(row, as_read(c.word));
    if (!open)
      return;
    if (*open) {
      row.word = WordResult::kOpens;
      said(c, "the word that opens it:");
      return;
    }
  }
  row.word = WordResult::kFails;
  said(candidates.front(), "no word written opens it; the word read:");
}

void judge_word(Row& row, std::string_view given) {
  const std::string_view read = as_read(given);
  row.word_read = std::string(read);
  if (!row.decidable) {
    row.word = WordResult::kUnknown;
    return;
  }
  const auto open = opens(row, read);
  if (!open)
    return;
  row.word = *open ? WordResult::kOpens : WordResult::kFails;
  const auto after = static_cast<std::size_t>(read.data() - given.data()) + read.size();
  if (given.find_first_not_of(kWhitespace, after) != std::string_view::npos)
    row.detail += "; the program reads only the first " + std::to_string(read.size()) +
                  " bytes of the given word, up to its first blank";
}
