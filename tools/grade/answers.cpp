// The answers a student writes, read from free text or HTML by a scanner that
// is linear in the text: no backtracking engine ever sees a student's text.
#include "answers.hpp"

#include <algorithm>
#include <cstdarg>
#include <set>
#include <vector>

#include <libxml/HTMLparser.h>

#include "note_text.hpp"

namespace {

bool is_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The length of the blank at `at`, 0 when there is none: ASCII whitespace,
// every Unicode space as UTF-8 (U+0085, U+00A0, U+1680, U+2000 to U+200B,
// U+2028, U+2029, U+202F, U+205F, U+3000, U+FEFF), and &nbsp; or &#160; as
// an editor leaves them in plain text.
std::size_t blank_at(std::string_view s, std::size_t at) {
  const auto byte = [&](std::size_t i) {
    return i < s.size() ? static_cast<unsigned char>(s[i]) : 0u;
  };
  const unsigned c = byte(at);
  if (c == ' ' || (c >= '\t' && c <= '\r'))
    return 1;
  // Every other blank starts with one of these bytes.
  if (c != '&' && c != 0xC2 && c != 0xE1 && c != 0xE2 && c != 0xE3 && c != 0xEF)
    return 0;
  if (c == 0xC2 && (byte(at + 1) == 0x85 || byte(at + 1) == 0xA0))
    return 2;
  if (c == 0xE1 && byte(at + 1) == 0x9A && byte(at + 2) == 0x80)
    return 3;
  if (c == 0xE2 && byte(at + 1) == 0x80) {
    const unsigned d = byte(at + 2);
    if ((d >= 0x80 && d <= 0x8B) || d == 0xA8 || d == 0xA9 || d == 0xAF)
      return 3;
  }
  if (c == 0xE2 && byte(at + 1) == 0x81 && byte(at + 2) == 0x9F)
    return 3;
  if (c == 0xE3 && byte(at + 1) == 0x80 && byte(at + 2) == 0x80)
    return 3;
  if (c == 0xEF && byte(at + 1) == 0xBB && byte(at + 2) == 0xBF)
    return 3;
  if (c == '&') {
    for (const std::string_view entity : {"&nbsp;", "&#160;", "&#xa0;", "&#xA0;"})
      if (s.compare(at, entity.size(), entity) == 0)
        return entity.size();
  }
  return 0;
}

std::size_t skip_blanks(std::string_view s, std::size_t at) {
  for (std::size_t n; at < s.size() && (n = blank_at(s, at)) > 0;)
    at += n;
  return at;
}

// Whether a blank may start with `c`: most bytes of a text start none.
bool may_start_blank(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u <= ' ' || u == '&' || u == 0xC2 || (u >= 0xE1 && u <= 0xE3) || u == 0xEF;
}

// The end of the run of non-blank bytes at `at`.
std::size_t word_end(std::string_view s, std::size_t at) {
  while (at < s.size() && (!may_start_blank(s[at]) || blank_at(s, at) == 0))
    ++at;
  return at;
}

// Whether `label` (lower case) stands at `at` as a word of its own: no letter
// right before it or right after it.
bool label_at(std::string_view s, std::size_t at, std::string_view label) {
  if (at > 0 && is_letter(s[at - 1]))
    return false;
  if (s.size() - at < label.size())
    return false;
  for (std::size_t i = 0; i < label.size(); ++i)
    if (lower(s[at + i]) != label[i])
      return false;
  return at + label.size() == s.size() || !is_letter(s[at + label.size()]);
}

// Where the value after a label ending at `at` starts: blanks, a short
// qualifier in brackets ("L (offset): 71", "L (decimal) = 85"), then ':' or
// '=' or the word "is", then blanks and a quote, bracket or '+' that opens
// the value (L: "85", L: [85], L = +85).
std::size_t value_start(std::string_view s, std::size_t at) {
  at = skip_blanks(s, at);
  if (at < s.size() && s[at] == '(') {
    const std::size_t close = s.find_first_of(")\n", at);
    if (close != std::string_view::npos && s[close] == ')' && close - at <= 24)
      at = skip_blanks(s, close + 1);
  }
  if (at < s.size() && (s[at] == ':' || s[at] == '=')) {
    at = skip_blanks(s, at + 1);
  } else if (label_at(s, at, "is")) {
    at = skip_blanks(s, at + 2);
    if (at < s.size() && (s[at] == ':' || s[at] == '='))
      at = skip_blanks(s, at + 1);
  }
  return at;
}

// The opening of a number's value: a quote, a bracket or a '+'.
std::size_t number_start(std::string_view s, std::size_t at) {
  while (at < s.size() && std::string_view("\"'[(+").find(s[at]) != std::string_view::npos)
    at = skip_blanks(s, at + 1);
  return at;
}

// The number at `at`: decimal, hexadecimal after 0x or before h (47h),
// followed by neither a letter nor a digit, or by "bytes" (85bytes); at most
// 15 digits.
std::optional<std::uint64_t> number_at(std::string_view s, std::size_t at) {
  const bool prefixed = s.size() - at > 2 && s[at] == '0' && lower(s[at + 1]) == 'x';
  // 47h: hexadecimal digits, then 'h' that ends the word.
  std::size_t end = prefixed ? at + 2 : at;
  while (end < s.size() && (is_digit(s[end]) || (lower(s[end]) >= 'a' && lower(s[end]) <= 'f')))
    ++end;
  const bool suffixed = !prefixed && end > at && end < s.size() && lower(s[end]) == 'h' &&
                        (end + 1 == s.size() || !(is_letter(s[end + 1]) || is_digit(s[end + 1])));
  const bool hex = prefixed || suffixed;
  std::size_t i = prefixed ? at + 2 : at;
  std::uint64_t value = 0;
  std::size_t digits = 0;
  for (; i < s.size(); ++i, ++digits) {
    const char c = lower(s[i]);
    if (is_digit(c))
      value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(c - '0');
    else if (hex && c >= 'a' && c <= 'f')
      value = value * 16 + static_cast<std::uint64_t>(c - 'a' + 10);
    else
      break;
    if (digits >= 15)
      return std::nullopt;
  }
  if (suffixed)
    ++i;  // the 'h'
  for (const std::string_view unit : {"bytes", "byte"})
    if (!hex && label_at(s, i, unit)) {
      i += unit.size();
      break;
    }
  if (digits == 0 || (i < s.size() && (is_letter(s[i]) || is_digit(s[i]))))
    return std::nullopt;
  return value;
}

// A word written up to the next answer without a blank ("hunter2,L:85"):
// cut where a ',' or ';' is followed by a label and ':' or '='.
void cut_at_next_label(std::string& word) {
  for (std::size_t at = word.find_first_of(",;"); at != std::string::npos;
       at = word.find_first_of(",;", at + 1))
    for (const std::string_view label : {"l", "offset", "password", "word"}) {
      const std::size_t after = at + 1 + label.size();
      if (label_at(word, at + 1, label) && after < word.size() &&
          (word[after] == ':' || word[after] == '=')) {
        word.resize(at);
        return;
      }
    }
}

std::string_view trimmed(std::string_view word);

// Reads the first word and every L given in `s`.
void scan(std::string_view s, Answer& answer) {
  for (std::size_t at = 0; at < s.size(); ++at) {
    if (!is_letter(s[at]) || (at > 0 && is_letter(s[at - 1])))
      continue;
    // Every label starts with one of these letters.
    const char first = lower(s[at]);
    if (first != 'p' && first != 'w' && first != 'l' && first != 'o')
      continue;
    if (answer.word.empty()) {
      for (const std::string_view label : {"password", "passwort", "word"}) {
        if (!label_at(s, at, label))
          continue;
        const std::size_t start = value_start(s, at + label.size());
        const std::size_t end = word_end(s, start);
        if (end > start)
          answer.word = std::string(s.substr(start, end - start));
        cut_at_next_label(answer.word);
        // A table's header ("| word | L |") labels, it gives no word.
        std::string bare(trimmed(answer.word));
        std::transform(bare.begin(), bare.end(), bare.begin(), lower);
        if (bare == "l" || bare == "offset")
          answer.word.clear();
        break;
      }
    }
    for (const std::string_view label : {"l", "offset"}) {
      if (!label_at(s, at, label))
        continue;
      if (const auto l = number_at(s, number_start(s, value_start(s, at + label.size())))) {
        if (!answer.l)
          answer.l = l;
        if (std::find(answer.ls.begin(), answer.ls.end(), *l) == answer.ls.end() &&
            answer.ls.size() < kMaxCandidates)
          answer.ls.push_back(*l);
      }
      break;
    }
  }
}

// The characters an editor may leave inside a word that show as nothing:
// zero-width space, non-joiner and joiner, word joiner, zero-width no-break
// space, and the soft hyphen.
std::size_t invisible_at(std::string_view s, std::size_t at) {
  // Each starts with one of these bytes; most bytes of a text are none of them.
  const auto first = static_cast<unsigned char>(s[at]);
  if (first != 0xE2 && first != 0xEF && first != 0xC2)
    return 0;
  for (const std::string_view c :
       {"\xe2\x80\x8b", "\xe2\x80\x8c", "\xe2\x80\x8d", "\xe2\x81\xa0", "\xef\xbb\xbf", "\xc2\xad"})
    if (s.compare(at, c.size(), c) == 0)
      return c.size();
  return 0;
}

// The punctuation and quotes that stand around a word in a sentence.
std::size_t punctuation_at(std::string_view s, std::size_t at) {
  if (at >= s.size())
    return 0;
  if (std::string_view(".,;:!?()[]{}\"'").find(s[at]) != std::string_view::npos)
    return 1;
  const auto first = static_cast<unsigned char>(s[at]);
  if (first != 0xC2 && first != 0xE2)
    return 0;
  for (const std::string_view c :
       {"\xc2\xab", "\xc2\xbb", "\xe2\x80\x9c", "\xe2\x80\x9d", "\xe2\x80\x98", "\xe2\x80\x99"})
    if (s.compare(at, c.size(), c) == 0)
      return c.size();
  return 0;
}

// `word` without the punctuation and quotes around it.
std::string_view trimmed(std::string_view word) {
  for (std::size_t n; !word.empty() && (n = punctuation_at(word, 0)) > 0;)
    word.remove_prefix(n);
  for (bool cut = true; cut && !word.empty();) {
    cut = false;
    for (std::size_t n = 1; n <= 3 && n <= word.size(); ++n)
      if (punctuation_at(word, word.size() - n) == n) {
        word.remove_suffix(n);
        cut = true;
        break;
      }
  }
  return word;
}

// Every candidate of `s`, the labelled word's first, at most kMaxCandidates.
std::vector<std::string> candidates_in(std::string_view s, const std::string& labelled,
                                       std::size_t& from_label) {
  std::vector<std::string> out;
  std::set<std::string_view> seen;
  const auto add = [&](std::string_view word) {
    if (!word.empty() && out.size() < kMaxCandidates && seen.insert(word).second)
      out.emplace_back(word);
  };
  add(labelled);
  add(trimmed(labelled));
  from_label = out.size();
  for (std::size_t at = skip_blanks(s, 0); at < s.size() && out.size() < kMaxCandidates;
       at = skip_blanks(s, at)) {
    const std::size_t end = word_end(s, at);
    const std::string_view word = s.substr(at, end - at);
    add(word);
    add(trimmed(word));
    std::size_t mark = word.size();
    while (mark > 0 && word[mark - 1] != ':' && word[mark - 1] != '=')
      --mark;
    if (mark > 0)
      add(trimmed(word.substr(mark)));
    at = end;
  }
  return out;  // `seen` viewed `s` and `labelled`, which outlive it
}

bool matches(std::string_view pattern, std::string_view line) {
  const std::string_view kName = "@NAME@";
  for (;;) {
    const std::size_t hole = pattern.find(kName);
    if (hole == std::string_view::npos)
      return pattern == line;
    if (line.substr(0, hole) != pattern.substr(0, hole))
      return false;
    pattern.remove_prefix(hole + kName.size());
    line.remove_prefix(hole);
    // A name is letters, digits and '_'.
    std::size_t n = 0;
    while (n < line.size() && (is_letter(line[n]) || is_digit(line[n]) || line[n] == '_'))
      ++n;
    if (n == 0)
      return false;
    line.remove_prefix(n);
  }
}

// libxml2's HTML parser, told to keep its messages to itself.
struct HtmlText {
  std::string out;
  int hidden = 0;  // inside <script> or <style>, whose text is not shown
  // Where the text of the <sub> being read starts: a base after a number
  // (85<sub>10</sub>, 47<sub>16</sub>) is no digit of it.
  std::size_t sub_from = std::string::npos;
  static bool inline_element(const xmlChar* name) {
    static const char* const kInline[] = {"a",    "abbr", "b",    "bdi",   "bdo",  "cite",   "code",
                                          "data", "dfn",  "em",   "font",  "i",    "kbd",    "mark",
                                          "q",    "s",    "samp", "small", "span", "strong", "sub",
                                          "sup",  "time", "u",    "var",   "wbr"};
    const std::string_view n(reinterpret_cast<const char*>(name));
    return std::any_of(std::begin(kInline), std::end(kInline),
                       [&](const char* e) { return n == e; });
  }
  static bool hiding(const xmlChar* name) {
    const std::string_view n(reinterpret_cast<const char*>(name));
    return n == "script" || n == "style";
  }
  static void start(void* self, const xmlChar* name, const xmlChar**) {
    auto& text = *static_cast<HtmlText*>(self);
    if (std::string_view(reinterpret_cast<const char*>(name)) == "sub")
      text.sub_from = text.out.size();
    text.hidden += hiding(name);
    if (!inline_element(name))
      text.out += ' ';
  }
  static void end(void* self, const xmlChar* name) {
    auto& text = *static_cast<HtmlText*>(self);
    if (std::string_view(reinterpret_cast<const char*>(name)) == "sub" &&
        text.sub_from <= text.out.size()) {
      const std::string base = text.out.substr(text.sub_from);
      text.out.resize(text.sub_from);
      text.out += base == "16" ? "h" : base == "10" ? "" : " " + base + " ";
      text.sub_from = std::string::npos;
    }
    text.hidden -= hiding(name) && text.hidden > 0;
    if (!inline_element(name))
      text.out += ' ';
  }
  static void characters(void* self, const xmlChar* chars, int length) {
    auto& text = *static_cast<HtmlText*>(self);
    if (text.hidden == 0)
      text.out.append(reinterpret_cast<const char*>(chars), static_cast<std::size_t>(length));
  }
  static void quiet(void*, const char*, ...) {}
  static void quiet_structured(void*, xmlErrorPtr) {}
};

}  // namespace

bool is_text(std::string_view bytes) {
  if (bytes.empty() || !unread_document(bytes).empty())
    return false;
  // Archives (office files among them) and images.
  // Each with its length: a TIFF's "MM\0*" holds a NUL, which would end it.
  static const std::string_view kBinaries[] = {{"PK\x03\x04", 4},   {"\x89PNG", 4}, {"GIF8", 4},
                                               {"\xff\xd8\xff", 3}, {"II*\0", 4},   {"MM\0*", 4}};
  for (const std::string_view magic : kBinaries)
    if (bytes.substr(0, magic.size()) == magic)
      return false;
  return std::none_of(bytes.begin(), bytes.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') || u == 0x7F;
  });
}

Document document_of(std::string_view bytes) {
  static const std::pair<std::string_view, Document> kKinds[] = {
      {"%PDF-", Document::kPdf},
      {"{\\rtf", Document::kRtf},
      {"\xd0\xcf\x11\xe0", Document::kWord97},
      {"%!PS", Document::kPostScript}};
  for (const auto& [magic, kind] : kKinds)
    if (bytes.substr(0, magic.size()) == magic)
      return kind;
  return Document::kNone;
}

std::string unread_document(std::string_view bytes) {
  switch (document_of(bytes)) {
    case Document::kPdf:
      return "a PDF document";
    case Document::kRtf:
      return "an RTF document";
    case Document::kWord97:
      return "a Word 97 document";
    case Document::kPostScript:
      return "a PostScript document";
    case Document::kNone:
      break;
  }
  return {};
}

bool is_html(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    if (bytes[at] != '<' && bytes[at] != '&')
      continue;
    const char next = at + 1 < bytes.size() ? bytes[at + 1] : ' ';
    if (bytes[at] == '<' && (is_letter(next) || next == '/' || next == '!'))
      return true;
    // A character reference: &name; or &#number;
    if (bytes[at] == '&' && (is_letter(next) || next == '#')) {
      const std::size_t end = bytes.find_first_of("; \t\r\n<&", at + 1);
      if (end != std::string_view::npos && bytes[end] == ';' && end - at <= 32)
        return true;
    }
  }
  return false;
}

std::string plain_text(std::string_view html) {
  if (!is_html(html))
    return std::string(html);
  htmlSAXHandler sax{};
  sax.startElement = HtmlText::start;
  sax.endElement = HtmlText::end;
  sax.characters = HtmlText::characters;
  sax.error = HtmlText::quiet;
  sax.warning = HtmlText::quiet;
  sax.serror = HtmlText::quiet_structured;
  sax.initialized = XML_SAX2_MAGIC;
  HtmlText text;
  xmlSetGenericErrorFunc(nullptr, HtmlText::quiet);
  xmlSetStructuredErrorFunc(nullptr, HtmlText::quiet_structured);
  // The parser takes a terminated string: a text of answers holds no NUL.
  const std::string copy(html.substr(0, html.find('\0')));
  htmlSAXParseDoc(reinterpret_cast<const xmlChar*>(copy.c_str()), "UTF-8", &sax, &text);
  return text.out;
}

Note::Note(std::string_view text) {
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
      line.remove_suffix(1);
    if (line.find_first_not_of(' ') != std::string_view::npos && line.front() != '@')
      lines_.emplace_back(line);
  }
}

bool Note::has(std::string_view line) const {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
    line.remove_suffix(1);
  return std::any_of(lines_.begin(), lines_.end(),
                     [&](const std::string& pattern) { return matches(pattern, line); });
}

const Note& default_note() {
  static const Note note(kNoteText);
  return note;
}

bool is_note_line(std::string_view line) {
  return default_note().has(line);
}

namespace {

bool word_character(char c) {
  return is_letter(c) || is_digit(c) || static_cast<unsigned char>(c) >= 0x80;
}

// `text` as it reads without Markdown's marks and with ASCII for the
// fullwidth forms of ASCII: code spans' backticks gone (their content kept as
// it is), a run of '*' or '~' that opens or closes a word gone (emphasis,
// strike-through; "a*b" keeps its '*'), a table's '|' a blank. The text as
// written is read too, so a word of these characters is still a candidate.
std::string unmarked(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool code = false;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto byte = [&](std::size_t i) {
      return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u;
    };
    // U+FF01 to U+FF5E: EF BC 81-BF and EF BD 80-9E.
    if (byte(at) == 0xEF && byte(at + 1) == 0xBC && byte(at + 2) >= 0x81 && byte(at + 2) <= 0xBF) {
      out += static_cast<char>(byte(at + 2) - 0x60);
      at += 2;
      continue;
    }
    if (byte(at) == 0xEF && byte(at + 1) == 0xBD && byte(at + 2) >= 0x80 && byte(at + 2) <= 0x9E) {
      out += static_cast<char>(byte(at + 2) - 0x20);
      at += 2;
      continue;
    }
    const char c = text[at];
    if (c == '`') {
      code = !code;
      continue;
    }
    if (!code && c == '|') {
      out += ' ';
      continue;
    }
    if (!code && (c == '*' || c == '~')) {
      std::size_t end = at;
      while (end < text.size() && text[end] == c)
        ++end;
      const bool opens = out.empty() || !word_character(out.back());
      const bool closes = end == text.size() || !word_character(text[end]);
      if (opens || closes) {
        at = end - 1;
        continue;
      }
    }
    out += c;
  }
  return out;
}

}  // namespace

Answer read_answer(std::string_view text, const Note& note) {
  std::string plain = plain_text(text);
  // What shows as nothing parts no word.
  std::size_t kept_to = 0;
  for (std::size_t at = 0; at < plain.size();) {
    if (const std::size_t n = invisible_at(plain, at); n > 0) {
      at += n;
    } else {
      plain[kept_to++] = plain[at++];
    }
  }
  plain.resize(kept_to);
  // The note's lines are passed over; a value may stand on the next line.
  std::string kept;
  kept.reserve(plain.size());
  for (std::string_view rest = plain; !rest.empty();) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (!note.has(line))
      kept.append(line);
    kept += '\n';
  }
  Answer answer;
  const std::string read = unmarked(kept);
  scan(read, answer);
  answer.candidates = candidates_in(read, answer.word, answer.labelled);
  // The words as written too, marks and all: a password may hold them.
  std::size_t none = 0;
  std::set<std::string> taken(answer.candidates.begin(), answer.candidates.end());
  for (std::string& word : candidates_in(kept, "", none))
    if (answer.candidates.size() < kMaxCandidates && taken.insert(word).second)
      answer.candidates.push_back(std::move(word));
  return answer;
}
