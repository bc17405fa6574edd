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

// One CSV field, quoted only when it must be.
std::string csv_field(std::string_view value);
