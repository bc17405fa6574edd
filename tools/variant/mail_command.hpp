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

// Writes mail-merge.csv and, where the key knows Moodle's participant
// numbers, moodle-feedback.zip. Returns the exit status.
int write_mailing(const MailOptions& options);
