// The mail command: the list for mail merge, and Moodle's feedback upload.
#include "mail_command.hpp"

#include <algorithm>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "atomic_write.hpp"
#include "bounded_read.hpp"
#include "command.hpp"
#include "csv.hpp"
#include "grade.hpp"
#include "mailing.hpp"
#include "message.hpp"
#include "zip.hpp"

namespace fs = std::filesystem;

// The list for mail merge, and Moodle's feedback upload where the key knows
// the students' participant numbers.
int write_mailing(const MailOptions& o) {
  const ClassLock lock = lock_class(o.students);
  const auto students = read_students(o.students);
  if (!students)
    return 1;
  require_folder(o.out);
  // The feedback upload is made as the zips are read for the list.
  const fs::path upload = o.out / "moodle-feedback.zip";
  const bool numbered = std::any_of(students->begin(), students->end(), [](const RosterRow& s) {
    return !moodle_feedback_name(s, "").empty();
  });
  std::optional<StagedFile> file;
  std::optional<ZipWriter> zip;
  if (numbered) {
    file.emplace(upload, 0600);
    zip.emplace([&](std::string_view bytes) { return file->write(bytes); }, Zip64::needed);
  }
  const std::vector<Mailing> rows =
      mailings(*students, o.handouts, [&](const Mailing& m, std::string_view bytes) {
        const std::string name = moodle_feedback_name(m.student, m.student.name + ".zip");
        if (zip && !name.empty() && !zip->add(name, bytes, false, false))
          throw Failure("cannot add " + shown(m.zip) + " to " + shown(upload) + ": " +
                        zip->error() + file->error());
      });
  bool sound = true;
  for (const Mailing& m : rows)
    if (!m.error.empty()) {
      std::cerr << kPrefix << m.error << ": build the class with the dist preset first\n";
      sound = false;
    }
  const fs::path list = o.out / "mail-merge.csv";
  require(write_whole(list, format_mailing(rows)));
  std::cerr << "wrote " << shown(list) << '\n';
  if (!zip)
    return sound ? 0 : 1;
  for (const Mailing& m : rows)
    if (moodle_feedback_name(m.student, "").empty()) {
      std::cerr << kPrefix << m.student.name
                << " is not in the feedback upload: the key has no Moodle participant number for "
                   "them (run roster with Moodle's grading worksheet)\n";
      sound = false;
    }
  if (!zip->finish())
    throw Failure("cannot write " + shown(upload) + ": " + zip->error() + file->error());
  require(file->place());
  std::cerr << "wrote " << shown(upload)
            << ", for Moodle's \"Upload multiple feedback files in a zip\"\n";
  return sound ? 0 : 1;
}
