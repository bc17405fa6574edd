#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "blocks.hpp"
#include "program.hpp"
#include "set.hpp"

// Where the build put things; set by tests/CMakeLists.txt.
inline const std::filesystem::path kBuildDir = PASSGATE_BUILD_DIR;
// This build's own programs, one per set.
inline const std::filesystem::path kProgramsDir = PASSGATE_PROGRAMS_DIR;
inline const std::filesystem::path kTestProgramsDir = PASSGATE_TEST_PROGRAMS_DIR;
inline const std::filesystem::path kSourceDir = PASSGATE_SOURCE_DIR;
inline const std::filesystem::path kVariantsDir = PASSGATE_VARIANTS_DIR;
inline const std::string kEmbed = PASSGATE_EMBED;
inline const std::string kVariantTool = PASSGATE_VARIANT_TOOL;

inline constexpr std::string_view kHead =
    "Quennick (Varnholt Assignment 4, Task 4).\nPlease enter password:";
inline constexpr std::string_view kDenied = "Access denined!\n";
inline std::string granted(std::string_view identifier) {
  return "Hi Student ID " + std::string(identifier) + "!\nYou successfully logged in!!!\n";
}

// A test-only variant (tests/variants) and the password it was made for.
inline const std::string kGate = (kTestProgramsDir / "test-testgate_a").string();
inline constexpr std::string_view kGateId = "TestGateA1";
inline constexpr std::string_view kGatePassword = "open-sesame";

// `what` with all but its letters and digits left out: a name for a test case.
std::string test_name(std::string_view what);

std::string sha1(std::string_view bytes);
std::string read_bytes(const std::filesystem::path& file);
// The lines of `text`, each without its line end.
std::vector<std::string> split_lines(std::string_view text);
void write_bytes(const std::filesystem::path& file, std::string_view bytes);
Set load_sound(const std::filesystem::path& set_file);
// The parameter sets (*.variant) in `dir`, in name order.
std::vector<std::filesystem::path> sets_in(const std::filesystem::path& dir);

// A program's bytes and what its headers say, read by the tool's own reader.
struct Built {
  explicit Built(const std::filesystem::path& file);
  // Where `what` stands inside sections that are loaded when the program runs.
  std::vector<std::size_t> find_loaded(std::string_view what) const;

  std::string bytes;
  Program program;
};

// A fresh folder under the system's temporary folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// A copy of `program` (ELF or PE) whose digest block has `digest` at its byte L,
// and, when `filler` is given, every filler byte replaced by it. Returns the
// copy's path, which keeps the program's file name suffix.
std::filesystem::path patched(const std::filesystem::path& program, const Set& set,
                              std::string_view digest, const TempDir& dir, char filler = 0);
