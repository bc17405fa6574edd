// Random inputs against a small, independent model of the dialogue's reads: for
// each input, the exact output and whether the program waits for more must be
// what the model says. The seed is fixed, so a failure reproduces.
#include <random>

#include <gtest/gtest.h>

#include "harness.hpp"
#include "support.hpp"

namespace {

constexpr std::string_view kSpace = " \t\n\v\f\r";

struct Expected {
  std::string out;
  bool waits;  // with standard input held open after the input
};

// Skip whitespace, take the word up to the next whitespace byte or the end, then
// one byte is skipped and one more taken; each read that runs out of input waits.
Expected model(std::string_view input) {
  const auto start = std::min(input.find_first_not_of(kSpace), input.size());
  const auto end = std::min(input.find_first_of(kSpace, start), input.size());
  const std::string_view word = input.substr(start, end - start);
  const bool admitted = word == kGatePassword;
  return {std::string(kHead) + (admitted ? granted(kGateId) : std::string(kDenied)),
          input.size() < end + 2};
}

std::string escaped(std::string_view bytes) {
  std::string out;
  char hex[5];
  for (const char byte : bytes.substr(0, 200)) {
    const auto c = static_cast<unsigned char>(byte);
    if (c >= 0x21 && c < 0x7f && c != '\\') {
      out += static_cast<char>(c);
    } else {
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return bytes.size() > 200 ? out + "... (" + std::to_string(bytes.size()) + " bytes)" : out;
}

// Pieces that matter to the reads: every kind of whitespace, CR LF, zero and
// high bytes, ordinary text, the password and near misses, and long runs.
std::string draw_input(std::mt19937& rng) {
  const auto pick = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
  };
  const std::string pieces[] = {" ",           "\t",         "\n",          "\v",
                                "\f",          "\r",         "\r\n",        std::string(1, '\0'),
                                "\x80",        "\xff\xfe",   "\xa0\x85",    "open-sesame",
                                "open-sesame", "open-sesam", "Open-sesame", "open-sesame!",
                                "word",        "x"};
  std::string input;
  const std::size_t count = pick(8);
  for (std::size_t i = 0; i < count; ++i) {
    if (pick(25) == 0)
      input.append(1 + pick(200000), pieces[pick(std::size(pieces))][0]);
    else
      input += pieces[pick(std::size(pieces))];
  }
  return input;
}

TEST(Model, RandomInputsGiveTheModelsOutputAndWaiting) {
  constexpr unsigned kSeed = 20261213;
  std::mt19937 rng(kSeed);
  for (int i = 0; i < 400; ++i) {
    const std::string input = draw_input(rng);
    const bool hold = i % 2 == 0;
    const Expected expected = model(input);
    const Result r = run(kGate, feeding(input, hold));
    ASSERT_EQ(r.out, expected.out) << "seed " << kSeed << ", case " << i << ": " << escaped(input);
    ASSERT_EQ(r.status, 0) << escaped(input);
    ASSERT_EQ(r.err, "") << escaped(input);
    if (hold) {
      ASSERT_EQ(r.waited, expected.waits) << "case " << i << ": " << escaped(input);
    }
  }
}

}  // namespace
