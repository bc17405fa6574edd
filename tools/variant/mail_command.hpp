#pragma once

// The mail command: what hands the zips out.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct MailOptions {
  std::filesystem::path key, handouts, out;
  std::filesystem::path worksheet;  // Moodle's grading worksheet: the participant numbers
  std::filesystem::path emails;     // CSV of identifier and email: addresses the key lacks
  std::vector<std::string> only;    // these students alone
  std::uint64_t part_size = 0;      // the most bytes of one part of the feedback upload; 0: one zip
};

// Where a mail run keeps what it was told, in its --out folder: the dist
// build runs mail again with it when the zips change.
inline constexpr const char* kMailSettings = "mail-settings.txt";

// Writes mail-merge.csv and, where the key knows Moodle's participant
// numbers, moodle-feedback.zip; a run for all students keeps its settings.
// Returns the exit status.
int write_mailing(const MailOptions& options);
