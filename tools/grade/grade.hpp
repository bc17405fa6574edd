#pragma once

// Judging hand-ins by reading them: whose program it is, what changed, whether
// the word opens it, and signs of copied work.

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "blocks.hpp"
#include "bounded_read.hpp"
#include "message.hpp"
#include "program.hpp"
#include "references.hpp"
#include "set.hpp"

// What `passgate-variant grade` is given.
struct GradeOptions {
  std::filesystem::path sets;      // the class's sets
  std::filesystem::path programs;  // the reference programs, as the dist build wrote them
  std::filesystem::path words;     // optional CSV `file,word`
  std::vector<std::filesystem::path> files;
};

inline constexpr std::string_view kGradeHeader =
    "file,handed_in_as,name,identifier,verdict,digest,word,detail";

// What a hand-in is, against the reference program of its set.
enum class Verdict {
  kUnknown,    // no set's filler in it, or it cannot be read
  kUnchanged,  // identical to the reference
  kDigest,     // only the 20 bytes at L differ
  kPatched,    // anything else differs
};
inline constexpr Verdict kVerdicts[] = {Verdict::kUnchanged, Verdict::kDigest, Verdict::kPatched,
                                        Verdict::kUnknown};
// What the program does with the word given for it.
enum class WordResult {
  kNotGiven,
  kOpens,
  kFails,
  kUnknown,  // reading the program does not decide it (a patched program)
};
// The words the CSV files use for them: "unchanged", "opens", ...; "" for kNotGiven.
std::string_view text(Verdict verdict);
std::string_view text(WordResult word);

// One hand-in as judged.
struct Row {
  std::string file, handed_in_as, name, identifier;
  Verdict verdict = Verdict::kUnknown;
  std::string digest;
  WordResult word = WordResult::kNotGiven;
  std::string detail;
  std::vector<std::string> flags;  // signs of copied work, each one sentence
  bool decidable = false;  // reading the file decides which words open it (unchanged, digest)
  std::string content;     // a digest of the bytes read, to tell identical hand-ins
};

// The word each student says opens their program, by file name.
struct Words {
  struct Entry {
    std::string word;
    int line = 0;
    bool used = false;
  };
  std::map<std::string, Entry> by_file;
  std::vector<std::string> problems;  // one line each
  bool sound = true;                  // false on a duplicate or a malformed row
};
Words parse_words(std::string_view text, const std::string& shown_file);

// Sets `row.word` (and a note in its detail) from the word given for it: the
// word is taken as the program reads it, and decided only where reading can.
void judge_word(Row& row, std::string_view given);

// The hand-ins of one run grouped by what signs of copied work compare: the
// same bytes, and the same digest at L (so the same word) in another set's
// program. A flag names its group once: how many others, and up to three of
// them, so that a run of N hand-ins costs O(N) whatever they share.
class CopyGroups {
 public:
  // `surveyed` outlives the groups.
  CopyGroups(const std::vector<Row>& surveyed, const std::vector<Set>& sets);
  // Sets the flags of copied work on `row`, which is surveyed[self] judged.
  void flag(Row& row, std::size_t self) const;

 private:
  const std::vector<Row>& rows_;
  std::map<std::string, std::vector<std::size_t>> same_bytes_;  // by content
  struct Digest {
    std::size_t count = 0;
    std::map<std::string, std::size_t> per_set;  // rows of each set
    std::vector<std::size_t> firsts;             // the first row of up to four sets
  };
  std::map<std::string, Digest> same_digest_;     // by digest at L
  std::map<std::string, std::string> set_names_;  // by name_key
};

// The deciding half of grading: judges hand-ins by reading them only, each
// against the reference program of its own kind of the set it is closest to.
class Grader {
 public:
  Grader(std::vector<Set> sets, std::filesystem::path programs);
  ~Grader();
  Grader(const Grader&) = delete;
  Grader& operator=(const Grader&) = delete;

  // Judges the hand-in `file`, read with the bounds of untrusted files.
  Row judge(const std::filesystem::path& file);
  // Judges `in`, the bytes read of the hand-in `file` (or why it could not be read).
  Row judge(const std::filesystem::path& file, const FileBytes& in);
  // A quick look that fills only what copy flags compare (content, name,
  // digest), without reference programs: for a first pass over the hand-ins.
  Row survey(const std::filesystem::path& file);
  const std::vector<Set>& sets() const { return sets_; }
  // Mistakes of the instructor's and files that could not be read, one line
  // each, in the order they were met; each is said once.
  const std::vector<std::string>& problems() const { return problems_; }

 private:
  struct Reference;
  // A row for `file` whose bytes are `in` (and their digest, when read).
  Row start(const std::filesystem::path& file, const FileBytes& in);
  // Reads a hand-in into in_, whose room is kept for the next.
  const FileBytes& read(const std::filesystem::path& file);
  const Reference& reference(std::size_t set, const Kind& kind);
  // The kinds of reference a hand-in of `kind` is compared with in `set`.
  std::vector<Kind> reference_kinds(std::size_t set, const Kind& kind) const;
  void problem(std::string line);

  std::vector<Set> sets_;
  Programs programs_;
  std::map<std::string, std::vector<Programs::Candidate>> candidates_;  // by set name
  Blocks blocks_;
  std::size_t cap_ = 0;  // the most bytes read of a hand-in
  FileBytes in_;         // the hand-in being judged; its room is kept for the next
  // What each reference program is, by set and kind, for the whole run; the
  // bytes of the few read last, oldest first in `kept_`.
  std::map<std::pair<std::size_t, std::string>, std::unique_ptr<Reference>> references_;
  std::deque<Reference*> kept_;
  std::vector<std::string> problems_;
};

// The CSV line of a row, as a spreadsheet may safely open it; flags go into the detail.
std::string format_row(const Row& row);

// Reads the sets and the words, judges each file, and hands each row, with its
// word and its flags, to `take` as soon as it is judged; problems go to standard
// error as they are met. Nothing when the sets or the words cannot be used;
// else whether nothing was amiss. `sets_used`, when given, receives the sets.
std::optional<bool> grade_each(const GradeOptions& options,
                               const std::function<void(const Row&)>& take,
                               std::vector<Set>* sets_used = nullptr);

// The grade command: reads the sets, judges and writes each row as soon as it
// is judged. Returns the exit status.
int grade(const GradeOptions& options);
