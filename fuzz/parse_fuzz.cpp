// Coverage-guided fuzzing of the text the project parses: parameter sets and
// roster files. Beyond not crashing, a set that passes its checks must write
// back to text that reads as the same set, and a roster's rows must survive being
// written as CSV and read again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "paramset.hpp"
#include "roster.hpp"

namespace {

bool same(const ParamSet& a, const ParamSet& b) {
  return a.name == b.name && a.identifier == b.identifier && a.digest == b.digest &&
         a.leading == b.leading && a.trailing == b.trailing;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const Loaded loaded = parse(text, "gate");
  if (loaded.faults.empty()) {
    const Loaded again = parse(format(loaded.set), "gate");
    if (!again.faults.empty() || !same(loaded.set, again.set))
      std::abort();
  }

  const Roster roster = parse_roster(text);
  if (roster.faults.empty()) {
    const Roster again = parse_roster(format_roster(roster.rows));
    if (!again.faults.empty() || again.rows.size() != roster.rows.size())
      std::abort();
    for (std::size_t i = 0; i < roster.rows.size(); ++i)
      if (again.rows[i].password != roster.rows[i].password)
        std::abort();
  }
  return 0;
}
