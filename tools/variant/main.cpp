// passgate-variant: makes the sets that passgate programs are built
// from, one at a time or for a whole class, checks existing ones, and grades
// the programs students hand back.
#include <algorithm>
#include <clocale>
#include <csignal>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <openssl/sha.h>
#include <unistd.h>
#include <CLI/CLI.hpp>

#include "atomic_write.hpp"
#include "bounded_read.hpp"
#include "class_sets.hpp"
#include "csv.hpp"
#include "enrol.hpp"
#include "grade.hpp"
#include "mailing.hpp"
#include "names.hpp"
#include "offsets.hpp"
#include "overview.hpp"
#include "quiet.hpp"
#include "random.hpp"
#include "retire.hpp"
#include "roster.hpp"
#include "set.hpp"
#include "zip.hpp"

namespace {

namespace fs = std::filesystem;

struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

void require(const std::string& problem) {
  if (!problem.empty())
    throw Failure(problem);
}

fs::path set_path(const fs::path& dir, const std::string& name) {
  return dir / (name + std::string(kSetSuffix));
}

void require_folder(const fs::path& dir) {
  if (!fs::is_directory(dir))
    throw Failure(dir.string() + " is not a folder: create it or name another with --out");
}

std::string read_roster(const fs::path& file) {
  FileBytes text = read_text(file, kMaxListBytes);
  if (!text.error.empty())
    throw Failure("cannot read " + shown(file) + ": " + text.error);
  return std::move(text.bytes);
}

std::string ask(const char* prompt) {
  std::cerr << prompt << std::flush;
  std::string line;
  if (!std::getline(std::cin, line))
    throw Failure("no password was typed");
  return line;
}

// From the terminal, asked twice; otherwise the first line of standard input.
std::string read_password() {
  if (isatty(STDIN_FILENO) != 0) {
    // Quiet before the first prompt shows and until the second answer is in.
    const QuietInput quiet;
    std::string password = ask("Password: ");
    if (ask("Password again: ") != password)
      throw Failure("the two passwords differ");
    return password;
  }
  std::string line;
  if (!std::getline(std::cin, line))
    throw Failure("no password on standard input: give it as the first line");
  if (!line.empty() && line.back() == '\r')
    line.pop_back();
  return line;
}

// The key's row of `name` in `current`, or one without a password when the
// key has none.
RosterRow key_row(const Class& current, const Set& set) {
  for (const RosterRow& row : current.key.rows)
    if (name_key(row.name) == name_key(set.name))
      return row;
  return {0, set.name, set.identifier, {}, {}, {}};
}

// Puts a plan in place. Everything is written aside first; only then does
// anything take its place: the sets it replaces or withdraws (`dropped`) go
// to retired/ first, the answer key next, so that no set ever exists without
// its password on record. `deliver` runs once all is ready, before anything is
// put in place.
void carry_out(
    const Plan& plan, const Class& current, const std::vector<SetFile>& dropped = {},
    const std::function<void()>& deliver = [] {}) {
  std::vector<PendingFile> files;
  files.reserve(plan.writes.size());
  std::vector<Set> old_sets;
  std::vector<RosterRow> old_rows;
  for (std::size_t i = 0; i < plan.writes.size(); ++i) {
    const fs::path file = set_path(current.dir, plan.writes[i].name);
    require(check_destination(file, plan.replaces[i]));
    files.emplace_back(file, format(plan.writes[i]));
    require(files.back().error());
    for (const SetFile& m : current.sets)
      if (plan.replaces[i] && name_key(m.set.name) == name_key(plan.writes[i].name)) {
        old_sets.push_back(m.set);
        old_rows.push_back(key_row(current, m.set));
      }
  }
  for (const SetFile& m : dropped) {
    old_rows.push_back(key_row(current, m.set));
    old_sets.push_back(m.file.empty() ? Set{} : m.set);  // no file: its set was gone already
  }
  std::optional<PendingFile> key;
  if (!current.answers.empty() && plan.key_changed) {
    require(check_destination(current.answers, true));
    key.emplace(current.answers, format_answers(plan.key, plan.key_sets));
    require(key->error());
  }
  deliver();
  require(retire(current.dir, old_sets, old_rows));
  if (key)
    require(key->commit(true));
  for (std::size_t i = 0; i < files.size(); ++i)
    require(files[i].commit(plan.replaces[i]));
  for (const SetFile& m : dropped) {
    std::error_code error;
    if (!m.file.empty() && !fs::remove(m.file, error) && error)
      throw Failure("cannot remove " + shown(m.file) + ": " + error.message());
  }
}

bool report(const Plan& plan) {
  for (const std::string& problem : plan.problems)
    std::cerr << problem << '\n';
  return plan.problems.empty();
}

struct NewOptions {
  std::string name;
  std::string identifier;
  std::size_t leading = 0;
  std::size_t trailing = 0;
  fs::path out = "variants";
  fs::path answers;
  bool force = false;
  bool generate = false;
};

int make_one(const NewOptions& o) {
  require(check_name(o.name));
  require(check_identifier(o.identifier));
  require_folder(o.out);
  const fs::path file = set_path(o.out, o.name);
  require(check_destination(file, o.force));
  std::error_code absent;
  if (o.force && o.answers.empty() && fs::exists(fs::symlink_status(file, absent)))
    throw Failure(shown(file) +
                  " exists, and an answer key may record it: name the class's key with "
                  "--answers KEY, so that its row follows the new set");
  const Class current = read_class(o.out, o.answers);
  const std::string password = o.generate ? draw_password() : read_password();
  require(check_password(password));
  std::set<std::string> renew;
  if (o.force)
    renew.insert(o.name);
  const Plan plan = plan_class({{0, o.name, o.identifier, password, {}, {}}}, file, current, renew,
                               Existing::kRefuse, random_drawing(o.leading, o.trailing));
  if (!report(plan))
    return 1;
  // The password is delivered before the set exists: a set whose password was
  // lost would open for nobody.
  carry_out(plan, current, {}, [&] {
    if (o.generate && !(std::cout << password << std::endl))
      throw Failure("cannot write the password to standard output, so no set was written");
  });
  const bool key_written = plan.key_changed && !o.answers.empty();
  std::cerr << "wrote " << shown(file) << (key_written ? " and its row of " + shown(o.answers) : "")
            << '\n';
  return 0;
}

struct RosterOptions {
  fs::path roster;
  fs::path out;
  fs::path answers;
  std::string id_column;
  std::vector<std::string> renew;
  std::vector<std::string> drop;
};

int make_class(const RosterOptions& o) {
  Roster roster = parse_roster(read_roster(o.roster), o.id_column);
  require_folder(o.out);
  for (const Fault& fault : roster.faults)
    std::cerr << describe(o.roster, fault) << '\n';
  // A course system's export: the rows that can be used are; the others are
  // named above, and the run ends in failure all the same.
  const bool exported = std::any_of(roster.rows.begin(), roster.rows.end(),
                                    [](const RosterRow& row) { return row.name.empty(); });
  if (!roster.faults.empty() && (!exported || roster.rows.empty()))
    return 1;
  const Class current = read_class(o.out, o.answers);
  // Students withdrawn before who are on the roster again come back under
  // their old names, with new sets.
  const fs::path former_key = o.out / kRetiredDir / kRetiredKey;
  Roster former;
  std::error_code absent;
  if (fs::exists(fs::symlink_status(former_key, absent))) {
    former = parse_answers(read_roster(former_key));
    for (const Fault& fault : former.faults)
      std::cerr << describe(former_key, fault) << '\n';
  }
  assign_names(roster.rows, current, former.rows);
  std::set<std::string> enrolled;
  for (const SetFile& m : current.sets)
    enrolled.insert(m.set.identifier);
  for (const RosterRow& row : current.key.rows)
    enrolled.insert(row.identifier);
  for (const RosterRow& row : roster.rows)
    for (const RosterRow& gone : former.rows)
      if (gone.identifier == row.identifier && enrolled.count(row.identifier) == 0) {
        std::cerr << kPrefix << row.name << " (" << row.identifier << ") was withdrawn before ("
                  << shown(former_key) << ") and is on " << shown(o.roster)
                  << " again: enrolled anew, with a new set\n";
        break;
      }

  // Students who leave: out of the roster's rows, their sets withdrawn; a
  // student whose set is gone already leaves the key all the same.
  std::vector<SetFile> dropped;
  std::set<std::string> leaving;
  for (const std::string& name : o.drop) {
    const auto set = std::find_if(current.sets.begin(), current.sets.end(),
                                  [&](const SetFile& m) { return m.set.name == name; });
    const bool in_key = std::any_of(current.key.rows.begin(), current.key.rows.end(),
                                    [&](const RosterRow& row) { return row.name == name; });
    if (set == current.sets.end() && !in_key)
      throw Failure("--drop " + name + ": neither " + shown(o.out) + " nor " + shown(o.answers) +
                    " has a student of that name");
    dropped.push_back(set != current.sets.end() ? *set : SetFile{{}, Set{name, {}, {}, {}, {}}});
    leaving.insert(name_key(name));
  }
  roster.rows.erase(
      std::remove_if(roster.rows.begin(), roster.rows.end(),
                     [&](const RosterRow& row) { return leaving.count(name_key(row.name)) != 0; }),
      roster.rows.end());

  Class staying = current;
  staying.key.rows.erase(
      std::remove_if(staying.key.rows.begin(), staying.key.rows.end(),
                     [&](const RosterRow& row) { return leaving.count(name_key(row.name)) != 0; }),
      staying.key.rows.end());
  Plan plan = plan_class(roster.rows, o.roster, staying, {o.renew.begin(), o.renew.end()},
                         Existing::kKeep, random_drawing());
  plan.key_changed = plan.key_changed || !leaving.empty();
  if (!report(plan))
    return 1;
  // Nobody leaves the class unsaid.
  std::set<std::string> listed;
  for (const RosterRow& row : roster.rows)
    listed.insert(name_key(row.name));
  for (const RosterRow& row : current.key.rows)
    if (listed.count(name_key(row.name)) == 0 && leaving.count(name_key(row.name)) == 0)
      std::cerr << kPrefix << row.name
                << (row.person.full_name.empty() ? ""
                                                 : " (" + printable(row.person.full_name) + ")")
                << " is in " << shown(o.answers) << " but not in " << shown(o.roster)
                << ": kept; if they left the course, withdraw them with --drop " << row.name
                << '\n';
  const int status = roster.faults.empty() ? 0 : 1;
  if (plan.writes.empty() && !plan.key_changed && dropped.empty()) {
    std::cerr << "nothing to write: the " << roster.rows.size() << " students of "
              << shown(o.roster) << " have their sets and their rows of the answer key\n";
    return status;
  }
  carry_out(plan, current, dropped);
  if (!plan.writes.empty())
    std::cerr << "wrote " << plan.writes.size() << " sets to " << shown(o.out)
              << (plan.key_changed ? " and" : "\n");
  if (plan.key_changed)
    std::cerr << (plan.writes.empty() ? "wrote" : "") << " the answer key " << shown(o.answers)
              << " (" << plan.key.size() << " students)\n";
  for (const SetFile& m : dropped)
    std::cerr << "withdrew " << m.set.name << ": its set and its row of the key are in "
              << shown(o.out / kRetiredDir) << '\n';
  std::size_t drawn_anew = 0;
  for (const bool replaced : plan.replaces)
    drawn_anew += replaced;
  if (drawn_anew != 0)
    std::cerr << "kept the " << drawn_anew << " sets drawn anew in " << shown(o.out / kRetiredDir)
              << ", so that their old programs are still recognised\n";
  if (status != 0)
    std::cerr << kPrefix << roster.faults.size() << " rows of " << shown(o.roster)
              << " were left out: mend them in the course system and run again\n";
  return status;
}

struct MailOptions {
  fs::path students, handouts, out;
};

// The list for mail merge, and Moodle's feedback upload where the key knows
// the students' participant numbers.
int write_mailing(const MailOptions& o) {
  const auto students = read_students(o.students);
  if (!students)
    return 1;
  require_folder(o.out);
  const std::vector<Mailing> rows = mailings(*students, o.handouts);
  bool sound = true;
  for (const Mailing& m : rows)
    if (!m.error.empty()) {
      std::cerr << kPrefix << m.error << ": build the class with the dist preset first\n";
      sound = false;
    }
  const fs::path list = o.out / "mail-merge.csv";
  require(write_whole(list, format_mailing(rows)));
  std::cerr << "wrote " << shown(list) << '\n';
  std::size_t numbered = 0;
  for (const Mailing& m : rows)
    numbered += !moodle_feedback_name(m.student, "x").empty();
  if (numbered == 0)
    return sound ? 0 : 1;
  const fs::path upload = o.out / "moodle-feedback.zip";
  StagedFile file(upload, 0600);
  ZipWriter zip([&](std::string_view bytes) { return file.write(bytes); }, Zip64::needed);
  FileBytes bytes;
  for (const Mailing& m : rows) {
    const std::string name = moodle_feedback_name(m.student, m.student.name + ".zip");
    if (name.empty()) {
      std::cerr << kPrefix << m.student.name
                << " is not in the feedback upload: the key has no Moodle participant number for "
                   "them (run roster with Moodle's grading worksheet)\n";
      sound = false;
      continue;
    }
    if (!m.error.empty())
      continue;
    read_text(m.zip, std::size_t{1} << 32, bytes);
    if (!bytes.error.empty() || !zip.add(name, bytes.bytes, false, false))
      throw Failure("cannot add " + shown(m.zip) + " to " + shown(upload) + ": " +
                    (bytes.error.empty() ? zip.error() + file.error() : bytes.error));
  }
  if (!zip.finish())
    throw Failure("cannot write " + shown(upload) + ": " + zip.error() + file.error());
  require(file.place());
  std::cerr << "wrote " << shown(upload)
            << ", for Moodle's \"Upload multiple feedback files in a "
               "zip\"\n";
  return sound ? 0 : 1;
}

struct OffsetOptions {
  fs::path sets, programs, out;
};

int write_offsets(const OffsetOptions& o) {
  const std::optional<ClassCheck> checked = load_class(o.sets, std::cerr);
  if (!checked)
    return 1;
  std::vector<Set> sets;
  for (const SetFile& m : checked->members)
    sets.push_back(m.set);
  if (sets.empty())
    return 1;  // each set's fault is said above
  const FoundOffsets found = find_offsets(sets, Programs(o.programs));
  if (found.missing.size() == sets.size())
    throw Failure(shown(o.programs) + " holds no program of the sets in " + shown(o.sets) +
                  ": name the dist build's programs folder with --programs");
  for (const std::string& name : found.missing)
    std::cerr << kPrefix << "no program of " << name << " in " << shown(o.programs) << '\n';
  for (const std::string& problem : found.problems)
    std::cerr << problem << '\n';
  const std::string text = format_offsets(found.rows);
  if (o.out.empty())
    std::cout << text << std::flush;
  else
    require(write_whole(o.out, text));
  if (!std::cout)
    throw Failure("cannot write the offsets to standard output");
  return checked->sound && found.problems.empty() ? 0 : 1;
}

int check_all(const std::vector<fs::path>& files) {
  return check_class(files, std::cout).sound ? 0 : 1;
}

// What grade and overview are both given. The overview of a whole class
// needs its students; grade may take them to know who handed what in.
void add_grading_options(CLI::App& command, GradeOptions& o, bool whole_class) {
  command.add_option("--sets", o.sets, "The class's sets")->required();
  command
      .add_option("--programs", o.programs,
                  "The reference programs: the dist build's programs folder, or class.zip "
                  "unpacked")
      ->required();
  command.add_option("--words", o.words,
                     "CSV file,word: the word each student says opens their program, by the "
                     "file, the student's name or identifier (else read from what they handed in)");
  command
      .add_option("--students", o.students,
                  "The answer key (or the roster): the class's students, in order, and who they "
                  "are in the course system")
      ->required(whole_class);
  command
      .add_option("FILE", o.files,
                  "What students handed in: the course system's download (Moodle's or Canvas's "
                  "zip, or the folder it unpacks to), a folder, or files")
      ->required();
}

}  // namespace

int main(int argc, char** argv) {
  // A closed pipe must show as a failed write, not end the tool before it can say so.
  signal(SIGPIPE, SIG_IGN);
  // Names inside archives are UTF-8; a C locale could not hold them.
  if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr)
    std::setlocale(LC_CTYPE, "");
  CLI::App app{
      "Makes the sets that passgate programs are built from, one (new) or a whole "
      "class's (roster), checks them (check), grades the programs students hand back (grade), "
      "gives a class's standing, a row per student (overview), and says where each program "
      "holds its digest (offsets)."};
  app.name("passgate-variant");
  app.require_subcommand(1);

  NewOptions one;
  auto* make = app.add_subcommand(
      "new",
      "Write one set, NAME.variant. The password is asked twice on a terminal, "
      "or is the first line of standard input; it is stored only as its SHA-1 digest.");
  make->add_option("--name", one.name, "Program to build, e.g. passgate_v10")->required();
  make->add_option("--id", one.identifier,
                   "Identifier shown in the greeting: 8 to 10 letters "
                   "and digits")
      ->required();
  const CLI::Range filler(kMinClassFiller, kMaxFiller);
  // Lengths are decimal: "010" is ten, not an octal eight.
  const auto decimal = [](std::string text) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
      throw CLI::ValidationError("a length is a decimal number: " + text);
    const auto first = text.find_first_not_of('0');
    return first == std::string::npos ? std::string("0") : text.substr(first);
  };
  make->add_option("--leading", one.leading,
                   "Filler before the digest (its offset L), 16 to 4096; "
                   "default: random, 27 to 97")
      ->transform(decimal)
      ->check(filler);
  make->add_option("--trailing", one.trailing,
                   "Filler after the digest, 16 to 4096; default: random, "
                   "34 to 129")
      ->transform(decimal)
      ->check(filler);
  make->add_option("--out", one.out, "Folder to write into")->capture_default_str();
  make->add_option("--answers", one.answers,
                   "Answer key to record the password in (made if it does not exist)");
  make->add_flag("--force", one.force, "Replace an existing set of that name");
  make->add_flag("--generate-password", one.generate,
                 "Draw a strong random password and print it once on standard output");

  RosterOptions many;
  auto* roster = app.add_subcommand(
      "roster",
      "Make the sets of a roster's students that the folder lacks and record them in the "
      "answer key: a CSV roster (columns name and identifier, password optional: an empty one "
      "is drawn), or a course system's export as it comes (Moodle's gradebook or participants "
      "export or grading worksheet, Canvas's gradebook), whose students' names are made from "
      "their own; sets that exist and match are left alone.");
  roster->add_option("ROSTER", many.roster, "The roster CSV file")->required();
  roster->add_option("--out", many.out, "Folder to write the sets into")->required();
  roster
      ->add_option(
          "--answers", many.answers,
          "Answer key to write: name,identifier,password,offset,digest (readable by you alone)")
      ->required();
  roster->add_option("--id-column", many.id_column,
                     "The column of the students' identifiers in a course system's export, when "
                     "it is not ID number, SIS User ID or identifier");
  roster->add_option("--drop", many.drop,
                     "Withdraw this student, who left the course: their set and row of the key "
                     "move to the folder's retired/; may be given more than once");
  roster->add_option("--renew", many.renew,
                     "Draw this student's set anew (new filler; a new password unless the roster "
                     "gives one); may be given more than once");

  std::vector<fs::path> files;
  auto* check = app.add_subcommand(
      "check",
      "Check sets with the build's rules and a class's (fillers of 16 or more, no "
      "name, identifier or run of filler shared by two of the sets given); prints "
      "FILE:LINE: message per fault.");
  check->add_option("FILE", files, "Sets to check")->required();

  GradeOptions marking;
  auto* grading = app.add_subcommand(
      "grade",
      "Judge handed-in programs against the class's reference programs, without running "
      "them; writes CSV: file,handed_in_as,name,identifier,verdict,digest,word,detail.");
  add_grading_options(*grading, marking, false);

  OffsetOptions where;
  auto* offsets = app.add_subcommand(
      "offsets",
      "Write, per set and per program, where the program file holds the digest block and the "
      "expected digest (CSV: " +
          std::string(kOffsetsHeader) + "), to check what students report.");
  offsets->add_option("--sets", where.sets, "The class's sets")->required();
  offsets->add_option("--programs", where.programs, "The programs folder of the dist build")
      ->required();
  offsets->add_option("--out", where.out, "File to write instead of standard output");

  MailOptions mail;
  auto* mailing = app.add_subcommand(
      "mail",
      "Write what hands the zips out: mail-merge.csv (" + std::string(kMailingHeader) +
          ") and, where the answer key knows Moodle's participant numbers, moodle-feedback.zip "
          "for Moodle's \"Upload multiple feedback files in a zip\", which gives each student "
          "their own zip.");
  mailing->add_option("--students", mail.students, "The answer key")->required();
  mailing->add_option("--handouts", mail.handouts, "The dist build's handouts folder")->required();
  mailing->add_option("--out", mail.out, "The folder to write into, e.g. the build's instructor/")
      ->required();

  OverviewOptions standing;
  auto* class_view = app.add_subcommand(
      "overview",
      "Grade a class's hand-ins and write one CSV row per student, in the order of the answer "
      "key or the roster, those who handed nothing in included: " +
          std::string(kOverviewHeader) + "; a summary goes to standard error.");
  add_grading_options(*class_view, standing.grading, true);
  class_view->add_option("--points-word", standing.points.word,
                         "Points when the student's word opens their changed program (default 1)");
  class_view->add_option("--points-offset", standing.points.offset,
                         "Points when the student's L is right (default 1)");
  auto* marks_from = class_view->add_option(
      "--marks-from", standing.marks_from,
      "The course system's export to give the marks back in: Moodle's grading worksheet or "
      "gradebook export, or Canvas's gradebook export");
  class_view
      ->add_option("--marks", standing.marks,
                   "Where to write that export with the marks filled in, for the course system "
                   "to import")
      ->needs(marks_from);
  marks_from->needs("--marks");
  class_view->add_option("--grade-column", standing.grade_column,
                         "The export's column to fill, when it has several assignments");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }
  try {
    if (make->parsed())
      return make_one(one);
    if (roster->parsed())
      return make_class(many);
    if (grading->parsed())
      return grade(marking);
    if (class_view->parsed())
      return overview(standing);
    if (offsets->parsed())
      return write_offsets(where);
    if (mailing->parsed())
      return write_mailing(mail);
    return check_all(files);
  } catch (const std::exception& e) {
    std::cerr << kPrefix << e.what() << '\n';
    return 1;
  }
}
