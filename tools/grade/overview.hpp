#pragma once

// The class's standing: one row per student from the judged hand-ins.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "grade.hpp"
#include "roster.hpp"

inline constexpr std::string_view kOverviewHeader =
    "name,identifier,handed_in,verdict,word,copied,pass";

// One student of the class and what became of their hand-ins.
struct Standing {
  std::string name, identifier;
  std::vector<Row> handins;  // in the order they were given
  bool passes = false;
};

// Whether one hand-in passes by the default rule: the student's own program,
// only the digest changed, their word opens it, and no sign of copied work.
bool passes(const Row& row, std::string_view student);

// One standing per student, in `students` order, with the rows of `rows` that
// are theirs: by the name a file was handed in as, else by whose program it is.
// Rows that are no student's are left in `strays`.
std::vector<Standing> standings(const std::vector<RosterRow>& students,
                                const std::vector<Row>& rows, std::vector<Row>& strays);

// The CSV line of a standing.
std::string format_standing(const Standing& standing);
// One line: counts per verdict, missing, flagged and passing.
std::string summary(const std::vector<Standing>& standings);

struct OverviewOptions {
  GradeOptions grading;
  std::filesystem::path students;  // the answer key or the roster
};

// The overview command. Returns the exit status.
int overview(const OverviewOptions& options);
