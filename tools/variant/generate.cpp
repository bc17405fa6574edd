/*
 * Turns the command line's CLI11 definitions into a bash completion script and into the roff
 * synopsis and options of manual pages. Both outputs start from one filtered list of options per
 * command, so an option hidden there, or an old name, shows in neither. The script is built from
 * that list alone, while a page is copied from its template line by line, with marker lines
 * replaced. Nothing is kept between calls.
 */
#include "generate.hpp"

#include <cctype>
#include <sstream>
#include <vector>

#include "old_names.hpp"

namespace {

// An option as the pages show it.
struct Shown {
  // The order matters: the synopsis and the completion take the last name, so -k and --key give
  // --key, while a positional is shown by its first.
  std::vector<std::string> names;  // short ones first, old ones left out
  std::string value;               // what it takes, e.g. DIR; empty for a flag
  bool required = false, repeated = false, positional = false;
  std::string description;
};

std::vector<Shown> shown_options(const CLI::App& command, bool with_help) {
  std::vector<Shown> out;
  for (const CLI::Option* o : command.get_options()) {
    // CLI11 treats an option with an empty group as hidden from help, so it is left out here too.
    if (o->get_group().empty() || (!with_help && o->get_name() == "--help"))
      continue;
    Shown s;
    s.positional = !o->nonpositional();
    if (s.positional)
      s.names.push_back(o->get_name());
    for (const std::string& name : o->get_snames())
      s.names.push_back("-" + name);
    for (const std::string& name : o->get_lnames())
      if (!is_old("--" + name))
        s.names.push_back("--" + name);
    // A flag takes no value, so its type size is 0 and `value` stays empty; the callers tell flags
    // apart by that.
    if (o->get_type_size_max() > 0 && !s.positional)
      s.value = o->get_type_name();
    s.required = o->get_required();
    s.repeated = o->get_items_expected_max() > 1;
    s.description = o->get_description();
    out.push_back(s);
  }
  return out;
}

// `text` for roff: a backslash as \e, a '-' that starts an option as \-.
std::string roff(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Hyphens inside words stay plain: "--points-word" becomes \-\-points-word.
    const bool option = c == '-' && (i == 0 || text[i - 1] == '-' || text[i - 1] == ' ' ||
                                     text[i - 1] == '(' || text[i - 1] == ',');
    out += c == '\\' ? "\\e" : option ? "\\-" : std::string(1, c);
  }
  // roff reads a line that begins with a dot or an apostrophe as a request and would swallow the
  // text; the zero-width \& in front prevents it.
  if (!out.empty() && (out[0] == '.' || out[0] == '\''))
    out.insert(0, "\\&");
  return out;
}

std::string synopsis(const CLI::App& app, const CLI::App& command) {
  std::string out = ".B " + app.get_name() + " " + command.get_name() + "\n";
  std::vector<Shown> options = shown_options(command, false), positionals;
  // The first pass writes the required options, the second the optional ones in brackets;
  // positionals follow after both.
  for (int pass = 0; pass < 2; ++pass)
    for (const Shown& s : options) {
      if (s.positional || s.required != (pass == 0))
        continue;
      const std::string name = roff(s.names.back()), more = s.repeated ? "...\\&" : "";
      if (s.required)
        out += ".B " + name + "\n.I " + s.value + "\n";
      else if (s.value.empty())
        out += ".RB [ " + name + " ]" + more + "\n";
      else
        out += ".RB [ " + name + "\n.IR " + s.value + " ]" + more + "\n";
    }
  for (const Shown& s : options)
    if (s.positional)
      out += s.required ? ".I " + s.names[0] + (s.repeated ? "\n.RI ...\n" : "\n")
                        : ".RI [ " + s.names[0] + " ]" + (s.repeated ? "...\n" : "\n");
  return out;
}

std::string options_section(const CLI::App& command, bool with_help) {
  std::string out;
  for (const Shown& s : shown_options(command, with_help)) {
    if (s.positional)
      continue;
    std::string names;
    // The quoted commas are arguments of their own, so the macro's alternating fonts set names in
    // bold and commas in the other font. With two names a value is the fourth argument, hence
    // italic under .BI.
    for (const std::string& name : s.names)
      names += (names.empty() ? "" : " \", \" ") + roff(name);
    if (s.value.empty())
      out += ".TP\n" + std::string(s.names.size() > 1 ? ".BR " : ".B ") + names + "\n";
    else
      out += ".TP\n.BI " + names + " \" " + s.value + "\"\n";
    std::string text = s.description;
    if (!text.empty() && text.back() != '.')
      text += '.';
    out += roff(text) + "\n";
  }
  return out.empty() ? "" : ".SH OPTIONS\n" + out;
}

}  // namespace

std::string completion_script(const CLI::App& app) {
  std::string commands, cases;
  // The empty filter makes CLI11 return every subcommand defined, not just those parsed on this
  // run.
  for (const CLI::App* command : app.get_subcommands({})) {
    commands += command->get_name() + " ";
    std::string words;
    // --help is left out because the script adds it, with --quiet, once a command is known.
    for (const Shown& s : shown_options(*command, false))
      if (!s.positional)
        words += (words.empty() ? "" : " ") + s.names.back();
    cases += "    " + command->get_name() + ") options=\"" + words + "\" ;;\n";
  }
  std::string top;
  for (const Shown& s : shown_options(app, true))
    top += " " + s.names.back();
  // The script takes the first word before the cursor without a leading dash as the command. Until
  // there is one it offers commands and the tool's own options; after that, options for a word
  // starting with a dash and files otherwise. `commands` ends in a space, so substr(1) drops the
  // one `top` starts with.
  return "# bash completion for " + app.get_name() +
         ", written from its own command line: its commands, and each\n"
         "# command's options; files for everything else.\n"
         "_passgate_variant() {\n"
         "  local cur=${COMP_WORDS[COMP_CWORD]} command=\"\" word\n"
         "  for word in \"${COMP_WORDS[@]:1:COMP_CWORD-1}\"; do\n"
         "    case $word in -*) ;; *) command=$word; break ;; esac\n"
         "  done\n"
         "  local options\n"
         "  case $command in\n"
         "    \"\") options=\"" +
         commands + top.substr(1) + "\" ;;\n" + cases +
         "  esac\n"
         "  if [ -z \"$command\" ] || [[ $cur == -* ]]; then\n"
         "    [ -n \"$command\" ] && options=\"$options --help --quiet\"\n"
         "    mapfile -t COMPREPLY < <(compgen -W \"$options\" -- \"$cur\")\n"
         "  else\n"
         "    mapfile -t COMPREPLY < <(compgen -f -- \"$cur\")\n"
         "  fi\n"
         "}\n"
         "complete -o filenames -F _passgate_variant " +
         app.get_name() + "\n";
}

std::string manual_page(const CLI::App& app, std::string_view page, std::string_view text) {
  const std::string prefix = app.get_name() + "-";
  std::string stem(page.substr(0, page.rfind('.')));
  const CLI::App* command = &app;
  if (stem.rfind(prefix, 0) == 0) {
    // Stays null when no subcommand has the name after the prefix, which gives an empty result
    // below.
    command = nullptr;
    for (const CLI::App* c : app.get_subcommands({}))
      if (c->get_name() == stem.substr(prefix.size()))
        command = c;
  } else if (stem != app.get_name()) {
    return std::string(text);  // a page of no command: as it is
  }
  // A command's page outside section 1 is returned unchanged, markers included.
  if (command == nullptr || std::string_view(page).substr(page.rfind('.')) != ".1")
    return command == nullptr ? "" : std::string(text);
  std::string out;
  bool options = false;
  std::istringstream lines{std::string(text)};
  for (std::string line; std::getline(lines, line);) {
    // In the tool's own page this marker is copied through as an ordinary line.
    if (line == ".\\\" synopsis" && command != &app) {
      out += synopsis(app, *command);
    } else if (line == ".\\\" options") {
      out += options_section(*command, command == &app);
      options = true;
    } else {
      out += line + "\n";
    }
  }
  // Set by the marker, not by what it produced: a command without options still gets its page.
  return options ? out : "";
}
