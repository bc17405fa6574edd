#pragma once

// The mail command: what hands the zips out.

#include <filesystem>

struct MailOptions {
  std::filesystem::path students, handouts, out;
};

// Writes mail-merge.csv and, where the key knows Moodle's participant
// numbers, moodle-feedback.zip. Returns the exit status.
int write_mailing(const MailOptions& options);
