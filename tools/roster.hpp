#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "paramset.hpp"

// One student of a roster file: `name,identifier,password`, the password may be empty.
struct RosterRow {
  int line = 0;
  std::string name;
  std::string identifier;
  std::string password;
};

struct Roster {
  std::vector<RosterRow> rows;
  std::vector<Fault> faults;
};

// Reads CSV text with the header `name,identifier,password`; fields may be
// quoted ("a,b", "say ""hi"""). Every row is checked; faults carry line numbers.
Roster parse_roster(std::string_view text);

inline constexpr std::string_view kRosterHeader = "name,identifier,password";

// The CSV text of rows under the header, each field quoted only when it must be;
// parse_roster reads it back as the same rows.
std::string format_roster(const std::vector<RosterRow>& rows);
