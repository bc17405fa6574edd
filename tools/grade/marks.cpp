// Marks back into the course system, in the file it exported.
#include "marks.hpp"

#include <iostream>
#include <map>

#include "atomic_write.hpp"
#include "bounded_read.hpp"
#include "course_export.hpp"
#include "csv.hpp"

namespace {

constexpr std::size_t kNone = kNoColumn;

std::string feedback(const Standing& s) {
  std::string verdicts, words;
  for (const Row& row : s.handins)
    if (row.program && row.name == s.name) {
      verdicts += (verdicts.empty() ? "" : ", ") + std::string(text(row.verdict));
      const std::string_view word = text(row.word);
      words += (words.empty() ? "" : ", ") + std::string(word.empty() ? "not given" : word);
    }
  if (verdicts.empty())
    return "passgate: your program was not handed in; L " + std::string(text(s.offset));
  return "passgate: program " + verdicts + "; word " + words + "; L " + std::string(text(s.offset));
}

}  // namespace

FilledExport fill_export(const std::string& export_text, const std::string& column,
                         const Roll& roll, const std::vector<Standing>& standings) {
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
  const std::size_t participant = find("full name") != kNone ? find("identifier") : kNone;
  const std::size_t user_id = find("student") != kNone ? find("id") : kNone;
  const std::size_t id_number =
      find("id number") != kNone ? find("id number") : find("sis user id");
  const std::size_t email = find("email address");
  std::size_t grade = column.empty() ? kNone : find(header_key(column));
  if (!column.empty() && grade == kNone) {
    out.error = "the export has no column '" + printable(column) + "'";
    return out;
  }
  if (grade == kNone && participant != kNone)
    grade = find("grade");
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
  const std::size_t comments = participant != kNone ? find("feedback comments") : kNone;
  if (participant == kNone && user_id == kNone && id_number == kNone && email == kNone) {
    out.error =
        "the export names no student by a key the class keeps (Identifier, ID, ID number, "
        "SIS User ID, Email address): export it again with one shown";
    return out;
  }

  std::vector<bool> filled(standings.size());
  for (std::size_t r = 1; r < csv.records.size(); ++r) {
    auto& fields = csv.records[r].fields;
    if (fields.size() != header.size())
      continue;
    const auto value = [&](std::size_t at) {
      return at == kNone ? std::string() : unquoted(fields[at]);
    };
    std::size_t student = Roll::kNobody;
    const auto look = [&](Roll::Key key, const std::string& text) {
      if (student == Roll::kNobody)
        student = roll.find(key, text);
    };
    if (participant != kNone) {
      std::string number = value(participant);
      if (const auto space = number.rfind(' '); space != std::string::npos)
        number = number.substr(space + 1);
      look(Roll::Key::kParticipant, number);
    }
    look(Roll::Key::kUser, value(user_id));
    look(Roll::Key::kIdentifier, value(id_number));
    look(Roll::Key::kEmail, value(email));
    if (student == Roll::kNobody) {
      const std::string first = value(0);
      if (first.find("Points Possible") == std::string::npos &&
          value(find("student")) != "Student, Test")
        out.notes.push_back("line " + std::to_string(r + 1) + " (" + printable(first) +
                            ") is no student of the class: left as it was");
      continue;
    }
    filled[student] = true;
    const Standing& s = standings[student];
    if (!s.mark) {
      out.notes.push_back(
          s.name + ": no mark (" +
          (s.flagged ? "a strong sign of copied work: review it" : "nothing handed in") +
          "), left as it was");
      continue;
    }
    fields[grade] = csv_field(mark_text(*s.mark));
    if (comments != kNone)
      fields[comments] = csv_field(feedback(s));
  }
  for (std::size_t i = 0; i < standings.size(); ++i)
    if (!filled[i])
      out.notes.push_back(standings[i].name +
                          " has no row in the export: enter their mark by hand");
  out.text = csv.text();
  return out;
}

bool write_marks(const OverviewOptions& options, const Roll& roll,
                 const std::vector<Standing>& standings) {
  const FileBytes text = read_text(options.marks_from, kMaxListBytes);
  if (!text.error.empty()) {
    std::cerr << kPrefix << "cannot read " << shown(options.marks_from) << ": " << text.error
              << '\n';
    return false;
  }
  const FilledExport filled = fill_export(text.bytes, options.grade_column, roll, standings);
  if (!filled.error.empty()) {
    std::cerr << kPrefix << shown(options.marks_from) << ": " << filled.error << '\n';
    return false;
  }
  for (const std::string& note : filled.notes)
    std::cerr << kPrefix << shown(options.marks) << ": " << note << '\n';
  if (const std::string problem = write_whole(options.marks, filled.text); !problem.empty()) {
    std::cerr << kPrefix << problem << '\n';
    return false;
  }
  std::cerr << "wrote the marks to " << shown(options.marks) << ", for "
            << shown(options.marks_from) << "'s course system to import\n";
  return true;
}
