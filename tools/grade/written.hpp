#pragma once

// What earlier runs wrote into a class's exports, kept with the class beside
// its answer key (answers.csv's is answers-marks-written.csv, the owner's
// alone): each student's mark by the export's assignment column, and each
// marks file itself by its SHA-256.
// A mark in an export that no run wrote is the instructor's, and kept; a
// marks file is replaced only when a run wrote it.

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "outcome.hpp"

struct Written {
  // The mark as written, by the assignment column's name, a tab, and the
  // student's name.
  std::map<std::string, std::string> marks;
  std::set<std::string> files;  // SHA-256 of each marks file, 64 hex digits
};

// The record of the class whose answer key is `key`.
std::filesystem::path written_path(const std::filesystem::path& key);

// What runs wrote, as the record `file` says; nothing when no run wrote
// marks yet.
Outcome<Written> read_written(const std::filesystem::path& file);

// Puts `written` in place as the record `file`, whole or not at all.
Done record_written(const std::filesystem::path& file, const Written& written);
