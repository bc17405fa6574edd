#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "paramset.hpp"
#include "programs.hpp"

inline constexpr std::string_view kOffsetsHeader =
    "name,program,kind,offset,block_at,digest_at,digest_at_hex,digest";

// Where one program holds its set's digest block, in bytes from the file's
// start: what a student who reads the file reports.
struct Offsets {
  std::string name, program, kind;  // program: its path inside the programs folder
  std::size_t l = 0, block_at = 0;  // digest_at is block_at + l
  std::string digest;               // 40 hex digits
};

// Every program of every set in `programs`; a program that does not hold its
// set's block whole is a problem, one line each.
std::vector<Offsets> find_offsets(const std::vector<ParamSet>& sets, const Programs& programs,
                                  std::vector<std::string>& problems);
std::string format_offsets(const std::vector<Offsets>& rows);
