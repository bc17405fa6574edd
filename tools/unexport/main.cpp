// Cuts a macOS program's export list down to the header symbol, in place,
// after linking and before the program is stripped and signed again.
// Usage: passgate-unexport PROGRAM
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>

#include "atomic_write.hpp"
#include "bounded_read.hpp"
#include "exports.hpp"
#include "message.hpp"

int main(int argc, char** argv) {
  const std::string usage = "usage: passgate-unexport PROGRAM";
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::cout << usage
              << "\nCuts a macOS program's export list down to the header symbol, in place;\n"
                 "sign it again afterwards.\n";
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::cout << "passgate-unexport " PASSGATE_VERSION " (commit " PASSGATE_COMMIT ")\n";
    return 0;
  }
  if (argc != 2 || argv[1][0] == '-') {
    std::cerr << "passgate-unexport: " << usage << '\n';
    return 2;
  }
  const std::string path = argv[1];
  // A program of a few MB; the bound is only against a wrong file named.
  const Outcome<std::string> program = read_text(path, kMaxListBytes);
  if (!program.value) {
    std::cerr << "passgate-unexport: " << cannot("read", path, program.faults.front()) << '\n';
    return 1;
  }
  const Outcome<std::string> cut = without_exports(*program.value);
  if (!cut.value) {
    std::cerr << "passgate-unexport: " << shown(path) << ": " << cut.faults.front() << '\n';
    return 1;
  }
  // Put in place whole, as runnable as it was.
  std::error_code failed;
  const auto mode = std::filesystem::status(path, failed).permissions();
  StagedFile out(path, failed ? 0700u : static_cast<unsigned>(mode));
  out.write(*cut.value);
  const std::string error = out.error().empty() ? out.place().fault() : out.error();
  if (!error.empty()) {
    std::cerr << "passgate-unexport: " << error << '\n';
    return 1;
  }
  return 0;
}
