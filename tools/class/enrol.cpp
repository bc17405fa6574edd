// Enrolling a class: which sets a roster needs made, kept or drawn anew, and
// the answer key that records their passwords.
#include "enrol.hpp"

#include <map>
#include <optional>
#include <stdexcept>

#include "bounded_read.hpp"
#include "csv.hpp"
#include "digest.hpp"
#include "random.hpp"

namespace fs = std::filesystem;

Set draw_set(const std::string& name, const std::string& identifier, const std::string& password,
             std::size_t leading, std::size_t trailing) {
  Set set{name, identifier, {}, {}, {}};
  const auto digest = digest_of(password);
  if (!digest)
    throw std::runtime_error(sha1_fault());
  set.digest = *digest;
  set.leading =
      draw_from(kFillerAlphabet, leading != 0 ? leading : draw_between(kLeadingLow, kLeadingHigh));
  set.trailing = draw_from(kFillerAlphabet,
                           trailing != 0 ? trailing : draw_between(kTrailingLow, kTrailingHigh));
  return set;
}

namespace {

bool opens(const std::string& password, const Set& set) {
  const auto digest = digest_of(password);
  if (!digest)
    throw std::runtime_error(sha1_fault());
  return *digest == set.digest;
}

// Takes what `given` knows of a person into `kept`; whether anything changed.
bool merge(Person& kept, const Person& given) {
  bool changed = false;
  for (auto field : {&Person::full_name, &Person::email, &Person::participant, &Person::user_id,
                     &Person::username})
    if (!(given.*field).empty() && given.*field != kept.*field) {
      kept.*field = given.*field;
      changed = true;
    }
  return changed;
}

}  // namespace

Outcome<Class> read_class(const fs::path& dir, const fs::path& key_file) {
  Outcome<Class> read = Outcome<Class>::of({dir, key_file, {}, {}});
  Class& out = *read.value;
  std::vector<std::string>& faults = read.faults;
  std::error_code error;
  const std::vector<fs::path> files = set_files(dir, error);
  if (error)
    faults.push_back(shown(dir) + ": " + error.message());
  for (const fs::path& file : files) {
    const Loaded loaded = load(file);
    for (const Fault& fault : loaded.faults)
      faults.push_back(describe(file, fault));
    if (loaded.faults.empty())
      out.sets.push_back({file, loaded.set});
  }
  std::error_code missing;
  if (!key_file.empty() && fs::exists(fs::symlink_status(key_file, missing))) {
    const Outcome<std::string> text = read_text(key_file, kMaxListBytes);
    if (!text.value) {
      faults.push_back(cannot("read the answer key", key_file, text.faults.front()));
    } else {
      out.key = parse_answers(*text.value);
      for (const Fault& fault : out.key.faults)
        faults.push_back(describe(key_file, fault));
    }
  }
  return read;
}

Drawing random_drawing(std::size_t leading, std::size_t trailing) {
  return {draw_password, [leading, trailing](const std::string& name, const std::string& identifier,
                                             const std::string& password) {
            return draw_set(name, identifier, password, leading, trailing);
          }};
}

namespace {

// Planning a class's sets from a roster: what each row keeps, draws or is
// refused, and the key that follows.
class Planner {
 public:
  Planner(const fs::path& rows_file, const Class& current, Existing existing, const Drawing& draw)
      : rows_file_(rows_file), current_(current), existing_(existing), draw_(draw) {
    for (const SetFile& m : current.sets) {
      set_of_[name_key(m.set.name)] = &m;
      identifier_of_[m.set.identifier] = &m;
    }
    for (const RosterRow& row : current.key.rows) {
      key_row_[name_key(row.name)] = plan_.key.size();
      plan_.key.push_back(row);
      const auto set = set_of_.find(name_key(row.name));
      plan_.key_sets.push_back(set == set_of_.end() ? Set{} : set->second->set);
    }
  }

  void problem(int line, const std::string& message) {
    faults_.push_back(describe(rows_file_, {line, message}));
  }

  void take(const RosterRow& row, bool anew) {
    const auto set = set_of_.find(name_key(row.name));
    if (set != set_of_.end() && set->second->set.name != row.name) {
      problem(row.line, "name '" + row.name + "' differs only in letter case from " +
                            shown(set->second->file) + ": on Windows both would be one file");
      return;
    }
    if (set != set_of_.end() && !anew) {
      keep(row, *set->second);
      return;
    }
    // A student's identifier names one set of the class.
    if (const auto other = identifier_of_.find(row.identifier);
        other != identifier_of_.end() && name_key(other->second->set.name) != name_key(row.name)) {
      problem(row.line, "identifier '" + row.identifier + "' is already " +
                            other->second->set.name + "'s, in " + shown(other->second->file));
      return;
    }
    draw(row, anew, set != set_of_.end());
  }

  // What is amiss once every row is taken: a key row without a set, and new
  // sets that share filler with the rest of the class.
  Outcome<Plan> finish() {
    for (const RosterRow& row : current_.key.rows)
      if (set_of_.count(name_key(row.name)) == 0 && written_.count(name_key(row.name)) == 0)
        faults_.push_back(describe(current_.key_file,
                                   {row.line, row.name + " has no set in " + shown(current_.dir) +
                                                  ": is this another class's key? If " + row.name +
                                                  " left the course, withdraw them with roster "
                                                  "--drop " +
                                                  row.name}));
    std::vector<SetFile> all;
    for (const SetFile& m : current_.sets)
      if (written_.count(name_key(m.set.name)) == 0)
        all.push_back(m);
    const std::size_t first_new = all.size();
    for (const Set& set : plan_.writes)
      all.push_back({current_.dir / (set.name + std::string(kSetSuffix)), set});
    for (const Clash& clash : clashes(all))
      if (clash.member >= first_new)
        faults_.push_back(describe(all[clash.member].file, {0, clash.message}));
    if (!faults_.empty())
      return {std::nullopt, std::move(faults_)};
    return Outcome<Plan>::of(std::move(plan_));
  }

 private:
  // The row's key entry, or none.
  std::optional<std::size_t> in_key(const RosterRow& row) const {
    const auto at = key_row_.find(name_key(row.name));
    return at == key_row_.end() ? std::nullopt : std::optional<std::size_t>(at->second);
  }

  // A set that exists stays when the row matches it and its password is known.
  void keep(const RosterRow& row, const SetFile& m) {
    if (existing_ == Existing::kRefuse) {
      problem(row.line, shown(m.file) + " already exists: use --force to replace it");
      return;
    }
    if (m.set.identifier != row.identifier) {
      problem(row.line, row.name + " has the identifier " + m.set.identifier + " in " +
                            shown(m.file) + ", not " + row.identifier +
                            ": mend the roster, or draw a new set with --renew " + row.name);
      return;
    }
    const auto key = in_key(row);
    const bool given = !row.password.empty();
    const std::string password = given ? row.password
                                 : key ? plan_.key[*key].password
                                       : std::string();
    if (password.empty()) {
      problem(row.line, shown(m.file) + " exists, but its password is on record nowhere: " +
                            "give it in the roster, or draw a new set with --renew " + row.name);
    } else if (!opens(password, m.set)) {
      problem(row.line, std::string(given ? "the password given" : "the answer key's password") +
                            " for " + row.name + " does not open " + shown(m.file) +
                            ": mend it, or draw a new set with --renew " + row.name);
    } else if (!key) {
      plan_.key.push_back({0, row.name, row.identifier, password, row.person, {}});
      plan_.key_sets.push_back(m.set);
      plan_.key_changed = true;
    } else if (plan_.key[*key].identifier != row.identifier ||
               plan_.key[*key].password != password) {
      problem(row.line, shown(current_.key_file) + " records " + row.name +
                            " otherwise: mend the roster or the answer key");
    } else if (merge(plan_.key[*key].person, row.person)) {
      plan_.key_changed = true;  // the course system's keys, as its latest export has them
    }
  }

  // A set drawn for the row, new or anew, and its key row.
  void draw(const RosterRow& row, bool anew, bool replaces) {
    const auto key = in_key(row);
    std::string password = row.password;
    if (password.empty() && !anew && key)
      password = plan_.key[*key].password;  // on record from a run cut short
    if (password.empty())
      password = draw_.password();
    plan_.writes.push_back(draw_.set(row.name, row.identifier, password));
    plan_.replaces.push_back(replaces);
    written_.insert(name_key(row.name));
    RosterRow entry{0, row.name, row.identifier, password, row.person, {}};
    if (key) {
      entry.person = plan_.key[*key].person;
      merge(entry.person, row.person);
      plan_.key[*key] = entry;
      plan_.key_sets[*key] = plan_.writes.back();
    } else {
      plan_.key.push_back(entry);
      plan_.key_sets.push_back(plan_.writes.back());
    }
    plan_.key_changed = true;
  }

  const fs::path& rows_file_;
  const Class& current_;
  Existing existing_;
  const Drawing& draw_;
  Plan plan_;
  std::vector<std::string> faults_;               // each one line; when any, nothing may be written
  std::map<std::string, const SetFile*> set_of_;  // by name, letter case aside
  std::map<std::string, const SetFile*> identifier_of_;
  std::map<std::string, std::size_t> key_row_;
  std::set<std::string> written_;
};

}  // namespace

Outcome<Plan> plan_class(const std::vector<RosterRow>& rows, const fs::path& rows_file,
                         const Class& current, const std::set<std::string>& renew,
                         Existing existing, const Drawing& draw) {
  Planner planner(rows_file, current, existing, draw);
  std::set<std::string> named;
  for (const RosterRow& row : rows)
    named.insert(row.name);
  for (const std::string& name : renew)
    if (named.count(name) == 0)
      planner.problem(0, "--renew " + name + ": there is no student of that name in it");
  for (const RosterRow& row : rows)
    planner.take(row, renew.count(row.name) != 0);
  return planner.finish();
}
