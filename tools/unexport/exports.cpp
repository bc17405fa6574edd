// A macOS program's export trie, read and cut down to the header symbol, as
// mach-o/loader.h lays out the load commands and the trie.
#include "exports.hpp"

#include <cstdint>
#include <set>

namespace {

constexpr std::uint32_t kMagic64 = 0xfeedfacf;
constexpr std::uint32_t kExecutable = 2;
constexpr std::uint32_t kDyldInfo = 0x22, kDyldInfoOnly = 0x80000022;
constexpr std::uint32_t kExportsTrie = 0x80000033;
constexpr std::string_view kHeaderSymbol = "__mh_execute_header";

std::optional<std::uint32_t> u32(std::string_view bytes, std::size_t at) {
  if (at > bytes.size() || bytes.size() - at < 4)
    return std::nullopt;
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i)
    value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return value;
}

void put_u32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i)
    bytes[at + i] = static_cast<char>(value >> (8 * i) & 0xff);
}

// Where the trie's offset and size stand in the file (the fields of its load
// command), and the trie itself.
struct Trie {
  std::size_t offset_field = 0;
  std::uint32_t offset = 0, size = 0;
};

std::optional<Trie> find_trie(std::string_view bytes, std::string& error) {
  const auto magic = u32(bytes, 0), type = u32(bytes, 12), count = u32(bytes, 16),
             commands = u32(bytes, 20);
  if (!magic || *magic != kMagic64 || !type || *type != kExecutable) {
    error = "not a 64-bit Mach-O program";
    return std::nullopt;
  }
  if (*commands > bytes.size() - 32) {
    error = "its load commands run past the end of the file";
    return std::nullopt;
  }
  std::optional<Trie> found;
  std::size_t at = 32;
  const std::size_t end = 32 + std::size_t{*commands};
  for (std::uint32_t i = 0; i < *count; ++i) {
    const auto cmd = u32(bytes, at), size = u32(bytes, at + 4);
    if (!cmd || !size || *size < 8 || *size > end - at) {
      error = "load command " + std::to_string(i) + " runs past the load commands";
      return std::nullopt;
    }
    std::size_t field = 0;
    if ((*cmd == kDyldInfo || *cmd == kDyldInfoOnly) && *size >= 48)
      field = at + 40;
    else if (*cmd == kExportsTrie && *size >= 16)
      field = at + 8;
    if (field != 0) {
      if (found) {
        error = "it names two export lists";
        return std::nullopt;
      }
      found = Trie{field, *u32(bytes, field), *u32(bytes, field + 4)};
    }
    at += *size;
  }
  if (!found) {
    error = "it has no export list";
    return std::nullopt;
  }
  if (found->offset > bytes.size() || found->size > bytes.size() - found->offset) {
    error = "its export list runs past the end of the file";
    return std::nullopt;
  }
  return found;
}

std::optional<std::uint64_t> uleb(std::string_view trie, std::size_t& at) {
  std::uint64_t value = 0;
  for (int shift = 0; shift < 64 && at < trie.size(); shift += 7) {
    const auto byte = static_cast<unsigned char>(trie[at++]);
    value |= std::uint64_t{byte & 0x7fu} << shift;
    if ((byte & 0x80) == 0)
      return value;
  }
  return std::nullopt;
}

void put_uleb(std::string& out, std::uint64_t value) {
  do {
    unsigned char byte = value & 0x7f;
    value >>= 7;
    if (value != 0)
      byte |= 0x80;
    out += static_cast<char>(byte);
  } while (value != 0);
}

// One exported name and the bytes of its terminal node's information.
struct Export {
  std::string name;
  std::string_view terminal;
};

// Every name of the trie, depth first; each node is visited once, so a trie
// whose edges loop ends.
std::optional<std::vector<Export>> read_trie(std::string_view trie, std::string& error) {
  std::vector<Export> out;
  std::vector<std::pair<std::size_t, std::string>> pending = {{0, ""}};
  std::set<std::size_t> seen;
  while (!pending.empty() && !trie.empty()) {
    auto [at, prefix] = std::move(pending.back());
    pending.pop_back();
    if (at >= trie.size() || !seen.insert(at).second) {
      error = "its export list has a node out of place at " + std::to_string(at);
      return std::nullopt;
    }
    const auto terminal = uleb(trie, at);
    if (!terminal || *terminal > trie.size() - at) {
      error = "its export list has a node that runs past its end";
      return std::nullopt;
    }
    if (*terminal > 0)
      out.push_back({prefix, trie.substr(at, *terminal)});
    at += *terminal;
    if (at >= trie.size()) {
      error = "its export list has a node that runs past its end";
      return std::nullopt;
    }
    const auto children = static_cast<unsigned char>(trie[at++]);
    std::vector<std::pair<std::size_t, std::string>> next;
    for (unsigned i = 0; i < children; ++i) {
      const std::size_t nul = trie.find('\0', at);
      if (nul == std::string_view::npos) {
        error = "its export list has an edge that runs past its end";
        return std::nullopt;
      }
      std::string edge(trie.substr(at, nul - at));
      at = nul + 1;
      const auto child = uleb(trie, at);
      if (!child) {
        error = "its export list has an edge that runs past its end";
        return std::nullopt;
      }
      next.emplace_back(*child, prefix + edge);
    }
    // Pushed in reverse, so that names come out in the trie's own order.
    pending.insert(pending.end(), next.rbegin(), next.rend());
  }
  return out;
}

}  // namespace

Outcome<std::vector<std::string>> exported_names(std::string_view program) {
  using Names = Outcome<std::vector<std::string>>;
  std::string error;
  const auto trie = find_trie(program, error);
  if (!trie)
    return Names::failed(error);
  const auto exports = read_trie(program.substr(trie->offset, trie->size), error);
  if (!exports)
    return Names::failed(error);
  std::vector<std::string> names;
  for (const Export& e : *exports)
    names.push_back(e.name);
  return Names::of(std::move(names));
}

Outcome<std::string> without_exports(std::string program) {
  using Cut = Outcome<std::string>;
  std::string error;
  const auto trie = find_trie(program, error);
  if (!trie)
    return Cut::failed(error);
  const std::string_view old = std::string_view(program).substr(trie->offset, trie->size);
  const auto exports = read_trie(old, error);
  if (!exports)
    return Cut::failed(error);
  std::string cut;
  for (const Export& e : *exports) {
    if (e.name != kHeaderSymbol)
      continue;
    // The root, one edge spelling the whole name, and its terminal node.
    const std::size_t child = 2 + kHeaderSymbol.size() + 1 + 1;
    cut += '\0';
    cut += '\1';
    cut += kHeaderSymbol;
    cut += '\0';
    put_uleb(cut, child);
    put_uleb(cut, e.terminal.size());
    cut += e.terminal;
    cut += '\0';
  }
  // As linkers write it: a multiple of a pointer's size.
  cut.resize((cut.size() + 7) / 8 * 8, '\0');
  if (cut.size() > old.size())
    return Cut::failed("its export list is too small to hold the header symbol");
  const auto size = static_cast<std::uint32_t>(cut.size());
  cut.resize(old.size(), '\0');
  program.replace(trie->offset, trie->size, cut);
  put_u32(program, trie->offset_field + 4, size);
  return Cut::of(std::move(program));
}
