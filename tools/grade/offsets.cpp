// Where each program of a class holds its digest block: file offsets and the
// addresses a disassembler shows.
#include "offsets.hpp"

#include <cinttypes>
#include <cstdio>
#include <limits>

#include "bounded_read.hpp"
#include "csv.hpp"
#include "program.hpp"

// Searches each set's candidate programs for its digest block and turns the finds into rows that
// format_offsets writes as CSV. A candidate that cannot be read or lacks the block becomes a fault
// and the search goes on, so rows and faults can come back together. Sets come out in the order
// given.
Outcome<FoundOffsets> find_offsets(const std::vector<Set>& sets, const Programs& programs) {
  Outcome<FoundOffsets> out = Outcome<FoundOffsets>::of({});
  auto& [rows, missing] = *out.value;
  std::vector<std::string>& problems = out.faults;
  FileBytes bytes;
  for (const Set& set : sets) {
    bool any = false;
    for (const Programs::Candidate& c : programs.candidates(set.name)) {
      if (c.kind.format == Kind::kNone)
        continue;
      // Set before the file is read, so a set whose only program is unreadable counts as a fault,
      // not as missing.
      any = true;
      read_named(c.file, std::numeric_limits<std::size_t>::max() / 2, bytes);
      const Program program = read_program(bytes.bytes);
      const auto at = bytes.error.empty() ? block_in(bytes.bytes, program, set) : std::string::npos;
      if (at == std::string::npos) {
        problems.push_back(bytes.error.empty()
                               ? shown(c.file) + ": does not hold the digest block of " + set.name +
                                     std::string(kSetSuffix) + ": rebuild it with the dist preset"
                               : cannot("read", c.file, bytes.error));
        continue;
      }
      // The digest follows the block's leading bytes, so their count is L.
      const std::uint64_t address = program.address(at + set.leading.size());
      rows.push_back({set.name, c.file.lexically_relative(programs.dir()).generic_string(),
                      c.kind.name(), set.leading.size(), at, hex(set.digest), address});
    }
    if (!any)
      missing.push_back(set.name);
  }
  return out;
}

std::string format_offsets(const std::vector<Offsets>& rows) {
  std::string out = std::string(kOffsetsHeader) + "\n";
  char at_hex[32], address[32];
  for (const Offsets& r : rows) {
    std::snprintf(at_hex, sizeof at_hex, "0x%zX", r.block_at + r.l);
    std::snprintf(address, sizeof address, "0x%" PRIX64, r.address);
    // With block_at 4096 and l 76 the row gives 76,4096,4172,0x104C. Address 0 means no loaded
    // section holds the digest, and its field stays empty.
    out += r.name + ',' + csv_field(r.program) + ',' + r.kind + ',' + std::to_string(r.l) + ',' +
           std::to_string(r.block_at) + ',' + std::to_string(r.block_at + r.l) + ',' + at_hex +
           ',' + r.digest + ',' + (r.address != 0 ? address : "") + '\n';
  }
  return out;
}
