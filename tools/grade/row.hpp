#pragma once

// A judged hand-in: its verdict, its word's result and its flags, and its CSV line.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::string_view kGradeHeader =
    "file,handed_in_as,name,identifier,verdict,digest,opens,detail";

// What a hand-in is, against the reference program of its set.
enum class Verdict {
  kUnknown,    // no set's filler in it, or it cannot be read
  kUnchanged,  // identical to the reference
  kDigest,     // only the 20 bytes at L differ
  kPatched,    // anything else differs
  kWithdrawn,  // a program of a withdrawn set (drawn anew, or its student left)
};
inline constexpr Verdict kVerdicts[] = {Verdict::kUnchanged, Verdict::kDigest, Verdict::kPatched,
                                        Verdict::kWithdrawn, Verdict::kUnknown};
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

// What a sign for the instructor to look at says; `detail` of a Sign holds
// what differs from one case to the next.
enum class SignKind {
  kQuotedFiller,    // a classmate's filler in a file that is no program: the classmate
  kSameWord,        // the same digest at L as other sets' hand-ins: which
  kAnswersDiffer,   // a text gives another word or L than the one taken: which, what
  kCut,             // a text read only in part: the file, and how far
  kNoDigest,        // OpenSSL computed no SHA-1 of the word: why
  kUnsigned,        // an arm64 program whose signature no longer holds
  kNotCompared,     // not compared with the reference programs
  kPartlyCompared,  // compared with only some of the reference programs it may be of
  kUnread,          // the answers may be in a file not read: which
  kSeveralL,        // several values of L, not all of them right: the values
  kWithdrawnOwn,    // the program of the student's own withdrawn set: when, and how graded
};
struct Sign {
  SignKind kind;
  std::string detail = {};
  bool operator==(const Sign& other) const { return kind == other.kind && detail == other.detail; }
};
// The sentence of a sign, as the CSV files and standard error show it.
std::string text(const Sign& sign);
std::vector<std::string> texts(const std::vector<Sign>& signs);

// One hand-in as judged.
struct Row {
  std::string file;
  // Who handed it in, by the student's name or else as the download names
  // them: grading decides it, judging the bytes does not.
  std::string handed_in_as;
  std::string name, identifier;  // whose program it is
  Verdict verdict = Verdict::kUnknown;
  std::string digest;
  WordResult word = WordResult::kNotGiven;
  std::string word_read, word_from;  // the word judged, as the program reads it, and its file
  std::string detail;
  std::vector<std::string> flags;  // strong signs of copied work, each one sentence
  std::vector<Sign> review;        // weak signs, for the instructor to look at
  std::string submitter;           // the student who handed it in; empty when no student is found
  bool program = false;            // an ELF or PE program, or a file that holds a set's filler
  // What a strong sign of copied work needs: an ELF, PE or Mach-O program,
  // or a whole digest block; a run of filler in a text may be a quotation.
  bool evidence = false;
  bool decidable = false;  // reading the file decides which words open it (unchanged, digest)
  bool late = false;       // handed in after the due time, as the download or --due says
  // A program whose set has no reference program of its kind: that kind
  // ("ELF x86-64", ...), or empty. Nothing can be marked on it.
  std::string no_reference = {};
  std::optional<std::size_t> retired;  // a withdrawn program's set, among the retired ones
  std::string content;                 // a digest of the bytes read, to tell identical hand-ins
  // A document whose text was not read (a Word 97 file, PostScript, a PDF
  // or RTF file that could not be): what it is and why, or empty. Answers
  // may stand in it.
  std::string unread = {};
};

// The CSV line of a row, as a spreadsheet may safely open it; flags and
// signs to review go into the detail.
std::string format_row(const Row& row);
