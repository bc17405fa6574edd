// The class's standing: one row per student from what they handed in.
#include "overview.hpp"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <map>
#include <set>

#include "bounded_read.hpp"
#include "csv.hpp"
#include "hex.hpp"
#include "marks.hpp"
#include "offsets.hpp"

namespace fs = std::filesystem;

namespace {

// Each row's text of one column, separated by "; ".
template <typename Text>
std::string joined(const std::vector<Row>& rows, Text text_of) {
  std::string out;
  for (std::size_t i = 0; i < rows.size(); ++i)
    out += (i == 0 ? "" : "; ") + std::string(text_of(rows[i]));
  return out;
}

// Every L the student gave, each once; "76, 80" as the texts show them.
std::vector<std::uint64_t> given_ls(const Answer& answer) {
  if (answer.ls.empty() && answer.l)
    return {*answer.l};
  return answer.ls;
}
std::string values_text(const std::vector<std::uint64_t>& ls) {
  std::string values;
  for (const std::uint64_t l : ls)
    values += (values.empty() ? "" : ", ") + std::to_string(l);
  return values;
}

// The student's own program, changed only in its digest, opened by their word.
bool opened(const Row& row, std::string_view student) {
  return row.name == student && row.verdict == Verdict::kDigest && row.word == WordResult::kOpens;
}

// The withdrawn set of `student`'s whose program `row` is, or nullptr.
const Retired* own_withdrawn(const Row& row, std::string_view student,
                             const std::vector<Retired>& retired) {
  return row.name == student && row.verdict == Verdict::kWithdrawn && row.retired &&
                 *row.retired < retired.size()
             ? &retired[*row.retired]
             : nullptr;
}

// Whether `row` is the student's program of a withdrawn set of theirs, its
// digest changed and opened by their word.
bool opened_withdrawn(const Row& row, std::string_view student,
                      const std::vector<Retired>& retired) {
  const Retired* set = own_withdrawn(row, student, retired);
  return set != nullptr && row.word == WordResult::kOpens && row.digest != hex(set->set.digest);
}

}  // namespace

std::string mark_text(double mark) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", mark);
  std::string out = text;
  while (out.back() == '0')
    out.pop_back();
  if (out.back() == '.')
    out.pop_back();
  return out;
}

std::string_view text(Offset offset) {
  switch (offset) {
    case Offset::kRight:
      return "right";
    case Offset::kWrong:
      return "wrong";
    case Offset::kSeveral:
      return "several";
    case Offset::kMissing:
      break;
  }
  return "missing";
}

bool Standing::nothing_gradable() const {
  if (handins.empty())
    return false;
  for (const Row& row : handins)
    if (row.program)
      return false;
  return true;
}

std::vector<std::string> Standing::parts() const {
  std::vector<std::string> out;
  for (const std::string& by : handed_in_by)
    out.push_back("their program was handed in by " + by);
  for (const Row& row : handins)
    out.insert(out.end(), row.flags.begin(), row.flags.end());
  return out;
}

bool passes(const Row& row, std::string_view student) {
  return opened(row, student) && row.flags.empty();
}

namespace {

// A mark below full stands only on what was read whole: where a part that is
// missing (no L given; no word given for a changed program) may stand in a
// file that was not read, or was read only in part, nothing is written until
// the instructor has looked. A wrong answer read whole stands.
void hold_unread(Standing& s, bool opens, const Points& points) {
  if (!s.mark || *s.mark >= points.word + points.offset)
    return;
  const bool changed = std::any_of(s.handins.begin(), s.handins.end(), [&](const Row& row) {
    return row.program && row.name == s.name && row.verdict == Verdict::kDigest;
  });
  const bool missing = s.offset == Offset::kMissing || (changed && !opens && s.answer.word.empty());
  if (!missing)
    return;
  for (const Row& row : s.handins)
    if (s.unread.empty() && !row.unread.empty())
      s.unread = printable(row.file) + ", " + row.unread;
  if (s.unread.empty() && !s.cut.empty())
    s.unread = printable(s.cut) + ", read only in part";
  if (s.unread.empty())
    return;
  s.mark.reset();
  s.review.push_back({SignKind::kUnread, s.unread});
}

// One student's standing from their hand-ins and answers: whether they pass,
// their L, what to review, and their mark.
void weigh(Standing& s, const Judged& judged, const std::map<std::string, const Set*>& set_of,
           const OffsetCheck& right, const Points& points) {
  s.flagged = !s.handed_in_by.empty();
  bool own = false, all_pass = true, opens = false, current = false;
  const Retired* withdrawn = nullptr;  // the withdrawn set of theirs they handed in
  for (const Row& row : s.handins) {
    s.flagged = s.flagged || !row.flags.empty();
    if (!row.program)
      continue;
    own = own || row.name == s.name;
    current = current || (row.name == s.name && row.verdict != Verdict::kWithdrawn);
    const bool opened_here = opened(row, s.name) || opened_withdrawn(row, s.name, judged.retired);
    opens = opens || opened_here;
    if (const Retired* set = own_withdrawn(row, s.name, judged.retired)) {
      s.withdrawn_own = true;
      withdrawn = withdrawn != nullptr ? withdrawn : set;
    }
    // Their own program as handed out (the hand-out folder zipped whole,
    // the other platforms' programs in it) neither passes nor fails.
    if (row.name == s.name && row.verdict == Verdict::kUnchanged && row.flags.empty())
      continue;
    all_pass = all_pass && opened_here && row.flags.empty();
  }
  s.passes = own && opens && all_pass;
  // L is never guessed: every value the student gives must be right (the
  // same place told as L, as the file offset or as the address), in the
  // set of the program they handed in.
  const std::vector<std::uint64_t> ls = given_ls(s.answer);
  if (!ls.empty()) {
    const auto found = set_of.find(s.name);
    const Set* set = !current && withdrawn != nullptr ? &withdrawn->set
                     : found != set_of.end()          ? found->second
                                                      : nullptr;
    std::size_t rights = 0;
    for (const std::uint64_t l : ls)
      rights += set != nullptr && right(*set, l);
    s.offset = rights == ls.size() ? Offset::kRight
               : rights == 0       ? Offset::kWrong
                                   : Offset::kSeveral;
    if (s.offset == Offset::kSeveral)
      s.review.push_back({SignKind::kSeveralL, values_text(ls)});
  }
  if (withdrawn != nullptr)
    s.review.push_back(
        {SignKind::kWithdrawnOwn,
         (withdrawn->date.empty() ? std::string() : " (withdrawn " + withdrawn->date + ")") +
             (current ? ""
                      : ": graded against that set's digest, word and L; its other bytes could "
                        "not be compared, for its program is no longer built")});
  s.earned = (opens ? points.word : 0) + (s.offset == Offset::kRight ? points.offset : 0);
  if (!s.flagged && !s.missing() && !s.documents_only())
    s.mark = s.earned;
  hold_unread(s, opens, points);
}

}  // namespace

std::vector<Standing> standings(const Roll& roll, const Judged& judged, const OffsetCheck& right,
                                const Points& points, std::vector<Row>& strays) {
  std::vector<Standing> out;  // in the roll's order
  for (const RosterRow& student : roll.students()) {
    Standing standing;
    standing.name = student.name;
    standing.identifier = student.identifier;
    out.push_back(std::move(standing));
  }
  for (const auto& [student, answered] : judged.answers) {
    out[student].answer = answered.answer;
    out[student].review = answered.review;
    out[student].l_from = answered.l_from;
    out[student].cut = answered.cut;
  }
  std::map<std::string, std::set<std::string>> seen;  // each student's contents
  for (const Row& row : judged.rows) {
    const std::size_t owner = roll.find(Roll::Key::kName, row.submitter);
    if (owner == Roll::kNobody) {
      strays.push_back(row);
      continue;
    }
    // A student's own identical files are one hand-in.
    if (!row.content.empty() && !seen[row.submitter].insert(row.content).second)
      continue;
    out[owner].handins.push_back(row);
    // The student whose program another handed in is part of that sign too.
    if (!row.flags.empty() && !row.name.empty() && row.name != row.submitter)
      if (const std::size_t victim = roll.find(Roll::Key::kName, row.name);
          victim != Roll::kNobody) {
        auto& by = out[victim].handed_in_by;
        if (std::find(by.begin(), by.end(), row.submitter) == by.end())
          by.push_back(row.submitter);
      }
  }
  std::map<std::string, const Set*> set_of;
  for (const Set& set : judged.sets)
    set_of[set.name] = &set;
  for (Standing& s : out)
    weigh(s, judged, set_of, right, points);
  return out;
}

std::string format_standing(const Standing& s) {
  std::vector<Sign> signs = s.review;
  for (const Row& row : s.handins)
    for (const Sign& sign : row.review)
      if (std::find(signs.begin(), signs.end(), sign) == signs.end())
        signs.push_back(sign);
  std::string verdict = s.missing()            ? "missing"
                        : s.answers_only()     ? "answers only"
                        : s.nothing_gradable() ? "nothing gradable"
                                               : "";
  if (verdict.empty())
    verdict = joined(s.handins, [](const Row& r) {
      return r.program ? std::string(text(r.verdict)) : "not a program";
    });
  std::string word = joined(s.handins, [](const Row& r) { return text(r.word); });
  if (s.handins.empty() && !s.answer.word.empty())
    word = "no program to open";
  // What the word and L were read as, and from which file.
  std::vector<std::string> evidence;
  for (const Row& row : s.handins)
    if (row.program && !row.word_read.empty()) {
      std::string read = "word \"" + row.word_read + "\"";
      if (!row.word_from.empty())
        read += " from " + row.word_from;
      if (std::find(evidence.begin(), evidence.end(), read) == evidence.end())
        evidence.push_back(read);
    }
  if (const auto ls = given_ls(s.answer); !ls.empty())
    evidence.push_back("L " + values_text(ls) + (s.l_from.empty() ? "" : " from " + s.l_from));
  if (std::any_of(s.handins.begin(), s.handins.end(), [](const Row& r) { return r.late; }))
    evidence.push_back("handed in late");
  return s.name + ',' + s.identifier + ',' +
         sheet_field(joined(s.handins, [](const Row& r) { return r.file; })) + ',' +
         sheet_field(verdict) + ',' + sheet_field(word) + ',' + std::string(text(s.offset)) + ',' +
         sheet_field(listed(s.parts())) + ',' + sheet_field(listed(texts(signs))) + ',' +
         (s.passes ? "yes" : "no") + ',' + (s.mark ? mark_text(*s.mark) : "") + ',' +
         sheet_field(printable(listed(evidence)));
}

std::string summary(const std::vector<Standing>& standings) {
  std::map<Verdict, std::size_t> verdicts;
  std::size_t missing = 0, answers = 0, nothing = 0, flagged = 0, review = 0, passing = 0,
              failing = 0, no_program = 0;
  for (const Standing& s : standings) {
    bool to_review = false;
    for (const Row& row : s.handins) {
      if (row.program)
        ++verdicts[row.verdict];
      else
        ++no_program;
      to_review = to_review || !row.review.empty();
    }
    to_review = to_review || !s.review.empty();
    // Each student in one count.
    if (s.flagged)
      ++flagged;
    else if (s.missing())
      ++missing;
    else if (s.answers_only())
      ++answers;
    else if (s.nothing_gradable())
      ++nothing;
    else if (s.passes)
      ++passing;
    else
      ++failing;
    review += to_review && !s.flagged;
  }
  std::string out = counted(standings.size(), "student") + ": " + std::to_string(passing) +
                    " pass, " + std::to_string(failing) + " fail, " + std::to_string(answers) +
                    " answers only, " + std::to_string(nothing) + " nothing gradable, " +
                    std::to_string(missing) + " missing, " + std::to_string(flagged) +
                    " flagged; " + std::to_string(review) + " to review; hand-ins:";
  for (const Verdict verdict : kVerdicts)
    out += std::string(out.back() == ':' ? " " : ", ") + std::string(text(verdict)) + " " +
           std::to_string(verdicts[verdict]);
  out += "; files that are no program: " + std::to_string(no_program);
  // Who handed something in and gets no mark until the instructor looks.
  std::vector<std::string> held;
  for (const Standing& s : standings)
    if (!s.mark && !s.missing())
      held.push_back(s.name);
  for (std::size_t i = 0; i < held.size() && i < 10; ++i)
    out += (i == 0 ? "; no mark until you have looked: " : ", ") + held[i];
  if (held.size() > 10)
    out += " and " + std::to_string(held.size() - 10) + " more";
  return out;
}
