#include "grade.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <variant>

#include <elf.h>
#include <fcntl.h>
#include <openssl/sha.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "paramset.hpp"
#include "roster.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kHeader = "file,handed_in_as,name,identifier,verdict,digest,word,detail";
constexpr std::size_t kKey = 8;  // bytes of filler that find a set's block

// A file's bytes, mapped read-only: a hand-in is only ever read.
class Mapped {
 public:
  explicit Mapped(const fs::path& file) {
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
      error_ = std::strerror(errno);
      return;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      error_ = "it is not a regular file";
    } else if (st.st_size > 0) {
      void* at = mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
      if (at == MAP_FAILED)
        error_ = std::strerror(errno);
      else
        bytes_ = {static_cast<const char*>(at), static_cast<std::size_t>(st.st_size)};
    }
    close(fd);
  }
  ~Mapped() {
    if (!bytes_.empty())
      munmap(const_cast<char*>(bytes_.data()), bytes_.size());
  }
  Mapped(const Mapped&) = delete;
  Mapped& operator=(const Mapped&) = delete;

  std::string_view bytes() const { return bytes_; }
  const std::string& error() const { return error_; }

 private:
  std::string_view bytes_;
  std::string error_;
};

enum class Kind { kElf, kPe, kOther };

Kind kind_of(std::string_view bytes) {
  if (bytes.substr(0, 4) ==
      "\x7f"
      "ELF")
    return Kind::kElf;
  if (bytes.substr(0, 2) == "MZ")
    return Kind::kPe;
  return Kind::kOther;
}

template <typename T>
std::optional<T> field(std::string_view bytes, std::size_t at) {
  T value{};
  if (at > bytes.size() || bytes.size() - at < sizeof value)
    return std::nullopt;
  std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}

struct Section {
  std::string name;
  std::size_t offset, size;
};

// The sections that hold file bytes, from a reference program's headers.
std::vector<Section> sections_of(std::string_view bytes) {
  std::vector<Section> out;
  if (kind_of(bytes) == Kind::kElf) {
    const auto header = field<Elf64_Ehdr>(bytes, 0);
    if (!header)
      return out;
    const auto names =
        field<Elf64_Shdr>(bytes, header->e_shoff + header->e_shstrndx * sizeof(Elf64_Shdr));
    for (std::size_t i = 0; i < header->e_shnum; ++i) {
      const auto s = field<Elf64_Shdr>(bytes, header->e_shoff + i * sizeof(Elf64_Shdr));
      if (!s || s->sh_type == SHT_NOBITS || s->sh_size == 0)
        continue;
      std::string name;
      if (names && names->sh_offset + s->sh_name < bytes.size())
        name = bytes.data() + names->sh_offset + s->sh_name;
      out.push_back({name, s->sh_offset, s->sh_size});
    }
  } else if (const auto pe = field<std::uint32_t>(bytes, 0x3c)) {
    const auto count = field<std::uint16_t>(bytes, *pe + 6);
    const auto optional = field<std::uint16_t>(bytes, *pe + 20);
    for (std::size_t i = 0; count && optional && i < *count; ++i) {
      const std::size_t at = *pe + 24 + *optional + i * 40;
      const auto size = field<std::uint32_t>(bytes, at + 16);
      const auto offset = field<std::uint32_t>(bytes, at + 20);
      if (!size || !offset)
        break;
      out.push_back(
          {std::string(bytes.substr(at, 8).data(), strnlen(bytes.data() + at, 8)), *offset, *size});
    }
  }
  return out;
}

std::string section_at(const std::vector<Section>& sections, std::size_t offset) {
  for (const Section& s : sections)
    if (offset >= s.offset && offset - s.offset < s.size)
      return s.name;
  return "headers";
}

// Finds which set's digest block a file holds, by the set's filler (random per
// set): an anchor of kKey filler bytes, then both fillers whole around 20 bytes.
class Finder {
 public:
  explicit Finder(const std::vector<ParamSet>& sets) : sets_(sets) {
    for (std::size_t i = 0; i < sets.size(); ++i) {
      const ParamSet& set = sets[i];
      if (set.trailing.size() >= kKey)
        anchors_[key(set.trailing)].push_back({i, set.leading.size() + 20});
      else if (set.leading.size() >= kKey)
        anchors_[key(set.leading)].push_back({i, 0});
      else
        small_.push_back(i);
    }
    for (const char c : kFillerAlphabet)
      filler_[static_cast<unsigned char>(c)] = true;
  }

  struct Found {
    std::size_t set;
    std::size_t at;  // where the block starts in the file
  };

  std::optional<Found> find(std::string_view bytes) const {
    for (std::size_t pos = 0; pos + kKey <= bytes.size();) {
      // A byte that is no filler cannot stand in an anchor: skip past it.
      if (!filler_[static_cast<unsigned char>(bytes[pos + kKey - 1])]) {
        pos += kKey;
        continue;
      }
      if (const auto hit = anchors_.find(key(bytes.substr(pos, kKey))); hit != anchors_.end())
        for (const auto& [set, within] : hit->second)
          if (pos >= within && whole(bytes, sets_[set], pos - within))
            return Found{set, pos - within};
      ++pos;
    }
    for (const std::size_t set : small_)
      for (auto at = bytes.find(sets_[set].leading); at != std::string_view::npos;
           at = bytes.find(sets_[set].leading, at + 1))
        if (whole(bytes, sets_[set], at))
          return Found{set, at};
    return std::nullopt;
  }

 private:
  static std::uint64_t key(std::string_view bytes) {
    std::uint64_t value;
    std::memcpy(&value, bytes.data(), sizeof value);
    return value;
  }
  static bool whole(std::string_view bytes, const ParamSet& set, std::size_t at) {
    const std::size_t length = set.leading.size() + 20 + set.trailing.size();
    return at + length <= bytes.size() && bytes.substr(at, set.leading.size()) == set.leading &&
           bytes.substr(at + set.leading.size() + 20, set.trailing.size()) == set.trailing;
  }

  const std::vector<ParamSet>& sets_;
  std::unordered_map<std::uint64_t, std::vector<std::pair<std::size_t, std::size_t>>> anchors_;
  std::vector<std::size_t> small_;
  bool filler_[256] = {};
};

struct Row {
  std::string name, identifier, verdict, digest, word, detail;
};

std::string hex_of(std::string_view bytes) {
  std::array<unsigned char, 20> digest{};
  std::memcpy(digest.data(), bytes.data(), digest.size());
  return hex(digest);
}

std::string list(const std::set<std::string>& names) {
  std::string out;
  for (const std::string& name : names)
    out += (out.empty() ? "" : ", ") + name;
  return out;
}

// Compares a hand-in with its reference program; fills verdict and detail.
void judge(std::string_view bytes, std::string_view reference, std::size_t expected_at,
           const ParamSet& set, Row& row) {
  const std::size_t low = expected_at, high = expected_at + 20;
  std::size_t differ = 0;
  bool outside = bytes.size() != reference.size();
  std::set<std::string> where;
  const auto sections = sections_of(reference);
  const std::size_t common = std::min(bytes.size(), reference.size());
  for (std::size_t i = 0; i < common; ++i)
    if (bytes[i] != reference[i]) {
      ++differ;
      if (i < low || i >= high) {
        outside = true;
        where.insert(section_at(sections, i));
      }
    }
  if (differ == 0 && !outside) {
    row.verdict = "unchanged";
    row.detail = "identical to the reference program";
    return;
  }
  if (!outside) {
    row.verdict = "digest";
    row.detail = "only the expected digest at L differs";
    return;
  }
  row.verdict = "patched";
  const std::string greeting = "Hi Student ID " + set.identifier + "!";
  const bool greets = bytes.find(greeting) != std::string_view::npos;
  if (bytes.size() != reference.size())
    row.detail = "its size differs from the reference's (" + std::to_string(bytes.size()) +
                 " bytes against " + std::to_string(reference.size()) + ")";
  else
    row.detail = std::to_string(differ) + " bytes differ, in " + list(where);
  row.detail += greets ? "; the greeting still names " + set.identifier
                       : "; the greeting no longer names " + set.identifier;
}

std::map<std::string, std::string> read_words(const fs::path& file, bool& sound) {
  std::map<std::string, std::string> words;
  const auto text = read_text(file);
  if (!text) {
    std::cerr << "passgate-variant: cannot read " << file.string()
              << ": check that it exists and is readable\n";
    sound = false;
    return words;
  }
  for (const auto& [line_no, line] : csv_lines(*text)) {
    if (line_no == 1 && line == "file,word")
      continue;
    const auto fields = split_csv(line);
    const auto* values = std::get_if<std::vector<std::string>>(&fields);
    if (values == nullptr || values->size() != 2) {
      std::cerr << file.string() << ":" << line_no << ": expected 2 fields (file,word)\n";
      sound = false;
      continue;
    }
    words[(*values)[0]] = (*values)[1];
  }
  return words;
}

}  // namespace

int grade(const GradeOptions& options) {
  bool sound = true;
  std::vector<ParamSet> sets;
  std::error_code error;
  std::vector<fs::path> set_files;
  for (const auto& entry : fs::directory_iterator(options.sets, error))
    if (entry.path().extension() == kSetSuffix)
      set_files.push_back(entry.path());
  std::sort(set_files.begin(), set_files.end());
  if (error || set_files.empty()) {
    std::cerr << "passgate-variant: no parameter sets (*.variant) in " << options.sets.string()
              << ": name the class's folder with --sets\n";
    return 1;
  }
  for (const fs::path& file : set_files) {
    const Loaded loaded = load(file);
    for (const Fault& fault : loaded.faults)
      std::cerr << describe(file, fault) << '\n';
    if (loaded.faults.empty())
      sets.push_back(loaded.set);
    else
      sound = false;
  }
  std::map<std::string, std::string> words;
  if (!options.words.empty())
    words = read_words(options.words, sound);

  const Finder finder(sets);
  // Each reference program is read and searched once, however many hand-ins use it.
  struct Reference {
    explicit Reference(const fs::path& file) : mapped(file) {}
    Mapped mapped;
    std::optional<Finder::Found> block;
  };
  std::map<fs::path, std::unique_ptr<Reference>> references;
  std::cout << kHeader << '\n';
  for (const fs::path& file : options.files) {
    Row row;
    std::string handed_in_as = file.filename().string();
    if (file.extension() == ".exe")
      handed_in_as = file.stem().string();
    const Mapped mapped(file);
    const std::string_view bytes = mapped.bytes();
    const Kind kind = kind_of(bytes);
    const auto found = mapped.error().empty() ? finder.find(bytes) : std::nullopt;
    if (!mapped.error().empty()) {
      std::cerr << "passgate-variant: cannot read " << file.string() << ": " << mapped.error()
                << '\n';
      sound = false;
      row.verdict = "unknown";
      row.detail = "cannot read the file: " + mapped.error();
    } else if (!found) {
      row.verdict = "unknown";
      row.detail = bytes.empty() ? "the file is empty"
                   : kind == Kind::kOther
                       ? "neither an ELF nor a PE program, and no set's digest block is in it"
                       : "no set's digest block is in it";
    } else {
      const ParamSet& set = sets[found->set];
      row.name = set.name;
      row.identifier = set.identifier;
      const std::size_t at_l = found->at + set.leading.size();
      row.digest = hex_of(bytes.substr(at_l, 20));
      const fs::path reference_file =
          options.programs / (set.name + (kind == Kind::kPe ? ".exe" : ""));
      auto& cached = references[reference_file];
      if (!cached) {
        cached = std::make_unique<Reference>(reference_file);
        if (cached->mapped.error().empty())
          cached->block = finder.find(cached->mapped.bytes());
      }
      const Mapped& reference = cached->mapped;
      const auto& reference_block = cached->block;
      if (kind == Kind::kOther) {
        row.verdict = "patched";
        row.detail =
            "neither an ELF nor a PE program, though it holds the digest block of " + set.name;
      } else if (!reference_block || reference_block->set != found->set) {
        std::cerr << "passgate-variant: no reference program " << reference_file.string() << " for "
                  << file.string() << ": build the class with the dist preset and "
                  << "name its folder with --programs\n";
        sound = false;
        row.verdict = "unknown";
        row.detail = "its reference program is missing";
      } else {
        judge(bytes, reference.bytes(), reference_block->at + set.leading.size(), set, row);
      }
      const auto word = words.count(file.string()) ? words.find(file.string())
                                                   : words.find(file.filename().string());
      if (word != words.end()) {
        std::array<unsigned char, 20> digest{};
        SHA1(reinterpret_cast<const unsigned char*>(word->second.data()), word->second.size(),
             digest.data());
        row.word = hex(digest) == row.digest ? "opens" : "fails";
      }
    }
    std::cout << csv_field(file.string()) << ',' << csv_field(handed_in_as) << ','
              << csv_field(row.name) << ',' << csv_field(row.identifier) << ',' << row.verdict
              << ',' << row.digest << ',' << row.word << ',' << csv_field(row.detail) << '\n';
  }
  std::cout.flush();
  if (!std::cout) {
    std::cerr << "passgate-variant: cannot write the grades to standard output\n";
    return 1;
  }
  return sound ? 0 : 1;
}
