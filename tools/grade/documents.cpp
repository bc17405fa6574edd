// The text of the documents students hand in: RTF read here, PDF by pdftotext.
#include "documents.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "atomic_write.hpp"

namespace {

void append_utf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Windows-1252's characters for the bytes 0x80 to 0x9F; the rest are Latin-1's.
std::uint32_t from_1252(unsigned char b) {
  static const std::uint16_t kHigh[32] = {
      0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
  return b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : b;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// The destinations whose text is no part of the document's.
bool skipped(std::string_view word) {
  static const std::string_view kSkipped[] = {
      "fonttbl",          "colortbl",  "stylesheet", "info",      "pict",      "header",
      "footer",           "headerl",   "headerr",    "footerl",   "footerr",   "listtable",
      "rsidtbl",          "generator", "xmlnstbl",   "themedata", "datastore", "latentstyles",
      "expandedcolortbl", "object",    "fldinst"};
  for (const std::string_view s : kSkipped)
    if (word == s)
      return true;
  return false;
}

// The characters RTF names by a word: quotes, dashes, bullets, spaces.
std::uint32_t named_character(std::string_view word) {
  static const std::pair<std::string_view, std::uint32_t> kNamedCharacters[] = {
      {"lquote", 0x2018},    {"rquote", 0x2019},  {"ldblquote", 0x201C},
      {"rdblquote", 0x201D}, {"emdash", 0x2014},  {"endash", 0x2013},
      {"bullet", 0x2022},    {"emspace", 0x2003}, {"enspace", 0x2002}};
  for (const auto& [name, c] : kNamedCharacters)
    if (word == name)
      return c;
  return 0;
}

// One RTF group's state: whether its text is left out, and how many
// characters stand for a \u character that a reader without Unicode takes.
struct Group {
  bool skip = false;
  int uc = 1;
};

// Reads an RTF document's text, one token at a time.
class RtfReader {
 public:
  explicit RtfReader(std::string_view rtf) : rtf_(rtf) {}

  Outcome<std::string> text() {
    for (i_ = 0; i_ < rtf_.size(); ++i_) {
      const char c = rtf_[i_];
      if (c == '{' && groups_.size() >= 256)
        return Outcome<std::string>::failed("its groups nest deeper than any editor writes");
      if (c == '{' || c == '}') {
        if (c == '{')
          groups_.push_back(groups_.back());
        else if (groups_.size() > 1)
          groups_.pop_back();
        fallback_ = 0;
      } else if (c == '\\' && i_ + 1 < rtf_.size()) {
        ++i_;
        if (std::isalpha(static_cast<unsigned char>(rtf_[i_])))
          word();
        else
          symbol(rtf_[i_]);
      } else if (c != '\r' && c != '\n') {
        put(static_cast<unsigned char>(c));
      }
    }
    return Outcome<std::string>::of(std::move(out_));
  }

 private:
  void put(std::uint32_t c) {
    if (fallback_ > 0)
      --fallback_;
    else if (!groups_.back().skip)
      append_utf8(out_, c);
  }

  // A control word at i_, its number and the blank that ends it taken.
  void word() {
    std::size_t end = i_;
    while (end < rtf_.size() && std::isalpha(static_cast<unsigned char>(rtf_[end])) &&
           end - i_ < 32)
      ++end;
    const std::string_view word = rtf_.substr(i_, end - i_);
    std::size_t digits = end < rtf_.size() && rtf_[end] == '-' ? end + 1 : end;
    while (digits < rtf_.size() && std::isdigit(static_cast<unsigned char>(rtf_[digits])) &&
           digits - end < 10)
      ++digits;
    const long value =
        digits > end ? std::strtol(std::string(rtf_.substr(end, digits - end)).c_str(), nullptr, 10)
                     : 0;
    i_ = digits < rtf_.size() && rtf_[digits] == ' ' ? digits : digits - 1;
    if (word == "par" || word == "line" || word == "row") {
      put('\n');
    } else if (word == "tab" || word == "cell") {
      put('\t');
    } else if (const std::uint32_t named = named_character(word)) {
      put(named);
    } else if (word == "uc") {
      groups_.back().uc = static_cast<int>(value < 0 ? 0 : value > 8 ? 8 : value);
    } else if (word == "u") {
      unicode(static_cast<std::uint32_t>(value < 0 ? value + 65536 : value));
      fallback_ = groups_.back().uc;
    } else if (skipped(word)) {
      groups_.back().skip = true;
    }
  }

  // A \\u character: a character beyond the first 65,536 comes as two, the
  // halves of its UTF-16 surrogate pair.
  void unicode(std::uint32_t c) {
    fallback_ = 0;
    if (c >= 0xD800 && c < 0xDC00) {
      high_ = c;
      return;
    }
    if (c >= 0xDC00 && c < 0xE000)
      c = high_ != 0 ? 0x10000 + ((high_ - 0xD800) << 10) + (c - 0xDC00) : 0xFFFD;
    else if (high_ != 0 || c > 0x10FFFF)
      c = 0xFFFD;
    high_ = 0;
    put(c);
  }

  // A control symbol: \'hh, \*, an escaped brace or backslash, a line end.
  void symbol(char c) {
    if (c == '\'' && i_ + 2 < rtf_.size() && hex_digit(rtf_[i_ + 1]) >= 0 &&
        hex_digit(rtf_[i_ + 2]) >= 0) {
      put(from_1252(
          static_cast<unsigned char>(hex_digit(rtf_[i_ + 1]) * 16 + hex_digit(rtf_[i_ + 2]))));
      i_ += 2;
    } else if (c == '*') {
      groups_.back().skip = true;
    } else if (c == '\n' || c == '\r') {
      put('\n');  // TextEdit ends each line with a backslash
    } else if (c == '~') {
      put(' ');
    } else if (c == '_') {
      put('-');
    } else if (c == '\\' || c == '{' || c == '}') {
      put(static_cast<unsigned char>(c));
    }
  }

  std::string_view rtf_;
  std::size_t i_ = 0;
  std::string out_;
  std::vector<Group> groups_{{}};
  int fallback_ = 0;        // characters still to drop after a \u character
  std::uint32_t high_ = 0;  // the first half of a surrogate pair
};

}  // namespace

Outcome<std::string> rtf_text(std::string_view rtf) {
  return RtfReader(rtf).text();
}

namespace {

// pdftotext, where the machine has it.
std::string pdftotext_path() {
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/usr/bin:/bin";
  while (!dirs.empty()) {
    const std::size_t colon = dirs.find(':');
    const std::filesystem::path candidate =
        std::filesystem::path(std::string(dirs.substr(0, colon))) / "pdftotext";
    if (!candidate.parent_path().empty() && ::access(candidate.c_str(), X_OK) == 0)
      return candidate.string();
    dirs.remove_prefix(colon == std::string_view::npos ? dirs.size() : colon + 1);
  }
  return {};
}

// Runs pdftotext on `file`, its output into `text`, at most kMaxDocumentText
// bytes; its exit status, or -1 when it could not run or was stopped.
int run_pdftotext(const std::string& program, const std::string& file, std::string& text) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0)
    return -1;
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    return -1;
  }
  if (child == 0) {
    // Bounded: a few seconds of processor time, 1 GiB of memory, no file
    // written; nothing of the tool's open but the pipe.
    const rlimit cpu{4, 4}, memory{rlim_t{1} << 30, rlim_t{1} << 30}, files{0, 0};
    ::setrlimit(RLIMIT_CPU, &cpu);
    ::setrlimit(RLIMIT_AS, &memory);
    ::setrlimit(RLIMIT_FSIZE, &files);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 2);
    ::dup2(pipe_fds[1], 1);
    ::execl(program.c_str(), "pdftotext", "-q", "-enc", "UTF-8", "-nopgbrk", "-l", "50",
            file.c_str(), "-", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  char buffer[1 << 16];
  bool stopped = false;
  for (;;) {
    const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() >= kMaxDocumentText) {
      text.resize(kMaxDocumentText);
      ::kill(child, SIGKILL);
      stopped = true;
      break;
    }
  }
  ::close(pipe_fds[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (stopped)
    return 0;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

Outcome<std::string> pdf_text(std::string_view pdf) {
  const std::string program = pdftotext_path();
  if (program.empty())
    return Outcome<std::string>::failed("pdftotext is not installed (Debian's poppler-utils)");
  // A private copy: pdftotext reads a file, and the bytes may be an archive's member.
  const char* tmp = std::getenv("TMPDIR");
  std::string name =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/passgate-pdf-XXXXXX";
  const int fd = ::mkstemp(name.data());
  if (fd < 0)
    return Outcome<std::string>::failed("no room for a copy of it to read");
  const bool written = write_all(fd, pdf);
  ::close(fd);
  std::string text;
  const int status = written ? run_pdftotext(program, name, text) : -1;
  ::unlink(name.c_str());
  if (status != 0)
    return Outcome<std::string>::failed(status == 1 ? "pdftotext cannot open it (broken)"
                                        : status == 3
                                            ? "it is encrypted"
                                            : "pdftotext could not read it within its bounds");
  if (text.find_first_not_of(" \t\r\n\f") == std::string::npos)
    return Outcome<std::string>::failed("it has no text to read (a scan?)");
  return Outcome<std::string>::of(std::move(text));
}
