#pragma once

// Rosters as course systems export them: Moodle's gradebook and participants
// exports and its assignment grading worksheet, and Canvas's gradebook export.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "columns.hpp"
#include "csv.hpp"
#include "roster.hpp"

// The students of an export whose header is `records[0]`. The identifier is
// the column named `id_column`, else the first of `ID number`, `SIS User ID`
// and `identifier` (but not the worksheet's `Identifier`, which is Moodle's
// participant number). Canvas's `Points Possible` row and its test student
// are passed over. Each row keeps who the student is in the course system
// (full name, e-mail, participant number, user ID) and the text their
// program's name is made from; a row that cannot be used is a fault with its
// line and reason, and the others are read all the same.
Roster parse_export(const std::vector<CsvRecord>& records, std::string_view id_column);
