#pragma once

// Handing the zips out: a list for mail merge, and Moodle's upload of one
// feedback file per student.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "roster.hpp"

inline constexpr std::string_view kMailingHeader = "name,full_name,email,identifier,zip,sha256";

// One student's hand-out.
struct Mailing {
  RosterRow student;
  std::filesystem::path zip;  // NAME.zip in the hand-outs folder
  std::string sha256;         // of the zip, 64 hex digits; empty when it cannot be read
  std::string error;          // why not, one line
};

// Each student's zip in `handouts`, with its SHA-256. `each`, when given,
// takes every zip that could be read with its bytes, so that they are read
// once for all that is made of them.
std::vector<Mailing> mailings(
    const std::vector<RosterRow>& students, const std::filesystem::path& handouts,
    const std::function<void(const Mailing&, std::string_view bytes)>& each = {});

// The mail-merge CSV of `rows` that have a zip.
std::string format_mailing(const std::vector<Mailing>& rows);

// `earlier` (a list format_mailing wrote) with the rows of `rows`' students
// written anew in their places, students it lacks added at its end, and
// every other row as it was: what `mail --only` leaves of the class's list.
// The list of `rows` alone when `earlier` is no such list.
std::string merge_mailing(std::string_view earlier, const std::vector<Mailing>& rows);
