// The commands that make sets: new and roster.
#include "enrol_commands.hpp"

#include <algorithm>
#include <functional>
#include <iostream>
#include <optional>
#include <set>

#include <unistd.h>

#include "atomic_write.hpp"
#include "command.hpp"
#include "csv.hpp"
#include "enrol.hpp"
#include "message.hpp"
#include "names.hpp"
#include "quiet.hpp"
#include "random.hpp"
#include "retire.hpp"
#include "roster.hpp"
#include "set.hpp"

namespace fs = std::filesystem;

namespace {

std::string ask(const char* prompt) {
  std::cerr << prompt << std::flush;
  std::string line;
  if (!std::getline(std::cin, line))
    throw Failure("no password was typed");
  return line;
}

// From the terminal, asked twice; otherwise the first line of standard input.
std::string read_password() {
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
  if (!line.empty() && line.back() == '\r')
    line.pop_back();
  return line;
}

// The key's row of `name` in `current`, or one without a password when the
// key has none.
RosterRow key_row(const Class& current, const Set& set) {
  for (const RosterRow& row : current.key.rows)
    if (name_key(row.name) == name_key(set.name))
      return row;
  return {0, set.name, set.identifier, {}, {}, {}};
}

// Puts a plan in place. Everything is written aside first; only then does
// anything take its place: the sets it replaces or withdraws (`dropped`) go
// to retired/ first, the answer key next, so that no set ever exists without
// its password on record. `deliver` runs once all is ready, before anything is
// put in place.
void carry_out(
    const Plan& plan, const Class& current, const std::vector<SetFile>& dropped = {},
    const std::function<void()>& deliver = [] {}) {
  std::vector<PendingFile> files;
  files.reserve(plan.writes.size());
  std::vector<Set> old_sets;
  std::vector<RosterRow> old_rows;
  for (std::size_t i = 0; i < plan.writes.size(); ++i) {
    const fs::path file = set_path(current.dir, plan.writes[i].name);
    require(check_destination(file, plan.replaces[i]));
    files.emplace_back(file, format(plan.writes[i]));
    require(files.back().ready());
    for (const SetFile& m : current.sets)
      if (plan.replaces[i] && name_key(m.set.name) == name_key(plan.writes[i].name)) {
        old_sets.push_back(m.set);
        old_rows.push_back(key_row(current, m.set));
      }
  }
  for (const SetFile& m : dropped) {
    old_rows.push_back(key_row(current, m.set));
    old_sets.push_back(m.file.empty() ? Set{} : m.set);  // no file: its set was gone already
  }
  std::optional<PendingFile> key;
  if (!current.key_file.empty() && plan.key_changed) {
    require(check_destination(current.key_file, true));
    key.emplace(current.key_file, format_answers(plan.key, plan.key_sets));
    require(key->ready());
  }
  deliver();
  require(retire(current.dir, old_sets, old_rows));
  if (key)
    require(key->commit(true));
  for (std::size_t i = 0; i < files.size(); ++i)
    require(files[i].commit(plan.replaces[i]));
  for (const SetFile& m : dropped) {
    std::error_code error;
    if (!m.file.empty() && !fs::remove(m.file, error) && error)
      throw Failure(cannot("remove", m.file, error.message()));
  }
}

// Says the class's faults and the plan's; whether there were none.
bool report(const Outcome<Class>& current, const Outcome<Plan>& plan) {
  for (const std::string& fault : current.faults)
    say(fault);
  for (const std::string& fault : plan.faults)
    say(fault);
  return current.faults.empty() && plan.value;
}

}  // namespace

int make_one(const NewOptions& o) {
  require(check_name(o.name));
  require(check_identifier(o.identifier));
  require_folder(o.out);
  const fs::path file = set_path(o.out, o.name);
  require(check_destination(file, o.force));
  std::error_code absent;
  if (o.force && o.key.empty() && fs::exists(fs::symlink_status(file, absent)))
    throw Failure(shown(file) +
                  " exists, and an answer key may record it: name the class's key with "
                  "--key KEY, so that its row follows the new set");
  const std::string password = o.generate ? draw_password() : read_password();
  const ClassLock lock = lock_class(o.key, o.out);
  const Outcome<Class> read = read_class(o.out, o.key);
  const Class& current = *read.value;
  require(check_password(password));
  std::set<std::string> renew;
  if (o.force)
    renew.insert(o.name);
  const Outcome<Plan> planned =
      plan_class({{0, o.name, o.identifier, password, {}, {}}}, file, current, renew,
                 Existing::kRefuse, random_drawing(o.leading, o.trailing));
  if (!report(read, planned))
    return 1;
  const Plan& plan = *planned.value;
  // The password is delivered before the set exists: a set whose password was
  // lost would open for nobody.
  carry_out(plan, current, {}, [&] {
    if (o.generate && !(std::cout << password << std::endl))
      throw Failure("cannot write the password to standard output, so no set was written");
  });
  const bool key_written = plan.key_changed && !o.key.empty();
  info() << kPrefix << "wrote " << shown(file)
         << (key_written ? " and its row of " + shown(o.key) : "") << '\n';
  return 0;
}

namespace {

// Says who comes back: a student withdrawn before who is on the roster again.
void say_returning(const RosterOptions& o, const Roster& roster, const Class& current,
                   const RetiredKey& former) {
  std::set<std::string> enrolled;
  for (const SetFile& m : current.sets)
    enrolled.insert(m.set.identifier);
  for (const RosterRow& row : current.key.rows)
    enrolled.insert(row.identifier);
  for (const RosterRow& row : roster.rows)
    for (const RosterRow& gone : former.rows)
      if (gone.identifier == row.identifier && enrolled.count(row.identifier) == 0) {
        std::cerr << kPrefix << row.name << " (" << row.identifier << ") was withdrawn before ("
                  << shown(o.out / kRetiredDir / kRetiredKey) << ") and is on " << shown(o.roster)
                  << " again: enrolled anew, with a new set\n";
        break;
      }
}

// The sets of the students --drop names, and their names as keys; a student
// whose set is gone already leaves the key all the same.
std::vector<SetFile> dropped_sets(const RosterOptions& o, const Class& current,
                                  std::set<std::string>& leaving) {
  std::vector<SetFile> dropped;
  for (const std::string& name : o.drop) {
    const auto set = std::find_if(current.sets.begin(), current.sets.end(),
                                  [&](const SetFile& m) { return m.set.name == name; });
    const bool in_key = std::any_of(current.key.rows.begin(), current.key.rows.end(),
                                    [&](const RosterRow& row) { return row.name == name; });
    if (set == current.sets.end() && !in_key)
      throw Failure("--drop " + name + ": neither " + shown(o.out) + " nor " + shown(o.key) +
                    " has a student of that name");
    dropped.push_back(set != current.sets.end() ? *set : SetFile{{}, Set{name, {}, {}, {}, {}}});
    leaving.insert(name_key(name));
  }
  return dropped;
}

// Nobody leaves the class unsaid: a key row the roster lacks is kept, and named.
void say_unlisted(const RosterOptions& o, const Roster& roster, const Class& current,
                  const std::set<std::string>& leaving) {
  std::set<std::string> listed;
  for (const RosterRow& row : roster.rows)
    listed.insert(name_key(row.name));
  for (const RosterRow& row : current.key.rows)
    if (listed.count(name_key(row.name)) == 0 && leaving.count(name_key(row.name)) == 0)
      std::cerr << kPrefix << row.name
                << (row.person.full_name.empty() ? ""
                                                 : " (" + printable(row.person.full_name) + ")")
                << " is in " << shown(o.key) << " but not in " << shown(o.roster)
                << ": kept; if they left the course, withdraw them with --drop " << row.name
                << '\n';
}

// What a roster run wrote, a line each.
void say_written(const RosterOptions& o, const Plan& plan, const std::vector<SetFile>& dropped) {
  if (!plan.writes.empty())
    info() << kPrefix << "wrote " << counted(plan.writes.size(), "set") << " to " << shown(o.out)
           << (plan.key_changed ? " and" : "\n");
  if (plan.key_changed)
    info() << (plan.writes.empty() ? std::string(kPrefix) + "wrote" : "") << " the answer key "
           << shown(o.key) << " (" << counted(plan.key.size(), "student") << ")\n";
  for (const SetFile& m : dropped)
    info() << kPrefix << "withdrew " << m.set.name << ": its set and its row of the key are in "
           << shown(o.out / kRetiredDir) << '\n';
  std::size_t drawn_anew = 0;
  for (const bool replaced : plan.replaces)
    drawn_anew += replaced;
  if (drawn_anew != 0)
    info() << kPrefix << "kept the " << counted(drawn_anew, "set") << " drawn anew in "
           << shown(o.out / kRetiredDir) << ", so that their old programs are still recognised\n";
}

}  // namespace

int make_class(const RosterOptions& o) {
  Roster roster = parse_roster(read_file(o.roster), o.id_column);
  require_folder(o.out);
  for (const Fault& fault : roster.faults)
    say(describe(o.roster, fault));
  // A course system's export: the rows that can be used are; the others are
  // named above, and the run ends in failure all the same.
  const bool exported = std::any_of(roster.rows.begin(), roster.rows.end(),
                                    [](const RosterRow& row) { return row.name.empty(); });
  if (!roster.faults.empty() && (!exported || roster.rows.empty()))
    return 1;
  const ClassLock lock = lock_class(o.key, o.out);
  const Outcome<Class> read = read_class(o.out, o.key);
  const Class& current = *read.value;
  // Students withdrawn before who are on the roster again come back under
  // their old names, with new sets.
  const RetiredKey former = read_retired_key(o.out);
  require(former.problem);  // the next withdrawal could not add to it either
  assign_names(roster.rows, current, former.rows);
  say_returning(o, roster, current, former);
  // Students who leave: out of the roster's rows, their sets withdrawn.
  std::set<std::string> leaving;
  const std::vector<SetFile> dropped = dropped_sets(o, current, leaving);
  const auto leaves = [&](const RosterRow& row) { return leaving.count(name_key(row.name)) != 0; };
  roster.rows.erase(std::remove_if(roster.rows.begin(), roster.rows.end(), leaves),
                    roster.rows.end());
  Class staying = current;
  staying.key.rows.erase(std::remove_if(staying.key.rows.begin(), staying.key.rows.end(), leaves),
                         staying.key.rows.end());
  Outcome<Plan> planned =
      plan_class(roster.rows, o.roster, staying, {o.renew.begin(), o.renew.end()}, Existing::kKeep,
                 random_drawing());
  if (!report(read, planned))
    return 1;
  Plan& plan = *planned.value;
  plan.key_changed = plan.key_changed || !leaving.empty();
  say_unlisted(o, roster, current, leaving);
  const int status = roster.faults.empty() ? 0 : 1;
  if (plan.writes.empty() && !plan.key_changed && dropped.empty()) {
    info() << kPrefix << "nothing to write: the " << counted(roster.rows.size(), "student")
           << " of " << shown(o.roster) << " have their sets and their rows of the answer key\n";
    return status;
  }
  carry_out(plan, current, dropped);
  say_written(o, plan, dropped);
  if (status != 0)
    std::cerr << kPrefix << counted(roster.faults.size(), "row") << " of " << shown(o.roster)
              << " were left out: mend them in the course system and run again\n";
  return status;
}
