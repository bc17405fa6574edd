#pragma once

// A class changed by one run at a time: two runs of roster, new or mail on
// one class (its sets' folder, its answer key) are serialised, so that
// neither loses what the other wrote.

#include <filesystem>
#include <functional>
#include <vector>

class ClassLock {
 public:
  // Locks each folder of `folders` (each once, however it is named; the
  // folder of the answer key, the sets' folder), in an order every run
  // shares. When another run holds one, `waiting` is told which and the lock
  // is awaited. A folder that cannot be opened is passed over: the command
  // that reads it says why.
  ClassLock(const std::vector<std::filesystem::path>& folders,
            const std::function<void(const std::filesystem::path&)>& waiting);
  ~ClassLock();
  ClassLock(const ClassLock&) = delete;
  ClassLock& operator=(const ClassLock&) = delete;

 private:
  std::vector<int> held_;
};
