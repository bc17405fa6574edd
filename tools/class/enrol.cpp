// Enrolling a class: which sets a roster needs made, kept or drawn anew, and
// the answer key that records their passwords.
#include "enrol.hpp"

#include <map>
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
  for (auto field : {&Person::full_name, &Person::email, &Person::participant, &Person::user_id})
    if (!(given.*field).empty() && given.*field != kept.*field) {
      kept.*field = given.*field;
      changed = true;
    }
  return changed;
}

}  // namespace

Class read_class(const fs::path& dir, const fs::path& key_file) {
  Class out{dir, key_file, {}, {}, {}};
  std::error_code error;
  const std::vector<fs::path> files = set_files(dir, error);
  if (error)
    out.problems.push_back(shown(dir) + ": " + error.message());
  for (const fs::path& file : files) {
    const Loaded loaded = load(file);
    for (const Fault& fault : loaded.faults)
      out.problems.push_back(describe(file, fault));
    if (loaded.faults.empty())
      out.sets.push_back({file, loaded.set});
  }
  std::error_code missing;
  if (!key_file.empty() && fs::exists(fs::symlink_status(key_file, missing))) {
    const FileBytes text = read_named(key_file, kMaxListBytes);
    if (!text.error.empty()) {
      out.problems.push_back(shown(key_file) + ": cannot read the answer key: " + text.error);
    } else {
      out.key = parse_answers(text.bytes);
      for (const Fault& fault : out.key.faults)
        out.problems.push_back(describe(key_file, fault));
    }
  }
  return out;
}

Drawing random_drawing(std::size_t leading, std::size_t trailing) {
  return {draw_password, [leading, trailing](const std::string& name, const std::string& identifier,
                                             const std::string& password) {
            return draw_set(name, identifier, password, leading, trailing);
          }};
}

Plan plan_class(const std::vector<RosterRow>& rows, const fs::path& rows_file, const Class& current,
                const std::set<std::string>& renew, Existing existing, const Drawing& draw) {
  Plan plan;
  plan.problems = current.problems;
  const auto problem = [&](int line, const std::string& message) {
    plan.problems.push_back(describe(rows_file, {line, message}));
  };
  std::map<std::string, const SetFile*> set_of;  // by name, letter case aside
  std::map<std::string, const SetFile*> identifier_of;
  for (const SetFile& m : current.sets) {
    set_of[name_key(m.set.name)] = &m;
    identifier_of[m.set.identifier] = &m;
  }
  std::map<std::string, std::size_t> key_row;
  for (const RosterRow& row : current.key.rows) {
    key_row[name_key(row.name)] = plan.key.size();
    plan.key.push_back(row);
    const auto set = set_of.find(name_key(row.name));
    plan.key_sets.push_back(set == set_of.end() ? Set{} : set->second->set);
  }
  std::set<std::string> named;
  for (const RosterRow& row : rows)
    named.insert(row.name);
  for (const std::string& name : renew)
    if (named.count(name) == 0)
      problem(0, "--renew " + name + ": there is no student of that name in it");

  const fs::path key_file = current.key_file;
  std::set<std::string> written;
  for (const RosterRow& row : rows) {
    const auto set = set_of.find(name_key(row.name));
    const auto in_key = key_row.find(name_key(row.name));
    const bool anew = renew.count(row.name) != 0;
    if (set != set_of.end() && set->second->set.name != row.name) {
      problem(row.line, "name '" + row.name + "' differs only in letter case from " +
                            shown(set->second->file) + ": on Windows both would be one file");
      continue;
    }
    if (set != set_of.end() && !anew) {
      const SetFile& m = *set->second;
      if (existing == Existing::kRefuse) {
        problem(row.line, shown(m.file) + " already exists: use --force to replace it");
        continue;
      }
      if (m.set.identifier != row.identifier) {
        problem(row.line, row.name + " has the identifier " + m.set.identifier + " in " +
                              shown(m.file) + ", not " + row.identifier +
                              ": mend the roster, or draw a new set with --renew " + row.name);
        continue;
      }
      const bool given = !row.password.empty();
      const std::string password = given                     ? row.password
                                   : in_key != key_row.end() ? plan.key[in_key->second].password
                                                             : std::string();
      if (password.empty()) {
        problem(row.line, shown(m.file) + " exists, but its password is on record nowhere: " +
                              "give it in the roster, or draw a new set with --renew " + row.name);
      } else if (!opens(password, m.set)) {
        problem(row.line, std::string(given ? "the password given" : "the answer key's password") +
                              " for " + row.name + " does not open " + shown(m.file) +
                              ": mend it, or draw a new set with --renew " + row.name);
      } else if (in_key == key_row.end()) {
        plan.key.push_back({0, row.name, row.identifier, password, row.person, {}});
        plan.key_sets.push_back(m.set);
        plan.key_changed = true;
      } else if (plan.key[in_key->second].identifier != row.identifier ||
                 plan.key[in_key->second].password != password) {
        problem(row.line, shown(key_file) + " records " + row.name +
                              " otherwise: mend the roster or the answer key");
      } else if (RosterRow& kept = plan.key[in_key->second]; merge(kept.person, row.person)) {
        plan.key_changed = true;  // the course system's keys, as its latest export has them
      }
      continue;
    }
    // A student's identifier names one set of the class.
    if (const auto other = identifier_of.find(row.identifier);
        other != identifier_of.end() && name_key(other->second->set.name) != name_key(row.name)) {
      problem(row.line, "identifier '" + row.identifier + "' is already " +
                            other->second->set.name + "'s, in " + shown(other->second->file));
      continue;
    }
    std::string password = row.password;
    if (password.empty() && !anew && in_key != key_row.end())
      password = plan.key[in_key->second].password;  // on record from a run cut short
    if (password.empty())
      password = draw.password();
    plan.writes.push_back(draw.set(row.name, row.identifier, password));
    plan.replaces.push_back(set != set_of.end());
    written.insert(name_key(row.name));
    RosterRow key{0, row.name, row.identifier, password, row.person, {}};
    if (in_key != key_row.end()) {
      key.person = plan.key[in_key->second].person;
      merge(key.person, row.person);
    }
    if (in_key != key_row.end()) {
      plan.key[in_key->second] = key;
      plan.key_sets[in_key->second] = plan.writes.back();
    } else {
      plan.key.push_back(key);
      plan.key_sets.push_back(plan.writes.back());
    }
    plan.key_changed = true;
  }
  // Every row of the key is a student of this folder.
  for (const RosterRow& row : current.key.rows)
    if (set_of.count(name_key(row.name)) == 0 && written.count(name_key(row.name)) == 0)
      plan.problems.push_back(
          describe(key_file, {row.line, row.name + " has no set in " + shown(current.dir) +
                                            ": is this another class's key? If " + row.name +
                                            " left the course, withdraw them with roster "
                                            "--drop " +
                                            row.name}));
  // New sets against the rest of the class: no shared filler.
  std::vector<SetFile> all;
  for (const SetFile& m : current.sets)
    if (written.count(name_key(m.set.name)) == 0)
      all.push_back(m);
  const std::size_t first_new = all.size();
  for (const Set& set : plan.writes)
    all.push_back({current.dir / (set.name + std::string(kSetSuffix)), set});
  for (const Clash& clash : clashes(all))
    if (clash.member >= first_new)
      plan.problems.push_back(describe(all[clash.member].file, {0, clash.message}));
  return plan;
}
