// The record of the marks a class's runs wrote.
#include "written.hpp"

#include <variant>
#include <vector>

#include "atomic_write.hpp"
#include "bounded_read.hpp"
#include "csv.hpp"
#include "message.hpp"

namespace fs = std::filesystem;

// Turns the marks and file digests in a Written into four-field CSV rows and back, at a path
// derived from the answer key's stem. The reader accepts the rows the writer makes, so the two
// must change together.
fs::path written_path(const fs::path& key) {
  return fs::path(key).replace_filename(key.stem().string() + "-marks-written.csv");
}

Outcome<Written> read_written(const fs::path& file) {
  std::error_code missing;
  // symlink_status does not follow links, so a dangling link goes on to read_text instead of
  // passing for an empty record.
  if (!fs::exists(fs::symlink_status(file, missing)))
    return Outcome<Written>::of({});
  const Outcome<std::string> text = read_text(file, kMaxListBytes);
  if (!text.value)
    return Outcome<Written>::failed(cannot("read", file, text.faults.front()));
  Outcome<Written> out = Outcome<Written>::of({});
  for (const CsvRecord& record : csv_records(*text.value)) {
    const auto* f = std::get_if<std::vector<std::string>>(&record.fields);
    if (f == nullptr || f->size() != 4) {
      // A bad row adds a fault but keeps the value, so callers must check faults too.
      out.faults.push_back(shown(file) + ":" + std::to_string(record.line) +
                           ": not a row of what runs wrote (what,column,name,value): mend it or "
                           "remove the line");
      continue;
    }
    // The header row has four fields and matches neither word, so it would pass without a fault; a
    // repeated mark takes the last row's value.
    if ((*f)[0] == "mark")
      out.value->marks[(*f)[1] + '\t' + (*f)[2]] = (*f)[3];
    else if ((*f)[0] == "file")
      out.value->files.insert((*f)[3]);
  }
  return out;
}

Done record_written(const fs::path& file, const Written& written) {
  std::string text = "what,column,name,value\n";
  for (const auto& [key, mark] : written.marks) {
    // Splits at the first tab; read_written rejoins the halves into the same key.
    const std::size_t tab = key.find('\t');
    text += "mark," + csv_field(key.substr(0, tab)) + ',' + csv_field(key.substr(tab + 1)) + ',' +
            csv_field(mark) + '\n';
  }
  for (const std::string& sha : written.files)
    text += "file,,," + sha + '\n';
  return write_whole(file, text);
}
