// The set file (NAME.variant): reading and checking it, the one place its rules
// live, and writing it.
#include "set.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <optional>
#include <sstream>
#include <utility>

#include "bounded_read.hpp"
#include "csv.hpp"
#include "hex.hpp"

namespace {

constexpr std::array<std::string_view, 5> kKeys = {"name", "identifier", "digest", "leading",
                                                   "trailing"};

// Names Windows keeps for devices, with or without a suffix: no file can have them.
constexpr std::array<std::string_view, 4> kDevices = {"con", "prn", "aux", "nul"};
constexpr std::array<std::string_view, 2> kNumberedDevices = {"com", "lpt"};
constexpr std::size_t kMaxShown = 64;

bool is_alnum(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

std::string_view trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!s.empty() && blank(s.front()))
    s.remove_prefix(1);
  while (!s.empty() && blank(s.back()))
    s.remove_suffix(1);
  return s;
}

// A value as it may safely appear in a message: printable, and no more than
// the first few characters.
std::string quote(std::string_view s) {
  return "'" + printable(s.substr(0, kMaxShown)) + (s.size() > kMaxShown ? "'..." : "'");
}

std::optional<int> hex_value(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return std::nullopt;
}

std::string read_digest(std::string_view hex, std::array<unsigned char, 20>& digest) {
  if (hex.size() != 2 * digest.size())
    return "digest must be 40 hex digits, not " + std::to_string(hex.size()) + " characters";
  for (std::size_t i = 0; i < digest.size(); ++i) {
    const auto high = hex_value(hex[2 * i]);
    const auto low = hex_value(hex[2 * i + 1]);
    if (!high || !low)
      return "digest must be 40 hex digits: it holds a character that is not one";
    digest[i] = static_cast<unsigned char>(*high * 16 + *low);
  }
  return {};
}

}  // namespace

std::string check_name(std::string_view name) {
  if (name.empty() || name.size() > 64 || !std::isalpha(static_cast<unsigned char>(name[0])) ||
      !std::all_of(name.begin(), name.end(), [](char c) { return is_alnum(c) || c == '_'; }))
    return "name " + quote(name) +
           " is not a program name: use 1 to 64 letters, digits and '_', starting with a letter";
  const std::string lower = name_key(name);
  const bool numbered = lower.size() == 4 && lower[3] >= '1' && lower[3] <= '9' &&
                        std::find(kNumberedDevices.begin(), kNumberedDevices.end(),
                                  lower.substr(0, 3)) != kNumberedDevices.end();
  if (numbered || std::find(kDevices.begin(), kDevices.end(), lower) != kDevices.end())
    return "name " + quote(name) +
           " is a device on Windows, which no file may be named: " + "choose another";
  return {};
}

std::string check_identifier(std::string_view identifier) {
  if (identifier.size() < 8 || identifier.size() > 10 ||
      !std::all_of(identifier.begin(), identifier.end(), is_alnum))
    return "identifier " + quote(identifier) + " must be 8 to 10 letters and digits";
  return {};
}

std::string check_filler(std::string_view which, std::string_view filler) {
  const std::string field = std::string(which) + " filler";
  if (filler.empty())
    return field + " is empty: it needs at least one filler character";
  if (filler.size() > kMaxFiller)
    return field + " is " + std::to_string(filler.size()) + " characters long; at most " +
           std::to_string(kMaxFiller) + " are allowed";
  const auto bad = filler.find_first_not_of(kFillerAlphabet);
  if (bad != std::string_view::npos)
    return field + " holds " + quote(filler.substr(bad, 1)) + " at position " +
           std::to_string(bad + 1) + ", which is not a filler character";
  return {};
}

std::string check_class_filler(const Set& set) {
  for (const auto& [which, filler] :
       {std::pair{"leading", &set.leading}, {"trailing", &set.trailing}})
    if (filler->size() < kMinClassFiller)
      return std::string(which) + " filler is " + std::to_string(filler->size()) +
             " characters long; a class's set needs at least " + std::to_string(kMinClassFiller) +
             ", so that grading can tell whose digest block a program holds";
  return {};
}

std::string check_password(std::string_view password) {
  if (password.empty())
    return "the password is empty";
  if (password.find_first_of(kWhitespace) != std::string_view::npos)
    return "the password holds whitespace, so it could never be typed in whole";
  for (const char c : password) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f)
      return "the password holds a control character (byte " + std::to_string(byte) +
             "), which cannot be typed at the prompt";
  }
  return {};
}

std::string name_key(std::string_view name) {
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

namespace {

// Puts the value of `key` into `set`; what is wrong with it, or "".
std::string take_value(std::string_view key, std::string_view value, std::string_view stem,
                       Set& set) {
  if (key == "name") {
    set.name = value;
    std::string problem = check_name(value);
    if (problem.empty() && value != stem)
      problem = "name " + quote(value) + " does not match the file name " +
                quote(std::string(stem) + std::string(kSetSuffix));
    return problem;
  }
  if (key == "identifier") {
    set.identifier = value;
    return check_identifier(value);
  }
  if (key == "digest")
    return read_digest(value, set.digest);
  if (key == "leading") {
    set.leading = value;
    return check_filler("leading", value);
  }
  set.trailing = value;
  return check_filler("trailing", value);
}

}  // namespace

Loaded parse(std::string_view text, std::string_view stem) {
  text = without_bom(text);
  Loaded out;
  std::array<int, kKeys.size()> seen{};
  int line_no = 0;
  while (!text.empty()) {
    ++line_no;
    const auto end = text.find('\n');
    const std::string_view line = trim(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty() || line.front() == '#')
      continue;

    const auto fault = [&](std::string message) {
      out.faults.push_back({line_no, std::move(message)});
    };
    const auto eq = line.find('=');
    // The line itself is never shown: a file taken for a set by mistake, an
    // answer key say, must not print its secrets into a build log.
    if (eq == std::string_view::npos) {
      fault("expected 'key = value': this line is not part of a set");
      continue;
    }
    const std::string_view key = trim(line.substr(0, eq));
    const std::string_view value = trim(line.substr(eq + 1));
    const auto slot = std::find(kKeys.begin(), kKeys.end(), key);
    if (slot == kKeys.end()) {
      const bool word =
          !key.empty() && key.size() <= 20 && std::all_of(key.begin(), key.end(), [](char c) {
            return std::islower(static_cast<unsigned char>(c)) || c == '_';
          });
      fault("unknown key" + (word ? " " + quote(key) : std::string()) +
            ": expected name, identifier, digest, leading or trailing");
      continue;
    }
    int& first = seen[static_cast<std::size_t>(slot - kKeys.begin())];
    if (first != 0) {
      fault(quote(key) + " is given twice (first on line " + std::to_string(first) + ")");
      continue;
    }
    first = line_no;

    if (std::string problem = take_value(key, value, stem, out.set); !problem.empty())
      fault(std::move(problem));
  }
  for (std::size_t i = 0; i < kKeys.size(); ++i)
    if (seen[i] == 0)
      out.faults.push_back({0, "missing " + quote(kKeys[i])});
  return out;
}

Loaded load(const std::filesystem::path& file) {
  const Outcome<std::string> text = read_text(file, kMaxSetBytes);
  if (!text.value) {
    Loaded out;
    out.faults.push_back({0, "cannot read the file: " + text.faults.front()});
    return out;
  }
  return parse(*text.value, file.stem().string());
}

std::string hex(const std::array<unsigned char, 20>& digest) {
  return hex(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

std::string format(const Set& set) {
  return "# passgate set: builds the program " + set.name + "\nname = " + set.name +
         "\nidentifier = " + set.identifier + "\ndigest = " + hex(set.digest) +
         "\nleading = " + set.leading + "\ntrailing = " + set.trailing + "\n";
}

std::string describe(const std::filesystem::path& file, const Fault& fault) {
  std::string where = shown(file);
  if (fault.line > 0)
    where += ":" + std::to_string(fault.line);
  return where + ": " + fault.message;
}

std::string block_of(const Set& set) {
  return set.leading + std::string(set.digest.begin(), set.digest.end()) + set.trailing;
}

std::size_t block_size(const Set& set) {
  return set.leading.size() + set.digest.size() + set.trailing.size();
}
