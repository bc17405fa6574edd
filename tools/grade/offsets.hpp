#pragma once

// Where each program of a class holds its digest block: file offsets and the
// addresses a disassembler shows.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "outcome.hpp"

#include "references.hpp"
#include "set.hpp"

inline constexpr std::string_view kOffsetsHeader =
    "name,program,kind,offset,block_at,digest_at,digest_at_hex,digest,digest_address";

// Where one program holds its set's digest block, in bytes from the file's
// start and as the address a disassembler shows: what a student who reads
// the file reports.
struct Offsets {
  std::string name, program, kind;  // program: its path inside the programs folder
  std::size_t l = 0, block_at = 0;  // digest_at is block_at + l
  std::string digest;               // 40 hex digits
  std::uint64_t address = 0;        // of the digest: ELF virtual address, PE image base + RVA
};

struct FoundOffsets {
  std::vector<Offsets> rows;
  std::vector<std::string> missing;  // sets of which the folder holds no program
};

// Every program of every set in `programs`; a program that does not hold its
// set's block, or cannot be read, is a fault.
Outcome<FoundOffsets> find_offsets(const std::vector<Set>& sets, const Programs& programs);
std::string format_offsets(const std::vector<Offsets>& rows);
