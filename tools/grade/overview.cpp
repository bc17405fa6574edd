// The class's standing: one row per student from the judged hand-ins.
#include "overview.hpp"

#include <iostream>
#include <map>

#include "bounded_read.hpp"
#include "csv.hpp"

namespace {

// Each row's text of one column, separated by "; ".
template <typename Text>
std::string joined(const std::vector<Row>& rows, Text text_of) {
  std::string out;
  for (std::size_t i = 0; i < rows.size(); ++i)
    out += (i == 0 ? "" : "; ") + std::string(text_of(rows[i]));
  return out;
}

}  // namespace

bool passes(const Row& row, std::string_view student) {
  return row.name == student && row.verdict == Verdict::kDigest && row.word == WordResult::kOpens &&
         row.flags.empty();
}

std::vector<Standing> standings(const std::vector<RosterRow>& students,
                                const std::vector<Row>& rows, std::vector<Row>& strays) {
  std::vector<Standing> out;
  std::map<std::string, std::size_t> index;
  for (const RosterRow& student : students) {
    index[name_key(student.name)] = out.size();
    out.push_back({student.name, student.identifier, {}, false});
  }
  for (const Row& row : rows) {
    auto owner = index.find(name_key(row.handed_in_as));
    if (owner == index.end())
      owner = index.find(name_key(row.name));
    if (owner == index.end())
      strays.push_back(row);
    else
      out[owner->second].handins.push_back(row);
  }
  for (Standing& s : out) {
    s.passes = !s.handins.empty();
    for (const Row& row : s.handins)
      s.passes = s.passes && passes(row, s.name);
  }
  return out;
}

std::string format_standing(const Standing& s) {
  std::string copied;
  for (const Row& row : s.handins)
    for (const std::string& flag : row.flags)
      copied += (copied.empty() ? "" : "; ") + flag;
  return s.name + ',' + s.identifier + ',' +
         sheet_field(joined(s.handins, [](const Row& r) { return r.file; })) + ',' +
         (s.handins.empty()
              ? "missing"
              : sheet_field(joined(s.handins, [](const Row& r) { return text(r.verdict); }))) +
         ',' + sheet_field(joined(s.handins, [](const Row& r) { return text(r.word); })) + ',' +
         sheet_field(copied) + ',' + (s.passes ? "yes" : "no");
}

std::string summary(const std::vector<Standing>& standings) {
  std::map<Verdict, std::size_t> verdicts;
  std::size_t missing = 0, flagged = 0, passing = 0;
  for (const Standing& s : standings) {
    missing += s.handins.empty();
    passing += s.passes;
    bool any_flag = false;
    for (const Row& row : s.handins) {
      ++verdicts[row.verdict];
      any_flag = any_flag || !row.flags.empty();
    }
    flagged += any_flag;
  }
  std::string out = std::to_string(standings.size()) + " students: " + std::to_string(passing) +
                    " pass, " + std::to_string(missing) + " missing, " + std::to_string(flagged) +
                    " flagged; hand-ins:";
  for (const Verdict verdict : kVerdicts)
    out += std::string(out.back() == ':' ? " " : ", ") + std::string(text(verdict)) + " " +
           std::to_string(verdicts[verdict]);
  return out;
}

int overview(const OverviewOptions& options) {
  const FileBytes students_file = read_text(options.students, kMaxListBytes);
  if (!students_file.error.empty()) {
    std::cerr << kPrefix << "cannot read " << shown(options.students) << ": " << students_file.error
              << '\n';
    return 1;
  }
  // The answer key or the roster: both name the students in order.
  const std::string& listed = students_file.bytes;
  const Roster students =
      is_answer_key(csv_records(listed)) ? parse_answers(listed) : parse_roster(listed);
  for (const Fault& fault : students.faults)
    std::cerr << describe(options.students, fault) << '\n';
  if (!students.faults.empty())
    return 1;

  std::vector<Row> rows;
  const auto sound = grade_each(options.grading, [&](const Row& row) { rows.push_back(row); });
  if (!sound)
    return 1;
  std::vector<Row> strays;
  const std::vector<Standing> class_standings = standings(students.rows, rows, strays);
  for (const Row& row : strays)
    std::cerr << kPrefix << printable(row.file) << " is no student's of " << shown(options.students)
              << ": " << text(row.verdict)
              << (row.name.empty() ? "" : ", the program of " + row.name) << '\n';
  std::cout << kOverviewHeader << '\n';
  for (const Standing& s : class_standings)
    std::cout << format_standing(s) << '\n';
  std::cerr << "overview: " << summary(class_standings) << '\n';
  std::cout.flush();
  if (!std::cout) {
    std::cerr << kPrefix << "cannot write the overview to standard output\n";
    return 1;
  }
  return *sound ? 0 : 1;
}
