#pragma once

// The mail command: what hands the zips out.

#include <filesystem>
#include <string>
#include <vector>

struct MailOptions {
  std::filesystem::path key, handouts, out;
  std::filesystem::path worksheet;  // Moodle's grading worksheet: the participant numbers
  std::filesystem::path emails;     // CSV of identifier and email: addresses the key lacks
  std::vector<std::string> only;    // these students alone
};

// Where a mail run keeps what it was told, in its --out folder: the dist
// build runs mail again with it when the zips change.
inline constexpr const char* kMailSettings = "mail-settings.txt";

// Writes mail-merge.csv and, where the key knows Moodle's participant
// numbers, moodle-feedback.zip; a run for all students keeps its settings.
// Returns the exit status.
int write_mailing(const MailOptions& options);
