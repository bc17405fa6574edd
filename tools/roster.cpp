#include "roster.hpp"

#include <map>
#include <optional>

namespace {

// Splits one line into fields; nullopt when a quote is left open.
std::optional<std::vector<std::string>> split(std::string_view line) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c != '"')
        fields.back() += c;
      else if (i + 1 < line.size() && line[i + 1] == '"')
        fields.back() += line[++i];
      else
        quoted = false;
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  if (quoted)
    return std::nullopt;
  return fields;
}

std::string csv_field(std::string_view value) {
  if (value.find_first_of(",\"") == std::string_view::npos)
    return std::string(value);
  std::string out = "\"";
  for (const char c : value) {
    if (c == '"')
      out += '"';
    out += c;
  }
  return out + "\"";
}

}  // namespace

Roster parse_roster(std::string_view text) {
  Roster roster;
  std::map<std::string, int> first_line;
  bool header = false;
  for (int line_no = 1; !text.empty(); ++line_no) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    if (line.empty())
      continue;

    const auto fault = [&](std::string message) {
      roster.faults.push_back({line_no, std::move(message)});
    };
    if (!header) {
      header = true;
      if (line != kRosterHeader)
        fault("the first line must be the header '" + std::string(kRosterHeader) + "'");
      continue;
    }
    const auto fields = split(line);
    if (!fields) {
      fault("a quoted field is not closed");
      continue;
    }
    if (fields->size() != 3) {
      fault("expected 3 fields (name,identifier,password), got " + std::to_string(fields->size()));
      continue;
    }
    RosterRow row{line_no, (*fields)[0], (*fields)[1], (*fields)[2]};
    for (std::string problem : {check_name(row.name), check_identifier(row.identifier),
                                row.password.empty() ? "" : check_password(row.password)})
      if (!problem.empty())
        fault(std::move(problem));
    const auto [seen, fresh] = first_line.emplace(row.name, line_no);
    if (!fresh)
      fault("name '" + row.name + "' is also on line " + std::to_string(seen->second));
    roster.rows.push_back(std::move(row));
  }
  if (!header)
    roster.faults.push_back({0, "the file is empty: it needs the header '" +
                                    std::string(kRosterHeader) + "' and one row per student"});
  return roster;
}

std::string format_roster(const std::vector<RosterRow>& rows) {
  std::string out = std::string(kRosterHeader) + "\n";
  for (const RosterRow& row : rows)
    out += csv_field(row.name) + "," + csv_field(row.identifier) + "," + csv_field(row.password) +
           "\n";
  return out;
}
