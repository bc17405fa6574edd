#pragma once

// The review page of a class: one self-contained HTML file beside the marks,
// with the students to look at first (why, and what settles it), every
// student's mark with the word and L read and the file each came from, the
// signs of copied work, the files credited to nobody, and the cells the
// upload will change. It loads nothing and runs nothing: everything a student
// wrote is escaped, and its policy forbids any script or request.

#include <string>
#include <vector>

#include "marks.hpp"
#include "overview.hpp"
#include "row.hpp"

// `kept`: the students whose mark in the export was left as it was, for a
// mark no run wrote stands there, or the export has no row of theirs.
std::string review_page(const std::string& title, const std::vector<Standing>& standings,
                        const std::vector<Row>& strays, const std::vector<Change>& changes,
                        const std::vector<std::string>& kept);
