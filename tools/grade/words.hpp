#pragma once

// The words students say open their programs: the words file, and what the
// program does with a word.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "outcome.hpp"
#include "row.hpp"

// The word each student says opens their program, by file name.
struct Words {
  struct Entry {
    std::string word;
    int line = 0;
    bool used = false;
  };
  std::map<std::string, Entry> by_file;
};
// The words of a words file; a duplicate or a malformed row is a fault, and
// the other rows are kept.
Outcome<Words> parse_words(std::string_view text, const std::string& shown_file);

// Sets `row.word` (and a note in its detail) from the word given for it: the
// word is taken as the program reads it, and decided only where reading can.
void judge_word(Row& row, std::string_view given);

// A word a student wrote, and the file it was read from.
struct Candidate {
  std::string word;
  std::string from;
};

// Sets `row.word` from what the student wrote: it opens when any candidate,
// as the program reads it, has the digest the program holds; the detail
// names the word read and its file (the first candidate's when none opens).
// Decided only where reading the program can.
void judge_candidates(Row& row, const std::vector<Candidate>& candidates);
