#pragma once

// The commands that make sets: new (one student) and roster (a class, from a
// roster or a course system's export).

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

struct NewOptions {
  std::string name;
  std::string identifier;
  std::size_t leading = 0;
  std::size_t trailing = 0;
  std::filesystem::path out;  // always given: a set is never written where it was not asked
  std::filesystem::path key;
  bool force = false;
  bool generate = false;
};

// new: one set, and its row of the answer key. Returns the exit status.
int make_one(const NewOptions& options);

struct RosterOptions {
  std::filesystem::path roster;
  std::filesystem::path out;
  std::filesystem::path key;
  std::string id_column;
  std::vector<std::string> renew;
  std::vector<std::string> drop;
};

// roster: the sets a roster's students lack, students who leave, and the
// answer key. Returns the exit status.
int make_class(const RosterOptions& options);
