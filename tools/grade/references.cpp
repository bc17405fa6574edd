// The reference programs of a class as a dist build lays them out, found per
// set.
#include "references.hpp"

#include <algorithm>

#include "blocks.hpp"
#include "bounded_read.hpp"

namespace fs = std::filesystem;

namespace {

// Enough of a program's start to hold the headers that tell its kind.
constexpr std::size_t kHeaderBytes = 4096;

}  // namespace

Programs::Programs(fs::path dir) : dir_(std::move(dir)) {
  folders_.push_back(dir_);
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(dir_, error))
    if (entry.is_directory(error) && !entry.is_symlink(error))
      folders_.push_back(entry.path());
  std::sort(folders_.begin() + 1, folders_.end());
}

std::vector<Programs::Candidate> Programs::candidates(std::string_view name) const {
  std::vector<Candidate> out;
  FileBytes head;
  for (const fs::path& folder : folders_)
    for (const char* suffix : {"", ".exe"}) {
      const fs::path file = folder / (std::string(name) + suffix);
      read_untrusted(file, kHeaderBytes, head);
      if (head.error.empty())
        out.push_back({file, read_program(head.bytes).kind, head.size});
    }
  return out;
}

std::size_t block_in(std::string_view bytes, const Program& program, const Set& set) {
  const std::size_t size = block_size(set);
  for (std::size_t at = find_block(bytes, set); at != std::string_view::npos;
       at = find_block(bytes, set, at + 1)) {
    const Section* section = program.holding(at, size);
    if (section != nullptr && section->loaded)
      return at;
  }
  return std::string_view::npos;
}
