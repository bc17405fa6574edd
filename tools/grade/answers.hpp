#pragma once

// The answers a student writes: the word that opens their program and the
// offset L, as free text or HTML (Moodle's online text, Canvas's text entry,
// a file handed in beside the program).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct Answer {
  std::string word;                // empty when none is given
  std::optional<std::uint64_t> l;  // decimal, or hexadecimal after 0x
  std::vector<std::uint64_t> ls;   // every L the text labels, each once, in order
  // Every word of the text that may be the password, the labelled one
  // first: each blank-parted run as written, without the punctuation and
  // quotes around it, and after its last ':' or '='. What opens the
  // student's own program is theirs, whatever the text calls it.
  std::vector<std::string> candidates;
  std::size_t labelled = 0;  // how many candidates lead from the labelled word
  bool given() const { return !word.empty() || l.has_value(); }
};

// The most candidates one text gives: a text of answers holds a few words;
// past this it is no answer a person wrote.
inline constexpr std::size_t kMaxCandidates = 2000;

// Whether `bytes` may be a text of answers, by their content whatever the
// file is called: no NUL, no control characters but line ends, tabs and form
// feeds, and not a document format's bytes (PDF, RTF, office files, images).
bool is_text(std::string_view bytes);

// The document format `bytes` are in, by their first bytes.
enum class Document { kNone, kPdf, kRtf, kWord97, kPostScript };
Document document_of(std::string_view bytes);

// What document `bytes` are whose text is not read as a text's ("a PDF
// document", "an RTF document", "a Word 97 document", "a PostScript
// document"); empty for any other.
std::string unread_document(std::string_view bytes);

// Whether `bytes` look like HTML: a tag opens somewhere, or a character
// reference (&amp;, &#160;) stands.
bool is_html(std::string_view bytes);

// The text of `html`, read by libxml2's HTML parser: tags part words (all
// but inline ones such as <b> and <span>), scripts, styles and comments are
// dropped, and every character reference is undone. Text without tags is
// given back as it is.
std::string plain_text(std::string_view html);

// The students' note of a class's hand-out zips (README.txt), its lines as
// the build fills them in, @NAME@ matching any name: what the build wrote is
// never a student's answer.
class Note {
 public:
  explicit Note(std::string_view text);
  // Whether `line` is one of the note's.
  bool has(std::string_view line) const;

 private:
  std::vector<std::string> lines_;
};
// The note this source packs unless a class is built with its own.
const Note& default_note();
bool is_note_line(std::string_view line);  // default_note().has(line)

// The answers in `text` (HTML or not): the word after "password" or "word",
// and the number after "L" or "offset", letter case aside, with ':', '=' or
// "is" between them or nothing: "Password: x L = 75", "word = x\nL: 0x4b",
// "the password is x"; and the candidates. Any Unicode space and &nbsp;
// count as blanks; zero-width characters, soft hyphens and <wbr> are
// dropped; lines of the hand-out's note are passed over. Linear in the
// text's length.
Answer read_answer(std::string_view text, const Note& note = default_note());
