// The grade command: every hand-in judged, its word tried and its signs of
// copied work named, a CSV row each.
#include "grade.hpp"

#include <functional>
#include <iostream>
#include <optional>

#include "bounded_read.hpp"
#include "class_sets.hpp"
#include "csv.hpp"

namespace fs = std::filesystem;

namespace {

// The class's sets, or nothing when any of them is unfit to grade by: a set
// that cannot be read, one too short to be told apart, and two sets that share
// a run of filler would each make some grades wrong.
std::optional<std::vector<Set>> class_to_grade(const fs::path& dir) {
  std::optional<ClassCheck> checked = load_class(dir, std::cerr);
  if (!checked)
    return std::nullopt;
  if (!checked->sound) {
    std::cerr << kPrefix << "nothing was graded: mend the sets above first\n";
    return std::nullopt;
  }
  std::vector<Set> sets;
  for (SetFile& m : checked->members)
    sets.push_back(std::move(m.set));
  return sets;
}

std::optional<Words> load_words(const fs::path& file) {
  if (file.empty())
    return Words{};
  const FileBytes text = read_text(file, kMaxListBytes);
  if (!text.error.empty()) {
    std::cerr << kPrefix << "cannot read " << shown(file) << ": " << text.error << '\n';
    return std::nullopt;
  }
  return parse_words(text.bytes, shown(file));
}

}  // namespace

std::optional<bool> grade_each(const GradeOptions& options,
                               const std::function<void(const Row&)>& take,
                               std::vector<Set>* sets_used) {
  const auto sets = class_to_grade(options.sets);
  auto words = load_words(options.words);
  if (!sets || !words)
    return std::nullopt;
  if (sets_used != nullptr)
    *sets_used = *sets;
  for (const std::string& line : words->problems)
    std::cerr << line << '\n';
  bool sound = words->sound;

  Grader grader(*sets, options.programs);
  // A first quick pass, so that each row can name its copies, earlier or later.
  std::vector<Row> surveyed;
  for (const fs::path& file : options.files)
    surveyed.push_back(grader.survey(file));
  const CopyGroups groups(surveyed, grader.sets());

  std::size_t said = 0;
  bool matched = false, readable = false;
  for (std::size_t i = 0; i < options.files.size(); ++i) {
    const fs::path& file = options.files[i];
    Row row = grader.judge(file);
    matched = matched || !row.name.empty();
    readable = readable || !row.content.empty();
    if (!options.words.empty()) {
      auto entry = words->by_file.find(file.string());
      if (entry == words->by_file.end())
        entry = words->by_file.find(file.filename().string());
      if (entry != words->by_file.end()) {
        entry->second.used = true;
        judge_word(row, entry->second.word);
      } else {
        std::cerr << kPrefix << "no word for " << shown(file) << " in " << shown(options.words)
                  << '\n';
      }
    }
    groups.flag(row, i);
    take(row);
    // Problems are said as they are met, beside the row they belong to.
    for (; said < grader.problems().size(); ++said)
      std::cerr << grader.problems()[said] << '\n';
  }
  for (const auto& [file, entry] : words->by_file)
    if (!entry.used)
      std::cerr << shown(options.words) << ":" << entry.line << ": no hand-in is named "
                << printable(file) << '\n';
  if (readable && !matched) {
    std::cerr << kPrefix << "no hand-in holds a digest block of the sets in " << shown(options.sets)
              << ": name the class's folder with --sets\n";
    sound = false;
  }
  return sound && grader.problems().empty();
}

int grade(const GradeOptions& options) {
  std::cout << kGradeHeader << '\n';
  const auto sound = grade_each(options, [](const Row& row) {
    std::cout << format_row(row) << '\n' << std::flush;
  });
  if (!std::cout) {
    std::cerr << kPrefix << "cannot write the grades to standard output\n";
    return 1;
  }
  return sound.value_or(false) ? 0 : 1;
}
