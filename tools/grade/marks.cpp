// Marks back into the course system, in the file it exported.
#include "marks.hpp"

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>

#include "atomic_write.hpp"
#include "bounded_read.hpp"
#include "columns.hpp"
#include "csv.hpp"

namespace {

constexpr std::size_t kNone = kNoColumn;

// What the student reads beside their mark: one sentence per point.
std::string feedback(const Standing& s) {
  bool own = false, changed = false, patched = false, opens = false;
  for (const Row& row : s.handins)
    if (row.program && row.name == s.name) {
      own = true;
      changed = changed || row.verdict == Verdict::kDigest;
      patched = patched || row.verdict == Verdict::kPatched;
      opens = opens || (row.verdict == Verdict::kDigest && row.word == WordResult::kOpens);
    }
  const std::string word =
      !own      ? "Word: your program was not handed in."
      : opens   ? "Word: a word you wrote opens your changed program."
      : changed ? "Word: no word you wrote opens your changed program."
      : patched ? "Word: your program was changed beyond its digest, so no word is graded."
                : "Word: your program was handed in unchanged.";
  std::string l;
  switch (s.offset) {
    case Offset::kRight:
      l = "L: right.";
      break;
    case Offset::kWrong:
      l = "L: not where your program holds its expected digest.";
      break;
    case Offset::kSeveral:
      l = "L: several values given, not all of them right; your instructor will look.";
      break;
    case Offset::kMissing:
      l = "L: not given.";
      break;
  }
  return "passgate: " + word + " " + l;
}

// A maximum as a course system writes it, and whether its decimal separator
// is a comma: 100, 100.00, 100,00 (a site whose language writes a decimal
// comma), 1,000.50, 1.000,50 or 1 000,50 (thousands parted). nullopt when
// it is no number above 0.
struct Amount {
  double value = 0;
  bool comma = false;
};
std::optional<Amount> amount_of(const std::string& text) {
  std::string digits;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text.compare(at, 2, "\xc2\xa0") == 0 || text.compare(at, 3, "\xe2\x80\xaf") == 0) {
      at += text[at] == '\xc2' ? 1 : 2;  // a no-break space parting thousands
      continue;
    }
    const char c = text[at];
    if (c == ' ' || c == '\'')
      continue;
    if ((c < '0' || c > '9') && c != ',' && c != '.')
      return std::nullopt;
    digits += c;
  }
  const std::size_t last = digits.find_last_of(",.");
  Amount amount;
  if (last != std::string::npos) {
    const char decimal = digits[last];
    const char other = decimal == ',' ? '.' : ',';
    const bool single = digits.find(decimal) == last;
    const bool thousands = single && digits.find(other) == std::string::npos &&
                           digits.size() - last - 1 == 3 && last > 0 && last <= 3;
    std::string plain;
    for (std::size_t i = 0; i < digits.size(); ++i) {
      if (digits[i] == other || (digits[i] == decimal && (!single || thousands)))
        continue;  // a thousands separator
      plain += digits[i] == decimal ? '.' : digits[i];
    }
    if (single && !thousands)
      amount.comma = decimal == ',';
    digits = plain;
  }
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), amount.value);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
      !(amount.value > 0) || amount.value > 1e9)
    return std::nullopt;
  return amount;
}

bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code error;
  return !b.empty() && std::filesystem::is_directory(b, error) &&
         std::filesystem::equivalent(a, b, error) && !error;
}

}  // namespace

FilledExport fill_export(const std::string& export_text, const std::string& column,
                         const Roll& roll, const std::vector<Standing>& standings, double out_of,
                         bool scale) {
  FilledExport out;
  RawCsv csv = raw_csv(export_text);
  if (csv.records.empty()) {
    out.error = "the export is empty";
    return out;
  }
  std::vector<std::string> header;
  for (const std::string& raw : csv.records[0].fields)
    header.push_back(unquoted(raw));
  const auto find = [&](std::string_view name) { return column_of(header, name); };
  const ExportColumns c = export_columns(header);
  const std::size_t participant = c.participant, user_id = c.user_id, id_number = c.id_number,
                    email = c.email;
  std::size_t grade = column.empty() ? kNone : find(header_key(column));
  if (!column.empty() && grade == kNone) {
    out.error = "the export has no column '" + printable(column) + "'";
    return out;
  }
  if (grade == kNone)
    grade = c.grade;
  if (grade == kNone) {
    // The assignment's column: Canvas's "Title (ID)", Moodle's "Assignment: Title (Real)".
    std::vector<std::size_t> choices;
    for (std::size_t i = 0; i < header.size(); ++i) {
      const std::string& name = header[i];
      const bool canvas = user_id != kNone && name.size() > 3 && name.back() == ')' &&
                          name.find(" (") != std::string::npos &&
                          name.find("Score") == std::string::npos;
      const bool moodle = user_id == kNone && header_key(name).rfind("assignment:", 0) == 0;
      if (canvas || moodle)
        choices.push_back(i);
    }
    if (choices.size() != 1) {
      out.error = std::string(choices.empty() ? "the export has no assignment column"
                                              : "the export has several assignment columns") +
                  ": name the one to fill with --grade-column";
      return out;
    }
    grade = choices.front();
  }
  const std::size_t comments = c.comments, maximum = c.maximum;
  if (participant == kNone && user_id == kNone && id_number == kNone && email == kNone) {
    out.error =
        "the export names no student by a key the class keeps (Identifier, ID, ID number, "
        "SIS User ID, Email address): export it again with one shown";
    return out;
  }

  // The scale the course system shows the mark on: the worksheet's Maximum
  // Grade, Canvas's Points Possible; a gradebook export states none. One
  // that is there but no maximum stops the marks: on a guessed scale a
  // full mark could go in as a fraction of one.
  std::optional<Amount> stated;
  std::string unreadable;
  const auto amount = [&](const std::string& text, std::size_t line, std::string_view cell) {
    const auto read = amount_of(text);
    if (!read && unreadable.empty())
      unreadable = "line " + std::to_string(line) + ", " + std::string(cell) + ": '" +
                   printable(text) +
                   "' is no maximum (a number above 0, such as 100.00 or 100,00): correct it "
                   "or export again; nothing was written";
    return read;
  };
  std::size_t rows = 0, matched = 0;
  std::vector<bool> filled(standings.size());
  for (std::size_t r = 1; r < csv.records.size(); ++r) {
    auto& fields = csv.records[r].fields;
    if (fields.size() != header.size())
      continue;
    const auto value = [&](std::size_t at) {
      return at == kNone ? std::string() : unquoted(fields[at]);
    };
    if (is_points_possible(value(0))) {
      stated = amount(value(grade), r + 1, "Points Possible of " + header[grade]);
      continue;
    }
    if (is_test_student(value(c.student)))
      continue;
    ++rows;
    if (maximum != kNone)
      stated = amount(value(maximum), r + 1, header[maximum]);
    std::size_t student = Roll::kNobody;
    const auto look = [&](Roll::Key key, const std::string& text) {
      if (student == Roll::kNobody)
        student = roll.find(key, text);
    };
    if (participant != kNone)
      look(Roll::Key::kParticipant, participant_number(value(participant)));
    look(Roll::Key::kUser, value(user_id));
    look(Roll::Key::kIdentifier, value(id_number));
    look(Roll::Key::kEmail, value(email));
    if (student == Roll::kNobody) {
      out.notes.push_back("line " + std::to_string(r + 1) + " (" + printable(value(0)) +
                          ") is no student of the class: left as it was");
      continue;
    }
    ++matched;
    filled[student] = true;
    const Standing& s = standings[student];
    if (!s.mark) {
      const std::string had = value(grade);
      const bool kept = !had.empty() && had != "-";
      out.notes.push_back(
          s.name + ": no mark (" +
          (s.flagged            ? "a strong sign of copied work"
           : s.documents_only() ? "only documents handed in"
                                : "nothing handed in") +
          (kept ? "); kept " + printable(had) + " from the export: review" : "), left as it was"));
      continue;
    }
    const double on_scale =
        scale && stated && out_of > 0 ? *s.mark * stated->value / out_of : *s.mark;
    // In the export's own notation: a decimal comma where its maximum has one.
    std::string mark = mark_text(on_scale);
    if (stated && stated->comma)
      std::replace(mark.begin(), mark.end(), '.', ',');
    fields[grade] = csv_field(mark);
    if (comments != kNone)
      fields[comments] = csv_field(feedback(s));
  }
  if (!unreadable.empty()) {
    out.error = unreadable;
    return out;
  }
  if (matched == 0 || matched * 2 < rows) {
    out.error = std::to_string(matched) + " of its " + counted(rows, "student") + " " +
                (matched == 1 ? "is" : "are") +
                " of the class: it is another course's or assignment's export; "
                "give the one the class came from";
    return out;
  }
  if (scale && stated)
    out.scale = "the marks are on the export's scale: " + mark_text(out_of) + " points are " +
                mark_text(stated->value);
  else if (scale)
    out.scale = "the export states no maximum: the marks are points, out of " + mark_text(out_of);
  for (std::size_t i = 0; i < standings.size(); ++i)
    if (!filled[i])
      out.notes.push_back(standings[i].name +
                          " has no row in the export: enter their mark by hand");
  out.text = csv.text();
  return out;
}

std::string input_named(const OverviewOptions& options) {
  namespace fs = std::filesystem;
  const fs::path& marks = options.marks;
  const auto same = [&](const fs::path& other) {
    std::error_code error;
    return !other.empty() && fs::equivalent(marks, other, error) && !error;
  };
  const GradeOptions& g = options.grading;
  for (const auto& [what, file] :
       {std::pair<const char*, const fs::path*>{"the answer key", &g.key},
        {"the export (--marks-from)", &options.marks_from},
        {"the grading worksheet (--worksheet)", &g.worksheet},
        {"the words", &g.words}})
    if (same(*file))
      return what;
  for (const fs::path& file : g.files)
    if (same(file))
      return "a hand-in";
  // Nor a file inside a folder of the class's: the sets, the programs, a
  // folder of hand-ins.
  std::error_code error;
  const fs::path absolute = fs::absolute(marks, error);
  for (fs::path folder = absolute.parent_path(); !error && !folder.empty();
       folder = folder.parent_path()) {
    if (same_folder(folder, g.sets))
      return "a file in the sets' folder";
    if (same_folder(folder, g.programs))
      return "a file in the programs' folder";
    for (const fs::path& file : g.files)
      if (same_folder(folder, file))
        return "a file in a folder of hand-ins";
    if (folder == folder.parent_path())
      break;
  }
  return {};
}
