#pragma once

// The course systems, and what each one's files say of a student: the one
// table that the roster reader, the grader, the marks writer and the mail
// command ask. Where each fact comes from: formats.md.

#include <array>
#include <optional>
#include <string>
#include <string_view>

// Where a hand-in or an export comes from: a course system, or none (a
// folder or a roster of the instructor's own).
enum class System { kPlain, kMoodle, kCanvas, kBlackboard, kBrightspace };

// What a system's download names a student by, as the answer key keeps it.
enum class Identity { kParticipant, kUserId, kUsername, kFullName };

struct CourseSystem {
  System system;
  std::string_view name;  // as its users call it
  // What its download names a student by, and the answer key's field of it.
  std::string_view named_by;
  Identity identity;
  // Its export's column of the students' ID numbers, lower case.
  std::string_view id_column;
  // Its export that the roster is made from and the marks go back into.
  std::string_view export_name;
  // What gives the answer key the field when a download needs it.
  std::string_view remedy;
  bool addresses;        // its export carries the students' e-mail addresses
  bool feedback_upload;  // it takes a zip per student as feedback (mail's upload)
  bool dated_attempts;   // its download dates every attempt (grading's --due)
};

// Every course system, in the order the documents name them.
const std::array<CourseSystem, 4>& course_systems();

// The row of `system`; none for kPlain.
const CourseSystem* course_system(System system);

// The systems whose export lacks what `has` asks, named as a list: "Canvas's
// gradebook export and Blackboard's Grade Center download".
std::string exports_without(bool CourseSystem::*has);
