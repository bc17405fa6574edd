// What the commands of passgate-variant share.
#include "command.hpp"

#include <cerrno>
#include <iostream>

#include <sys/stat.h>

#include "bounded_read.hpp"
#include "csv.hpp"
#include "output.hpp"
#include "set.hpp"

namespace fs = std::filesystem;

void say(const std::string& line) {
  std::cerr << kPrefix << line << '\n';
}

void say_all(const std::vector<std::string>& lines) {
  for (const std::string& line : lines)
    say(line);
}

void require(const std::string& problem) {
  if (!problem.empty())
    throw Failure(problem);
}

void require(const Done& done) {
  if (!done.done())
    throw Failure(done.fault());
}

fs::path set_path(const fs::path& dir, const std::string& name) {
  return dir / (name + std::string(kSetSuffix));
}

void require_folder(const fs::path& dir) {
  std::error_code error;
  if (fs::is_directory(dir, error))
    return;
  const fs::path parent = dir.has_parent_path() ? dir.parent_path() : fs::path(".");
  if (fs::exists(fs::symlink_status(dir, error)) || !fs::is_directory(parent, error))
    throw Failure(shown(dir) + " is not a folder and cannot be made in one: create it or name " +
                  "another with --out");
  // The sets reveal every password's digest: the folder is the owner's alone.
  if (!fs::create_directory(dir, error) || ::chmod(dir.c_str(), 0700) != 0)
    throw Failure(cannot("make the folder", dir, error ? error.message() : os_reason(errno)));
  info() << kPrefix << "made the folder " << shown(dir) << '\n';
}

void require_private_folder(const fs::path& dir) {
  std::error_code error;
  if (fs::is_directory(dir, error))
    return;
  // A folder the tool makes holds what hands the class out: the owner's alone.
  if (!fs::create_directories(dir, error) || ::chmod(dir.c_str(), 0700) != 0)
    throw Failure(cannot("make the folder", dir, error ? error.message() : os_reason(errno)));
}

std::string read_file(const fs::path& file) {
  Outcome<std::string> text = read_text(file, kMaxListBytes);
  if (!text.value)
    throw Failure(cannot("read", file, text.faults.front()));
  return std::move(*text.value);
}

ClassLock lock_class(const fs::path& key, const fs::path& sets) {
  std::vector<fs::path> folders;
  if (!key.empty())
    folders.push_back(key.has_parent_path() ? key.parent_path() : fs::path("."));
  if (!sets.empty())
    folders.push_back(sets);
  return ClassLock(folders, [](const fs::path& folder) {
    std::cerr << kPrefix << "another run is changing the class in " << shown(folder)
              << ": waiting for it to end" << std::endl;
  });
}
