// Grading a class's hand-ins: every hand-in judged, its word tried and its
// signs of copied work named, a row each.
#include "grade.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <tuple>

#include "bounded_read.hpp"
#include "class_sets.hpp"
#include "course_export.hpp"
#include "csv.hpp"
#include "documents.hpp"
#include "download.hpp"
#include "names.hpp"

namespace fs = std::filesystem;

namespace {

// The class's sets, or nothing when any of them is unfit to grade by: a set
// that cannot be read, one too short to be told apart, and two sets that share
// a run of filler would each make some grades wrong.
Outcome<std::vector<Set>> class_to_grade(const fs::path& dir) {
  Outcome<ClassCheck> checked = load_class(dir);
  Outcome<std::vector<Set>> out{std::nullopt, std::move(checked.faults)};
  if (!checked.value)
    return out;
  if (!checked.value->sound) {
    out.faults.push_back("nothing was graded: mend the sets above first");
    return out;
  }
  out.value.emplace();
  for (SetFile& m : checked.value->members)
    out.value->push_back(std::move(m.set));
  return out;
}

Outcome<Words> load_words(const fs::path& file) {
  if (file.empty())
    return Outcome<Words>::of(Words{});
  const Outcome<std::string> text = read_text(file, kMaxListBytes);
  if (!text.value)
    return Outcome<Words>::failed(cannot("read", file, text.faults.front()));
  return parse_words(*text.value, shown(file));
}

// The handed-in name without .exe, in any letter case.
std::string without_exe(const std::string& name) {
  if (name.size() > 4 && name_key(name.substr(name.size() - 4)) == ".exe")
    return name.substr(0, name.size() - 4);
  return name;
}

}  // namespace

Outcome<std::vector<RosterRow>> read_students(const fs::path& file) {
  using Read = Outcome<std::vector<RosterRow>>;
  const Outcome<std::string> text = read_text(file, kMaxListBytes);
  if (!text.value)
    return Read::failed(cannot("read", file, text.faults.front()));
  // The answer key or the roster: both name the students in order.
  Roster students = is_answer_key(csv_records(*text.value)) ? parse_answers(*text.value)
                                                            : parse_roster(*text.value);
  Read out;
  for (const Fault& fault : students.faults)
    out.faults.push_back(describe(file, fault));
  if (!out.faults.empty())
    return out;
  for (const RosterRow& row : students.rows)
    if (row.name.empty())
      return Read::failed(shown(file) +
                          " is a course system's export: give the answer key that roster wrote "
                          "from it, which names each student's program");
  out.value = std::move(students.rows);
  return out;
}

namespace {

// The header of `records` when it is a Moodle grading worksheet's that names
// its students by ID number or e-mail; else nothing.
const std::vector<std::string>* worksheet_header(const std::vector<CsvRecord>& records) {
  const auto* header =
      records.empty() ? nullptr : std::get_if<std::vector<std::string>>(&records[0].fields);
  if (header == nullptr || column_of(*header, "identifier") == kNoColumn ||
      column_of(*header, "full name") == kNoColumn ||
      (column_of(*header, "id number") == kNoColumn &&
       column_of(*header, "email address") == kNoColumn))
    return nullptr;
  return header;
}

}  // namespace

bool is_worksheet(const std::string& text) {
  return worksheet_header(csv_records(text)) != nullptr;
}

Outcome<std::vector<RosterRow>> numbered(std::vector<RosterRow> students, const std::string& text) {
  using Numbered = Outcome<std::vector<RosterRow>>;
  const auto records = csv_records(text);
  const auto* header = worksheet_header(records);
  if (header == nullptr)
    return Numbered::failed(
        "it is no Moodle grading worksheet with ID numbers or e-mail addresses (Identifier, Full "
        "name, ID number or Email address)");
  const std::size_t participant = column_of(*header, "identifier");
  const std::size_t id = column_of(*header, "id number");
  const std::size_t email = column_of(*header, "email address");
  // Its Full name too: the name Moodle gives the student's folders now.
  const std::size_t full = column_of(*header, "full name");
  // A team assignment's worksheet has a Group column (Moodle's string
  // submissionteam): a folder of the download may be named by it.
  const std::size_t group = column_of(*header, "group");
  const Roll roll(students);
  std::vector<std::string> numbers(students.size()), names(students.size()),
      groups(students.size());
  for (std::size_t r = 1; r < records.size(); ++r) {
    const auto* fields = std::get_if<std::vector<std::string>>(&records[r].fields);
    if (fields == nullptr || fields->size() != header->size())
      continue;
    const std::string number = participant_number((*fields)[participant]);
    std::size_t student =
        id == kNoColumn ? Roll::kNobody : roll.find(Roll::Key::kIdentifier, (*fields)[id]);
    if (student == Roll::kNobody && email != kNoColumn)
      student = roll.find(Roll::Key::kEmail, (*fields)[email]);
    if (student == Roll::kNobody)
      continue;
    if (!numbers[student].empty() && numbers[student] != number)
      return Numbered::failed("line " + std::to_string(records[r].line) + ": " +
                              students[student].name + " is participant " + numbers[student] +
                              " and " + printable(number) +
                              ": one student under two participant numbers; mend it in Moodle");
    numbers[student] = number;
    if (full != kNoColumn)
      names[student] = (*fields)[full];
    if (group != kNoColumn)
      groups[student] = (*fields)[group];
  }
  for (std::size_t i = 0; i < students.size(); ++i) {
    if (!numbers[i].empty())
      students[i].person.participant = numbers[i];
    if (!names[i].empty())
      students[i].person.full_name = names[i];
    students[i].person.group = groups[i];
  }
  return Numbered::of(std::move(students));
}

namespace {

// A text of answers one student handed in.
struct Text {
  std::size_t student;
  bool file;  // a file handed in, not the course system's text entry
  std::string path;
  Answer answer;
  bool cut = false;  // only the first bytes, up to the cap, were read
  bool operator<(const Text& other) const {
    return std::tie(student, file, path) < std::tie(other.student, other.file, other.path);
  }
};

// Reading a class's hand-ins: each file placed with its student, told a
// text of answers or judged, and what is amiss said as it is met.
class Reading {
 public:
  Reading(const Roll& roll, const Roll& students, Grader& grader, const GradeOptions& options,
          const std::function<void()>& read, std::vector<std::string>& faults, Judged& judged)
      : roll_(roll),
        grader_(grader),
        options_(options),
        read_(read),
        faults_(faults),
        judged_(judged) {
    // The course system's numbers decide who handed a file in; a class some
    // of whose students have none cannot tell an unknown number from them.
    for (const CourseSystem& system : course_systems())
      if (std::any_of(
              students.students().begin(), students.students().end(),
              [&](const RosterRow& s) { return identity_of(s.person, system.identity).empty(); }))
        lacking_.insert(system.system);
  }

  void take(const Submitter& who, Handed& file) {
    if (read_)
      read_();
    // The instructor's decision of whose the file is settles it: of the file
    // itself, or of a folder it is in (a path that ends in '/').
    auto decided = options_.placed.find(file.path);
    for (auto at = options_.placed.begin();
         decided == options_.placed.end() && at != options_.placed.end(); ++at)
      if (!at->first.empty() && at->first.back() == '/' && file.path.rfind(at->first, 0) == 0)
        decided = at;
    if (decided != options_.placed.end())
      placed_.insert(decided->first);
    const std::size_t student = decided != options_.placed.end()
                                    ? roll_.find(Roll::Key::kName, decided->second)
                                    : submitter(who, file.path);
    // Every attempt of a student counts, unless only the latest is asked
    // for; what is no known student's is all shown.
    if (student != Roll::kNobody && !who.latest.empty() && who.attempt != who.latest &&
        options_.latest_only)
      return;
    // A PDF or RTF document is read for its text, which is then its
    // student's answers; one that cannot be read is judged, and put to review.
    if (std::optional<Handed> text = document_text(who, file)) {
      if (take_text(who, *text, student, true))
        return;
    }
    if (!take_text(who, file, student))
      judge(who, file, student);
  }

  std::vector<Text>& texts() { return texts_; }
  // The students' note the class was built with, whose lines are no answers.
  void note(const Note& note) { note_ = note; }
  const CourseSystem* undecided() const { return undecided_; }
  const std::vector<std::string>& renamed() const { return renamed_; }
  const std::set<std::string>& placed() const { return placed_; }

 private:
  // The student of the roll who handed `path` in, or Roll::kNobody; a name
  // part of a Canvas entry that is not the key's is said.
  std::size_t submitter(const Submitter& who, const std::string& path) {
    const std::size_t student = roll_.find(who);
    if (student == Roll::kNobody && lacking_.count(who.layout) != 0)
      undecided_ = course_system(who.layout);
    if (student == Roll::kNobody)
      unsure(who, path);
    // A Canvas entry whose name part is not the key's name for its user ID
    // decides nothing: a student's own name could otherwise move a file.
    if (student == Roll::kNobody && who.layout == System::kCanvas)
      for (const CanvasReading& r : who.readings)
        if (const std::size_t i = roll_.find(Roll::Key::kUser, r.user_id); i != Roll::kNobody)
          faults_.push_back(printable(path) + ": read as user " + r.user_id +
                            ", but its name part '" + printable(r.label) +
                            "' is not the answer key's name for that user (" +
                            printable(roll_.students()[i].person.full_name) +
                            ", which Canvas writes from its sortable name as '" +
                            printable(canvas_folds(roll_.students()[i].person.full_name).front()) +
                            "'): credited to nobody until you have looked");
    // A Moodle folder named by another than the key's person for its number
    // is a group's (a team submission is named "Group name_GROUPID", whose
    // number is no participant's), a student renamed since, or the folder of
    // another assignment's numbering: credited to nobody, and said. Blind
    // marking names every folder "Participant".
    if (student != Roll::kNobody && who.layout == System::kMoodle && who.label != "Participant" &&
        !same_person(who.label, roll_.students()[student].person.full_name)) {
      std::string members;
      for (const RosterRow& r : roll_.students())
        if (!r.person.group.empty() && name_key(r.person.group) == name_key(who.label))
          members += (members.empty() ? "" : ", ") + r.name;
      renamed_.push_back(
          printable(path) + ": handed in as participant " + who.participant + " (" +
          printable(who.label) + "), whom the answer key knows as " +
          printable(roll_.students()[student].person.full_name) + " (" +
          roll_.students()[student].name + "): credited to nobody until you have looked " +
          (members.empty() ? "(a group's submission, which Moodle names by the group, or a "
                             "student renamed since; if the key's numbers are of another "
                             "assignment, give this assignment's grading worksheet)"
                           : "(the submission of the group " + printable(who.label) +
                                 ", as the worksheet says: " + members + ")"));
      return Roll::kNobody;
    }
    return student;
  }

  // Whether two names are one person's as Moodle may show them: the same
  // words, transliterated, in any order (a site may show "Surname First").
  static bool same_person(const std::string& a, const std::string& b) {
    const auto words = [](const std::string& name) {
      std::vector<std::string> out;
      std::string made = name_from(name) + "_";
      for (std::size_t at = 0, end; (end = made.find('_', at)) != std::string::npos; at = end + 1)
        out.push_back(made.substr(at, end - at));
      std::sort(out.begin(), out.end());
      return out;
    };
    return words(a) == words(b);
  }

  // Says why a dated download's entry is credited to nobody when more than
  // one student may be its submitter: the instructor decides.
  void unsure(const Submitter& who, const std::string& path) {
    std::vector<std::string> whom;
    if (who.layout == System::kBlackboard)
      for (const std::size_t i : roll_.fitting(who))
        whom.push_back(roll_.students()[i].name + " (" + roll_.students()[i].person.username + ")");
    if (who.layout == System::kBrightspace && roll_.shared(Roll::Key::kFullName, who.label))
      whom.push_back("more than one student called " + printable(who.label));
    if (whom.size() < (who.layout == System::kBlackboard ? 2u : 1u))
      return;
    std::string said;
    for (const std::string& one : whom)
      said += (said.empty() ? "" : " or ") + one;
    faults_.push_back(printable(path) + ": it may be the hand-in of " + said +
                      ": credited to nobody until you have looked");
  }

  // What the download says of when a file was handed in.
  std::string when(const Submitter& who) const {
    std::string out;
    if (who.attempts > 1)
      out += "; attempt of " + who.attempt +
             (who.attempt == who.latest ? ", the latest of " : ", one of ") +
             std::to_string(who.attempts);
    else if (!who.attempt.empty())
      out += "; handed in " + who.attempt;
    if (who.late)
      out += "; handed in late";
    else if (late(who))
      out += "; handed in late (due " + options_.due + ")";
    return out;
  }

  // Whether a dated attempt came after the due time.
  bool late(const Submitter& who) const {
    return !options_.due.empty() && !who.attempt.empty() && who.attempt > options_.due;
  }

  // The text of `file` when it is a PDF or RTF document whose text can be
  // read, as a file of its own; a submission reads a few documents at most.
  std::optional<Handed> document_text(const Submitter& who, const Handed& file) {
    const Document kind = file.in.error.empty() ? document_of(file.in.bytes) : Document::kNone;
    const bool pdf = kind == Document::kPdf;
    if (!pdf && kind != Document::kRtf)
      return std::nullopt;
    std::size_t& left =
        documents_left_.try_emplace(submission_of(who), kDocumentsPerSubmission).first->second;
    if (left == 0 || file.in.cut) {
      unreadable_[file.path] =
          file.in.cut ? "only its start was read" : "too many documents in one submission";
      return std::nullopt;
    }
    --left;
    Outcome<std::string> text = pdf ? pdf_text(file.in.bytes) : rtf_text(file.in.bytes);
    if (!text.value) {
      unreadable_[file.path] = text.faults.front();
      return std::nullopt;
    }
    Handed out{file.path, file.name, {}, file.online_text};
    out.in.bytes = std::move(*text.value);
    out.in.size = out.in.bytes.size();
    out.in.cut = out.in.size >= kMaxDocumentText;
    return out;
  }

  // Whether `file` is a text of answers (the course system's text entry, a
  // file the note's name for answers, or one that gives a labelled answer),
  // which is then kept for its student.
  bool take_text(const Submitter& who, const Handed& file, std::size_t student,
                 bool document = false) {
    std::string decoded;
    const std::string_view text =
        file.in.error.empty() ? utf8_text(file.in.bytes, decoded) : std::string_view();
    if (!file.in.error.empty() || !is_text(text) ||
        read_program(file.in.bytes).kind.format != Kind::kNone)
      return false;
    const Answer answer = read_answer(text, note_);
    if (!answer.given() && !file.online_text && !document &&
        name_key(file.name).rfind("answers", 0) != 0)
      return false;
    if (student != Roll::kNobody)
      texts_.push_back({student, !file.online_text, file.path, answer, file.in.cut});
    else
      faults_.push_back(printable(file.path) + ": answers of " + printable(who.label) +
                        ", who is no student of the class");
    return true;
  }

  // Judges a file that is no text of answers, each submission reading a
  // bounded number of reference programs.
  void judge(const Submitter& who, const Handed& file, std::size_t student) {
    std::size_t& reads =
        reads_left_.try_emplace(submission_of(who), grader_.reads_per_submission()).first->second;
    Row row = grader_.judge(file.path, file.in, reads);
    if (!row.program && file.in.error.empty()) {
      row.unread = unread_document(file.in.bytes);
      const auto why = unreadable_.find(file.path);
      if (!row.unread.empty())
        row.unread += why != unreadable_.end() ? " whose text could not be read: " + why->second
                                               : " whose text is not read here";
    }
    row.handed_in_as = student != Roll::kNobody       ? roll_.students()[student].name
                       : who.layout == System::kPlain ? without_exe(who.label)
                                                      : who.label;
    if (student != Roll::kNobody)
      row.submitter = roll_.students()[student].name;
    row.detail += when(who);
    row.late = who.late || late(who);
    judged_.rows.push_back(std::move(row));
    // The grader's problems in the order they were met among the rest.
    for (; said_ < grader_.faults().size(); ++said_)
      faults_.push_back(grader_.faults()[said_]);
  }

  const Roll& roll_;
  Grader& grader_;
  const GradeOptions& options_;
  const std::function<void()>& read_;
  std::vector<std::string>& faults_;
  Judged& judged_;
  std::set<System> lacking_;      // systems that name some student by what the key lacks
  std::set<std::string> placed_;  // files placed by the instructor's decision
  Note note_ = default_note();
  // The system of a download the class cannot be matched with.
  const CourseSystem* undecided_ = nullptr;
  std::vector<std::string> renamed_;  // a participant under another name than the key's
  std::vector<Text> texts_;
  std::map<std::string, std::size_t> reads_left_;  // reference programs each submission may read
  std::map<std::string, std::size_t> documents_left_;  // documents each submission may read
  std::map<std::string, std::string> unreadable_;      // why a document's text was not read
  std::size_t said_ = 0;  // the grader's faults taken into faults_ so far
};

// Each student's answers: the first text that gives each, and a sign to
// review where another text gives something else.
void gather_answers(std::vector<Text>& texts, std::size_t cap, Judged& judged) {
  std::stable_sort(texts.begin(), texts.end());
  std::map<std::size_t, std::string> word_from;  // the text each word was taken from
  const auto disagree = [](const std::string& path, const char* what, const std::string& value,
                           const std::string& taken) {
    return Sign{SignKind::kAnswersDiffer, printable(path) + " gives another " + what + " (" +
                                              printable(value) + ") than " + printable(taken) +
                                              ", whose is taken"};
  };
  for (const Text& text : texts) {
    Answered& kept = judged.answers[text.student];
    if (text.cut) {
      kept.review.push_back(
          {SignKind::kCut, printable(text.path) + " was read only up to " + size_text(cap)});
      if (kept.cut.empty())
        kept.cut = text.path;
    }
    if (!text.answer.word.empty()) {
      if (kept.answer.word.empty()) {
        kept.answer.word = text.answer.word;
        word_from[text.student] = text.path;
      } else if (text.answer.word != kept.answer.word) {
        kept.review.push_back(
            disagree(text.path, "word", text.answer.word, word_from[text.student]));
      }
    }
    for (const std::uint64_t l : text.answer.ls)
      if (std::find(kept.answer.ls.begin(), kept.answer.ls.end(), l) == kept.answer.ls.end())
        kept.answer.ls.push_back(l);
    if (text.answer.l) {
      if (!kept.answer.l) {
        kept.answer.l = text.answer.l;
        kept.l_from = text.path;
      } else if (*text.answer.l != *kept.answer.l) {
        kept.review.push_back(
            disagree(text.path, "L", std::to_string(*text.answer.l), kept.l_from));
      }
    }
  }
  // Every word of a student's texts, the labelled ones first.
  std::map<std::size_t, std::set<std::string>> taken;
  for (const bool labelled : {true, false})
    for (const Text& text : texts) {
      auto& candidates = judged.answers[text.student].candidates;
      const auto& written = text.answer.candidates;
      const std::size_t lead = text.answer.labelled;
      for (std::size_t i = labelled ? 0 : lead; i < (labelled ? lead : written.size()); ++i)
        if (candidates.size() < kMaxCandidates * kCandidateTexts &&
            taken[text.student].insert(written[i]).second)
          candidates.push_back({written[i], text.path});
    }
}

// Each program's word: the words file's, by the file, else the answers of
// its student.
void judge_words(Judged& judged, Words& words, const Roll& roll, const fs::path& words_file,
                 std::vector<std::string>& faults) {
  for (Row& row : judged.rows) {
    if (!row.program)
      continue;
    auto entry = words.by_file.find(row.file);
    if (entry == words.by_file.end())
      entry = words.by_file.find(fs::path(row.file).filename().string());
    const std::size_t student = roll.find(Roll::Key::kName, row.submitter);
    if (entry == words.by_file.end() && student != Roll::kNobody)
      entry = words.by_file.find(row.submitter);
    if (entry == words.by_file.end() && student != Roll::kNobody)
      entry = words.by_file.find(roll.students()[student].identifier);
    if (entry != words.by_file.end()) {
      entry->second.used = true;
      judge_word(row, entry->second.word);
      row.word_from = shown(words_file) + ":" + std::to_string(entry->second.line);
    } else if (const auto own = judged.answers.find(student); own != judged.answers.end() &&
                                                              !own->second.candidates.empty() &&
                                                              row.name == row.submitter) {
      judge_candidates(row, own->second.candidates);
      const auto& review = own->second.review;
      row.review.insert(row.review.end(), review.begin(), review.end());
    } else if (!words_file.empty()) {
      faults.push_back("no word for " + printable(row.file) + " in " + shown(words_file));
    }
  }
  for (const auto& [file, entry] : words.by_file)
    if (!entry.used)
      faults.push_back(shown(words_file) + ":" + std::to_string(entry.line) +
                       ": no hand-in is named " + printable(file));
}

}  // namespace

namespace {

// The note the class's zips were filled from, as its dist build keeps it:
// beside the programs (class.zip unpacked), or in the build's instructor/
// beside programs/; this source's own when neither has one.
Outcome<Note> class_note(const fs::path& programs) {
  fs::path dir = programs.lexically_normal();
  if (dir.filename().empty())
    dir = dir.parent_path();
  for (const fs::path& file : {dir / "note.txt", dir.parent_path() / "instructor/note.txt"}) {
    std::error_code missing;
    if (!fs::exists(fs::symlink_status(file, missing)))
      continue;
    const Outcome<std::string> text = read_text(file, kMaxSetBytes);
    if (!text.value)
      return {default_note(), {cannot("read the class's note", file, text.faults.front())}};
    return Outcome<Note>::of(Note(*text.value));
  }
  return Outcome<Note>::of(default_note());
}

// Each reference program that hand-ins need and the folder lacks, once.
std::vector<std::string> missing_references(const std::vector<Row>& rows,
                                            const fs::path& programs) {
  std::vector<std::string> out;
  std::set<std::string> said;
  for (const Row& row : rows)
    if (!row.no_reference.empty() && said.insert(row.name + "\n" + row.no_reference).second)
      out.push_back("no reference program of " + row.name + " (" + row.no_reference + ") in " +
                    shown(programs) +
                    ": name the dist build's programs folder, or class.zip unpacked, with "
                    "--programs");
  return out;
}

}  // namespace

Outcome<Judged> judge_all(const GradeOptions& options, const Roll& students,
                          const std::function<void()>& read) {
  Outcome<std::vector<Set>> sets = class_to_grade(options.sets);
  Outcome<Words> words = load_words(options.words);
  Outcome<Judged> out{std::nullopt, std::move(sets.faults)};
  std::vector<std::string>& faults = out.faults;
  faults.insert(faults.end(), words.faults.begin(), words.faults.end());
  if (!sets.value || !words.value)
    return out;
  // Without students, the sets' owners, by their names.
  std::vector<RosterRow> owners;
  if (students.students().empty())
    for (const Set& set : *sets.value)
      owners.push_back({0, set.name, set.identifier, {}, {}, {}});
  const Roll by_sets(std::move(owners));
  const Roll& roll = students.students().empty() ? by_sets : students;
  Judged judged;
  judged.sets = *sets.value;
  Outcome<std::vector<Retired>> retired = load_retired(options.sets);
  judged.retired = std::move(*retired.value);
  judged.sound = words.faults.empty() && retired.faults.empty();
  faults.insert(faults.end(), retired.faults.begin(), retired.faults.end());

  Grader grader(*sets.value, options.programs, judged.retired);
  Reading reading(roll, students, grader, options, read, faults, judged);
  const Outcome<Note> note = class_note(options.programs);
  faults.insert(faults.end(), note.faults.begin(), note.faults.end());
  reading.note(*note.value);
  read_handins(options.files, grader.cap(),
               [&](const Submitter& who, Handed& file) { reading.take(who, file); });
  if (const CourseSystem* system = reading.undecided()) {
    faults.push_back("the download names students by " + std::string(system->named_by) +
                     ", which " + shown(options.key) + " lacks for some students: " +
                     std::string(system->remedy) + " first; nothing was graded");
    return out;
  }
  faults.insert(faults.end(), reading.renamed().begin(), reading.renamed().end());
  for (const auto& [path, name] : options.placed)
    if (reading.placed().count(path) == 0)
      faults.push_back("the decision that " + printable(path) + " is " + name +
                       "'s names no file of this run: it was not applied");
  gather_answers(reading.texts(), grader.cap(), judged);
  judge_words(judged, *words.value, roll, options.words, faults);
  const CopyGroups groups(judged.rows);
  for (std::size_t i = 0; i < judged.rows.size(); ++i)
    groups.flag(judged.rows[i], i);
  const bool matched = std::any_of(judged.rows.begin(), judged.rows.end(),
                                   [](const Row& row) { return !row.name.empty(); });
  const bool readable = std::any_of(judged.rows.begin(), judged.rows.end(),
                                    [](const Row& row) { return !row.content.empty(); });
  if (readable && !matched) {
    faults.push_back("no hand-in holds a digest block of the sets in " + shown(options.sets) +
                     ": name the class's folder with --sets");
    judged.sound = false;
  }
  judged.missing_references = missing_references(judged.rows, options.programs);
  judged.sound = judged.sound && grader.faults().empty();
  out.value = std::move(judged);
  return out;
}

Outcome<std::vector<RosterRow>> read_class_students(const fs::path& file,
                                                    const fs::path& worksheet) {
  Outcome<std::vector<RosterRow>> students = read_students(file);
  if (!students.value || worksheet.empty())
    return students;
  const Outcome<std::string> text = read_text(worksheet, kMaxListBytes);
  Outcome<std::vector<RosterRow>> taken =
      text.value ? numbered(std::move(*students.value), *text.value)
                 : Outcome<std::vector<RosterRow>>::failed(text.faults.front());
  for (std::string& fault : taken.faults)
    fault = "cannot take the participant numbers from " + shown(worksheet) + ": " + fault;
  return taken;
}

std::optional<std::string> due_time(std::string_view text) {
  constexpr std::string_view kShape = "dddd-dd-dd dd:dd";
  if (text.size() != kShape.size() && text.size() != kShape.size() + 3)
    return std::nullopt;
  std::string out(text);
  if (out.size() == kShape.size())
    out += ":00";
  if (out[10] == 'T')
    out[10] = ' ';
  constexpr std::string_view kFull = "dddd-dd-dd dd:dd:dd";
  for (std::size_t i = 0; i < kFull.size(); ++i)
    if (kFull[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(out[i])) : out[i] != kFull[i])
      return std::nullopt;
  const auto number = [&](std::size_t at) { return std::stoi(out.substr(at, 2)); };
  if (number(5) < 1 || number(5) > 12 || number(8) < 1 || number(8) > 31 || number(11) > 23 ||
      number(14) > 59 || number(17) > 59)
    return std::nullopt;
  return out;
}
