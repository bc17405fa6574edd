#pragma once

// How every library of the tools reports what went wrong: as values. A call
// gives back its value, or none when the work could not be done, and the
// faults it met, each one line that says what is wrong and what to do,
// without the tool's name. Only the commands say them, name the tool and
// pick the exit status.

#include <optional>
#include <string>
#include <utility>
#include <vector>

template <class T>
struct Outcome {
  std::optional<T> value;
  std::vector<std::string> faults;

  // A value with no fault.
  static Outcome of(T value) { return {std::move(value), {}}; }
  // No value, and why: one line.
  static Outcome failed(std::string fault) { return {std::nullopt, {std::move(fault)}}; }
};

// A call that gives back nothing but whether it was done: no fault, or the
// one that stopped it.
template <>
struct Outcome<void> {
  std::vector<std::string> faults;

  bool done() const { return faults.empty(); }
  static Outcome failed(std::string fault) { return {{std::move(fault)}}; }
  // Done when `fault` is empty, else failed with it.
  static Outcome unless(std::string fault) {
    return fault.empty() ? Outcome{} : failed(std::move(fault));
  }
  // The fault, or empty when done.
  std::string fault() const { return faults.empty() ? std::string() : faults.front(); }
};
using Done = Outcome<void>;
