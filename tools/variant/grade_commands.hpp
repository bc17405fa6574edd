#pragma once

// The commands that read what students handed back: grade (a row per
// hand-in) and overview (a row per student, and the marks for the course
// system).

#include "command.hpp"
#include "grade.hpp"
#include "overview.hpp"

// Each returns the exit status.
int grade(const GradeOptions& options);
int overview(const OverviewOptions& options);
