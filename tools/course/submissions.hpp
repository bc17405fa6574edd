#pragma once

// How the course systems' downloads of every submission name who handed a
// file in: the course system's prefix of each name, never the name a student
// gave their file. Moodle and Canvas: as their sources write the names.
// Blackboard Learn's Assignment File Download: a flat zip of
// "ASSIGNMENT_USERNAME_attempt_YYYY-MM-DD-HH-MM-SS_ORIGINAL" per file and
// "..._attempt_YYYY-MM-DD-HH-MM-SS.txt", the attempt's receipt ("Name: First
// Last (username)", the submission text, the comments, the files), every
// attempt of a student its own (github.com/vangef/BBGradebookOrganiser
// takes the username from before "_attempt_"; receipts as shown by
// github.com/timdrysdale/gradex-cli and public scripts that read them).
// D2L Brightspace's download: a folder per submission, "NNN-NNN - NAME -
// DATE" (as "Oct 10, 2025 1022 AM" or "01 March 2026 600 PM"), beside an
// index.html (github.com/spider-z3r0/grader_helper's tests); older
// downloads put each file at the top, the folder's name then " - " and the
// file's (github.com/brennanwilkes/lab-download, github.com/StoneyJackson/
// kodiak-tools). What the numbers are is said nowhere public, so the
// student is found by NAME.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "systems.hpp"

// One way a Canvas entry's name reads as NAME_[LATE_]USERID_ATTACHMENTID_...:
// Canvas keeps digits and underscores a student puts in a name, so an entry
// may read several ways, and the answer key's name for the user ID decides.
struct CanvasReading {
  std::string label;  // the name part, as Canvas folded it
  std::string user_id;
  bool late = false;
};

// Who handed a file in, as the download names them.
struct Submitter {
  System layout = System::kPlain;  // whose download names the file so
  // Moodle: the full name; Canvas: the letters of the name run together;
  // Blackboard: ASSIGNMENT_USERNAME; Brightspace: the name as it writes it;
  // plain: the name of the file, or of the folder, given at the top.
  std::string label;
  std::string participant;  // Moodle's participant number
  std::string user_id;      // Canvas's user ID
  bool late = false;        // Canvas's _LATE_
  // Canvas: every reading of the entry's name, the first one above.
  std::vector<CanvasReading> readings = {};
  // Blackboard: every username the label may end in, the longest first (an
  // assignment's name and a username may both hold '_').
  std::vector<std::string> usernames = {};
  // Blackboard and Brightspace: when the attempt was handed in, as
  // "YYYY-MM-DD HH:MM:SS" in the course system's time.
  std::string attempt = {};
  bool receipt = false;  // Blackboard's receipt of the attempt
  // The text the student typed into the course system, not a file of theirs:
  // Moodle's online text, Canvas's text entry (and HTML files).
  bool online_text = false;
  // The student's own name for the file, where the entry's name holds it
  // after the course system's part (Blackboard's, Brightspace's at the top).
  std::string file_name = {};
  // What the whole download holds of the same submitter, when it is read:
  // their latest attempt, and how many attempts there are.
  std::string latest = {};
  std::size_t attempts = 0;
};

// Whether `first`, an entry's first component, is Brightspace's index.html,
// which lists the submissions and is no one's hand-in.
bool is_brightspace_index(std::string_view first);

// The parts of a Blackboard receipt a student wrote: the submission text and
// the comments, without Blackboard's words for there being none. A receipt
// not in English gives everything after its first block of lines.
std::string receipt_text(std::string_view receipt);

// A name as Canvas folds it into a download's entry names (lib/content_zipper.rb
// of Canvas's source, get_user_name, sanitize_user_name and
// sanitize_file_name): the sortable name ("Last, First"), each run of digits
// between two underscores freed of them, Unicode lower case, and every
// character that is not a Unicode word character (letter, mark, decimal
// digit, connector punctuation) dropped: "Øberg, Zoë" is "øbergzoë",
// "D’Arcy, Jo" "darcyjo".
std::string canvas_fold(std::string_view sortable_name);
// Every way a download may fold the name a gradebook export shows: the
// sortable name's alone, or for a name shown as "First Last" (a course
// setting, list_students_by_sortable_name? in lib/gradebook_exporter.rb),
// each turn of its words that a sortable name may be.
std::vector<std::string> canvas_folds(std::string_view name);

// Where a path inside a download puts its file: who handed it in, by the
// naming of its first component, tried as Moodle's, Blackboard's,
// Brightspace's and Canvas's in turn.
Submitter place(const std::string& relative);
// The systems whose download naming `relative` fits.
std::vector<System> fitting_systems(const std::string& relative);
// Where `relative` puts its file in a download that is `system`'s: by that
// system's naming alone, whatever another's a student's own file name may
// fit; credited to nobody when it does not fit. kPlain: as place() does.
Submitter place(const std::string& relative, System system);
