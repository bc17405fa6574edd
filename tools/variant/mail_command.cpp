// The mail command: the list for mail merge, and Moodle's feedback upload.
#include "mail_command.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "atomic_write.hpp"
#include "bounded_read.hpp"
#include "command.hpp"
#include "course_export.hpp"
#include "csv.hpp"
#include "feedback.hpp"
#include "grade.hpp"
#include "mailing.hpp"
#include "message.hpp"
#include "systems.hpp"
#include "zip.hpp"

namespace fs = std::filesystem;

namespace {

// `students` with the addresses of `file` (CSV with the columns identifier and
// email, or Email address), by identifier.
void add_emails(std::vector<RosterRow>& students, const fs::path& file) {
  const auto records = csv_records(read_file(file));
  const auto* header =
      records.empty() ? nullptr : std::get_if<std::vector<std::string>>(&records[0].fields);
  const std::size_t id = header ? column_of(*header, "identifier") : kNoColumn;
  std::size_t email = header ? column_of(*header, "email") : kNoColumn;
  if (header && email == kNoColumn)
    email = column_of(*header, "email address");
  if (id == kNoColumn || email == kNoColumn)
    throw Failure(shown(file) + " has no columns identifier and email: write its header so");
  std::map<std::string, std::string> by_id;
  for (std::size_t r = 1; r < records.size(); ++r)
    if (const auto* f = std::get_if<std::vector<std::string>>(&records[r].fields);
        f != nullptr && f->size() == header->size())
      by_id[(*f)[id]] = (*f)[email];
  for (RosterRow& s : students)
    if (const auto at = by_id.find(s.identifier); at != by_id.end() && !at->second.empty())
      s.person.email = at->second;
}

// A path as the kept settings write it.
std::string kept_path(const fs::path& path) {
  return fs::absolute(path).lexically_normal().string();
}

// What this run was told, for the dist build to write the mail files again
// when the zips change: one argument a line, paths made absolute. A path
// that a line cannot hold is said, and nothing is kept.
void keep_settings(const MailOptions& o) {
  std::string text;
  const auto add = [&](const char* option, const fs::path& value) {
    if (value.empty())
      return true;
    const std::string path = kept_path(value);
    if (path.find_first_of("\n\r;") != std::string::npos)
      return false;
    text += std::string(option) + "=" + path + "\n";
    return true;
  };
  const fs::path file = o.out / kMailSettings;
  if (!add("--key", o.key) || !add("--handouts", o.handouts) || !add("--out", o.out) ||
      !add("--worksheet", o.worksheet) || !add("--emails", o.emails)) {
    std::error_code ignored;
    fs::remove(file, ignored);
    std::cerr << kPrefix << "a path holds a line end or ';': the build cannot write the mail "
              << "files again when the zips change, so run mail again after each build\n";
    return;
  }
  if (o.part_size != 0)
    text += "--part-size=" + std::to_string(o.part_size) + "\n";
  require(write_whole(file, text));
}

// A run for some students (--only) takes what the last run for the whole
// class kept in the same folder and was not told again: its addresses
// (--emails) and its worksheet, when it was for the same key.
void take_kept_settings(MailOptions& o) {
  const Outcome<std::string> kept = read_text(o.out / kMailSettings, kMaxListBytes);
  if (!kept.value)
    return;
  std::map<std::string, std::string> said;
  std::string_view rest = *kept.value;
  while (!rest.empty()) {
    const std::string_view line = rest.substr(0, rest.find('\n'));
    rest.remove_prefix(std::min(line.size() + 1, rest.size()));
    if (const std::size_t eq = line.find('='); eq != std::string_view::npos)
      said[std::string(line.substr(0, eq))] = std::string(line.substr(eq + 1));
  }
  if (said["--key"] != kept_path(o.key))
    return;
  for (auto [option, value] :
       {std::pair<const char*, fs::path*>{"--emails", &o.emails}, {"--worksheet", &o.worksheet}})
    if (value->empty() && !said[option].empty()) {
      *value = said[option];
      info() << kPrefix << "takes " << option << ' ' << shown(*value) << " from "
             << shown(o.out / kMailSettings) << '\n';
    }
}

// The students --only names, each of the key.
std::vector<RosterRow> only(const std::vector<RosterRow>& students, const MailOptions& o) {
  std::vector<RosterRow> some;
  for (const std::string& name : o.only) {
    const auto at = std::find_if(students.begin(), students.end(),
                                 [&](const RosterRow& s) { return s.name == name; });
    if (at == students.end())
      throw Failure("--only " + printable(name) + ": " + shown(o.key) +
                    " has no student of that name");
    some.push_back(*at);
  }
  return some;
}

// Whether `name` is a feedback upload mail writes: moodle-feedback.zip, or
// a part of one, moodle-feedback-N.zip.
bool is_upload(const std::string& name) {
  const std::string_view kPart = "moodle-feedback-";
  if (name == "moodle-feedback.zip")
    return true;
  if (name.rfind(kPart, 0) != 0 || name.size() <= kPart.size() + 4 ||
      name.compare(name.size() - 4, 4, ".zip") != 0)
    return false;
  const std::string number = name.substr(kPart.size(), name.size() - kPart.size() - 4);
  return number.find_first_not_of("0123456789") == std::string::npos;
}

// What a run killed outright left in `out`: its half-written files, named
// after its process. The class's lock is held, so no other run of it is
// writing.
void remove_leftovers(const fs::path& out) {
  std::error_code listing;
  for (const auto& entry : fs::directory_iterator(out, listing)) {
    const std::string name = entry.path().filename().string();
    const std::size_t mark = name.rfind(".tmp-");
    if (mark == std::string::npos)
      continue;
    const std::string file = name.substr(0, mark), pid = name.substr(mark + 5);
    if ((file != "mail-merge.csv" && !is_upload(file)) || pid.empty() || pid.size() > 9 ||
        pid.find_first_not_of("0123456789") != std::string::npos)
      continue;
    if (kill(std::stoi(pid), 0) == 0 || errno != ESRCH)
      continue;  // its process is still there
    std::error_code ignored;
    if (fs::remove(entry.path(), ignored))
      info() << kPrefix << "removed " << shown(entry.path()) << ", left by a mail run that was "
             << "killed\n";
  }
}

// Whether every student can be reached: Moodle's participant number for the
// feedback upload, an address for the mail merge; who cannot is said.
bool reachable(const std::vector<RosterRow>& students) {
  bool sound = true;
  std::size_t no_address = 0;
  std::string who;  // those without an address
  for (const RosterRow& s : students) {
    // Canvas's, Blackboard's and Brightspace's students are reached by the
    // mail merge, Moodle's by the feedback upload.
    const bool merged = !s.person.user_id.empty() || !s.person.username.empty();
    if (merged && s.person.email.empty()) {
      ++no_address;
      who += (who.empty() ? "" : ", ") + s.name;
    }
    const bool moodle = !s.person.full_name.empty() && !merged;
    if (moodle && s.person.participant.empty()) {
      std::cerr << kPrefix << s.name
                << " is not in the feedback upload: the key has no Moodle participant number "
                   "for them (give the assignment's grading worksheet with --worksheet)\n";
      sound = false;
    }
    const std::string entry =
        moodle_feedback_name(s.person.full_name, s.person.participant, s.name + ".zip");
    if (!entry.empty() && (entry.front() == '.' || entry.front() == '~')) {
      std::cerr << kPrefix << s.name << "'s entry in the feedback upload starts with '"
                << entry.front()
                << "', which Moodle's import passes over: send their zip by hand\n";
      sound = false;
    }
  }
  if (no_address != 0) {
    std::cerr << kPrefix << "the key has no e-mail address for " << counted(no_address, "student")
              << " (" << who << "; " << exports_without(&CourseSystem::addresses)
              << " give none): "
                 "give them with --emails FILE, a CSV "
                 "of identifier and email\n";
    sound = false;
  }
  return sound;
}

// Moodle's feedback upload: one zip, or with a size limit numbered parts,
// each under it and each imported on its own. Nothing is put in place until
// every part is whole.
class Upload {
 public:
  Upload(fs::path out, std::uint64_t limit) : out_(std::move(out)), limit_(limit) {}

  void add(const std::string& name, std::string_view bytes, const fs::path& from) {
    // What the member takes: its bytes, two headers with its name, a 64-bit
    // offset, and the end records.
    const std::uint64_t takes = bytes.size() + 2 * name.size() + 30 + 46 + 12 + 98;
    if (limit_ != 0 && takes > limit_)
      throw Failure(shown(from) + " is " + size_text(bytes.size()) +
                    ", too large for a part of at most " + size_text(limit_) +
                    ": give a larger --part-size");
    if (parts_.empty() || (limit_ != 0 && size_ + takes > limit_))
      next();
    Part& part = *parts_.back();
    if (!part.zip.add(name, bytes, false, false))
      throw Failure("cannot add " + shown(from) + " to " + shown(part.path) + ": " +
                    part.zip.error() + part.file.error());
    size_ += takes;
  }

  // Puts every part in place, and removes the uploads of an earlier run this
  // one did not make; what was written, a line each.
  void finish() {
    for (const auto& part : parts_)
      if (!part->zip.finish())
        throw Failure("cannot write " + shown(part->path) + ": " + part->zip.error() +
                      part->file.error());
    for (const auto& part : parts_) {
      require(part->file.place());
      info() << kPrefix << "wrote " << shown(part->path)
             << ", for Moodle's \"Upload multiple feedback files in a zip\"\n";
    }
    std::error_code listing;
    for (const auto& entry : fs::directory_iterator(out_, listing)) {
      const bool upload = is_upload(entry.path().filename().string());
      const bool made = std::any_of(parts_.begin(), parts_.end(),
                                    [&](const auto& part) { return part->path == entry.path(); });
      std::error_code ignored;
      if (upload && !made && fs::remove(entry.path(), ignored))
        info() << kPrefix << "removed " << shown(entry.path()) << ", an earlier run's upload\n";
    }
  }

 private:
  struct Part {
    explicit Part(fs::path where)
        : path(std::move(where)),
          file(path, 0600),
          zip([this](std::string_view bytes) { return file.write(bytes); }, Zip64::needed) {}
    fs::path path;
    StagedFile file;
    ZipWriter zip;
  };
  void next() {
    parts_.push_back(std::make_unique<Part>(
        limit_ == 0 ? out_ / "moodle-feedback.zip"
                    : out_ / ("moodle-feedback-" + std::to_string(parts_.size() + 1) + ".zip")));
    size_ = 0;
  }

  fs::path out_;
  std::uint64_t limit_;
  std::vector<std::unique_ptr<Part>> parts_;
  std::uint64_t size_ = 0;
};

// mail-merge.csv: with --only, the others' rows as they were; a run for
// the whole class keeps its settings.
void write_list(const MailOptions& o, const std::vector<Mailing>& rows) {
  const fs::path list = o.out / "mail-merge.csv";
  std::string text = format_mailing(rows);
  if (!o.only.empty())
    if (const Outcome<std::string> earlier = read_text(list, kMaxListBytes); earlier.value)
      text = merge_mailing(*earlier.value, rows);
  require(write_whole(list, text));
  info() << kPrefix << "wrote " << shown(list) << '\n';
  if (o.only.empty())
    keep_settings(o);
}

}  // namespace

// The list for mail merge, and Moodle's feedback upload where the key knows
// the students' participant numbers.
int write_mailing(const MailOptions& given) {
  MailOptions o = given;
  if (!o.only.empty())
    take_kept_settings(o);
  const ClassLock lock = lock_class(o.key);
  Outcome<std::vector<RosterRow>> read = read_class_students(o.key, o.worksheet);
  say_all(read.faults);
  if (!read.value)
    return 1;
  std::optional<std::vector<RosterRow>>& students = read.value;
  if (!o.emails.empty())
    add_emails(*students, o.emails);
  if (!o.only.empty())
    students = only(*students, o);
  require_private_folder(o.out);
  remove_leftovers(o.out);
  bool sound = reachable(*students);
  // The feedback upload is made as the zips are read for the list.
  Upload upload(o.out, o.part_size);
  Progress progress("zips read");
  const std::vector<Mailing> rows =
      mailings(*students, o.handouts, [&](const Mailing& m, std::string_view bytes) {
        progress.step();
        const std::string name = moodle_feedback_name(
            m.student.person.full_name, m.student.person.participant, m.student.name + ".zip");
        if (!name.empty())
          upload.add(name, bytes, m.zip);
      });
  for (const Mailing& m : rows)
    if (!m.error.empty()) {
      std::cerr << kPrefix << m.error << ": build the class with the dist preset first\n";
      sound = false;
    }
  write_list(o, rows);
  // An upload of an earlier run would hand out zips this one does not list.
  upload.finish();
  return sound ? 0 : 1;
}
