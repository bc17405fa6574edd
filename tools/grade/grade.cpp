// Judging hand-ins by reading them: whose program it is, what changed, whether
// the word opens it, and signs of copied work.
#include "grade.hpp"

#include <algorithm>
#include <cstring>
#include <functional>
#include <iostream>
#include <limits>
#include <optional>
#include <set>
#include <variant>

#include <openssl/sha.h>

#include "bounded_read.hpp"
#include "class_sets.hpp"
#include "csv.hpp"

namespace fs = std::filesystem;

namespace {

// Hand-ins are read up to twice the largest reference program, and some.
constexpr std::size_t kSlack = std::size_t{1} << 20;
// Reference programs whose bytes are kept at once: a hand-in is compared with
// the references of the sets it holds filler of, rarely more than two.
constexpr std::size_t kKept = 4;

std::string hex_at(std::string_view bytes, std::size_t at) {
  if (at > bytes.size() || bytes.size() - at < 20)
    return {};
  std::array<unsigned char, 20> digest{};
  std::memcpy(digest.data(), bytes.data() + at, digest.size());
  return hex(digest);
}

std::string content_of(const FileBytes& in) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(in.bytes.data()), in.bytes.size(), digest);
  return std::string(reinterpret_cast<const char*>(digest), sizeof digest) +
         std::to_string(in.size);
}

std::string handed_in_as(const fs::path& file) {
  return file.extension() == ".exe" ? file.stem().string() : file.filename().string();
}

// Calls `at(i)` for each i below the common length where the two differ.
template <typename At>
void for_each_difference(std::string_view a, std::string_view b, At at) {
  constexpr std::size_t kChunk = 4096;
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t start = 0; start < common; start += kChunk) {
    const std::size_t n = std::min(kChunk, common - start);
    if (std::memcmp(a.data() + start, b.data() + start, n) == 0)
      continue;
    for (std::size_t i = start; i < start + n; ++i)
      if (a[i] != b[i])
        at(i);
  }
}

// How many bytes differ, over the common length and the difference in size.
std::size_t differences(std::string_view a, std::string_view b) {
  std::size_t count = std::max(a.size(), b.size()) - std::min(a.size(), b.size());
  for_each_difference(a, b, [&](std::size_t) { ++count; });
  return count;
}

std::string list(const std::set<std::string>& names) {
  std::string out;
  for (const std::string& name : names)
    out += (out.empty() ? "" : ", ") + name;
  return out;
}

}  // namespace

struct Grader::Reference {
  fs::path file;
  FileBytes in;         // its bytes while it is kept
  bool loaded = false;  // it was read and is usable
  Program program;
  std::size_t block = 0;  // where the set's block starts in it
  bool usable = false;
};

Grader::Grader(std::vector<Set> sets, fs::path programs)
    : sets_(std::move(sets)), programs_(std::move(programs)), blocks_(sets_) {
  std::uintmax_t largest = 0;
  for (const Set& set : sets_) {
    auto& found = candidates_[set.name] = programs_.candidates(set.name);
    for (const Programs::Candidate& c : found)
      largest = std::max(largest, c.size);
  }
  cap_ = static_cast<std::size_t>(std::min<std::uintmax_t>(largest, kMaxListBytes)) * 2 + kSlack;
}

Grader::~Grader() = default;

void Grader::problem(std::string line) {
  if (std::find(problems_.begin(), problems_.end(), line) == problems_.end())
    problems_.push_back(std::move(line));
}

const Grader::Reference& Grader::reference(std::size_t set_index, const Kind& kind) {
  const Set& set = sets_[set_index];
  auto& slot = references_[{set_index, kind.name()}];
  if (slot && (!slot->usable || slot->loaded))
    return *slot;
  const bool known = slot != nullptr;
  if (!known) {
    slot = std::make_unique<Reference>();
    // The set's program of the hand-in's kind, wherever the layout has it.
    const auto& found = candidates_[set.name];
    std::string others;
    for (const Programs::Candidate& c : found) {
      if (c.kind == kind && slot->file.empty())
        slot->file = c.file;
      else if (c.kind != kind)
        others += "; " + shown(c.file) + " is " + c.kind.name();
    }
    if (slot->file.empty()) {
      problem(std::string(kPrefix) + "no " + kind.name() + " reference program of " + set.name +
              " in " + shown(programs_.dir()) + others +
              ": build the class with the dist preset and name its programs folder with "
              "--programs");
      return *slot;
    }
  }
  const fs::path file = slot->file;
  Reference& ref = *slot;
  // The room of the reference read longest ago is taken for this one.
  if (kept_.size() >= kKept) {
    Reference* oldest = kept_.front();
    kept_.pop_front();
    oldest->loaded = false;
    ref.in.bytes.swap(oldest->in.bytes);
  }
  // The instructor's own build: read whole, however large.
  read_text(file, std::numeric_limits<std::size_t>::max() / 2, ref.in);
  if (!ref.in.error.empty()) {
    ref.usable = false;
    problem(std::string(kPrefix) + "cannot read the reference program " + shown(file) + ": " +
            ref.in.error);
    return ref;
  }
  ref.loaded = true;
  kept_.push_back(&ref);
  if (known)
    return ref;
  const std::string_view bytes = ref.in.bytes;
  ref.program = read_program(bytes);
  const auto at = find_block(bytes, set);
  if (at == std::string::npos) {
    problem(std::string(kPrefix) + shown(file) + " was not built from the current " + set.name +
            std::string(kSetSuffix) + ": rebuild the class with the dist preset");
  } else {
    ref.block = at;
    ref.usable = true;
  }
  return ref;
}

Row Grader::start(const fs::path& file, const FileBytes& in) {
  Row row;
  row.file = file.string();
  row.handed_in_as = handed_in_as(file);
  if (in.error.empty())
    row.content = content_of(in);
  return row;
}

const FileBytes& Grader::read(const fs::path& file) {
  read_untrusted(file, cap_, in_);
  return in_;
}

Row Grader::survey(const fs::path& file) {
  const FileBytes& in = read(file);
  Row row = start(file, in);
  if (!in.error.empty())
    return row;
  const auto found = blocks_.find(in.bytes);
  const auto best =
      std::find_if(found.begin(), found.end(), [](const Sighting& s) { return s.whole; });
  if (best != found.end()) {
    row.name = sets_[best->set].name;
    row.digest = hex_at(in.bytes, best->at + sets_[best->set].leading.size());
  }
  return row;
}

Row Grader::judge(const fs::path& file) {
  return judge(file, read(file));
}

Row Grader::judge(const fs::path& file, const FileBytes& in) {
  Row row = start(file, in);
  row.verdict = Verdict::kUnknown;
  if (!in.error.empty()) {
    problem(std::string(kPrefix) + "cannot read " + shown(file) + ": " + in.error);
    row.detail = "cannot read the file: " + in.error;
    return row;
  }
  const std::string_view bytes = in.bytes;
  const Program program = read_program(bytes);
  const std::vector<Sighting> found = blocks_.find(bytes);
  const std::string larger =
      in.cut ? "it is " + size_text(in.size) + ", far larger than any reference program; " : "";
  if (found.empty()) {
    if (in.size == 0)
      row.detail = "the file is empty";
    else
      row.detail = larger + (program.kind.format == Kind::kNone
                                 ? "neither an ELF nor a PE program, and it holds no run of any "
                                   "set's filler"
                                 : "it holds no run of any set's filler");
    return row;
  }

  // The owner is the set whose reference program the hand-in is closest to.
  const Sighting* owner = nullptr;
  Kind owner_kind;
  const Reference* owner_ref = nullptr;
  std::size_t fewest = 0;
  if (program.kind.format != Kind::kNone) {
    for (const Sighting& s : found) {
      for (const Kind& kind : reference_kinds(s.set, program.kind)) {
        const Reference& ref = reference(s.set, kind);
        if (!ref.usable)
          continue;
        const std::size_t count = differences(bytes, ref.in.bytes);
        if (owner == nullptr || count < fewest || (count == fewest && s.whole && !owner->whole)) {
          owner = &s;
          owner_kind = kind;
          fewest = count;
        }
      }
    }
  }
  if (owner == nullptr)
    owner = &found.front();
  else  // read again, should other candidates have taken its room
    owner_ref = &reference(owner->set, owner_kind);
  const Set& set = sets_[owner->set];
  row.name = set.name;
  row.identifier = set.identifier;
  // The block where the reference has it, when it stands there whole.
  std::size_t at = owner->at;
  if (owner_ref != nullptr && blocks_.whole_at(bytes, owner->set, owner_ref->block))
    at = owner_ref->block;
  const bool whole = blocks_.whole_at(bytes, owner->set, at);
  row.digest = hex_at(bytes, at + set.leading.size());

  std::set<std::string> others;
  for (const Sighting& s : found)
    if (&s != owner)
      others.insert(sets_[s.set].name);
  const std::string also = others.empty() ? "" : "; it also holds filler of " + list(others);
  const std::string broken = whole ? "" : "; its digest block is not whole";

  if (program.kind.format == Kind::kNone) {
    row.verdict = Verdict::kPatched;
    row.detail = larger + "neither an ELF nor a PE program, though it holds filler of " + set.name +
                 broken + also;
    return row;
  }
  if (owner_ref == nullptr) {
    row.detail = "its reference program is missing or does not match its set" + also;
    return row;
  }

  const std::string_view reference = owner_ref->in.bytes;
  const std::size_t low = owner_ref->block + set.leading.size(), high = low + 20;
  std::size_t differ = 0;
  std::set<std::string> where;
  for_each_difference(bytes, reference, [&](std::size_t i) {
    ++differ;
    if (i < low || i >= high)
      where.insert(owner_ref->program.where(i));
  });
  const bool same_size = !in.cut && bytes.size() == reference.size();
  if (same_size && where.empty()) {
    row.verdict = differ == 0 ? Verdict::kUnchanged : Verdict::kDigest;
    row.decidable = true;
    row.detail = differ == 0 ? "identical to the reference program"
                             : "only the expected digest at L differs";
    row.detail += also;
    return row;
  }
  row.verdict = Verdict::kPatched;
  if (!same_size)
    row.detail = "its size differs from the reference's (" + size_text(in.size) + " against " +
                 size_text(reference.size()) + ")";
  else
    row.detail = std::to_string(differ) + " bytes differ, in " + list(where);
  const std::string greeting = "Hi Student ID " + set.identifier + "!";
  row.detail += bytes.find(greeting) != std::string_view::npos
                    ? "; the greeting still names " + set.identifier
                    : "; the greeting no longer names " + set.identifier;
  if (owner_kind != program.kind)
    row.detail += "; its header says " + program.kind.name() +
                  ", which no program is built as: it was changed from " + owner_kind.name();
  row.detail += broken + also;
  return row;
}

std::vector<Kind> Grader::reference_kinds(std::size_t set, const Kind& kind) const {
  if (kind.built())
    return {kind};
  // A kind no program is built as: the hand-in's header was changed, so every
  // reference of its set may be what it was.
  std::vector<Kind> kinds;
  for (const Programs::Candidate& c : candidates_.at(sets_[set].name))
    if (c.kind.format != Kind::kNone &&
        std::find(kinds.begin(), kinds.end(), c.kind) == kinds.end())
      kinds.push_back(c.kind);
  return kinds;
}

Words parse_words(std::string_view text, const std::string& shown_file) {
  Words words;
  for (const CsvRecord& record : csv_records(text)) {
    const int line_no = record.line;
    const auto* values = std::get_if<std::vector<std::string>>(&record.fields);
    if (line_no == 1 && values != nullptr && *values == std::vector<std::string>{"file", "word"})
      continue;
    const std::string where = shown_file + ":" + std::to_string(line_no) + ": ";
    if (values == nullptr || values->size() != 2) {
      words.problems.push_back(where + (values == nullptr ? std::get<std::string>(record.fields)
                                                          : "expected 2 fields (file,word)"));
      words.sound = false;
      continue;
    }
    const auto [entry, fresh] =
        words.by_file.emplace((*values)[0], Words::Entry{(*values)[1], line_no});
    if (!fresh) {
      words.problems.push_back(where + "a second word for " + printable((*values)[0]) +
                               " (the first is on line " + std::to_string(entry->second.line) +
                               "): keep one");
      words.sound = false;
    }
  }
  return words;
}

void judge_word(Row& row, std::string_view given) {
  // The program skips leading whitespace and reads up to the next.
  const auto start = std::min(given.find_first_not_of(kWhitespace), given.size());
  const std::string_view rest = given.substr(start);
  const std::string_view read = rest.substr(0, rest.find_first_of(kWhitespace));
  if (!row.decidable) {
    row.word = WordResult::kUnknown;
    return;
  }
  std::array<unsigned char, 20> digest{};
  SHA1(reinterpret_cast<const unsigned char*>(read.data()), read.size(), digest.data());
  row.word = hex(digest) == row.digest ? WordResult::kOpens : WordResult::kFails;
  if (rest.find_first_not_of(kWhitespace, read.size()) != std::string_view::npos)
    row.detail += "; the program reads only the first " + std::to_string(read.size()) +
                  " bytes of the given word, up to its first blank";
}

std::string_view text(Verdict verdict) {
  switch (verdict) {
    case Verdict::kUnchanged:
      return "unchanged";
    case Verdict::kDigest:
      return "digest";
    case Verdict::kPatched:
      return "patched";
    case Verdict::kUnknown:
      break;
  }
  return "unknown";
}

std::string_view text(WordResult word) {
  switch (word) {
    case WordResult::kOpens:
      return "opens";
    case WordResult::kFails:
      return "fails";
    case WordResult::kUnknown:
      return "unknown";
    case WordResult::kNotGiven:
      break;
  }
  return "";
}

namespace {

constexpr std::size_t kNamed = 3;  // members of a group a flag names

// "a, b and 3 more" for a group of which `named` are listed.
std::string group_text(const std::vector<std::string>& named, std::size_t count) {
  std::string out;
  for (const std::string& name : named)
    out += (out.empty() ? "" : ", ") + name;
  if (count > named.size())
    out += " and " + std::to_string(count - named.size()) + " more";
  return out;
}

}  // namespace

CopyGroups::CopyGroups(const std::vector<Row>& surveyed, const std::vector<Set>& sets)
    : rows_(surveyed) {
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const Row& row = rows_[i];
    if (row.content.empty())
      continue;
    same_bytes_[row.content].push_back(i);
    if (row.digest.empty() || row.name.empty())
      continue;
    Digest& group = same_digest_[row.digest];
    ++group.count;
    if (group.per_set[row.name]++ == 0 && group.firsts.size() <= kNamed)
      group.firsts.push_back(i);
  }
  for (const Set& set : sets)
    set_names_[name_key(set.name)] = set.name;
}

void CopyGroups::flag(Row& row, std::size_t self) const {
  if (row.content.empty())
    return;
  if (const auto same = same_bytes_.find(row.content);
      same != same_bytes_.end() && same->second.size() > 1) {
    std::vector<std::string> named;
    for (std::size_t i = 0; i < same->second.size() && named.size() < kNamed; ++i)
      if (same->second[i] != self)
        named.push_back(rows_[same->second[i]].file);
    const std::size_t others = same->second.size() - 1;
    row.flags.push_back(
        "the same bytes as " +
        (others == 1 ? named.front()
                     : std::to_string(others) + " other hand-ins: " + group_text(named, others)));
  } else if (!row.digest.empty() && !row.name.empty()) {
    const auto group = same_digest_.find(row.digest);
    std::size_t others = 0;
    if (group != same_digest_.end()) {
      const auto own = group->second.per_set.find(row.name);
      others = group->second.count - (own == group->second.per_set.end() ? 0 : own->second);
    }
    if (others > 0) {
      std::vector<std::string> named;
      for (const std::size_t i : group->second.firsts)
        if (rows_[i].name != row.name && named.size() < kNamed)
          named.push_back(rows_[i].file + " of " + rows_[i].name);
      row.flags.push_back("the same digest at L, so the same word, as " +
                          (others == 1 ? named.front()
                                       : std::to_string(others) + " hand-ins of other sets: " +
                                             group_text(named, others)));
    }
  }
  if (row.name.empty())
    return;
  if (const auto set = set_names_.find(name_key(row.handed_in_as));
      set != set_names_.end() && set->second != row.name)
    row.flags.push_back("handed in under the name of " + set->second + ", another student's set");
}

std::string format_row(const Row& row) {
  std::string detail = row.detail;
  for (const std::string& flag : row.flags)
    detail += "; copied? " + flag;
  return sheet_field(row.file) + ',' + sheet_field(row.handed_in_as) + ',' + row.name + ',' +
         row.identifier + ',' + std::string(text(row.verdict)) + ',' + row.digest + ',' +
         std::string(text(row.word)) + ',' + sheet_field(detail);
}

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
