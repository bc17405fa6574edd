// The checks a class's sets must pass together: no shared name, identifier or
// run of filler.
#include "class_sets.hpp"

#include <algorithm>
#include <map>

#include "blocks.hpp"
#include "csv.hpp"
#include "message.hpp"

// The maps hold the index of the first member to use a name or identifier, so a third user is
// reported against the first, not the second.
std::vector<Clash> clashes(const std::vector<SetFile>& members) {
  std::vector<Clash> out;
  std::map<std::string, std::size_t> names, identifiers;
  for (std::size_t i = 0; i < members.size(); ++i) {
    const Set& set = members[i].set;
    if (const auto [first, fresh] = names.emplace(name_key(set.name), i); !fresh)
      out.push_back({i, "name '" + set.name + "' is also used by " +
                            shown(members[first->second].file) + " (letter case aside)"});
    if (const auto [first, fresh] = identifiers.emplace(set.identifier, i); !fresh)
      out.push_back({i, "identifier '" + set.identifier + "' is also used by " +
                            shown(members[first->second].file)});
  }
  // Blocks keeps a reference to this vector, so it must be a variable that outlives the Blocks
  // object.
  std::vector<Set> sets;
  for (const SetFile& m : members)
    sets.push_back(m.set);
  // confusable gives each pair once with the smaller index first, so `b` is the later member, as
  // Clash requires.
  for (const auto& [a, b] : Blocks(sets).confusable())
    out.push_back({b, "its filler shares a run of " + std::to_string(kRun) + " characters with " +
                          shown(members[a].file) +
                          ", so grading could not tell their programs apart: make a new set"});
  return out;
}

// A folder that cannot be opened sets `error` and gives an empty list.
std::vector<std::filesystem::path> set_files(const std::filesystem::path& dir,
                                             std::error_code& error) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error))
    if (entry.path().extension() == kSetSuffix)
      files.push_back(entry.path());
  // A directory is listed in no particular order. Sorting settles which of two clashing sets
  // counts as the later one.
  std::sort(files.begin(), files.end());
  return files;
}

// Faults are returned alongside the value, not in place of it, so a caller must look at `sound`
// and not just at whether there is a value.
Outcome<ClassCheck> check_class(const std::vector<std::filesystem::path>& files) {
  Outcome<ClassCheck> out = Outcome<ClassCheck>::of({});
  ClassCheck& check = *out.value;
  for (const std::filesystem::path& file : files) {
    Loaded loaded = load(file);
    // The filler rule is applied only to a set that loaded without faults.
    if (loaded.faults.empty())
      if (std::string problem = check_class_filler(loaded.set); !problem.empty())
        loaded.faults.push_back({0, std::move(problem)});
    for (const Fault& fault : loaded.faults)
      out.faults.push_back(describe(file, fault));
    check.sound = check.sound && loaded.faults.empty();
    // Only sets without faults of their own are compared with each other below.
    if (loaded.faults.empty())
      check.members.push_back({file, std::move(loaded.set)});
  }
  // Clash indexes refer to check.members, not to `files`: if the second of three files is faulty,
  // the third is member 1.
  for (const Clash& clash : clashes(check.members)) {
    out.faults.push_back(describe(check.members[clash.member].file, {0, clash.message}));
    check.sound = false;
  }
  return out;
}

Outcome<ClassCheck> load_class(const std::filesystem::path& dir) {
  std::error_code error;
  const std::vector<std::filesystem::path> files = set_files(dir, error);
  // An unreadable folder and one without sets share a message; the system's reason is added only
  // for the first.
  if (error || files.empty())
    return Outcome<ClassCheck>::failed("no sets (*.variant) in " + shown(dir) +
                                       (error ? " (" + error.message() + ")" : "") +
                                       ": name the class's folder with --sets");
  return check_class(files);
}
