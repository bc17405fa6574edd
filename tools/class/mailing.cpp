// Handing the zips out: a list for mail merge, and Moodle's feedback upload.
#include "mailing.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "bounded_read.hpp"
#include "csv.hpp"
#include "digest.hpp"

namespace fs = std::filesystem;

namespace {

// A student's name as a letter addresses them: Canvas's "Last, First" as
// "First Last".
std::string display_name(const RosterRow& student) {
  const std::string& full = student.person.full_name;
  const auto comma = full.find(", ");
  if (student.person.user_id.empty() || comma == std::string::npos)
    return full;
  return full.substr(comma + 2) + " " + full.substr(0, comma);
}

}  // namespace

std::vector<Mailing> mailings(
    const std::vector<RosterRow>& students, const fs::path& handouts,
    const std::function<void(const Mailing&, std::string_view bytes)>& each) {
  std::vector<Mailing> out;
  FileBytes zip;
  for (const RosterRow& student : students) {
    Mailing m{student, handouts / (student.name + ".zip"), {}, {}};
    read_named(m.zip, std::size_t{1} << 32, zip);
    if (!zip.error.empty())
      m.error = "no hand-out for " + student.name + ": " + shown(m.zip) + ": " + zip.error;
    else if ((m.sha256 = sha256_hex(zip.bytes)).empty())
      m.error = "OpenSSL could not compute a SHA-256 digest of " + shown(m.zip);
    else if (each)
      each(m, zip.bytes);
    out.push_back(std::move(m));
  }
  return out;
}

std::string merge_mailing(std::string_view earlier, const std::vector<Mailing>& rows) {
  const std::string fresh = format_mailing(rows);
  const std::string header = std::string(kMailingHeader) + "\n";
  if (earlier.substr(0, header.size()) != header)
    return fresh;
  // A row's first field is its set's name: letters, digits and '_', never quoted.
  const auto name_of = [](std::string_view line) { return line.substr(0, line.find(',')); };
  std::map<std::string, std::string, std::less<>> anew;
  for (std::string_view rest = std::string_view(fresh).substr(header.size()); !rest.empty();) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    anew.emplace(std::string(name_of(line)), std::string(line));
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  std::set<std::string, std::less<>> placed;
  std::string out = header;
  for (std::string_view rest = earlier.substr(header.size()); !rest.empty();) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (line.empty())
      continue;
    const auto changed = anew.find(name_of(line));
    const bool only = std::any_of(rows.begin(), rows.end(), [&](const Mailing& m) {
      return m.student.name == name_of(line);
    });
    if (changed != anew.end()) {
      out += changed->second + '\n';
      placed.insert(changed->first);
    } else if (!only) {
      out += std::string(line) + '\n';  // another student's, as it was
    }
  }
  for (const auto& [name, line] : anew)
    if (placed.count(name) == 0)
      out += line + '\n';
  return out;
}

std::string format_mailing(const std::vector<Mailing>& rows) {
  std::string out = std::string(kMailingHeader) + "\n";
  for (const Mailing& m : rows)
    if (m.error.empty())
      out += sheet_field(m.student.name) + ',' + sheet_field(display_name(m.student)) + ',' +
             sheet_field(m.student.person.email) + ',' + sheet_field(m.student.identifier) + ',' +
             sheet_field(m.zip.string()) + ',' + m.sha256 + '\n';
  return out;
}
