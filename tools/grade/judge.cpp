// Judging one hand-in by reading it: whose program it is (the set whose
// reference program it is closest to) and what changed.
#include "judge.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <set>

#include <openssl/sha.h>

#include "csv.hpp"
#include "hex.hpp"
#include "message.hpp"

namespace fs = std::filesystem;

namespace {

// Hand-ins are read up to twice the largest reference program, and some.
constexpr std::size_t kSlack = std::size_t{1} << 20;
// The sets a hand-in is compared with: those of its best-supported blocks.
constexpr std::size_t kCompared = 2;

std::string hex_at(std::string_view bytes, std::size_t at) {
  if (at > bytes.size() || bytes.size() - at < 20)
    return {};
  return hex(bytes.substr(at, 20));
}

std::string content_of(const FileBytes& in) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(in.bytes.data()), in.bytes.size(), digest);
  return std::string(reinterpret_cast<const char*>(digest), sizeof digest) +
         std::to_string(in.size);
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
  std::size_t size = 0;   // of the file, its signature included
  std::size_t block = 0;  // where the set's block starts in it
  bool usable = false;
  // Given without reading: its bytes are kept, or it cannot be used at all.
  bool ready() const { return loaded || !usable; }
};

namespace {

std::vector<Set> sets_of(const std::vector<Retired>& retired) {
  std::vector<Set> out;
  for (const Retired& r : retired)
    out.push_back(r.set);
  return out;
}

}  // namespace

Grader::Grader(std::vector<Set> sets, fs::path programs, std::vector<Retired> retired)
    : sets_(std::move(sets)),
      programs_(std::move(programs)),
      blocks_(sets_),
      retired_(std::move(retired)),
      retired_sets_(sets_of(retired_)),
      retired_blocks_(retired_sets_) {
  std::uintmax_t largest = 0;
  std::set<std::string> kinds;
  for (const Set& set : sets_) {
    auto& found = candidates_[set.name] = programs_.candidates(set.name);
    for (const Programs::Candidate& c : found) {
      largest = std::max(largest, c.size);
      kinds.insert(c.kind.name());
    }
  }
  cap_ = static_cast<std::size_t>(std::min<std::uintmax_t>(largest, kMaxListBytes)) * 2 + kSlack;
  // A hand-in whose header names no built kind is compared with every
  // platform's reference of each set it is compared with: all are kept.
  kept_room_ = std::max<std::size_t>(4, kCompared * kinds.size());
  reads_per_submission_ = 2 * kept_room_;
}

Grader::~Grader() = default;

void Grader::problem(std::string line) {
  if (std::find(faults_.begin(), faults_.end(), line) == faults_.end())
    faults_.push_back(std::move(line));
}

fs::path Grader::reference_file(const Set& set, const Kind& kind) {
  // The set's program of the hand-in's kind, wherever the layout has it.
  std::string others;
  for (const Programs::Candidate& c : candidates_[set.name]) {
    if (c.kind == kind)
      return c.file;
    others += "; " + shown(c.file) + " is " + c.kind.name();
  }
  problem("no " + kind.name() + " reference program of " + set.name + " in " +
          shown(programs_.dir()) + others +
          ": build the class with the dist preset and name its programs folder with --programs");
  return {};
}

const Grader::Reference& Grader::reference(std::size_t set_index, const Kind& kind) {
  const Set& set = sets_[set_index];
  auto& slot = references_[{set_index, kind.name()}];
  if (slot && slot->ready())
    return *slot;
  const bool known = slot != nullptr;
  if (!known) {
    slot = std::make_unique<Reference>();
    slot->file = reference_file(set, kind);
    if (slot->file.empty())
      return *slot;
  }
  const fs::path file = slot->file;
  Reference& ref = *slot;
  // The room of the reference read longest ago is taken for this one.
  if (kept_.size() >= kept_room_) {
    Reference* oldest = kept_.front();
    kept_.pop_front();
    oldest->loaded = false;
    ref.in.bytes.swap(oldest->in.bytes);
  }
  // The instructor's own build: read whole, however large.
  read_named(file, std::numeric_limits<std::size_t>::max() / 2, ref.in);
  if (!ref.in.error.empty()) {
    ref.usable = false;
    problem("cannot read the reference program " + shown(file) + ": " + ref.in.error);
    return ref;
  }
  ref.loaded = true;
  kept_.push_back(&ref);
  ref.size = ref.in.bytes.size();
  if (!known)
    ref.program = read_program(ref.in.bytes);
  // A Mach-O program's signature is no part of it: a student re-signs a
  // changed program to run it.
  drop_signature(ref.in.bytes, ref.program);
  if (known)
    return ref;
  const std::string_view bytes = ref.in.bytes;
  const auto at = block_in(bytes, ref.program, set);
  if (at == std::string::npos) {
    problem(shown(file) + " was not built from the current " + set.name + std::string(kSetSuffix) +
            ": rebuild the class with the dist preset");
  } else {
    ref.block = at;
    ref.usable = true;
  }
  return ref;
}

Row Grader::start(const fs::path& file, const FileBytes& in) {
  Row row;
  row.file = file.string();
  if (in.error.empty())
    row.content = content_of(in);
  return row;
}

bool Grader::held(std::size_t set, const Kind& kind) const {
  const auto slot = references_.find({set, kind.name()});
  return slot != references_.end() && slot->second->ready();
}

const FileBytes& Grader::read(const fs::path& file) {
  read_untrusted(file, cap_, in_);
  return in_;
}

Row Grader::judge(const fs::path& file) {
  return judge(file, read(file));
}

Row Grader::judge(const fs::path& file, const FileBytes& in) {
  std::size_t reads = reads_per_submission_;
  return judge(file, in, reads);
}

bool Grader::withdrawn(Row& row, std::string_view bytes, const Program& program) const {
  const auto old = retired_blocks_.find(bytes);
  if (old.empty() || program.kind.format == Kind::kNone)
    return false;
  const Retired& r = retired_[old.front().set];
  row.verdict = Verdict::kWithdrawn;
  row.evidence = true;  // a program, its header says
  row.name = r.set.name;
  row.identifier = r.set.identifier;
  row.retired = old.front().set;
  row.digest = hex_at(bytes, old.front().at + r.set.leading.size());
  // Its set's program is no longer built: the digest at L is what can be
  // read of it, when its block stands whole.
  row.decidable = old.front().whole;
  row.detail = "a withdrawn program of " + r.set.name +
               (r.date.empty() ? std::string() : " (withdrawn " + r.date + ")") +
               ": its set was drawn anew or its student left; its digest at L is " +
               (row.digest == hex(r.set.digest) ? "as handed out" : "changed");
  return true;
}

// The owner is the set whose reference program the hand-in is closest to,
// among the sets of its best-supported blocks: whole ones where it holds
// any, else the most runs of filler. However many sets' filler a file
// holds, it is compared with a few references, and a submission reads at
// most `reads` of them anew.
Grader::Owner Grader::closest(const std::vector<Sighting>& found, std::string_view bytes,
                              const Program& program, std::size_t& reads) {
  Owner owner;
  std::size_t fewest = 0;
  const bool any_whole =
      std::any_of(found.begin(), found.end(), [](const Sighting& s) { return s.whole; });
  std::size_t compared = 0;
  for (const Sighting& s : found) {
    if (any_whole ? !s.whole : s.runs < found.front().runs)
      continue;
    if (compared == kCompared)
      break;
    ++compared;
    for (const Kind& kind : reference_kinds(s.set, program.kind)) {
      if (!held(s.set, kind)) {
        if (reads == 0) {
          owner.unread = true;
          continue;
        }
        --reads;
      }
      const Reference& ref = reference(s.set, kind);
      if (!ref.usable)
        continue;
      const std::size_t count = differences(bytes, ref.in.bytes);
      if (owner.sighting == nullptr || count < fewest ||
          (count == fewest && s.whole && !owner.sighting->whole)) {
        owner.sighting = &s;
        owner.kind = kind;
        fewest = count;
      }
    }
  }
  if (owner.sighting != nullptr)  // read again, should other candidates have taken its room
    owner.reference = &reference(owner.sighting->set, owner.kind);
  return owner;
}

void Grader::compare(Row& row, const FileBytes& in, std::string_view own, const Program& program,
                     const Owner& owner, const std::string& also, const std::string& broken) const {
  const Set& set = sets_[owner.sighting->set];
  const Reference& ref = *owner.reference;
  // The signature decides no verdict: an Intel program a student signed is
  // compared as it was before, and an Apple-silicon one whose signature no
  // longer matches is judged by its content, for the instructor to see.
  const bool signed_here = program.signature && !ref.program.signature;
  const std::string like = signed_here ? unsigned_like(in.bytes, program, ref.in.bytes) : "";
  const std::string_view bytes = signed_here ? std::string_view(like) : own;
  if (needs_signature(program.kind) && !in.cut && !signature_holds(in.bytes, program))
    row.review.push_back({SignKind::kUnsigned});

  const std::string_view reference = ref.in.bytes;
  const std::size_t low = ref.block + set.leading.size(), high = low + 20;
  std::size_t differ = 0;
  std::set<std::string> where;
  for_each_difference(bytes, reference, [&](std::size_t i) {
    ++differ;
    if (i < low || i >= high)
      where.insert(ref.program.where(i));
  });
  const bool same_size =
      !in.cut && bytes.size() == reference.size() &&
      (program.signature.has_value() && !signed_here) == ref.program.signature.has_value();
  if (same_size && where.empty()) {
    row.verdict = differ == 0 ? Verdict::kUnchanged : Verdict::kDigest;
    row.decidable = true;
    row.detail = differ == 0 ? "identical to the reference program"
                             : "only the expected digest at L differs";
    row.detail += also;
    return;
  }
  row.verdict = Verdict::kPatched;
  if (!same_size)
    row.detail = "its size differs from the reference's (" + size_text(in.size) + " against " +
                 size_text(ref.size) + ")";
  else
    row.detail =
        counted(differ, "byte") + (differ == 1 ? " differs" : " differ") + ", in " + list(where);
  const std::string greeting = "Hi Student ID " + set.identifier + "!";
  row.detail += bytes.find(greeting) != std::string_view::npos
                    ? "; the greeting still names " + set.identifier
                    : "; the greeting no longer names " + set.identifier;
  if (owner.kind != program.kind)
    row.detail += "; its header says " + program.kind.name() +
                  ", which no program is built as: it was changed from " + owner.kind.name();
  row.detail += broken + also;
}

std::size_t Grader::block_at(std::string_view bytes, const Program& program,
                             const Sighting& sighting, const Owner& owner) const {
  // The block where the reference has it, when it stands there whole, or
  // when the filler found stands where the program does not read it (a copy
  // in debug information, say).
  if (owner.reference == nullptr)
    return sighting.at;
  const Section* holder = program.holding(sighting.at, block_size(sets_[sighting.set]));
  if (blocks_.whole_at(bytes, sighting.set, owner.reference->block) || holder == nullptr ||
      !holder->loaded)
    return owner.reference->block;
  return sighting.at;
}

void Grader::decide(Row& row, const FileBytes& in, std::string_view own, const Program& program,
                    const Owner& owner, const std::string& no_program, const std::string& also,
                    const std::string& broken) const {
  if (program.kind.format == Kind::kNone) {
    row.verdict = Verdict::kPatched;
    row.detail = no_program;
  } else if (owner.reference == nullptr) {
    row.detail = owner.unread ? "not compared with its reference programs: its submission holds "
                                "more programs than a student's hand-out" +
                                    also
                              : "its reference program is missing or does not match its set" + also;
    if (!owner.unread)
      row.no_reference = program.kind.name();
    if (owner.unread)
      row.review.push_back({SignKind::kNotCompared});
  } else {
    if (owner.unread)
      row.review.push_back({SignKind::kPartlyCompared});
    compare(row, in, own, program, owner, also, broken);
  }
}

Row Grader::judge(const fs::path& file, const FileBytes& in, std::size_t& reads) {
  Row row = start(file, in);
  row.verdict = Verdict::kUnknown;
  if (in.refused) {
    row.detail = in.error;
    return row;
  }
  if (!in.error.empty()) {
    problem(cannot("read", file, in.error));
    row.detail = "cannot read the file: " + in.error;
    return row;
  }
  const Program program = read_program(in.bytes);
  // What is compared of a signed Mach-O program: its bytes less the signature.
  const std::string own = program.signature ? unsigned_part(in.bytes, program) : std::string();
  const std::string_view bytes = program.signature ? std::string_view(own) : in.bytes;
  const std::vector<Sighting> found = blocks_.find(bytes);
  const std::string larger =
      in.cut ? "it is " + size_text(in.size) + ", far larger than any reference program; " : "";
  row.program = program.kind.format != Kind::kNone;
  if (found.empty()) {
    if (!withdrawn(row, bytes, program))
      row.detail =
          in.size == 0
              ? "the file is empty"
              : larger + (program.kind.format == Kind::kNone
                              ? "neither an ELF, a PE nor a Mach-O program, and it holds no "
                                "run of any set's filler"
                              : "it holds no run of any set's filler");
    return row;
  }
  row.program = true;  // it holds a set's filler, whatever its header says
  Owner owner;
  if (program.kind.format != Kind::kNone)
    owner = closest(found, bytes, program, reads);
  const Sighting& sighting = owner.sighting != nullptr ? *owner.sighting : found.front();
  const Set& set = sets_[sighting.set];
  row.name = set.name;
  row.identifier = set.identifier;
  const std::size_t at = block_at(bytes, program, sighting, owner);
  const bool whole = blocks_.whole_at(bytes, sighting.set, at);
  row.digest = hex_at(bytes, at + set.leading.size());
  std::set<std::string> others;
  for (const Sighting& s : found)
    if (&s != &sighting)
      others.insert(sets_[s.set].name);
  const std::string also = others.empty() ? "" : "; it also holds filler of " + list(others);
  const std::string broken = whole ? "" : "; its digest block is not whole";
  row.evidence = program.kind.format != Kind::kNone || whole;
  decide(row, in, bytes, program, owner,
         larger +
             "neither an ELF, a PE nor a Mach-O program, though "
             "it holds filler of " +
             set.name + broken + also,
         also, broken);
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
