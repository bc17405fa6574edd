// passgate-variant: makes the sets that passgate programs are built from,
// one at a time or for a whole class, checks them, hands the zips out, grades
// what students hand back, and gives the class's marks back to the course
// system. This file only wires the commands to their options.
#include <algorithm>
#include <clocale>
#include <cmath>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "atomic_write.hpp"
#include "bounded_read.hpp"
#include "check_commands.hpp"
#include "digest.hpp"
#include "enrol_commands.hpp"
#include "generate.hpp"
#include "grade_commands.hpp"
#include "mail_command.hpp"
#include "message.hpp"
#include "old_names.hpp"
#include "set.hpp"

namespace {

namespace fs = std::filesystem;

// The names of the option, less the old ones.
std::string names_of(const CLI::Option* option) {
  std::string out;
  for (const std::string& name : option->get_lnames())
    if (!is_old("--" + name))
      out += (out.empty() ? "--" : ",--") + name;
  for (const std::string& name : option->get_snames())
    out = "-" + name + (out.empty() ? "" : ",") + out;
  return out.empty() ? option->get_name(false, true) : out;
}

// What grade and overview are both given. The overview of a whole class
// needs its students; grade may take them to know who handed what in.
void add_grading_options(CLI::App& command, GradeOptions& o, bool whole_class) {
  command.add_option("--sets", o.sets, "The class's sets")->required()->type_name("DIR");
  command
      .add_option("--programs", o.programs,
                  "The reference programs: the dist build's programs folder, or class.zip "
                  "unpacked")
      ->required()
      ->type_name("DIR");
  command
      .add_option("--words", o.words,
                  "CSV file,word: the word each student says opens their program, by the "
                  "file, the student's name or identifier (else read from what they handed in)")
      ->type_name("WORDS");
  command
      .add_option("--key,--answers,--students", o.key,
                  "The answer key (or the roster): the class's students, in order, and who they "
                  "are in the course system")
      ->required(whole_class)
      ->type_name("KEY");
  command
      .add_option("--worksheet", o.worksheet,
                  "Moodle's grading worksheet of the assignment, whose participant numbers "
                  "name the download's students (for a key made from another export)")
      ->type_name("WORKSHEET");
  command
      .add_option("--due", o.due,
                  "When the work was due, as YYYY-MM-DD HH:MM in the course system's time: "
                  "Blackboard's and Brightspace's attempts after it are said to be late "
                  "(Canvas's download says so itself)")
      ->type_name("TIME")
      ->transform([](std::string text) {
        const auto due = due_time(text);
        if (!due)
          throw CLI::ValidationError("give the time as YYYY-MM-DD HH:MM, e.g. 2026-12-04 23:59");
        return *due;
      });
  command.add_flag("--latest-only", o.latest_only,
                   "Grade only each student's latest attempt of a Blackboard or Brightspace "
                   "download; without it every attempt is considered together (a program in "
                   "one, the answers in another)");
  // Every attempt is the default now; the flag that asked for it is still taken.
  command.add_flag("--every-attempt")->group("");
  command
      .add_option("FILE", o.files,
                  "What students handed in: the course system's download (Moodle's, Canvas's, "
                  "Blackboard's or Brightspace's zip, or the folder it unpacks to), a folder, or "
                  "files")
      ->required();
}

// `text` wrapped at `width` columns, words kept whole.
std::string wrapped(const std::string& text, std::size_t width) {
  std::string out, line;
  std::istringstream words(text);
  for (std::string word; words >> word;) {
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      out += line + '\n';
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  return out + line;
}

// Each command in the top help: what it does, in a line.
const std::map<std::string, std::string> kSummaries = {
    {"new", "Write one set"},
    {"roster", "Make a class's sets and key from a roster or export"},
    {"check", "Check sets, one line per fault"},
    {"grade", "Judge handed-in programs: a CSV row per file"},
    {"offsets", "Say where each program holds its digest"},
    {"mail", "Write the mail-merge list and feedback upload"},
    {"overview", "Grade a class: a row per student, and the marks"},
};

// The command of `argv` that is no command, with the nearest one; empty when
// the first word is an option or a command.
std::pair<std::string, std::string> unknown_command(int argc, char** argv,
                                                    const std::vector<std::string>& commands) {
  if (argc < 2 || argv[1][0] == '-')
    return {};
  const std::string given = argv[1];
  if (std::find(commands.begin(), commands.end(), given) != commands.end())
    return {};
  // Edit distance, one row at a time.
  const auto distance = [](const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
      row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
      std::size_t diagonal = row[0];
      row[0] = i;
      for (std::size_t j = 1; j <= b.size(); ++j) {
        const std::size_t up = row[j];
        row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
        diagonal = up;
      }
    }
    return row[b.size()];
  };
  std::string nearest = commands.front();
  for (const std::string& c : commands)
    if (distance(given, c) < distance(given, nearest))
      nearest = c;
  return {given, nearest};
}

// Help that fits 80 columns: the option's or command's name, then its words
// wrapped beside it.
class Help : public CLI::Formatter {
 public:
  static constexpr std::size_t kName = 26, kWidth = 80;
  Help() {
    column_width(kName);
    label("SUBCOMMAND", "COMMAND");
  }
  std::string make_option_name(const CLI::Option* option, bool positional) const override {
    return positional ? CLI::Formatter::make_option_name(option, positional) : names_of(option);
  }
  std::string make_option_desc(const CLI::Option* option) const override {
    return wrapped(option->get_description(), kWidth - kName);
  }
  // The top help lists each command in a line; its own help and page say the rest.
  std::string make_subcommand(const CLI::App* command) const override {
    std::stringstream out;
    const auto summary = kSummaries.find(command->get_name());
    CLI::detail::format_help(
        out, command->get_display_name(true),
        summary != kSummaries.end() ? summary->second : command->get_description(), kName);
    return out.str();
  }
  std::string make_description(const CLI::App* app) const override {
    return wrapped(app->get_description(), kWidth) + "\n";
  }
  std::string make_footer(const CLI::App* app) const override {
    return app->get_footer().empty() ? "" : wrapped(app->get_footer(), kWidth) + "\n";
  }
};

// What the commands are given.
struct Given {
  bool quiet = false;
  NewOptions one;
  RosterOptions many;
  std::vector<fs::path> files;
  GradeOptions marking;
  OffsetOptions where;
  MailOptions mail;
  OverviewOptions standing;
};

CLI::App* add_new(CLI::App& app, NewOptions& one) {
  auto* make = app.add_subcommand(
      "new",
      "Write one set, NAME.variant. The password is asked twice on a terminal, "
      "or is the first line of standard input; it is stored only as its SHA-1 digest.");
  make->add_option("--name", one.name,
                   "Program to build, e.g. passgate_v10: letters, digits and _, starting with a "
                   "letter")
      ->required()
      ->type_name("NAME");
  make->add_option("--id", one.identifier,
                   "Identifier shown in the greeting: 8 to 10 letters "
                   "and digits")
      ->required()
      ->type_name("IDENTIFIER");
  const CLI::Range filler(kMinClassFiller, kMaxFiller);
  // Lengths are decimal: "010" is ten, not an octal eight.
  const auto decimal = [](std::string text) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
      throw CLI::ValidationError("a length is a decimal number: " + text);
    const auto first = text.find_first_not_of('0');
    return first == std::string::npos ? std::string("0") : text.substr(first);
  };
  make->add_option("--leading", one.leading,
                   "Filler before the digest (its offset L), 16 to 4096; "
                   "default: random, 27 to 97")
      ->transform(decimal)
      ->check(filler)
      ->type_name("L");
  make->add_option("--trailing", one.trailing,
                   "Filler after the digest, 16 to 4096; default: random, "
                   "34 to 129")
      ->transform(decimal)
      ->check(filler)
      ->type_name("T");
  make->add_option("--out", one.out,
                   "Folder to write the set into, outside any repository (a set holds L and the "
                   "digest); made, the owner's alone, when it is not there but its parent is")
      ->required()
      ->type_name("DIR");
  make->add_option("--key,--answers,--students", one.key,
                   "Answer key to record the password in (made if it does not exist)")
      ->type_name("KEY");
  make->add_flag("--force", one.force,
                 "Replace an existing set of that name; with --key its key row follows, and the "
                 "old set goes to retired/");
  make->add_flag("--generate-password", one.generate,
                 "Draw a strong random password and print it once on standard output");

  return make;
}

CLI::App* add_roster(CLI::App& app, RosterOptions& many) {
  auto* roster = app.add_subcommand(
      "roster",
      "Make the sets of a roster's students that the folder lacks and record them in the "
      "answer key: a CSV roster (columns name and identifier, password optional: an empty one "
      "is drawn), or a course system's export as it comes (Moodle's gradebook or participants "
      "export or grading worksheet, Canvas's gradebook export, Blackboard's Grade Center "
      "download, Brightspace's grades export), whose students' names are made from their own; "
      "sets that exist and match are left alone.");
  roster->add_option("ROSTER", many.roster, "The roster CSV file, or the course system's export")
      ->required();
  roster
      ->add_option("--out", many.out,
                   "Folder to write the sets into; made, the owner's alone, when it is not there "
                   "but its parent is")
      ->required()
      ->type_name("DIR");
  roster
      ->add_option("--key,--answers,--students", many.key,
                   "Answer key to write, readable by you alone: name, identifier, password, "
                   "offset, digest, and who each student is in the course system (full_name, "
                   "email, participant, user_id, username)")
      ->required()
      ->type_name("KEY");
  roster
      ->add_option("--id-column", many.id_column,
                   "The column of the students' identifiers in a course system's export, when "
                   "it is none of ID number, SIS User ID, Student ID, OrgDefinedId and "
                   "identifier")
      ->type_name("COLUMN");
  roster
      ->add_option("--drop", many.drop,
                   "Withdraw this student, who left the course: their set and row of the key "
                   "move to the folder's retired/; may be given more than once")
      ->type_name("NAME");
  roster
      ->add_option("--renew", many.renew,
                   "Draw this student's set anew (new filler; a new password unless the roster "
                   "gives one); the old one goes to retired/ with its key row, dated; may be "
                   "given more than once")
      ->type_name("NAME");

  return roster;
}

CLI::App* add_check(CLI::App& app, std::vector<fs::path>& files) {
  auto* check = app.add_subcommand(
      "check",
      "Check sets with the build's rules and a class's (fillers of 16 or more, no "
      "name, identifier or run of filler shared by two of the sets given); prints "
      "FILE:LINE: message per fault.");
  check->add_option("FILE", files, "Sets to check")->required();

  return check;
}

CLI::App* add_grade(CLI::App& app, GradeOptions& marking) {
  auto* grading = app.add_subcommand(
      "grade",
      "Judge handed-in programs against the class's reference programs, without running "
      "them: a CSV row per file on standard output.");
  add_grading_options(*grading, marking, false);

  return grading;
}

CLI::App* add_offsets(CLI::App& app, OffsetOptions& where) {
  auto* offsets = app.add_subcommand(
      "offsets",
      "Write where each program holds its digest block and digest, a CSV row per set and "
      "program, to check what students report.");
  offsets->add_option("--sets", where.sets, "The class's sets")->required()->type_name("DIR");
  offsets->add_option("--programs", where.programs, "The programs folder of the dist build")
      ->required()
      ->type_name("DIR");
  offsets
      ->add_option("--csv", where.out,
                   "File to write the CSV into instead of standard output (--out, its old name, "
                   "is still taken)")
      ->type_name("FILE");
  // --out, a folder in every other command, was this one's file once.
  offsets->add_option("--out", where.out)->group("");
  offsets
      ->add_option("--set", where.set,
                   "One set's rows alone (NAME.variant in --sets), as the dist build writes "
                   "them to join them")
      ->type_name("NAME");

  return offsets;
}

CLI::App* add_mail(CLI::App& app, MailOptions& mail) {
  auto* mailing = app.add_subcommand(
      "mail",
      "Write what hands the zips out: mail-merge.csv and, where the answer key knows Moodle's "
      "participant numbers, moodle-feedback.zip for Moodle's \"Upload multiple feedback files "
      "in a zip\", which gives each student their own zip. Canvas, Blackboard and Brightspace "
      "hand the zips out by mail merge.");
  mailing->add_option("--key,--answers,--students", mail.key, "The answer key")
      ->required()
      ->type_name("KEY");
  mailing->add_option("--handouts", mail.handouts, "The dist build's handouts folder")
      ->required()
      ->type_name("DIR");
  mailing
      ->add_option("--out", mail.out,
                   "The folder to write into, e.g. the build's instructor/; made (mode 700) when "
                   "missing")
      ->required()
      ->type_name("DIR");
  mailing
      ->add_option("--worksheet", mail.worksheet,
                   "Moodle's grading worksheet of the assignment: the participant numbers, "
                   "for a key made from another export")
      ->type_name("WORKSHEET");
  mailing
      ->add_option("--emails", mail.emails,
                   "CSV of identifier and email: the addresses the key lacks (Canvas's export "
                   "and Blackboard's download give none)")
      ->type_name("FILE");
  mailing
      ->add_option("--part-size", mail.part_size,
                   "Write the feedback upload as moodle-feedback-N.zip, numbered parts of at "
                   "most this many bytes (100M, 2G), each imported on its own: the course's "
                   "Maximum upload size, which Moodle's upload form shows")
      ->transform(CLI::AsSizeValue(false))
      ->type_name("SIZE");
  mailing
      ->add_option("--only", mail.only,
                   "These students alone (their names), e.g. to hand a lost zip out again: their "
                   "rows are written anew, everyone else's kept, and the --emails and "
                   "--worksheet the last whole run kept are used unless given again")
      ->type_name("NAME");

  return mailing;
}

CLI::App* add_overview(CLI::App& app, OverviewOptions& standing) {
  auto* class_view = app.add_subcommand(
      "overview",
      "Grade a class's hand-ins and write a CSV row per student, in the order of the answer "
      "key, those who handed nothing in included; a summary goes to standard error, and "
      "the marks into the course system's export.");
  add_grading_options(*class_view, standing.grading, true);
  // Points are a number from 0 to 1000: nan, inf or a negative one would
  // be written into every grade cell.
  const auto points = [](std::string text) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(value) || value < 0 ||
        value > 1000)
      throw CLI::ValidationError("points are a number from 0 to 1000, e.g. 1 or 0.5: " + text);
    return text;
  };
  class_view
      ->add_option("--points-word", standing.points.word,
                   "Points when the student's word opens their changed program (default 1)")
      ->transform(points)
      ->type_name("N");
  class_view
      ->add_option("--points-offset", standing.points.offset,
                   "Points when the student's L is right (default 1)")
      ->transform(points)
      ->type_name("N");
  auto* marks_from =
      class_view
          ->add_option("--marks-from", standing.marks_from,
                       "The course system's export to give the marks back in: Moodle's grading "
                       "worksheet or gradebook export, Canvas's gradebook export, Blackboard's "
                       "Grade Center download or Brightspace's grades export; only the "
                       "assignment's cells change, on the scale the export states")
          ->type_name("EXPORT");
  class_view
      ->add_option("--marks", standing.marks,
                   "Where to write that export with the marks filled in, for the course system "
                   "to import")
      ->needs(marks_from)
      ->type_name("FILE");
  marks_from->needs("--marks");
  class_view
      ->add_option("--grade-column", standing.grade_column,
                   "The export's column to fill, when it has several assignments")
      ->type_name("COLUMN");
  class_view
      ->add_option("--replace", standing.replace,
                   "Write this student's mark over the one the export holds, which no run "
                   "wrote (a mark entered by hand is otherwise kept); may be given more than "
                   "once")
      ->type_name("NAME");
  class_view->add_flag("--points-as-marks", standing.points_as_marks,
                       "Write the points as they are, not on the export's scale (its Maximum "
                       "Grade or Points Possible)");

  return class_view;
}

// The tool and its commands, every option bound to `given`.
void add_commands(CLI::App& app, Given& given) {
  app.formatter(std::make_shared<Help>());
  app.name("passgate-variant");
  app.require_subcommand(1);
  app.add_flag("-q,--quiet", given.quiet, "Say only what is wrong: no line of what was written")
      ->configurable(false);
  app.fallthrough();
  app.set_version_flag("--version",
                       "passgate-variant " PASSGATE_VERSION " (commit " PASSGATE_COMMIT ")");
  app.footer(
      "The manual: man passgate-variant, and a page per command (man passgate-variant-grade).");
  add_new(app, given.one);
  add_roster(app, given.many);
  add_check(app, given.files);
  add_grade(app, given.marking);
  add_offsets(app, given.where);
  add_mail(app, given.mail);
  add_overview(app, given.standing);
  for (CLI::App* command : app.get_subcommands({})) {
    command->footer("The manual: man passgate-variant-" + command->get_name() + ".");
    command->group("Commands");
  }
}

// Parses the command line; the status to end with when it is a usage error
// or asks for help, else nothing.
std::optional<int> parse(CLI::App& app, int argc, char** argv) {
  std::vector<std::string> commands;
  for (const CLI::App* command : app.get_subcommands({}))
    commands.push_back(command->get_name());
  if (const auto [given, nearest] = unknown_command(argc, argv, commands); !given.empty()) {
    std::cerr << kPrefix << "no command " << printable(given) << ": did you mean " << nearest
              << "? see passgate-variant --help\n";
    return 2;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0)
      return app.exit(e);  // --help, --version
    // A usage error: one line, as every other message, and status 2, with
    // the help of the command it was given to.
    std::string help = "passgate-variant";
    for (const CLI::App* command : app.get_subcommands({}))
      if (command->parsed())
        help += " " + command->get_name();
    std::cerr << kPrefix << e.what() << ": see " << help << " --help\n";
    return 2;
  }
  if (app.get_subcommand("offsets")->get_option("--out")->count() > 0)
    std::cerr << kPrefix << "--out is the old name of offsets' --csv: say --csv\n";
  for (int i = 1; i < argc; ++i)
    for (const OldName& n : kOldNames) {
      const std::string arg = argv[i];
      if (arg == n.old_name || arg.rfind(std::string(n.old_name) + "=", 0) == 0)
        std::cerr << kPrefix << n.old_name << " is the old name of " << n.name << ": say " << n.name
                  << "\n";
    }
  return std::nullopt;
}

// Runs the command the line named; its exit status.
int run_command(const CLI::App& app, const Given& given) {
  const auto named = [&](const char* name) { return app.get_subcommand(name)->parsed(); };
  // A command that digests passwords checks SHA-1 once first: under a
  // configuration without it, every word would seem wrong.
  const bool digests = !named("offsets") && !named("mail");
  if (const std::string fault = digests ? sha1_fault() : ""; !fault.empty()) {
    std::cerr << kPrefix << fault << '\n';
    return 1;
  }
  try {
    if (named("new"))
      return make_one(given.one);
    if (named("roster"))
      return make_class(given.many);
    if (named("grade"))
      return grade(given.marking);
    if (named("overview"))
      return overview(given.standing);
    if (named("offsets"))
      return write_offsets(given.where);
    if (named("mail"))
      return write_mailing(given.mail);
    return check_all(given.files);
  } catch (const std::exception& e) {
    std::cerr << kPrefix << e.what() << '\n';
    return 1;
  }
}

// The build's own use: writes the bash completion (--generate completion
// OUT) or a manual page from its template (--generate man TEMPLATE OUT),
// from the definitions above. Its exit status.
int generate(const CLI::App& app, int argc, char** argv) {
  const std::string what = argc > 2 ? argv[2] : "";
  if (!((what == "completion" && argc == 4) || (what == "man" && argc == 5))) {
    std::cerr << kPrefix << "say --generate completion OUT or --generate man TEMPLATE OUT\n";
    return 2;
  }
  std::string text;
  if (what == "completion") {
    text = completion_script(app);
  } else {
    const fs::path page = argv[3];
    const Outcome<std::string> read = read_text(page, 1 << 20);
    if (!read.value) {
      std::cerr << kPrefix << read.faults.front() << '\n';
      return 1;
    }
    text = manual_page(app, page.filename().string(), *read.value);
    if (text.empty()) {
      std::cerr << kPrefix << shown(page)
                << ": a page of no command, or one without a line .\\\" options: add it\n";
      return 1;
    }
  }
  if (const Done written = write_whole(argv[argc - 1], text); !written.done()) {
    std::cerr << kPrefix << written.fault() << '\n';
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A closed pipe must show as a failed write, not end the tool before it can say so.
  signal(SIGPIPE, SIG_IGN);
#if defined(__GLIBC__)
  // Hand-ins are read one after another into buffers of megabytes. glibc
  // would map each anew and give it back, so every page would be faulted in
  // again: keep the memory for the next.
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
#endif
  // Names inside archives are UTF-8; a C locale could not hold them.
  if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr)
    std::setlocale(LC_CTYPE, "");
  CLI::App app{
      "The instructor's command for passgate: makes the sets the programs are built from "
      "(new, roster), hands the zips out (mail), checks sets (check), grades what students "
      "hand back (grade, overview) and says where each program holds its digest (offsets)."};
  Given given;
  add_commands(app, given);
  if (argc > 1 && std::string_view(argv[1]) == "--generate")
    return generate(app, argc, argv);
  if (const auto status = parse(app, argc, argv))
    return *status;
  set_quiet(given.quiet);
  return run_command(app, given);
}
