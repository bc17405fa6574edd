// The review page of a class's standings.
#include "review.hpp"

#include <algorithm>
#include <variant>

#include "csv.hpp"
#include "decisions.hpp"
#include "message.hpp"

namespace {

// `text` as HTML text or an attribute's value: nothing in it is markup.
std::string escaped(const std::string& text) {
  std::string out;
  for (const char c : printable(text)) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The fields of a standing as the overview's CSV row gives them.
std::vector<std::string> fields_of(const Standing& s) {
  const std::vector<CsvRecord> records = csv_records(format_standing(s));
  if (records.empty())
    return {};
  const auto* f = std::get_if<std::vector<std::string>>(&records.front().fields);
  return f != nullptr ? *f : std::vector<std::string>{};
}

// Why a student is to be looked at, and what settles it; empty when nothing is.
std::pair<std::string, std::string> to_review(const Standing& s,
                                              const std::vector<std::string>& f) {
  if (!s.decided.empty())
    return {};
  const std::string by_hand =
      "look at the files named; then write in the class's decisions file: " +
      decision_line(s, mark_text(s.earned)) + " (the mark you decide, and why)";
  if (s.flagged)
    return {"copied? " + f.at(6), by_hand};
  if (!s.unread.empty())
    return {"the answers may be in " + s.unread, by_hand};
  if (s.documents_only())
    return {"only documents handed in", by_hand};
  if (!f.at(7).empty())
    return {f.at(7), s.mark ? "look at it; the mark stands unless you enter another" : by_hand};
  return {};
}

std::string head(const std::string& title) {
  return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
         "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
         "style-src 'unsafe-inline'\">\n<title>" +
         escaped(title) +
         "</title>\n<style>body{font-family:sans-serif;margin:1em 2em}table{border-collapse:"
         "collapse;margin-bottom:2em}td,th{border:1px solid #999;padding:.2em .5em;text-align:"
         "left;vertical-align:top}th{background:#eee}.over{background:#fdd}</style>\n"
         "</head><body>\n<h1>" +
         escaped(title) + "</h1>\n";
}

std::string row(const std::vector<std::string>& cells, const char* tag = "td",
                const char* attributes = "") {
  std::string out = std::string("<tr") + attributes + ">";
  for (const std::string& cell : cells)
    out += std::string("<") + tag + ">" + escaped(cell) + "</" + tag + ">";
  return out + "</tr>\n";
}

}  // namespace

std::string review_page(const std::string& title, const std::vector<Standing>& standings,
                        const std::vector<Row>& strays, const std::vector<Change>& changes,
                        const std::vector<std::string>& kept) {
  std::string first, all;
  for (const Standing& s : standings) {
    const std::vector<std::string> f = fields_of(s);
    if (f.size() < 11)
      continue;
    if (const auto [why, settle] = to_review(s, f); !why.empty())
      first += row({s.name, why, settle});
    else if (std::find(kept.begin(), kept.end(), s.name) != kept.end())
      first += row({s.name,
                    "the export holds a mark no run wrote, or has no row of theirs: left "
                    "as it was",
                    "nothing, if the mark there is yours; --replace " + s.name +
                        " writes the run's over it"});
    all += row({f[0], f[1], f[3], f[4], f[5], f[9], f[10]});
  }
  std::string out = head(title);
  out += "<h2 id=\"review\">To look at first</h2>\n";
  out += first.empty() ? "<p>Nobody.</p>\n"
                       : "<table>\n" + row({"student", "why", "what settles it"}, "th") + first +
                             "</table>\n";
  out += "<h2 id=\"students\">Every student</h2>\n<table>\n" +
         row({"student", "identifier", "verdict", "word opens", "L", "mark", "evidence"}, "th") +
         all + "</table>\n";
  std::string copied;
  for (const Standing& s : standings)
    if (!s.parts().empty())
      copied += row({s.name, listed(s.parts())});
  out += "<h2 id=\"copies\">Signs of copied work</h2>\n";
  out += copied.empty()
             ? "<p>None.</p>\n"
             : "<table>\n" + row({"student", "their part"}, "th") + copied + "</table>\n";
  out += "<h2 id=\"strays\">Files credited to nobody</h2>\n";
  std::string rows;
  for (const Row& r : strays)
    rows += row({r.file, r.handed_in_as, std::string(text(r.verdict)), r.name});
  out += rows.empty() ? "<p>None.</p>\n"
                      : "<table>\n" + row({"file", "handed in as", "verdict", "program of"}, "th") +
                            rows + "</table>\n";
  out += "<h2 id=\"changes\">What the upload changes</h2>\n";
  rows.clear();
  for (const Change& c : changes) {
    const bool over = !c.from.empty() && c.from != "-";
    rows += row({c.name, c.from, c.to, over ? "a mark already there changes" : ""}, "td",
                over ? " class=\"over\"" : "");
  }
  out += rows.empty()
             ? "<p>Nothing.</p>\n"
             : "<table>\n" + row({"student", "from", "to", ""}, "th") + rows + "</table>\n";
  return out + "</body></html>\n";
}
