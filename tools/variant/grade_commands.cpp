// The commands that read what students handed back: grade and overview.
#include "grade_commands.hpp"

#include <iostream>
#include <set>

#include "atomic_write.hpp"
#include "bounded_read.hpp"
#include "command.hpp"
#include "csv.hpp"
#include "decisions.hpp"
#include "digest.hpp"
#include "marks.hpp"
#include "message.hpp"
#include "offsets.hpp"
#include "references.hpp"
#include "review.hpp"
#include "written.hpp"

namespace fs = std::filesystem;

namespace {

// What earlier runs of the class wrote; none, said, when that record cannot
// be read or --marks names a file that is no marks file a run of the class
// wrote (an answer key, a set, an export): it is never replaced.
std::optional<Written> earlier_marks(const OverviewOptions& options) {
  Outcome<Written> before = read_written(written_path(options.grading.key));
  say_all(before.faults);
  if (!before.value || !before.faults.empty())
    return std::nullopt;
  std::error_code missing;
  if (fs::exists(fs::symlink_status(options.marks, missing))) {
    const Outcome<std::string> there = read_text(options.marks, kMaxListBytes);
    if (!there.value || before.value->files.count(sha256_hex(*there.value)) == 0) {
      std::cerr << kPrefix << "--marks " << shown(options.marks)
                << " exists and is no marks file a run of this class wrote (or it was changed "
                   "since): name a new file, or move that one away\n";
      return std::nullopt;
    }
  }
  return std::move(*before.value);
}

// What writing the marks did: whether they were written, whether a mark
// entered by hand was kept (for the instructor to look at), and the cells
// the upload changes.
struct MarksWritten {
  bool written = false;
  std::vector<std::string> kept;  // students whose mark was not written
  std::vector<Change> changes;
};

// Writes the export with the marks to --marks, and what it wrote into the
// class's record.
MarksWritten write_marks(const OverviewOptions& options, const Roll& roll,
                         const std::vector<Standing>& standings) {
  std::optional<Written> before = earlier_marks(options);
  const Outcome<std::string> text = read_text(options.marks_from, kMaxListBytes);
  if (!before || !text.value) {
    if (before)
      std::cerr << kPrefix << "cannot read " << shown(options.marks_from) << ": "
                << text.faults.front() << '\n';
    return {};
  }
  const std::set<std::string> replace(options.replace.begin(), options.replace.end());
  const Outcome<FilledExport> done = fill_export(*text.value, options.grade_column, roll, standings,
                                                 options.points.word + options.points.offset,
                                                 !options.points_as_marks, {*before, replace});
  if (!done.value) {
    std::cerr << kPrefix << shown(options.marks_from) << ": " << done.faults.front() << '\n';
    return {};
  }
  const FilledExport& filled = *done.value;
  std::cerr << kPrefix << shown(options.marks) << ": " << filled.scale << '\n';
  for (const std::string& note : filled.notes)
    std::cerr << kPrefix << shown(options.marks) << ": " << note << '\n';
  for (const auto& [key, mark] : filled.written)
    before->marks[key] = mark;
  before->files.insert(sha256_hex(filled.text));
  // The record first: a marks file it does not name could never be replaced.
  if (const Done recorded = record_written(written_path(options.grading.key), *before);
      !recorded.done()) {
    std::cerr << kPrefix << recorded.fault() << '\n';
    return {};
  }
  if (const Done written = write_whole(options.marks, filled.text); !written.done()) {
    std::cerr << kPrefix << written.fault() << '\n';
    return {};
  }
  info() << kPrefix << "wrote the marks to " << shown(options.marks) << ", for "
         << shown(options.marks_from) << "'s course system to import\n";
  return {true, filled.kept, filled.changes};
}

// Writes the review page beside the marks; whether it did.
bool write_review(const OverviewOptions& options, const std::vector<Standing>& standings,
                  const std::vector<Row>& strays, const MarksWritten& marks) {
  const fs::path page =
      fs::path(options.marks).replace_filename(options.marks.stem().string() + "-review.html");
  const std::string title = "passgate: " + options.marks_from.filename().string() + ", " +
                            std::to_string(standings.size()) + " students";
  if (const Done written =
          write_whole(page, review_page(title, standings, strays, marks.changes, marks.kept));
      !written.done()) {
    std::cerr << kPrefix << written.fault() << '\n';
    return false;
  }
  info() << kPrefix << "wrote " << shown(page) << ": who to look at first, and why\n";
  return true;
}

// Judges the class, the files read counted on a terminal, and says what
// grading met.
// Whether every hand-in had its reference programs; each one missing is
// said, and that nothing was written.
bool references_there(const Judged& judged) {
  say_all(judged.missing_references);
  if (!judged.missing_references.empty())
    std::cerr << kPrefix
              << "nothing was written: a mark needs the reference program of every "
                 "platform a hand-in is of\n";
  return judged.missing_references.empty();
}

Outcome<Judged> judge_all_shown(const GradeOptions& options, const Roll& roll) {
  Progress progress("files read");
  Outcome<Judged> judged = judge_all(options, roll, [&] { progress.step(); });
  progress.clear();
  say_all(judged.faults);
  return judged;
}

// The instructor's decisions about the class; none, said, when the file has
// a line that is no decision: every decision is applied, or none.
std::optional<std::vector<Decision>> class_decisions(const fs::path& key) {
  Outcome<std::vector<Decision>> read = read_decisions(decisions_path(key));
  say_all(read.faults);
  if (!read.value || !read.faults.empty())
    return std::nullopt;
  return std::move(*read.value);
}

}  // namespace

int grade(const GradeOptions& options) {
  std::vector<RosterRow> students;
  GradeOptions grading = options;
  if (!options.key.empty()) {
    auto read = read_class_students(options.key, options.worksheet);
    say_all(read.faults);
    const std::optional<std::vector<Decision>> decisions = class_decisions(options.key);
    if (!read.value || !decisions)
      return 1;
    students = std::move(*read.value);
    grading.placed = placed_files(*decisions);
  }
  const Roll roll(std::move(students));
  const Outcome<Judged> judged = judge_all_shown(grading, roll);
  if (judged.value && !references_there(*judged.value))
    return 2;
  std::cout << kGradeHeader << '\n';
  if (judged.value)
    for (const Row& row : judged.value->rows)
      std::cout << format_row(row) << '\n';
  std::cout.flush();
  if (!std::cout) {
    std::cerr << kPrefix << "cannot write the grades to standard output\n";
    return 1;
  }
  return judged.value && judged.value->sound ? 0 : 1;
}

namespace {

// Whether the worksheet and the export the marks go back into number the
// students alike: a worksheet numbers its own assignment's participants, and
// marks for one assignment must not go into another's. Said when not.
bool same_assignment(const OverviewOptions& options, const std::vector<RosterRow>& students) {
  if (options.grading.worksheet.empty() || options.marks_from.empty())
    return true;
  const Outcome<std::string> text = read_text(options.marks_from, kMaxListBytes);
  if (!text.value || !is_worksheet(*text.value))
    return true;
  const auto numbers = numbered(students, *text.value);
  if (!numbers.value)
    return true;
  const std::vector<RosterRow>& theirs = *numbers.value;
  for (std::size_t i = 0; i < theirs.size(); ++i)
    if (theirs[i].person.participant != students[i].person.participant) {
      std::cerr << kPrefix << "the worksheet " << shown(options.grading.worksheet)
                << " and the export " << shown(options.marks_from)
                << " are of different assignments (" << students[i].name << " is participant "
                << students[i].person.participant << " in one and " << theirs[i].person.participant
                << " in the other): give the worksheet of the assignment you grade to both\n";
      return false;
    }
  return true;
}

// Names each student the instructor must look at, and each file no
// student's; whether anyone was named.
bool name_for_review(const OverviewOptions& options, const std::vector<Standing>& standings,
                     const std::vector<Row>& strays) {
  for (const Row& row : strays)
    std::cerr << kPrefix << printable(row.file) << " is no student's of "
              << shown(options.grading.key) << ": handed in as " << printable(row.handed_in_as)
              << ", " << text(row.verdict)
              << (row.name.empty() ? "" : ", the program of " + row.name)
              << "; to settle whose it is, write in " << shown(decisions_path(options.grading.key))
              << ": file \"" << printable(row.file) << "\" is NAME because ...\n";
  bool named = !strays.empty();
  for (const Standing& s : standings) {
    if (!s.decided.empty())
      continue;
    const bool held = s.flagged || s.documents_only() || s.offset == Offset::kSeveral ||
                      s.withdrawn_own || !s.unread.empty();
    named = named || held;
    if (held)
      std::cerr << kPrefix << s.name << ": to settle it, write in "
                << shown(decisions_path(options.grading.key)) << ": "
                << decision_line(s, mark_text(s.earned)) << '\n';
    if (!s.unread.empty() && !s.flagged)
      std::cerr << kPrefix << s.name << ": the answers may be in " << s.unread
                << ": no mark is written until you have looked\n";
    if (s.withdrawn_own && !s.flagged)
      for (const Sign& sign : s.review)
        if (sign.kind == SignKind::kWithdrawnOwn)
          std::cerr << kPrefix << s.name << ": " << text(sign) << "; look at it\n";
    if (s.offset == Offset::kSeveral && !s.flagged)
      std::cerr << kPrefix << s.name << ": several values for L, not all of them right: "
                << "no L point until you have looked\n";
    if (s.flagged) {
      std::cerr << kPrefix << s.name << ": " << printable(listed(s.parts()))
                << ": no mark is written until you have looked\n";
    } else if (s.documents_only()) {
      std::cerr << kPrefix << s.name
                << ": handed in only documents, no program and no answers; no mark is given, "
                   "review them by hand\n";
    }
  }
  return named;
}

// The status to end with before anything is read, when the options cannot
// make marks (points of nothing, --marks naming one of the run's inputs),
// said; 0 when they can.
int refused(const OverviewOptions& options) {
  if (options.points.word + options.points.offset <= 0) {
    std::cerr << kPrefix
              << "--points-word and --points-offset are both 0: a mark would be out of nothing; "
                 "give one of them points\n";
    return 2;
  }
  if (!options.marks.empty())
    if (const std::string input = input_named(options); !input.empty()) {
      std::cerr << kPrefix << "--marks " << shown(options.marks) << " is " << input
                << ": name a new file for the marks\n";
      return 1;
    }
  return 0;
}

// The class's students, numbered as the assignment's worksheet numbers them
// (the worksheet given, or the one the marks go back into); none, said,
// when they cannot be read.
std::optional<std::vector<RosterRow>> class_students(const OverviewOptions& options) {
  fs::path worksheet = options.grading.worksheet;
  if (worksheet.empty() && !options.marks_from.empty()) {
    const Outcome<std::string> text = read_text(options.marks_from, kMaxListBytes);
    if (text.value && is_worksheet(*text.value))
      worksheet = options.marks_from;
  }
  auto students = read_class_students(options.grading.key, worksheet);
  say_all(students.faults);
  if (!students.value || !same_assignment(options, *students.value))
    return std::nullopt;
  return std::move(*students.value);
}

// Whether L is right: the set's own, or where one of its programs holds the
// digest (read only then).
OffsetCheck offset_check(const Programs& programs) {
  return [&programs](const Set& set, std::uint64_t l) {
    if (l == set.leading.size())
      return true;
    const Outcome<FoundOffsets> found = find_offsets({set}, programs);
    for (const Offsets& o : found.value->rows)
      if (l == o.block_at + o.l || (o.address != 0 && l == o.address))
        return true;
    return false;
  };
}

}  // namespace

int overview(const OverviewOptions& options) {
  if (const int status = refused(options); status != 0)
    return status;
  const std::optional<std::vector<RosterRow>> students = class_students(options);
  const std::optional<std::vector<Decision>> decisions = class_decisions(options.grading.key);
  if (!students || !decisions)
    return 1;
  const Roll roll(*students);
  GradeOptions grading = options.grading;
  grading.placed = placed_files(*decisions);
  const Outcome<Judged> judged = judge_all_shown(grading, roll);
  if (!judged.value)
    return 1;
  if (!references_there(*judged.value))
    return 2;
  const Programs programs(options.grading.programs);
  std::vector<Row> strays;
  std::vector<Standing> class_standings =
      standings(roll, *judged.value, offset_check(programs), options.points, strays);
  for (const std::string& line : apply_decisions(*decisions, class_standings, options.points))
    std::cerr << kPrefix << line << '\n';
  const bool named = name_for_review(options, class_standings, strays);
  std::cout << kOverviewHeader << '\n';
  for (const Standing& s : class_standings)
    std::cout << format_standing(s) << '\n';
  info() << kPrefix << "overview: " << summary(class_standings) << '\n';
  std::cout.flush();
  if (!std::cout) {
    std::cerr << kPrefix << "cannot write the overview to standard output\n";
    return 1;
  }
  MarksWritten marks{true, {}, {}};
  if (!options.marks.empty()) {
    marks = write_marks(options, roll, class_standings);
    marks.written = marks.written && write_review(options, class_standings, strays, marks);
  }
  // A student named above needs the instructor as much as a fault does.
  return judged.value->sound && marks.written && !named && marks.kept.empty() ? 0 : 1;
}
