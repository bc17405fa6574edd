#pragma once

// Judging one hand-in by reading it: whose program it is (the set whose
// reference program it is closest to) and what changed.

#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "blocks.hpp"
#include "bounded_read.hpp"
#include "program.hpp"
#include "references.hpp"
#include "retire.hpp"
#include "row.hpp"
#include "set.hpp"

// The deciding half of grading: judges hand-ins by reading them only, each
// against the reference program of its own kind of the set it is closest to.
class Grader {
 public:
  // `retired`: withdrawn sets, whose programs are recognised as such.
  Grader(std::vector<Set> sets, std::filesystem::path programs, std::vector<Retired> retired = {});
  ~Grader();
  Grader(const Grader&) = delete;
  Grader& operator=(const Grader&) = delete;

  // Judges the hand-in `file`, read with the bounds of untrusted files.
  Row judge(const std::filesystem::path& file);
  // Judges `in`, the bytes read of the hand-in `file` (or why it could not be read).
  Row judge(const std::filesystem::path& file, const FileBytes& in);
  // The same, reading at most `reads` reference programs anew (each read
  // counted off), so that one submission's cost stays bounded whatever its
  // files hold; start each submission at reads_per_submission().
  Row judge(const std::filesystem::path& file, const FileBytes& in, std::size_t& reads);
  // How many reference programs one submission may have read anew: an
  // honest hand-out needs one per platform.
  std::size_t reads_per_submission() const { return reads_per_submission_; }
  const std::vector<Set>& sets() const { return sets_; }
  // The most bytes of a hand-in that are read: twice the largest reference, and some.
  std::size_t cap() const { return cap_; }
  // Mistakes of the instructor's and files that could not be read, one line
  // each, in the order they were met; each is said once.
  const std::vector<std::string>& faults() const { return faults_; }

 private:
  struct Reference;
  // A row for `file` whose bytes are `in` (and their digest, when read).
  Row start(const std::filesystem::path& file, const FileBytes& in);
  // Reads a hand-in into in_, whose room is kept for the next.
  const FileBytes& read(const std::filesystem::path& file);
  const Reference& reference(std::size_t set, const Kind& kind);
  // The file of `set`'s reference program of `kind`; empty, said as a
  // problem, when the programs folder has none.
  std::filesystem::path reference_file(const Set& set, const Kind& kind);
  // Whether reference() would give `set`'s reference of `kind` without reading it.
  bool held(std::size_t set, const Kind& kind) const;
  // The set a hand-in is of, by its closest reference program.
  struct Owner {
    const Sighting* sighting = nullptr;  // none: it was compared with no reference
    Kind kind;                           // of the reference it is closest to
    const Reference* reference = nullptr;
    bool unread = false;  // a reference it should be compared with was not read
  };
  Owner closest(const std::vector<Sighting>& found, std::string_view bytes, const Program& program,
                std::size_t& reads);
  // Whether `bytes` are a withdrawn set's program; `row` says so.
  bool withdrawn(Row& row, std::string_view bytes, const Program& program) const;
  // Where the owner's block is taken to stand in `bytes`.
  std::size_t block_at(std::string_view bytes, const Program& program, const Sighting& sighting,
                       const Owner& owner) const;
  // The verdict of a hand-in that holds its owner's filler: `no_program`
  // says it of a file that is no program.
  // `own` is what of the hand-in is compared: its bytes less a signature.
  void decide(Row& row, const FileBytes& in, std::string_view own, const Program& program,
              const Owner& owner, const std::string& no_program, const std::string& also,
              const std::string& broken) const;
  // The verdict of a program against its owner's reference program.
  void compare(Row& row, const FileBytes& in, std::string_view own, const Program& program,
               const Owner& owner, const std::string& also, const std::string& broken) const;
  // The kinds of reference a hand-in of `kind` is compared with in `set`.
  std::vector<Kind> reference_kinds(std::size_t set, const Kind& kind) const;
  void problem(std::string line);

  std::vector<Set> sets_;
  Programs programs_;
  std::map<std::string, std::vector<Programs::Candidate>> candidates_;  // by set name
  Blocks blocks_;
  std::vector<Retired> retired_;
  std::vector<Set> retired_sets_;
  Blocks retired_blocks_;
  std::size_t cap_ = 0;  // the most bytes read of a hand-in
  FileBytes in_;         // the hand-in being judged; its room is kept for the next
  // What each reference program is, by set and kind, for the whole run; the
  // bytes of the few read last, oldest first in `kept_`.
  std::map<std::pair<std::size_t, std::string>, std::unique_ptr<Reference>> references_;
  std::deque<Reference*> kept_;
  std::size_t kept_room_ = 4;  // how many references' bytes are kept
  std::size_t reads_per_submission_ = 8;
  std::vector<std::string> faults_;
};
