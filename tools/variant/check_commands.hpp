#pragma once

// The commands that read a class without changing it: offsets and check.

#include <filesystem>
#include <string>
#include <vector>

struct OffsetOptions {
  std::filesystem::path sets, programs, out;
  std::string set;  // one set's rows alone (NAME.variant in `sets`), as the build joins them
};

// offsets: where each program holds its digest. Returns the exit status.
int write_offsets(const OffsetOptions& options);
// check: the sets given, by the build's rules and a class's. Returns the exit status.
int check_all(const std::vector<std::filesystem::path>& files);
