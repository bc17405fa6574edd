// Turns sets into the C++ sources of their programs' constants. Runs on every
// build; a set that fails its checks takes its program away, so that nothing
// finished-looking stands in for it.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "atomic_write.hpp"
#include "bounded_read.hpp"
#include "message.hpp"
#include "set.hpp"

namespace {

// The block stands between two zero bytes of its own constant: whatever the
// compiler and linker put beside it, the bytes right before its first filler
// character and right after its last are no filler, so that counting filler
// from either end of the block finds its bounds.
std::string source(const Set& set) {
  const std::string block = '\0' + block_of(set) + '\0';
  std::string out = "// Generated from the set " + set.name +
                    ".variant; edit that file instead.\n"
                    "#include \"variant.hpp\"\n\n"
                    "extern const char passgate_greeting[] = \"Hi Student ID " +
                    set.identifier + "!\";\n\nnamespace {\nconst unsigned char block[" +
                    std::to_string(block.size()) + "] = {";
  char byte[8];
  for (std::size_t i = 0; i < block.size(); ++i) {
    std::snprintf(byte, sizeof byte, "0x%02x,", static_cast<unsigned char>(block[i]));
    out += i % 12 == 0 ? "\n    " : " ";
    out += byte;
  }
  out += "\n};\n}  // namespace\n\nextern const unsigned char* const passgate_expected = block + " +
         std::to_string(1 + set.leading.size()) + ";\n";
  return out;
}

// Checks one set and writes its source when its content is new; a set that
// fails takes its source and its programs away. False when it failed.
bool embed(const std::string& set_file, const std::string& source_file,
           const std::vector<std::string>& programs) {
  const Loaded loaded = load(set_file);
  if (!loaded.faults.empty()) {
    for (const Fault& fault : loaded.faults)
      std::cerr << "passgate-embed: " << describe(set_file, fault) << '\n';
    std::error_code ignored;
    for (const std::string& program : programs)
      std::filesystem::remove(program, ignored);
    std::filesystem::remove(source_file, ignored);
    return false;
  }

  // The source is rewritten only when the set's content changed, so that the
  // build follows what a set says, not when its file was last touched.
  const std::string text = source(loaded.set);
  const Outcome<std::string> earlier = read_text(source_file, kMaxListBytes);
  if (earlier.value && *earlier.value == text)
    return true;
  if (const Done written = write_whole(source_file, text); !written.done()) {
    std::cerr << "passgate-embed: " << written.fault() << '\n';
    return false;
  }
  return true;
}

}  // namespace

// One set, or every set a list names: a set, its source and its programs, a
// line each, the sets apart by an empty line. One run for a build's sets
// spares a process per set. Status: 0 done, 1 a set was refused or a file
// could not be written, 2 a usage error.
int main(int argc, char** argv) {
  const std::string_view first = argc > 1 ? argv[1] : "";
  if (argc == 2 && first == "--version") {
    std::cout << "passgate-embed " PASSGATE_VERSION " (commit " PASSGATE_COMMIT ")\n";
    return 0;
  }
  if (argc == 2 && (first == "--help" || first == "-h")) {
    std::cout << "usage: passgate-embed SET.variant SOURCE.cpp PROGRAM...\n"
                 "       passgate-embed --list FILE\n"
                 "Writes the source of each set's programs; a set that is refused takes its\n"
                 "programs away. FILE holds, per set, its SET, SOURCE and PROGRAM lines, then\n"
                 "an empty line.\n";
    return 0;
  }
  if (argc >= 4 && first != "--list")
    return embed(argv[1], argv[2], std::vector<std::string>(argv + 3, argv + argc)) ? 0 : 1;
  if (argc != 3 || first != "--list") {
    std::cerr << "passgate-embed: expected SET.variant SOURCE.cpp PROGRAM..., or --list FILE: see "
                 "passgate-embed --help\n";
    return 2;
  }
  const Outcome<std::string> list = read_text(argv[2], kMaxListBytes);
  if (!list.value) {
    std::cerr << "passgate-embed: " << cannot("read", argv[2], list.faults.front()) << '\n';
    return 1;
  }
  std::vector<std::vector<std::string>> sets(1);
  std::string_view rest = *list.value;
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    if (end == 0)
      sets.emplace_back();
    else
      sets.back().emplace_back(rest.substr(0, end));
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  if (sets.back().empty())
    sets.pop_back();
  for (const std::vector<std::string>& lines : sets) {
    if (lines.size() < 3) {
      std::cerr << "passgate-embed: " << shown(argv[2])
                << ": expected a set, its source and its programs, a line each, then an empty "
                   "line\n";
      return 1;
    }
  }
  bool sound = true;
  for (const std::vector<std::string>& lines : sets)
    sound = embed(lines[0], lines[1], {lines.begin() + 2, lines.end()}) && sound;
  return sound ? 0 : 1;
}
