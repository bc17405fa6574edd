// The commands that read a class without changing it: offsets and check.
#include "check_commands.hpp"

#include <iostream>
#include <optional>
#include <string>

#include "atomic_write.hpp"
#include "class_sets.hpp"
#include "command.hpp"
#include "csv.hpp"
#include "message.hpp"
#include "offsets.hpp"
#include "references.hpp"

namespace fs = std::filesystem;

int write_offsets(const OffsetOptions& o) {
  // One set's rows read that set alone, so that a build reads again only
  // the programs that changed.
  const Outcome<ClassCheck> checked =
      o.set.empty() ? load_class(o.sets) : check_class({set_path(o.sets, o.set)});
  say_all(checked.faults);
  if (!checked.value)
    return 1;
  std::vector<Set> sets;
  for (const SetFile& m : checked.value->members)
    sets.push_back(m.set);
  if (sets.empty())
    return 1;  // each set's fault is said above
  const Outcome<FoundOffsets> read = find_offsets(sets, Programs(o.programs));
  const FoundOffsets& found = *read.value;
  if (found.missing.size() == sets.size())
    throw Failure(shown(o.programs) + " holds no program of the sets in " + shown(o.sets) +
                  ": name the dist build's programs folder with --programs");
  for (const std::string& name : found.missing)
    std::cerr << kPrefix << "no program of " << name << " in " << shown(o.programs) << '\n';
  say_all(read.faults);
  const std::string text = format_offsets(found.rows);
  if (o.out.empty())
    std::cout << text << std::flush;
  else
    require(write_whole(o.out, text));
  if (!std::cout)
    throw Failure("cannot write the offsets to standard output");
  return checked.value->sound && read.faults.empty() ? 0 : 1;
}

int check_all(const std::vector<fs::path>& files) {
  const Outcome<ClassCheck> checked = check_class(files);
  say_all(checked.faults);
  return checked.value->sound ? 0 : 1;
}
