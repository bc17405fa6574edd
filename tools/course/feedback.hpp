#pragma once

// How Moodle names a student's file, which its "Upload multiple feedback
// files in a zip" reads back to know whose it is.

#include <string>
#include <string_view>

// A full name as Moodle's download writes it in a file's name: '_' as a
// blank, and without the characters its file-name cleaning drops (control
// characters, & < > " ` | ' : \ /).
std::string moodle_name(std::string_view full_name);

// The name Moodle gives a student's file in "Download all submissions", which
// its "Upload multiple feedback files in a zip" takes to mean that student:
// `Full Name_N_assignsubmission_file_` followed by `file`, the full name as
// moodle_name() cleans it. Empty when the student has no participant number
// or full name. Moodle's import passes over a name that starts with '.' or '~'.
std::string moodle_feedback_name(std::string_view full_name, std::string_view participant,
                                 std::string_view file);
