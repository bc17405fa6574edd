// Turns one set into the C++ source of that variant's constants. Runs
// on every build; a set that fails its checks takes its program away, so that
// nothing finished-looking stands in for it.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>

#include "atomic_write.hpp"
#include "bounded_read.hpp"
#include "set.hpp"

namespace {

std::string source(const Set& set) {
  const std::string block = block_of(set);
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
         std::to_string(set.leading.size()) + ";\n";
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: passgate-embed SET.variant SOURCE.cpp PROGRAM\n";
    return 2;
  }
  const std::filesystem::path set_file = argv[1];
  const std::filesystem::path source_file = argv[2];

  const Loaded loaded = load(set_file);
  if (!loaded.faults.empty()) {
    for (const Fault& fault : loaded.faults)
      std::cerr << describe(set_file, fault) << '\n';
    std::error_code ignored;
    std::filesystem::remove(argv[3], ignored);
    std::filesystem::remove(source_file, ignored);
    return 1;
  }

  // The source is rewritten only when the set's content changed, so that the
  // build follows what a set says, not when its file was last touched.
  const std::string text = source(loaded.set);
  const FileBytes earlier = read_text(source_file, kMaxListBytes);
  if (earlier.error.empty() && earlier.bytes == text)
    return 0;
  const std::string error = write_whole(source_file, text);
  if (!error.empty()) {
    std::cerr << "passgate-embed: " << error << '\n';
    return 1;
  }
  return 0;
}
