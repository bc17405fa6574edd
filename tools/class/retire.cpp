// Withdrawn sets, kept in the class's retired/ folder.
#include "retire.hpp"

#include <algorithm>
#include <ctime>
#include <system_error>

#include <sys/stat.h>

#include "atomic_write.hpp"
#include "bounded_read.hpp"
#include "csv.hpp"

namespace fs = std::filesystem;

std::string today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

fs::path retired_path(const fs::path& dir, std::string_view name, std::string_view date) {
  const fs::path folder = dir / kRetiredDir;
  const std::string stem = std::string(name) + "." + std::string(date);
  fs::path file = folder / (stem + std::string(kSetSuffix));
  std::error_code absent;
  for (int n = 2; fs::exists(fs::symlink_status(file, absent)); ++n)
    file = folder / (stem + "." + std::to_string(n) + std::string(kSetSuffix));
  return file;
}

namespace {

// NAME.YYYY-MM-DD[.N].variant -> YYYY-MM-DD; "" when it is not that.
std::string date_of(const fs::path& file) {
  std::string stem = file.stem().string();
  if (const auto dot = stem.rfind('.');
      dot != std::string::npos && stem.size() - dot <= 4 &&
      std::all_of(stem.begin() + static_cast<std::ptrdiff_t>(dot) + 1, stem.end(),
                  [](char c) { return c >= '0' && c <= '9'; }))
    stem.resize(dot);
  if (stem.size() < 11 || stem[stem.size() - 11] != '.')
    return {};
  return stem.substr(stem.size() - 10);
}

}  // namespace

Outcome<std::vector<Retired>> load_retired(const fs::path& dir) {
  Outcome<std::vector<Retired>> out = Outcome<std::vector<Retired>>::of({});
  std::vector<Retired>& sets = *out.value;
  const fs::path folder = dir / kRetiredDir;
  std::error_code error;
  if (!fs::is_directory(fs::symlink_status(folder, error)))
    return out;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    if (entry.path().extension() != kSetSuffix || !entry.is_regular_file(error))
      continue;
    const Outcome<std::string> text = read_text(entry.path(), kMaxSetBytes);
    const std::string stem = entry.path().stem().string();
    const Loaded loaded = text.value
                              ? parse(*text.value, stem.substr(0, stem.find('.')))
                              : Loaded{{}, {{0, "cannot read the file: " + text.faults.front()}}};
    if (!loaded.faults.empty()) {
      out.faults.push_back(describe(entry.path(), loaded.faults.front()));
      continue;
    }
    sets.push_back({loaded.set, date_of(entry.path()), entry.path()});
  }
  if (error)
    out.faults.push_back(shown(folder) + ": " + error.message());
  std::sort(sets.begin(), sets.end(), [](const Retired& a, const Retired& b) {
    return std::tie(a.date, a.file) < std::tie(b.date, b.file);
  });
  return out;
}

RetiredKey read_retired_key(const fs::path& dir) {
  RetiredKey out;
  const fs::path key = dir / kRetiredDir / kRetiredKey;
  std::error_code absent;
  if (!fs::exists(fs::symlink_status(key, absent)))
    return out;
  Outcome<std::string> read = read_text(key, kMaxListBytes);
  if (!read.value) {
    out.problem = cannot("read", key, read.faults.front());
    return out;
  }
  Roster rows = parse_answers(*read.value, true);
  if (!rows.faults.empty()) {
    out.problem = describe(key, rows.faults.front());
    return out;
  }
  out.text = std::move(*read.value);
  out.rows = std::move(rows.rows);
  return out;
}

Done retire(const fs::path& dir, const std::vector<Set>& sets, const std::vector<RosterRow>& rows) {
  if (sets.empty())
    return {};
  const fs::path folder = dir / kRetiredDir;
  std::error_code error;
  fs::create_directory(folder, error);
  if (error)
    return Done::failed(cannot("make", folder, error.message()));
  if (::chmod(folder.c_str(), 0700) != 0)
    return Done::failed("cannot make " + shown(folder) + " yours alone");
  const std::string date = today();
  for (const Set& set : sets)
    if (!set.name.empty())
      if (Done kept = write_whole(retired_path(dir, set.name, date), format(set), false);
          !kept.done())
        return kept;
  // The withdrawn rows of the key, each with its date, after those withdrawn
  // before, which keep their offset and digest as written: a history, where a
  // student drawn anew or withdrawn twice has a row each time.
  const RetiredKey earlier = read_retired_key(dir);
  if (!earlier.problem.empty())
    return Done::failed(earlier.problem);
  RawCsv history =
      raw_csv(earlier.text.empty() ? std::string(kAnswersHeader) + "\n" : earlier.text);
  const std::string dated = std::string(kWithdrawnColumn);
  if (history.records.front().fields.back() != dated) {
    // A key written before rows were dated: its rows' dates are not known.
    history.records.front().fields.push_back(dated);
    for (std::size_t i = 1; i < history.records.size(); ++i)
      history.records[i].fields.emplace_back();
  }
  // A history written before the key kept every column today's has: the
  // missing ones are added, empty, before the date.
  const auto& all = key_columns();
  for (std::size_t at = history.records.front().fields.size() - 1; at < all.size(); ++at)
    for (std::size_t i = 0; i < history.records.size(); ++i) {
      auto& fields = history.records[i].fields;
      fields.insert(fields.begin() + static_cast<std::ptrdiff_t>(std::min(at, fields.size() - 1)),
                    i == 0 ? all[at] : std::string());
    }
  if (history.records.back().end.empty())
    history.records.back().end = "\n";
  RawCsv added = raw_csv(format_answers(rows, sets));
  for (std::size_t i = 1; i < added.records.size(); ++i) {
    added.records[i].fields.push_back(date);
    history.records.push_back(std::move(added.records[i]));
  }
  return write_whole(dir / kRetiredDir / kRetiredKey, history.text());
}
