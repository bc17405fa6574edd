#pragma once

// Names an option had before: still taken, and named as old on standard
// error. Help, the manual pages and the completion show the new name alone.

#include <string_view>

struct OldName {
  std::string_view old_name, name;
};
inline constexpr OldName kOldNames[] = {{"--answers", "--key"}, {"--students", "--key"}};

inline bool is_old(std::string_view name) {
  for (const OldName& n : kOldNames)
    if (name == n.old_name)
      return true;
  return false;
}
