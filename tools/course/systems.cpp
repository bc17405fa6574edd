/*
 * Keeps one constant table of course systems and answers from it: the whole table, one system's
 * row, or a phrase naming the exports that lack a feature.
 */
#include "systems.hpp"

#include <array>

namespace {

// Rows fill the fields by position, so the three closing flags are addresses, feedback_upload and
// dated_attempts. Row order is also the order of names in exports_without.
constexpr std::array<CourseSystem, 4> kSystems = {{
    {System::kMoodle, "Moodle", "Moodle's participant numbers", Identity::kParticipant, "id number",
     "grading worksheet",
     "give the assignment's grading worksheet (--worksheet, or overview's --marks-from), or run "
     "roster with it",
     true, true, false},
    {System::kCanvas, "Canvas", "Canvas's user IDs", Identity::kUserId, "sis user id",
     "gradebook export", "run roster with the course's gradebook export", false, false, false},
    {System::kBlackboard, "Blackboard", "Blackboard's usernames", Identity::kUsername, "student id",
     "Grade Center download", "run roster with the Grade Center download", false, false, true},
    {System::kBrightspace, "Brightspace", "the names Brightspace keeps for them",
     Identity::kFullName, "orgdefinedid", "grades export", "run roster with the grades export",
     true, false, true},
}};

}  // namespace

const std::array<CourseSystem, 4>& course_systems() {
  return kSystems;
}

// The pointer leads into the static table, so it stays valid and is not the caller's to free.
const CourseSystem* course_system(System system) {
  for (const CourseSystem& s : kSystems)
    if (s.system == system)
      return &s;
  return nullptr;
}

std::string exports_without(bool CourseSystem::*has) {
  std::string out;
  // Counted beforehand, because each separator depends on how many names still follow.
  std::size_t left = 0;
  for (const CourseSystem& s : kSystems)
    left += !(s.*has);
  for (const CourseSystem& s : kSystems) {
    if (s.*has)
      continue;
    --left;
    // For feedback_upload, left starts at 3: Canvas leaves 2 and gets a comma, Blackboard leaves 1
    // and gets "and", Brightspace ends the list.
    out += std::string(s.name) + "'s " + std::string(s.export_name) +
           (left == 0   ? ""
            : left == 1 ? " and "
                        : ", ");
  }
  return out;
}
