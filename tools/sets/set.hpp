#pragma once

// The set file (NAME.variant): reading and checking it, the one place its rules
// live, and writing it.

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One variant's build-time values, as kept in a `NAME.variant` text file.
struct Set {
  std::string name;
  std::string identifier;
  std::array<unsigned char, 20> digest{};
  std::string leading;
  std::string trailing;
};

// One problem with a set; line 0 stands for the file as a whole.
struct Fault {
  int line = 0;
  std::string message;
};

struct Loaded {
  Set set;
  std::vector<Fault> faults;
};

inline constexpr std::string_view kFillerAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXZabcdefghijklmnopqrstuvxyz0123456789!#$%&()*+-=@^_";
inline constexpr std::size_t kMaxFiller = 4096;
// The shortest filler a class's set may have: grading tells sets apart by runs
// of their filler, and 16 random characters (about 99 bits) leave a run whole
// on each side of any one edited byte.
inline constexpr std::size_t kMinClassFiller = 16;
// The bytes that end a word in the dialogue.
inline constexpr std::string_view kWhitespace = " \t\n\v\f\r";
inline constexpr std::string_view kSetSuffix = ".variant";

// Each returns an empty string when the value is sound, else what is wrong.
std::string check_name(std::string_view name);
std::string check_identifier(std::string_view identifier);
std::string check_filler(std::string_view which, std::string_view filler);
// Stricter than the build: a set handed out to a class needs fillers long enough
// for grading to tell whose block a program holds.
std::string check_class_filler(const Set& set);
// A password must be one word the dialogue can read whole.
std::string check_password(std::string_view password);

// Names that differ only in letter case name the same file on Windows and macOS.
std::string name_key(std::string_view name);

// Reads the text of a set; `stem` is the file's name without `.variant`.
Loaded parse(std::string_view text, std::string_view stem);
Loaded load(const std::filesystem::path& file);

// 40 lower-case hex digits.
std::string hex(const std::array<unsigned char, 20>& digest);

// The set's digest block, as the program holds it and grading looks for it:
// leading filler, digest, trailing filler, nothing between and nothing after.
std::string block_of(const Set& set);
// Its length.
std::size_t block_size(const Set& set);

// The file text that `parse` reads back as `set`.
std::string format(const Set& set);

// "FILE:LINE: message", one line per fault.
std::string describe(const std::filesystem::path& file, const Fault& fault);
