// passgate-variant: makes the parameter sets that passgate programs are built
// from, one at a time or for a whole class, checks existing ones, and grades
// the programs students hand back.
#include <csignal>
#include <cstddef>
#include <filesystem>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <openssl/sha.h>
#include <unistd.h>
#include <CLI/CLI.hpp>

#include "class_sets.hpp"
#include "csv.hpp"
#include "files.hpp"
#include "grade.hpp"
#include "output.hpp"
#include "paramset.hpp"
#include "quiet.hpp"
#include "random.hpp"
#include "roster.hpp"

namespace {

namespace fs = std::filesystem;

// Filler lengths drawn when none is given: the ranges the first nine sets use.
constexpr std::size_t kLeadingLow = 27, kLeadingHigh = 97;
constexpr std::size_t kTrailingLow = 34, kTrailingHigh = 129;

// Thrown by the helpers below with a message ready to print. main catches it with every other
// std::exception, puts the tool's name in front and returns 1.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Turns the answer of a check, where an empty string means no problem, into an exception, so that
// callers can list their checks one after another.
void require(const std::string& problem) {
  if (!problem.empty())
    throw Failure(problem);
}

// The suffix is appended as text. replace_extension would cut off whatever follows a dot in the
// name.
fs::path set_path(const fs::path& dir, const std::string& name) {
  return dir / (name + std::string(kSetSuffix));
}

// Refuses a missing folder and does not create it, so a mistyped --out ends the run and leaves no
// stray folder behind.
void require_folder(const fs::path& dir) {
  if (!fs::is_directory(dir))
    throw Failure(dir.string() + " is not a folder: create it or name another with --out");
}

std::string read_roster(const fs::path& file) {
  FileBytes text = read_text(file, kMaxListBytes);
  if (!text.error.empty())
    throw Failure("cannot read " + printable(file.string()) + ": " + text.error);
  // The move is needed to avoid a copy: a member of a local variable is not moved by a plain
  // return.
  return std::move(text.bytes);
}

// Lengths of 0 are drawn. The digest comes first, so that a library that cannot
// give one is reported as such.
ParamSet make_set(const std::string& name, const std::string& identifier,
                  const std::string& password, std::size_t leading, std::size_t trailing) {
  // The digest and both fillers start out empty or zero here and are filled in below.
  ParamSet set{name, identifier, {}, {}, {}};
  if (SHA1(reinterpret_cast<const unsigned char*>(password.data()), password.size(),
           set.digest.data()) == nullptr)
    throw Failure("OpenSSL could not compute a SHA-1 digest: check OPENSSL_CONF and its providers");
  // Length and characters are drawn separately: a `leading` of 40 gives 40 random characters,
  // while 0 first draws a length with the bounds 27 and 97.
  set.leading =
      draw_from(kFillerAlphabet, leading != 0 ? leading : draw_between(kLeadingLow, kLeadingHigh));
  set.trailing = draw_from(kFillerAlphabet,
                           trailing != 0 ? trailing : draw_between(kTrailingLow, kTrailingHigh));
  return set;
}

// Prompts go to standard error, which keeps them out of redirected output. An empty line is
// returned as an empty password for check_password to judge; only the end of input with nothing
// read throws.
std::string ask(const char* prompt) {
  std::cerr << prompt << std::flush;
  std::string line;
  if (!std::getline(std::cin, line))
    throw Failure("no password was typed");
  return line;
}

// From the terminal, asked twice; otherwise the first line of standard input.
std::string read_password() {
  // Only standard input decides: with output redirected the prompts still appear, while piped
  // input is never prompted for and is read once.
  if (isatty(STDIN_FILENO) != 0) {
    // Quiet before the first prompt shows and until the second answer is in.
    const QuietInput quiet;
    std::string password = ask("Password: ");
    if (ask("Password again: ") != password)
      throw Failure("the two passwords differ");
    return password;
  }
  std::string line;
  if (!std::getline(std::cin, line))
    throw Failure("no password on standard input: give it as the first line");
  // getline removes the '\n' but not the '\r' of a Windows line end. Left in place it would be
  // hashed as part of the password, so "abc\r\n" must give "abc".
  if (!line.empty() && line.back() == '\r')
    line.pop_back();
  return line;
}

// What `new` was asked for. A length of 0 means that none was given; it cannot be confused with a
// typed one, because the range check on both options refuses 0.
struct NewOptions {
  std::string name;
  std::string identifier;
  std::size_t leading = 0;
  std::size_t trailing = 0;
  fs::path out = "variants";
  bool force = false;
  bool generate = false;
};

// Everything that can be refused without the password is checked first, so nobody types one twice
// only to learn that the name is bad or taken. After that the order is fixed: write aside, deliver
// the password, commit.
int make_one(const NewOptions& o) {
  require(check_name(o.name));
  require(check_identifier(o.identifier));
  require_folder(o.out);
  const fs::path file = set_path(o.out, o.name);
  require(check_destination(file, o.force));
  const std::string password = o.generate ? draw_password() : read_password();
  require(check_password(password));
  PendingFile pending(file,
                      format(make_set(o.name, o.identifier, password, o.leading, o.trailing)));
  // Checked before a generated password is printed, so that none is handed out for a set that
  // could not even be written aside.
  require(pending.error());
  // The password is delivered before the set exists: a set whose password was
  // lost would open for nobody.
  if (o.generate && !(std::cout << password << std::endl))
    throw Failure("cannot write the password to standard output, so no set was written");
  // `force` is passed again because the destination may have changed since check_destination
  // looked at it, for instance while the password was being typed.
  require(pending.commit(o.force));
  // Reported on standard error, so that with --generate-password standard output holds the
  // password and nothing else.
  std::cerr << "wrote " << file.string() << '\n';
  return 0;
}

struct RosterOptions {
  fs::path roster;
  fs::path out;
  fs::path answers;
  bool force = false;
};

// Works in three stages: collect the faults of all rows and destinations, prepare all files, then
// commit them. Faults of the roster are printed together and give 1; a failure in a later stage
// throws.
int make_class(const RosterOptions& o) {
  Roster roster = parse_roster(read_roster(o.roster));
  require_folder(o.out);
  // Every destination is checked before anything is written.
  for (const RosterRow& row : roster.rows) {
    // symlink_status does not follow links, so a dangling link counts as a taken name too. A taken
    // name without --force becomes a fault of its row, so that all of them are listed in one run;
    // any other problem with a destination ends the run at once.
    const fs::path file = set_path(o.out, row.name);
    if (o.force || !fs::exists(fs::symlink_status(file)))
      require(check_destination(file, o.force));
    else
      roster.faults.push_back({row.line, "name '" + row.name + "' is already taken in " +
                                             o.out.string() + ": use --force to replace it"});
  }
  if (const std::string problem = check_destination(o.answers, o.force); !problem.empty())
    roster.faults.push_back({0, "the answer key " + problem});
  for (const Fault& fault : roster.faults)
    std::cerr << describe(o.roster, fault) << '\n';
  if (!roster.faults.empty())
    return 1;

  std::vector<PendingFile> files;
  // Reserved up front, so that adding a file does not move the pending ones already in the vector.
  files.reserve(roster.rows.size());
  std::vector<ParamSet> sets;
  for (RosterRow& row : roster.rows) {
    // The drawn password is stored back into the row because format_answers reads it from there.
    // Kept in a local variable, it would be hashed into the set and then be missing from the
    // answer key.
    if (row.password.empty())
      row.password = draw_password();
    // The zeros have both filler lengths drawn anew for each set. One set is added per row, in row
    // order, which format_answers relies on to pair them.
    sets.push_back(make_set(row.name, row.identifier, row.password, 0, 0));
    files.emplace_back(set_path(o.out, row.name), format(sets.back()));
  }
  // Everything is written aside first; only then does anything take its place,
  // the answer key first, so that no set ever exists without its password on record.
  PendingFile key(o.answers, format_answers(roster.rows, sets));
  // The key and all sets must have been written aside without error before the first commit, so a
  // full disk, say, is noticed while the old files still stand.
  require(key.error());
  for (const PendingFile& file : files)
    require(file.error());
  // From here on files are replaced one by one. If a commit fails, the sets before it are already
  // in place, and the key covers them since it lists every row.
  require(key.commit(o.force));
  for (PendingFile& file : files)
    require(file.commit(o.force));
  std::cerr << "wrote " << roster.rows.size() << " parameter sets to " << o.out.string()
            << " and the answer key to " << o.answers.string() << '\n';
  return 0;
}

int check_all(const std::vector<fs::path>& files) {
  return check_class(files, std::cout).sound ? 0 : 1;
}

}  // namespace

// Options are bound by reference to the locals below, which parse fills in; the subcommand that
// was parsed then picks the function to run. Its result, or 1 after an exception, is the exit
// status.
int main(int argc, char** argv) {
  // A closed pipe must show as a failed write, not end the tool before it can say so.
  signal(SIGPIPE, SIG_IGN);
  CLI::App app{
      "Makes the parameter sets that passgate programs are built from, one (new) or a whole "
      "class's (roster), checks them (check), and grades the programs students hand back "
      "(grade)."};
  app.name("passgate-variant");
  // Exactly one subcommand must be given, which lets the last return below take `check` for
  // granted.
  app.require_subcommand(1);

  NewOptions one;
  auto* make = app.add_subcommand(
      "new",
      "Write one parameter set, NAME.variant. The password is asked twice on a terminal, "
      "or is the first line of standard input; it is stored only as its SHA-1 digest.");
  make->add_option("--name", one.name, "Program to build, e.g. passgate_v10")->required();
  make->add_option("--id", one.identifier,
                   "Identifier shown in the greeting: 8 to 10 letters "
                   "and digits")
      ->required();
  const CLI::Range filler(kMinClassFiller, kMaxFiller);
  // Lengths are decimal: "010" is ten, not an octal eight.
  const auto decimal = [](std::string text) {
    // Runs before the range check, since transform puts its function ahead of the checks. Signs,
    // spaces and "0x10" are refused here.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
      throw CLI::ValidationError("a length is a decimal number: " + text);
    const auto first = text.find_first_not_of('0');
    // Leading zeros are dropped: "010" becomes "10", which the range then refuses as too short,
    // and "0016" becomes "16", which passes. A text of zeros alone becomes "0" and not an empty
    // string.
    return first == std::string::npos ? std::string("0") : text.substr(first);
  };
  make->add_option("--leading", one.leading,
                   "Filler before the digest (its offset L), 16 to 4096; "
                   "default: random, 27 to 97")
      ->transform(decimal)
      ->check(filler);
  make->add_option("--trailing", one.trailing,
                   "Filler after the digest, 16 to 4096; default: random, "
                   "34 to 129")
      ->transform(decimal)
      ->check(filler);
  make->add_option("--out", one.out, "Folder to write into")->capture_default_str();
  make->add_flag("--force", one.force, "Replace an existing set of that name");
  make->add_flag("--generate-password", one.generate,
                 "Draw a strong random password and print it once on standard output");

  RosterOptions many;
  auto* roster = app.add_subcommand(
      "roster",
      "Write one parameter set per row of a CSV roster (name,identifier,password; an "
      "empty password is drawn at random) and an answer key readable by you alone.");
  roster->add_option("ROSTER", many.roster, "The roster CSV file")->required();
  roster->add_option("--out", many.out, "Folder to write the sets into")->required();
  roster
      ->add_option(
          "--answers", many.answers,
          "Answer key to write: name,identifier,password,offset,digest (readable by you alone)")
      ->required();
  roster->add_flag("--force", many.force, "Replace existing sets and answer key");

  std::vector<fs::path> files;
  auto* check = app.add_subcommand(
      "check",
      "Check parameter sets with the build's rules and a class's (fillers of 16 or more, no "
      "name, identifier or run of filler shared by two of the sets given); prints "
      "FILE:LINE: message per fault.");
  check->add_option("FILE", files, "Parameter sets to check")->required();

  GradeOptions marking;
  auto* grading = app.add_subcommand(
      "grade",
      "Judge handed-in programs against the class's reference programs, without running "
      "them; writes CSV: file,handed_in_as,name,identifier,verdict,digest,word,detail.");
  grading->add_option("--sets", marking.sets, "The class's parameter sets")->required();
  grading
      ->add_option("--programs", marking.programs,
                   "The reference programs, as the dist build wrote them")
      ->required();
  grading->add_option("--words", marking.words,
                      "CSV file,word: the word each student says opens their program");
  grading->add_option("FILE", marking.files, "Handed-in programs")->required();

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // A request for help arrives here as well: exit prints the help or the error and returns the
    // status that fits, 0 for help.
    return app.exit(e);
  }
  try {
    if (make->parsed())
      return make_one(one);
    if (roster->parsed())
      return make_class(many);
    if (grading->parsed())
      return grade(marking);
    // Reached only for `check`, the one subcommand not tested for above.
    return check_all(files);
  } catch (const std::exception& e) {
    std::cerr << "passgate-variant: " << e.what() << '\n';
    return 1;
  }
}
