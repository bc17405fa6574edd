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

// The sentence of the feedback on L.
std::string_view l_sentence(Offset offset) {
  switch (offset) {
    case Offset::kRight:
      return "L: right.";
    case Offset::kWrong:
      return "L: not where your program holds its expected digest.";
    case Offset::kSeveral:
      return "L: several values given, not all of them right; your instructor will look.";
    case Offset::kMissing:
      break;
  }
  return "L: not given.";
}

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
  return "passgate: " + word + " " + std::string(l_sentence(s.offset));
}

// The worksheet's Feedback comments with the tool's sentence in it: the
// instructor's own text kept, and a sentence of an earlier run (from
// "passgate: Word:" to its L sentence's end) replaced where it stands, since
// Moodle's import replaces the stored comment with the whole cell.
std::string merged_feedback(const std::string& had, const std::string& sentence) {
  const std::size_t from = had.find("passgate: Word:");
  if (from != std::string::npos) {
    std::size_t to = std::string::npos;
    for (const Offset offset :
         {Offset::kMissing, Offset::kRight, Offset::kWrong, Offset::kSeveral}) {
      const std::string_view end = l_sentence(offset);
      if (const std::size_t at = had.find(end, from); at != std::string::npos)
        to = std::min(to, at + end.size());
    }
    if (to != std::string::npos)
      return had.substr(0, from) + sentence + had.substr(to);
  }
  const std::string_view blank = " \t\r\n";
  const std::size_t last = had.find_last_not_of(blank);
  return last == std::string::npos ? sentence : had.substr(0, last + 1) + "\n" + sentence;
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

namespace {

// The column to fill: the one named, the export's own grade column, or its
// one assignment column (Canvas's "Title (ID)", Moodle's "Assignment: Title
// (Real)"); kNone with `error` when there is no telling which.
std::size_t grade_column(const std::vector<std::string>& header, const std::string& column,
                         const ExportColumns& c, std::string& error) {
  if (!column.empty()) {
    const std::size_t named = column_of(header, header_key(column));
    if (named == kNone)
      error = "the export has no column '" + printable(column) + "'";
    return named;
  }
  if (c.grade != kNone)
    return c.grade;
  std::vector<std::size_t> choices;
  for (std::size_t i = 0; i < header.size(); ++i)
    if (is_assignment_column(header[i], c))
      choices.push_back(i);
  if (choices.size() == 1)
    return choices.front();
  error = std::string(choices.empty() ? "the export has no assignment column"
                                      : "the export has several assignment columns") +
          ": name the one to fill with --grade-column";
  return kNone;
}

// The scale the course system shows the mark on: the worksheet's Maximum
// Grade, Canvas's Points Possible; a gradebook export states none. One that
// is there but no maximum stops the marks (the first such is `error`): on a
// guessed scale a full mark could go in as a fraction of one.
std::optional<Amount> maximum_of(const std::string& text, std::size_t line, std::string_view cell,
                                 std::string& error) {
  const auto read = amount_of(text);
  if (!read && error.empty())
    error = "line " + std::to_string(line) + ", " + std::string(cell) + ": '" + printable(text) +
            "' is no maximum (a number above 0, such as 100.00 or 100,00): correct it or export "
            "again; nothing was written";
  return read;
}

// The maximum a column's name states: Blackboard's "[Total Pts: 10 Score]",
// Brightspace's "<Numeric MaxPoints:10>", among whatever else its brackets
// hold when the gradebook uses weights or categories ("<Numeric
// MaxPoints:10 Weight:20 Category:Labs CategoryWeight:40>"); nothing when it
// states none. A name that states one that cannot be read sets `error`: a
// full mark must not go in on a guessed scale.
std::optional<Amount> named_maximum(const std::string& name, std::string& error) {
  for (const auto& [from, label] :
       {std::pair<std::string_view, std::string_view>{"[Total Pts: ", ""}, {"<", "MaxPoints:"}}) {
    const std::size_t open = name.find(from);
    if (open == std::string::npos)
      continue;
    const std::size_t close = name.find(from == "<" ? '>' : ']', open);
    const std::string_view inside = std::string_view(name).substr(
        open + from.size(),
        close == std::string::npos ? std::string::npos : close - open - from.size());
    std::size_t start = 0;
    if (!label.empty()) {
      start = inside.find(label);
      if (start == std::string_view::npos)
        continue;
      start += label.size();
    }
    const std::string_view value = inside.substr(start, inside.find(' ', start) - start);
    auto read = amount_of(std::string(value));
    if (!read)
      error = "the column '" + printable(name) + "' states its maximum as '" +
              printable(std::string(value)) +
              "', which is no number above 0: export it again; nothing was written";
    return read;
  }
  return std::nullopt;
}

// The grade column of an export that names its students by a key the
// class keeps; kNone with `error` when there is none.
std::size_t fillable(const std::vector<std::string>& header, const std::string& column,
                     const ExportColumns& c, std::string& error) {
  const std::size_t grade = grade_column(header, column, c, error);
  if (grade != kNone && grade == c.grade && c.scale != kNone && c.maximum == kNone) {
    error =
        "the worksheet grades on a scale (its Scale column), whose items Moodle's import takes "
        "and no points: set the assignment's grade type to Point in Moodle, download the "
        "worksheet again and give that one, or enter the marks by hand";
    return kNone;
  }
  if (grade != kNone && c.participant == kNone && c.user_id == kNone && c.id_number == kNone &&
      c.username == kNone && c.email == kNone) {
    error =
        "the export names no student by a key the class keeps (Identifier, ID, ID number, "
        "SIS User ID, Student ID, OrgDefinedId, Username, Email address): export it again with "
        "one shown";
    return kNone;
  }
  return grade;
}

// The student of the class a row of the export is, by the first key it
// gives that the roll knows: participant, user ID, ID number, username
// (Blackboard's upload matches by it), e-mail.
template <typename Value>
std::size_t student_of(const Roll& roll, const ExportColumns& c, const Value& value) {
  std::size_t student = Roll::kNobody;
  const auto look = [&](Roll::Key key, const std::string& text) {
    if (student == Roll::kNobody)
      student = roll.find(key, text);
  };
  if (c.participant != kNone)
    look(Roll::Key::kParticipant, participant_number(value(c.participant)));
  look(Roll::Key::kUser, value(c.user_id));
  look(Roll::Key::kIdentifier, key_field(c, value(c.id_number)));
  look(Roll::Key::kUsername, key_field(c, value(c.username)));
  look(Roll::Key::kEmail, value(c.email));
  return student;
}

// Why a student gets no mark, with what the export held for them.
std::string unmarked(const Standing& s, const std::string& had) {
  const bool kept = !had.empty() && had != "-";
  return s.name + ": no mark (" +
         (s.flagged            ? "a strong sign of copied work"
          : !s.unread.empty()  ? "the answers may be in " + s.unread
          : s.documents_only() ? "only documents handed in"
                               : "nothing handed in") +
         (kept ? "); kept " + printable(had) + " from the export: review" : "), left as it was");
}

// The mark of `s` as the export writes it: on its scale when there is one,
// in its own notation (a decimal comma where its maximum has one).
std::string written_mark(const Standing& s, const std::optional<Amount>& stated, double out_of,
                         bool scale) {
  const double on_scale =
      scale && stated && out_of > 0 ? *s.mark * stated->value / out_of : *s.mark;
  std::string mark = mark_text(on_scale);
  if (stated && stated->comma)
    std::replace(mark.begin(), mark.end(), '.', ',');
  return mark;
}

// Blackboard's tab-delimited download is UTF-16: an export is read as UTF-8
// CSV, its own separator found, and given back in the form it came in.
std::string_view utf16_mark(const std::string& bytes) {
  const std::string_view mark = std::string_view(bytes).substr(0, 2);
  return mark == "\xff\xfe" || mark == "\xfe\xff" ? mark : std::string_view();
}
RawCsv export_csv(const std::string& bytes) {
  std::string decoded;
  const std::string_view utf8 = utf8_text(bytes, decoded);
  return raw_csv(utf16_mark(bytes).empty() ? std::string_view(bytes) : utf8, separator_of(utf8));
}
std::string export_bytes(const RawCsv& csv, const std::string& original) {
  const std::string_view mark = utf16_mark(original);
  return mark.empty() ? csv.text() : utf16_text(csv.text(), mark == "\xff\xfe");
}

// What is said once every row is filled: the scale, and who has no row.
void conclude(FilledExport& out, std::string& error, const std::vector<Standing>& standings,
              const std::vector<bool>& filled, const std::optional<Amount>& stated, double out_of,
              bool scale, std::size_t rows, std::size_t matched) {
  if (matched == 0 || matched * 2 < rows) {
    error = std::to_string(matched) + " of its " + counted(rows, "student") + " " +
            (matched == 1 ? "is" : "are") +
            " of the class: it is another course's or assignment's export; "
            "give the one the class came from";
    return;
  }
  if (scale && stated)
    out.scale = "the marks are on the export's scale: " + mark_text(out_of) + " points are " +
                mark_text(stated->value);
  else if (scale)
    out.scale = "the export states no maximum: the marks are points, out of " + mark_text(out_of);
  for (std::size_t i = 0; i < standings.size(); ++i)
    if (!filled[i]) {
      out.notes.push_back(standings[i].name +
                          " has no row in the export: enter their mark by hand");
      out.kept.push_back(standings[i].name);
    }
}

// Where a row's mark goes: the export's assignment column, and what earlier
// runs wrote there.
struct Cell {
  std::size_t grade;
  const ExportColumns& c;
  const std::string& column;  // the assignment column's name
  char separator;
  const Earlier& earlier;
};

// Whether two cells hold one amount, however each writes it (2, 2.00, 2,0).
bool same_amount(const std::string& a, const std::string& b) {
  const auto x = amount_of(a), y = amount_of(b);
  return x && y ? x->value == y->value : a == b;
}

// Writes `mark` and its feedback into the row `fields` of `s`, unless the
// cell holds a mark that no run wrote there (entered by hand): that one is
// kept, and said, unless the instructor asked for it to be replaced.
void mark_row(std::vector<std::string>& fields, const Cell& cell, const std::string& mark,
              const Standing& s, FilledExport& out) {
  const std::string had = unquoted(fields[cell.grade]);
  const std::string key = cell.column + '\t' + s.name;
  const auto before = cell.earlier.before.marks.find(key);
  const bool by_hand =
      !trimmed(had).empty() && trimmed(had) != "-" && !same_amount(had, mark) &&
      (before == cell.earlier.before.marks.end() || !same_amount(had, before->second)) &&
      cell.earlier.replace.count(s.name) == 0;
  if (by_hand) {
    out.notes.push_back(s.name + ": the export holds " + printable(had) +
                        ", which no run of this class wrote (a mark entered by hand?): kept; "
                        "to write " +
                        mark + " over it, give --replace " + s.name);
    out.kept.push_back(s.name);
    return;
  }
  if (!same_amount(had, mark))
    out.changes.push_back({s.name, had, mark});
  fields[cell.grade] = csv_field(mark, cell.separator);
  if (cell.c.comments != kNone)
    fields[cell.c.comments] =
        csv_field(merged_feedback(unquoted(fields[cell.c.comments]), feedback(s)), cell.separator);
  out.written[key] = mark;
}

std::vector<std::string> unquoted_fields(const std::vector<std::string>& raw) {
  std::vector<std::string> out;
  for (const std::string& field : raw)
    out.push_back(unquoted(field));
  return out;
}

}  // namespace

Outcome<FilledExport> fill_export(const std::string& export_text, const std::string& column,
                                  const Roll& roll, const std::vector<Standing>& standings,
                                  double out_of, bool scale, const Earlier& earlier) {
  FilledExport out;
  std::string error;  // why it cannot be filled, once known
  RawCsv csv = export_csv(export_text);
  if (csv.records.empty())
    return Outcome<FilledExport>::failed("the export is empty");
  const std::vector<std::string> header = unquoted_fields(csv.records[0].fields);
  const ExportColumns c = export_columns(header);
  const std::size_t grade = fillable(header, column, c, error);
  if (grade == kNone)
    return Outcome<FilledExport>::failed(error);
  std::optional<Amount> stated = named_maximum(header[grade], error);
  const auto amount = [&](const std::string& text, std::size_t line, std::string_view cell) {
    return maximum_of(text, line, cell, error);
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
    if (c.maximum != kNone)
      stated = amount(value(c.maximum), r + 1, header[c.maximum]);
    const std::size_t student = student_of(roll, c, value);
    if (student == Roll::kNobody) {
      out.notes.push_back("line " + std::to_string(r + 1) + " (" + printable(value(0)) +
                          ") is no student of the class: left as it was");
      continue;
    }
    ++matched;
    filled[student] = true;
    const Standing& s = standings[student];
    if (s.mark)
      mark_row(fields, {grade, c, header[grade], csv.separator, earlier},
               written_mark(s, stated, out_of, scale), s, out);
    else
      out.notes.push_back(unmarked(s, value(grade)));
  }
  if (error.empty())
    conclude(out, error, standings, filled, stated, out_of, scale, rows, matched);
  if (!error.empty())
    return Outcome<FilledExport>::failed(error);
  out.text = export_bytes(csv, export_text);
  return Outcome<FilledExport>::of(std::move(out));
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
