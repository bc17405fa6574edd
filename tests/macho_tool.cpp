// Checks and signs macOS hand-out programs without a Mac, by the tests' own
// reader and signer.
// Usage: passgate-macho check PROGRAM arm64|x86_64 LIBSYSTEM_TBD DIGEST_AT DIGEST_HEX
//          prints the address of the digest's first byte (0x...) when what a
//          macOS loader asks of the program and what a hand-out promises
//          hold; otherwise each fault on a line of its own, and status 1
//        passgate-macho sign IN OUT IDENTIFIER
//          writes IN signed anew as "codesign --force --sign -" does
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <sstream>

#include "macho.hpp"

namespace {

std::string read_all(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every symbol a text-based stub (.tbd) of a library exports, among the
// other words of its lists, quoted or not.
std::set<std::string> exported(const std::string& tbd) {
  std::set<std::string> out;
  std::string word;
  for (const char c : tbd + '\n') {
    if (c == ' ' || c == '\n' || c == ',' || c == '[' || c == ']' || c == '\'' || c == '\t') {
      if (!word.empty())
        out.insert(word);
      word.clear();
    } else {
      word += c;
    }
  }
  return out;
}

int check(char** argv) {
  const std::string bytes = read_all(argv[0]);
  const std::string cpu = argv[1];
  const std::set<std::string> libsystem = exported(read_all(argv[2]));
  const std::size_t digest_at = std::stoul(argv[3]);
  const std::string digest_hex = argv[4];
  std::vector<std::string> faults;
  std::string error;
  const std::optional<macho::File> file = macho::read(bytes, error);
  if (!file) {
    std::cout << error << "\n";
    return 1;
  }
  if (file->cpu != (cpu == "arm64" ? macho::kCpuArm64 : macho::kCpuX86_64))
    faults.push_back("its CPU type is not " + cpu);
  if (file->type != 2)
    faults.push_back("it is not an executable");
  if ((file->flags & 0x200000) == 0)
    faults.push_back("it is not position-independent");
  if (file->minimum_os != "11.0")
    faults.push_back("it asks for macOS " + file->minimum_os + ", not 11.0");
  if (!file->entry)
    faults.push_back("it has no entry point");
  if (file->libraries != std::vector<std::string>{"/usr/lib/libSystem.B.dylib"}) {
    std::string listed;
    for (const std::string& library : file->libraries)
      listed += " " + library;
    faults.push_back("it loads" + listed + ", not libSystem alone");
  }
  if (libsystem.size() < 1000)
    faults.push_back(std::string(argv[2]) + " is not libSystem's stub");
  for (const std::string& symbol : file->imports)
    if (libsystem.count(symbol) == 0)
      faults.push_back("it imports " + symbol + ", which libSystem does not export");
  if (file->defined > 1)
    faults.push_back("it is not stripped: " + std::to_string(file->defined) + " symbols defined");
  const macho::Section* data = file->section("__TEXT", "__const");
  std::ostringstream digest;
  for (std::size_t i = digest_at; i < digest_at + 20 && i < bytes.size(); ++i)
    digest << "0123456789abcdef"[static_cast<unsigned char>(bytes[i]) >> 4]
           << "0123456789abcdef"[static_cast<unsigned char>(bytes[i]) & 15];
  if (digest.str() != digest_hex)
    faults.push_back("it holds " + digest.str() + " at " + std::to_string(digest_at));
  if (data == nullptr || digest_at < data->offset || digest_at + 20 > data->offset + data->size)
    faults.push_back("its digest is not in __TEXT,__const");
  const macho::Segment* text = file->segment("__TEXT");
  if (text == nullptr || text->protection != 5)
    faults.push_back("its __TEXT is not read-only and executable");
  if (cpu == "arm64") {
    for (const std::string& fault : macho::signature_faults(bytes, *file))
      faults.push_back("its signature: " + fault);
  }
  for (const std::string& fault : faults)
    std::cout << fault << "\n";
  if (!faults.empty())
    return 1;
  std::cout << "0x" << std::uppercase << std::hex << data->address + (digest_at - data->offset)
            << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "check" && argc == 7)
    return check(argv + 2);
  if (command == "sign" && argc == 5) {
    std::ofstream(argv[3], std::ios::binary) << macho::signed_anew(read_all(argv[2]), argv[4]);
    return 0;
  }
  std::cerr
      << "usage: passgate-macho check PROGRAM arm64|x86_64 LIBSYSTEM_TBD DIGEST_AT DIGEST_HEX\n"
         "       passgate-macho sign IN OUT IDENTIFIER\n";
  return 2;
}
