// Packs the archives of a class's hand-outs:
//   student: one student's zip, NAME/README.txt (the note filled in for NAME)
//            and NAME/PROGRAM for each of their programs;
//   class:   the instructor's zip of every program of the class, taken as
//            they are from the students' zips (nothing is deflated twice),
//            and the instructor's own files.
// The same inputs give the same bytes, build after build.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "atomic_write.hpp"
#include "bounded_read.hpp"
#include "csv.hpp"
#include "note.hpp"
#include "zip.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPackPrefix = "passgate-pack: ";
constexpr std::size_t kMaxProgramBytes = std::size_t{1} << 30;
constexpr std::string_view kNote = "README.txt";

// Writes `archive` beside its place and puts it there once `fill` has added
// every file, so that an archive is whole or absent, also when the packing is
// interrupted. `mode`: 0644 for hand-outs, which are shared, as the umask
// allows; 0600 for the instructor's. `fill` returns what went wrong, or "",
// and stops at the first add() that fails. Returns what went wrong, or "".
// `put`, when given, writes each piece of the archive in place of a plain write.
std::string write_zip(const fs::path& archive, unsigned mode, Zip64 zip64,
                      const std::function<std::string(ZipWriter&)>& fill,
                      const std::function<bool(StagedFile&, std::string_view)>& put = {}) {
  std::error_code ignored;
  fs::create_directories(archive.parent_path(), ignored);
  StagedFile file(archive, mode);
  if (!file.error().empty())
    return file.error();
  ZipWriter zip([&](std::string_view bytes) { return put ? put(file, bytes) : file.write(bytes); },
                zip64);
  std::string failure = fill(zip);
  if (failure.empty() && file.error().empty() && !zip.finish())
    failure = zip.error();
  if (failure.empty())
    failure = file.error();
  if (failure.empty())
    failure = file.place().fault();
  return failure;
}

// A file of a student's archive: the note's text, or a program read when its
// turn comes.
struct ArchiveFile {
  std::string name;
  fs::path program;
  std::string text;
};

std::string pack_student(const fs::path& archive, const std::string& name,
                         const fs::path& note_file, const fs::path& programs_dir,
                         const std::vector<std::string>& args) {
  std::vector<ArchiveFile> members;
  std::vector<NoteProgram> listed;
  for (std::size_t i = 0; i < args.size(); i += 2) {
    members.push_back({name + "/" + args[i], programs_dir / args[i], {}});
    listed.push_back({args[i], args[i + 1]});
  }
  const Outcome<std::string> note = read_text(note_file, kMaxSetBytes);
  Outcome<std::string> readme = note.value ? fill_note(*note.value, name, listed)
                                           : Outcome<std::string>::failed(note.faults.front());
  if (!readme.value)
    return shown(note_file) + ": " + readme.faults.front();
  members.push_back({name + "/" + std::string(kNote), {}, std::move(*readme.value)});
  std::sort(members.begin(), members.end(),
            [](const ArchiveFile& a, const ArchiveFile& b) { return a.name < b.name; });

  return write_zip(archive, 0644, Zip64::never, [&](ZipWriter& zip) -> std::string {
    FileBytes program;  // its room is kept from program to program
    for (const ArchiveFile& member : members) {
      if (member.program.empty()) {
        if (!zip.add(member.name, member.text, false, true))
          return zip.error();
        continue;
      }
      read_named(member.program, kMaxProgramBytes, program);
      if (!program.error.empty())
        return shown(member.program) + ": " + program.error;
      if (!zip.add(member.name, program.bytes, true, false))
        return zip.error();
    }
    return {};
  });
}

// A student's zip of this build, mapped: its directory is read in place, and
// its members' bytes go into the class's zip straight from the file.
class MappedZip {
 public:
  explicit MappedZip(const fs::path& file) {
    fd_ = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd_ < 0 || fstat(fd_, &st) != 0) {
      error_ = os_reason(errno);
      return;
    }
    if (!S_ISREG(st.st_mode) || st.st_size == 0 || st.st_size > kMaxZipBytes) {
      error_ = "not a zip of this build";
      return;
    }
    size_ = static_cast<std::size_t>(st.st_size);
    void* base = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd_, 0);
    if (base == MAP_FAILED)
      error_ = os_reason(errno);
    else
      base_ = static_cast<const char*>(base);
  }
  ~MappedZip() {
    if (base_ != nullptr)
      munmap(const_cast<char*>(base_), size_);
    if (fd_ >= 0)
      close(fd_);
  }
  MappedZip(const MappedZip&) = delete;
  MappedZip& operator=(const MappedZip&) = delete;

  const std::string& error() const { return error_; }
  std::string_view bytes() const { return {base_, base_ == nullptr ? 0 : size_}; }
  // Copies `part` of the mapped bytes, or writes it when it is not theirs.
  bool put(StagedFile& to, std::string_view part) const {
    if (base_ == nullptr || part.data() < base_ || part.data() + part.size() > base_ + size_)
      return to.write(part);
    return to.copy(fd_, static_cast<std::uint64_t>(part.data() - base_), part.size());
  }

 private:
  static constexpr off_t kMaxZipBytes = off_t{1} << 32;
  int fd_ = -1;
  const char* base_ = nullptr;
  std::size_t size_ = 0;
  std::string error_;
};

// Each student's programs under PLATFORM/FILE, as a dist build lays them out,
// then each of `files` under its own name.
std::string pack_class(const fs::path& archive, const std::vector<fs::path>& zips,
                       const std::vector<fs::path>& files) {
  const MappedZip* source = nullptr;  // the student's zip being taken
  const auto put = [&](StagedFile& to, std::string_view part) {
    return source != nullptr ? source->put(to, part) : to.write(part);
  };
  return write_zip(
      archive, 0600, Zip64::needed,
      [&](ZipWriter& zip) -> std::string {
        FileBytes bytes;  // its room is kept from file to file
        for (const fs::path& student : zips) {
          const MappedZip mapped(student);
          if (!mapped.error().empty())
            return shown(student) + ": " + mapped.error();
          source = &mapped;
          const Outcome<std::vector<ZipMember>> members = zip_members(mapped.bytes());
          bool added = true;
          for (const ZipMember& member : members.value.value_or(std::vector<ZipMember>())) {
            const std::size_t slash = member.name.find('/');
            const std::string_view inside =
                slash == std::string_view::npos ? member.name : member.name.substr(slash + 1);
            if (inside != kNote && !(added = zip.add(inside, member)))
              break;
          }
          source = nullptr;  // the mapping ends with this turn of the loop
          if (!added)
            return zip.error();
          if (!members.value)
            return shown(student) + ": " + members.faults.front();
        }
        for (const fs::path& file : files) {
          read_named(file, kMaxProgramBytes, bytes);
          if (!bytes.error.empty())
            return shown(file) + ": " + bytes.error;
          if (!zip.add(file.filename().string(), bytes.bytes, false, true))
            return zip.error();
        }
        return {};
      },
      put);
}

constexpr std::string_view kUsage =
    "usage: passgate-pack student ARCHIVE NAME NOTE PROGRAMS_DIR (PROGRAM LABEL)...\n"
    "       passgate-pack class ARCHIVE STUDENT_ZIP... -- FILE...\n";

}  // namespace

// Status: 0 done, 1 an input could not be read or the archive written, 2 a
// usage error.
int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
  if (args.size() == 1 && args[0] == "--version") {
    std::cout << "passgate-pack " PASSGATE_VERSION " (commit " PASSGATE_COMMIT ")\n";
    return 0;
  }
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::cout << kUsage;
    return 0;
  }
  std::string failure;
  if (args.size() >= 5 && args[0] == "student" && args.size() % 2 == 1) {
    failure = pack_student(args[1], args[2], args[3], args[4], {args.begin() + 5, args.end()});
  } else if (args.size() >= 2 && args[0] == "class") {
    const auto dashes = std::find(args.begin() + 2, args.end(), "--");
    failure = pack_class(args[1], {args.begin() + 2, dashes},
                         {dashes == args.end() ? dashes : dashes + 1, args.end()});
  } else {
    std::cerr << kPackPrefix
              << "expected student ARCHIVE NAME NOTE PROGRAMS_DIR (PROGRAM LABEL)..., "
                 "or class ARCHIVE STUDENT_ZIP... -- FILE...: see passgate-pack --help\n";
    return 2;
  }
  if (!failure.empty()) {
    std::cerr << kPackPrefix << failure << '\n';
    return 1;
  }
  return 0;
}
