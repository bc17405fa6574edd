// Coverage-guided fuzzing of what the project reads: parameter sets, roster
// files and course systems' exports, the programs and archives students hand
// back and the answers they write, and the zips the build packs. Beyond
// not crashing, a set that passes its checks must write back to text that reads
// as the same set, a roster's rows must survive being written as CSV and read
// again, every section the program reader reports must lie inside the file, a
// block the finder calls whole must be there, and every file a zip is read to
// hold must lie inside it, and an RTF document's text is UTF-8.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "answers.hpp"
#include "blocks.hpp"
#include "csv.hpp"
#include "decisions.hpp"
#include "documents.hpp"
#include "download.hpp"
#include "message.hpp"
#include "program.hpp"
#include "roster.hpp"
#include "set.hpp"
#include "zip.hpp"

namespace {

bool same(const Set& a, const Set& b) {
  return a.name == b.name && a.identifier == b.identifier && a.digest == b.digest &&
         a.leading == b.leading && a.trailing == b.trailing;
}

// Two sets with short fillers, so that arbitrary bytes hit their runs often.
const std::vector<Set>& fuzz_sets() {
  static const std::vector<Set> sets = {
      {"gate_a", "Abcdefgh", {}, "ABCDEFGHABCDEFGH", "abcdefghijklmnop"},
      {"gate_b", "Bcdefghi", {1, 2, 3}, "0123456789012345", "ABCDEFGH01234567"},
  };
  return sets;
}

void read_as_program(std::string_view bytes) {
  const Program program = read_program(bytes);
  for (const Section& s : program.sections)
    if (s.offset > bytes.size() || s.size > bytes.size() - s.offset)
      std::abort();
  (void)program.where(bytes.size() / 2);
  if (program.signature && (program.signature->offset >= bytes.size() ||
                            unsigned_part(bytes, program).size() != program.signature->offset))
    std::abort();
  const Blocks blocks(fuzz_sets());
  for (const Sighting& s : blocks.find(bytes)) {
    const Set& set = fuzz_sets()[s.set];
    if (s.whole && bytes.substr(s.at, set.leading.size()) != set.leading)
      std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const Loaded loaded = parse(text, "gate");
  if (loaded.faults.empty()) {
    const Loaded again = parse(format(loaded.set), "gate");
    if (!again.faults.empty() || !same(loaded.set, again.set))
      std::abort();
  }

  // A roster that names its programs (a course system's export leaves that
  // to the names made later) survives being written and read again.
  const Roster roster = parse_roster(text);
  const bool named = std::all_of(roster.rows.begin(), roster.rows.end(),
                                 [](const RosterRow& row) { return !row.name.empty(); });
  if (roster.faults.empty() && named) {
    const Roster again = parse_roster(format_roster(roster.rows));
    if (!again.faults.empty() || again.rows.size() != roster.rows.size())
      std::abort();
    for (std::size_t i = 0; i < roster.rows.size(); ++i)
      if (again.rows[i].password != roster.rows[i].password)
        std::abort();
  }
  // An export given back is every byte as it came, whatever its quoting,
  // comma- or tab-delimited.
  if (raw_csv(text).text() != text || raw_csv(text, '\t').text() != text)
    std::abort();
  read_as_program(text);
  for (const ZipMember& member : zip_members(text).value.value_or(std::vector<ZipMember>()))
    for (const std::string_view part : {member.name, member.data})
      if (part.data() < text.data() || part.data() + part.size() > text.data() + text.size())
        std::abort();
  // A student's archive is opened within its bounds: no member that is
  // taken is larger than the cap, however the bytes claim otherwise.
  constexpr std::size_t kCap = 1 << 16;
  Handed handed{"fuzz", "fuzz", {std::string(text), {}, size, false}, false};
  open_handed({}, handed, kCap, [](const Submitter&, Handed& member) {
    if (member.in.bytes.size() > kCap)
      std::abort();
  });
  const Answer answer = read_answer(text);
  if (answer.word.find_first_of(" \t\n") != std::string::npos)
    std::abort();
  // Whatever an entry's name, a dated attempt reads as one date.
  const Submitter who = place(std::string(text));
  if (!who.attempt.empty() && (who.attempt.size() != 19 || who.attempt[10] != ' '))
    std::abort();
  // What a receipt gives is some of its lines.
  if (receipt_text(text).size() > text.size() + 1)
    std::abort();
  // An RTF document's text is valid UTF-8, no longer than four bytes for each
  // of its own, and read however its braces and escapes nest.
  const Outcome<std::string> rtf = rtf_text(text);
  if (rtf.value &&
      (rtf.value->size() > 4 * size || first_non_utf8(*rtf.value) != std::string::npos))
    std::abort();
  // Every decision read names its student and says why.
  for (const Decision& d : parse_decisions(text, "fuzz").value.value_or(std::vector<Decision>()))
    if (d.name.empty() || d.reason.empty() || d.line < 1)
      std::abort();
  // Spreadsheet-safe fields are printable: no control byte survives.
  for (const char c : sheet_field(text))
    if (static_cast<unsigned char>(c) < 0x20)
      std::abort();
  return 0;
}
