#pragma once

// How Moodle names a student's file, which its "Upload multiple feedback
// files in a zip" reads back to know whose it is.

#include <string>
#include <string_view>

// A full name as Moodle's download writes it in a file's name: '_' as a
// blank, and without the characters its file-name cleaning drops (control
// characters, & < > " ` | ' : \ /).
std::string moodle_name(std::string_view full_name);

// The entry of a feedback upload that "Upload multiple feedback files in a
// zip" takes to mean a student: `file` in the folder `Full Name_N_
// assignsubmission_file_/`, as "Download all submissions" names a
// submission's folder (3.1 to 4.0; 4.1 and later drop the last '_', and
// mod/assign/feedback/file/importziplib.php, is_valid_filename_for_import,
// takes both), the full name as moodle_name() cleans it. In a folder, only
// `file` becomes the stored file's name, which Moodle keeps in 255
// characters (files.filename); a flat entry's whole name would, however
// long the student's name. Empty when the student has no participant number
// or full name. Moodle's import passes over a name that starts with '.' or '~'.
std::string moodle_feedback_name(std::string_view full_name, std::string_view participant,
                                 std::string_view file);
