#pragma once

// What the commands of passgate-variant share: a failure that ends the
// command with its one-line message, and the checks that raise it.

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "lock.hpp"
#include "message.hpp"
#include "outcome.hpp"
#include "output.hpp"

// Ends the command; main() says the message, after the tool's prefix.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Says `line` on standard error as every message of the tool is said: one
// line, after the tool's prefix (a library's FILE:LINE: message gains it).
void say(const std::string& line);

// Says each of `lines` so: the faults a library gave back.
void say_all(const std::vector<std::string>& lines);

// Throws `problem` as a Failure unless it is empty.
void require(const std::string& problem);
void require(const Done& done);
// Throws unless `dir` is a folder.
void require_folder(const std::filesystem::path& dir);
// Makes `dir` (mode 700) when it is missing; throws when it cannot.
void require_private_folder(const std::filesystem::path& dir);
// The set file of `name` in `dir`.
std::filesystem::path set_path(const std::filesystem::path& dir, const std::string& name);
// A file the user named (a roster, a key), whole, or a Failure.
std::string read_file(const std::filesystem::path& file);

// The class's folders locked for this run: the answer key's (when one is
// named) and the sets'. A run that has to wait for another says so.
ClassLock lock_class(const std::filesystem::path& key, const std::filesystem::path& sets = {});
