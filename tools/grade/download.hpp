#pragma once

// What students handed in, as the course system gives it: a download (a zip,
// or the folder it unpacks to) in Moodle's, Canvas's, Blackboard's or
// Brightspace's layout, or a plain
// folder or list of files; archives students made (zip, tar, gzip, bzip2, xz,
// 7z and the rest libarchive reads) are opened, within bounds, and each
// program of a universal Mach-O file is taken alone. Nothing is run and no
// link is followed.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bounded_read.hpp"
#include "submissions.hpp"

// One file handed in.
struct Handed {
  std::string path;  // as shown: the input, then its path inside, archives' members after ':'
  std::string name;  // its own file name
  FileBytes in;      // its bytes, at most the cap; or why there are none
  bool online_text = false;  // Moodle's onlinetext or Canvas's text entry
};

// Bounds on archives students made: per submission (everything one submitter
// handed in, archives inside archives counted), and for the whole run.
inline constexpr int kMaxNesting = 3;                               // archives inside archives
inline constexpr std::size_t kMaxMembers = 1000;                    // per submission
inline constexpr std::size_t kMaxUnpacked = std::size_t{64} << 20;  // per submission
inline constexpr std::size_t kRunMembers = 100000;
inline constexpr std::size_t kRunUnpacked = std::size_t{16} << 30;

// What archives may still unpack.
struct Budget {
  std::size_t members;
  std::size_t bytes;
};

// What tells one submission from another: everything one submitter handed
// in shares it.
std::string submission_of(const Submitter& who);

// Calls `take` for every file of every input, in order: a folder is walked
// (its files in name order), a zip whose entries are a course system's
// download is read as one, and any other file is one hand-in of the student
// its name names. Each dated submitter is told their latest attempt among
// all the inputs; Blackboard's receipt is taken as the text its student
// wrote, and Brightspace's index.html is passed over. Files are read up to `cap` bytes; an archive
// a student made is opened and each of its members taken in its place, with the bounds above; what
// cannot be read or opened is taken with its error.
void read_handins(const std::vector<std::filesystem::path>& inputs, std::size_t cap,
                  const std::function<void(const Submitter&, Handed&)>& take);

// One file already read: taken as it is, or, when it is an archive, opened
// and each of its members taken, with the bounds above.
void open_handed(const Submitter& who, Handed& file, std::size_t cap,
                 const std::function<void(const Submitter&, Handed&)>& take);
