// What students handed in, as the course system gives it.
#include "download.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <system_error>

#include <archive.h>
#include <archive_entry.h>

#include "csv.hpp"
#include "message.hpp"
#include "program.hpp"

namespace fs = std::filesystem;

namespace {

using Reader = std::unique_ptr<archive, decltype(&archive_read_free)>;

Reader reader() {
  Reader a(archive_read_new(), archive_read_free);
  // Every kind of archive a student may make with the tools of their
  // system; a kind the library was built without is an error of its own
  // when met, never a silent pass.
  archive_read_support_format_zip(a.get());
  archive_read_support_format_tar(a.get());  // ustar, pax, GNU and v7
  archive_read_support_format_7zip(a.get());
  archive_read_support_format_rar(a.get());
  archive_read_support_format_rar5(a.get());
  archive_read_support_format_cpio(a.get());
  archive_read_support_format_xar(a.get());
  archive_read_support_format_iso9660(a.get());
  archive_read_support_format_raw(a.get());
  archive_read_support_filter_gzip(a.get());
  archive_read_support_filter_bzip2(a.get());
  archive_read_support_filter_xz(a.get());
  archive_read_support_filter_lzma(a.get());
  archive_read_support_filter_zstd(a.get());
  archive_read_support_filter_lz4(a.get());
  archive_read_support_filter_compress(a.get());
  // Names are left as their bytes: a name in another character set is
  // shown with its bytes escaped, not lost to a failed conversion.
  return a;
}

std::string reason(archive* a) {
  const char* text = archive_error_string(a);
  return text != nullptr ? printable(text) : "the archive cannot be read";
}

// Moves to the archive's next entry; false at its end or where it cannot be
// read on. A warning (a name in another character set, say) reads on.
bool next_entry(archive* a, archive_entry** entry, int* status = nullptr) {
  const int got = archive_read_next_header(a, entry);
  if (status != nullptr)
    *status = got;
  return got == ARCHIVE_OK || got == ARCHIVE_WARN;
}

// Whether the first 512 bytes are a tar header by its checksum, the one mark
// an old (v7) tar header carries: the sum of its bytes, the checksum field
// counted as blanks, in octal in that field.
bool tar_header(std::string_view bytes) {
  if (bytes.size() < 512 || bytes[0] == '\0')
    return false;
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < 512; ++i)
    sum += i >= 148 && i < 156 ? ' ' : static_cast<unsigned char>(bytes[i]);
  std::uint32_t stated = 0;
  std::size_t i = 148;
  while (i < 156 && bytes[i] == ' ')
    ++i;
  const std::size_t first = i;
  for (; i < 156 && bytes[i] >= '0' && bytes[i] <= '7'; ++i)
    stated = stated * 8 + static_cast<std::uint32_t>(bytes[i] - '0');
  return i > first && (i == 156 || bytes[i] == '\0' || bytes[i] == ' ') && stated == sum;
}

// What macOS's Finder puts beside the files it zips.
constexpr std::string_view kMacMetadata = "__MACOSX/";

// Whether `path` lies in a version-control folder (.git, as a student zips
// their project's folder with it): its files are no hand-in's, and are
// neither taken nor counted as files of it.
bool in_vcs(std::string_view path) {
  return path.rfind(".git/", 0) == 0 || path.find("/.git/") != std::string_view::npos;
}

// Every archive's magic stands in its first bytes: an ISO image's furthest in.
constexpr std::size_t kMagicBytes = 0x8010;

// Whether `bytes` begin as an archive or a compressed file does.

bool is_archive(std::string_view bytes) {
  const auto starts = [&](std::string_view magic) {
    return bytes.substr(0, magic.size()) == magic;
  };
  return starts("PK\x03\x04") || starts("PK\x05\x06") || starts("\x1f\x8b") || starts("BZh") ||
         starts(
             "\xfd"
             "7zXZ") ||
         starts("7z\xbc\xaf\x27\x1c") || starts("Rar!\x1a\x07") || starts("\x28\xb5\x2f\xfd") ||
         starts("\x04\x22\x4d\x18") || starts("\x1f\x9d") || starts("xar!") || starts("070701") ||
         starts("070702") || starts("070707") || starts("\xc7\x71") || starts("\x71\xc7") ||
         (bytes.size() > 262 && bytes.substr(257, 5) == "ustar") ||
         (bytes.size() > 0x8006 && bytes.substr(0x8001, 5) == "CD001") || tar_header(bytes);
}

// An entry's path as its archive names it: in UTF-8 where it converts, else
// its bytes as they are.
std::string entry_path(archive_entry* entry) {
  if (const char* utf8 = archive_entry_pathname_utf8(entry))
    return utf8;
  const char* path = archive_entry_pathname(entry);
  return path != nullptr ? path : "";
}

std::string base_name(std::string_view path) {
  while (!path.empty() && path.back() == '/')
    path.remove_suffix(1);
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Reads the current entry's data, at most `cap` bytes; `budget` is what the
// archive may still unpack.
void read_entry(archive* a, archive_entry* entry, std::size_t cap, std::size_t& budget,
                FileBytes& into) {
  into.bytes.clear();
  into.error.clear();
  into.cut = false;
  into.size = archive_entry_size_is_set(entry)
                  ? static_cast<std::uintmax_t>(std::max<la_int64_t>(0, archive_entry_size(entry)))
                  : 0;
  // What the header declares is reserved, within the cap, so that the bytes
  // are not copied again as they grow.
  into.bytes.reserve(static_cast<std::size_t>(std::min<std::uintmax_t>(into.size, cap)));
  char buffer[1 << 16];
  std::uintmax_t total = 0;
  for (;;) {
    const la_ssize_t n = archive_read_data(a, buffer, sizeof buffer);
    if (n < 0) {
      into.error = reason(a);
      return;
    }
    if (n == 0)
      break;
    const auto got = static_cast<std::size_t>(n);
    if (got > budget) {
      into.error =
          "it unpacks to more than " + size_text(kMaxUnpacked) + ": refused as an archive bomb";
      budget = 0;
      return;
    }
    budget -= got;
    total += got;
    const std::size_t room = cap > into.bytes.size() ? cap - into.bytes.size() : 0;
    // What is past the cap is read on and counted, so that a bomb is
    // found out whichever member holds it.
    into.bytes.append(buffer, std::min(room, got));
    into.cut = into.cut || got > room;
  }
  into.size = total;
}

// A hand-in's file is read up to what one submission may unpack, so that a
// student's zip of screenshots and their program is opened whole; a file that
// is no archive keeps only the cap, as every program and text is judged.
std::size_t handed_cap(std::size_t cap) {
  return std::max(cap, kMaxUnpacked);
}
void cut_to(FileBytes& in, std::size_t cap) {
  if (in.bytes.size() > cap) {
    in.bytes.resize(cap);
    in.cut = true;
  }
}
void fit(FileBytes& in, std::size_t cap) {
  if (!in.error.empty() || !is_archive(in.bytes))
    cut_to(in, cap);
}

// Why the archive `bytes`, `depth` archives deep, may not be opened with what
// is left of `budget`: everything it holds, archives inside it included, is
// counted against the budget before any member is taken.
std::string over_budget(std::string_view bytes, int depth, Budget& budget, Budget& run,
                        std::size_t cap) {
  Reader a = reader();
  if (archive_read_open_memory(a.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
    return {};
  archive_entry* entry = nullptr;
  char buffer[1 << 16];
  while (next_entry(a.get(), &entry)) {
    if (archive_format(a.get()) == ARCHIVE_FORMAT_RAW && archive_filter_count(a.get()) < 2)
      return {};  // not an archive after all
    const bool vcs = in_vcs(entry_path(entry));
    if (!vcs && (budget.members == 0 || run.members == 0))
      return budget.members == 0 ? "a hand-in of more than " + std::to_string(kMaxMembers) +
                                       " files in its archives: refused, hand in the program itself"
                                 : "more files in students' archives than one run reads (" +
                                       std::to_string(kRunMembers) + "): refused";
    budget.members -= !vcs;
    run.members -= !vcs;
    if (archive_entry_filetype(entry) != AE_IFREG)
      continue;
    const auto bomb = [&] {
      return budget.bytes <= run.bytes
                 ? "a hand-in whose archives unpack to more than " + size_text(kMaxUnpacked) +
                       ": refused as an archive bomb"
                 : "more bytes in students' archives than one run unpacks (" +
                       size_text(kRunUnpacked) + "): refused";
    };
    const std::size_t room = std::min(budget.bytes, run.bytes);
    if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0 &&
        static_cast<std::uintmax_t>(archive_entry_size(entry)) > room)
      return bomb();
    // Bytes are counted as they come, whatever the headers declare. A
    // member that is an archive itself, by the magic in its first bytes, is
    // kept, up to the cap, to be counted in turn.
    std::string kept;
    bool keep = depth + 1 < kMaxNesting;
    for (la_ssize_t n; (n = archive_read_data(a.get(), buffer, sizeof buffer)) > 0;) {
      const auto got = static_cast<std::size_t>(n);
      if (got > std::min(budget.bytes, run.bytes))
        return bomb();
      budget.bytes -= got;
      run.bytes -= got;
      if (keep && kept.size() < cap)
        kept.append(buffer, std::min(got, cap - kept.size()));
      if (keep && kept.size() >= kMagicBytes && !is_archive(kept)) {
        keep = false;
        kept.clear();
      }
    }
    if (!kept.empty() && is_archive(kept))
      if (std::string refused = over_budget(kept, depth + 1, budget, run, cap); !refused.empty())
        return refused;
  }
  return {};
}

}  // namespace

std::string submission_of(const Submitter& who) {
  return std::to_string(static_cast<int>(who.layout)) + '\n' + who.label + '\n' + who.participant +
         '\n' + who.user_id;
}

namespace {

// A folder's files in name order, no link followed (a download's folders are
// the students' names), and the folder their paths are relative to: the
// download's top, also when `dir` is one submission's folder of it.
std::vector<fs::path> listing(const fs::path& dir, fs::path& top, std::error_code& error) {
  const bool submission = place(dir.filename().string()).layout != System::kPlain;
  top = !submission ? dir : dir.has_parent_path() ? dir.parent_path() : fs::path(".");
  std::vector<fs::path> files;
  for (auto it = fs::recursive_directory_iterator(dir, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (it.depth() > 8)
      it.disable_recursion_pending();
    if (it->path().filename() == ".git" && it->is_directory(error))
      it.disable_recursion_pending();
    else if (!it->is_directory(error) || it->is_symlink(error))
      files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Whether the zip's entries are named as a course system's download names them.
bool is_download(const fs::path& zip) {
  Reader a = reader();
  if (archive_read_open_filename(a.get(), zip.c_str(), 1 << 16) != ARCHIVE_OK)
    return false;
  archive_entry* entry = nullptr;
  std::size_t seen = 0;
  while (seen++ < 64 && next_entry(a.get(), &entry)) {
    if (place(entry_path(entry)).layout != System::kPlain)
      return true;
  }
  return false;
}

// A reader of a zip's central directory alone: no member is inflated to be
// passed.
Reader directory_reader() {
  Reader a(archive_read_new(), archive_read_free);
  archive_read_support_format_zip_seekable(a.get());
  return a;
}

// The folder a zip download's entries sit in: "" at its top, "W/" when
// every entry is inside one folder W (a download unpacked and zipped again,
// as macOS's Finder does, its __MACOSX folder aside); nothing when the zip
// is no course system's download.
std::optional<std::string> download_top(const fs::path& zip) {
  if (is_download(zip))
    return std::string();
  Reader a = directory_reader();
  if (archive_read_open_filename(a.get(), zip.c_str(), 1 << 16) != ARCHIVE_OK)
    return std::nullopt;
  std::optional<std::string> common;
  bool placed = false;
  std::size_t seen = 0;
  archive_entry* entry = nullptr;
  while (next_entry(a.get(), &entry)) {
    const std::string path = entry_path(entry);
    if (path.rfind(kMacMetadata, 0) == 0)
      continue;
    const std::size_t slash = path.find('/');
    if (slash == std::string::npos || slash == 0 || (common && path.rfind(*common, 0) != 0))
      return std::nullopt;
    if (!common)
      common = path.substr(0, slash + 1);
    if (seen++ < 64)
      placed = placed || place(path.substr(slash + 1)).layout != System::kPlain;
  }
  if (!placed)
    return std::nullopt;
  return common;
}

// What the inputs hold, read from the files' names alone: whose download
// each input is (the course system most of its entries' names fit, so that
// a name a student gave a file decides nothing), and of each dated
// submitter every attempt, by submission.
struct Dated {
  std::map<std::string, std::set<std::string>> attempts;
  bool brightspace = false;              // a Brightspace download is among the inputs
  std::map<fs::path, std::string> tops;  // each zip download's folder (download_top)
  std::map<fs::path, System> systems;    // each input's course system

  explicit Dated(const std::vector<fs::path>& inputs) {
    for (const fs::path& input : inputs) {
      std::vector<std::string> names;
      std::error_code error;
      const fs::file_status status = fs::symlink_status(input, error);
      if (fs::is_directory(status)) {
        fs::path top;
        for (const fs::path& file : listing(input, top, error))
          names.push_back(fs::relative(file, top, error).generic_string());
      } else if (const auto top = fs::is_regular_file(status) && input.extension() == ".zip"
                                      ? download_top(input)
                                      : std::nullopt) {
        tops[input] = *top;
        Reader a = directory_reader();
        archive_entry* entry = nullptr;
        if (archive_read_open_filename(a.get(), input.c_str(), 1 << 16) == ARCHIVE_OK)
          while (next_entry(a.get(), &entry))
            if (const std::string path = entry_path(entry); path.rfind(*top, 0) == 0)
              names.push_back(path.substr(top->size()));
      } else {
        names.push_back(input.filename().string());
      }
      const System system = systems[input] = system_of(names);
      for (const std::string& name : names)
        add(place(name, system));
    }
  }

  // The system more than half of `names` fit (a course system names every
  // entry of its download); none when no system's does, as in a folder of the
  // instructor's own.
  static System system_of(const std::vector<std::string>& names) {
    std::map<System, std::size_t> votes;
    for (const std::string& name : names)
      for (const System s : fitting_systems(name))
        ++votes[s];
    System best = System::kPlain;
    std::size_t most = 0;
    for (const auto& [s, count] : votes)
      if (count > most) {
        best = s;
        most = count;
      }
    return most * 2 > names.size() ? best : System::kPlain;
  }

  void add(const Submitter& who) {
    brightspace = brightspace || who.layout == System::kBrightspace;
    if (!who.attempt.empty())
      attempts[submission_of(who)].insert(who.attempt);
  }

  // Tells `who` their latest attempt and how many there are.
  void tell(Submitter& who) const {
    const auto at = attempts.find(submission_of(who));
    if (who.attempt.empty() || at == attempts.end())
      return;
    who.latest = *at->second.rbegin();
    who.attempts = at->second.size();
  }
};

struct Walk {
  std::size_t cap;
  const std::function<void(const Submitter&, Handed&)>& take;
  const Dated* dated;
  System system = System::kPlain;         // whose download the input being read is, when known
  std::map<std::string, Budget> budgets;  // by submission
  Budget run{kRunMembers, kRunUnpacked};

  Walk(std::size_t cap_, const std::function<void(const Submitter&, Handed&)>& take_,
       const Dated* dated_ = nullptr)
      : cap(cap_), take(take_), dated(dated_) {}

  // What one submitter's archives may still hold.
  Budget& budget(const Submitter& who) {
    return budgets.try_emplace(submission_of(who), Budget{kMaxMembers, kMaxUnpacked}).first->second;
  }

  // A file that is no archive: taken, or each of its programs when it is a
  // universal Mach-O file.
  void take_programs(const Submitter& who, Handed& file) {
    const std::vector<Slice> slices =
        file.in.error.empty() ? fat_slices(file.in.bytes) : std::vector<Slice>{};
    if (slices.empty())
      take(who, file);
    for (const Slice& slice : slices) {
      Handed program{file.path + ":" + slice.name, file.name, {}, false};
      program.in.bytes = file.in.bytes.substr(slice.offset, slice.size);
      program.in.size = slice.size;
      take(who, program);
    }
  }

  // A member that is no regular file is refused without being opened.
  static void refuse_special(Handed& member, bool link) {
    member.in.error = link ? "not a regular file (a symbolic link): hand in the "
                             "file itself"
                           : "not a regular file: hand in the file itself";
    member.in.refused = true;
  }

  // A file's bytes in `file`: opened when it is an archive, each program
  // taken when it is a universal Mach-O file, else taken.
  void handed(const Submitter& who, Handed& file, int depth) {
    if (!file.in.error.empty() || !is_archive(file.in.bytes))
      return take_programs(who, file);
    // The archive as a whole is refused, in the row of its own file.
    const auto refuse = [&](std::string why) {
      file.in.error = std::move(why);
      file.in.bytes.clear();
      take(who, file);
    };
    if (depth >= kMaxNesting)
      return refuse("an archive inside " + std::to_string(depth) +
                    " others: refused, hand in the program itself");
    if (depth == 0)
      if (std::string refused = over_budget(file.in.bytes, 0, budget(who), run, handed_cap(cap));
          !refused.empty())
        return refuse(std::move(refused));
    Reader a = reader();
    if (archive_read_open_memory(a.get(), file.in.bytes.data(), file.in.bytes.size()) != ARCHIVE_OK)
      return refuse("an archive that cannot be opened: " + reason(a.get()));
    // over_budget() has counted everything; the bytes are held to the bound
    // again as they are taken.
    std::size_t budget = kMaxUnpacked, taken = 0;
    bool plain = false;  // not an archive after all
    archive_entry* entry = nullptr;
    int status = ARCHIVE_OK;
    while (next_entry(a.get(), &entry, &status)) {
      const bool raw = archive_format(a.get()) == ARCHIVE_FORMAT_RAW;
      if (raw && archive_filter_count(a.get()) < 2) {
        plain = true;  // the bytes are the file
        break;
      }
      std::string inner = entry_path(entry);
      if (raw)  // a single compressed file: its own name without the suffix
        inner = fs::path(file.name).stem().string();
      const auto type = archive_entry_filetype(entry);
      if (type == AE_IFDIR || in_vcs(inner))
        continue;
      Handed member{file.path + ":" + inner, base_name(inner), {}, false};
      if (type != AE_IFREG) {
        refuse_special(member, type == AE_IFLNK);
      } else {
        read_entry(a.get(), entry, handed_cap(cap), budget, member.in);
        if (budget == 0 && !member.in.error.empty())
          return refuse(member.in.error);
        fit(member.in, cap);
      }
      handed(who, member, depth + 1);
      ++taken;
    }
    if (!plain && status != ARCHIVE_EOF)
      return refuse("an archive that cannot be read to its end: " + reason(a.get()));
    if (taken == 0) {
      if (!plain)
        file.in.error = "an archive that holds no file";
      if (plain)  // no archive after all: a file, cut as any
        cut_to(file.in, cap);
      take(who, file);
    }
  }

  static Submitter plain(const std::string& label) {
    return {System::kPlain, label, {}, {}, false};
  }

  // A download's file, `relative` to its top.
  void in_download(const std::string& top, const std::string& relative, FileBytes bytes) {
    if (dated != nullptr && dated->brightspace && is_brightspace_index(relative))
      return;
    Submitter who = place(relative, system);
    if (dated != nullptr)
      dated->tell(who);
    const bool flat = relative.find('/') == std::string::npos;
    Handed file{top.empty() ? relative : top + "/" + relative,
                flat && !who.file_name.empty() ? who.file_name : base_name(relative),
                std::move(bytes), false};
    file.online_text = who.online_text;
    if (who.receipt && file.in.error.empty()) {
      file.online_text = true;
      std::string decoded;
      file.in.bytes = receipt_text(utf8_text(file.in.bytes, decoded));
    }
    handed(who, file, 0);
  }

  // A folder given: a download, or one submission's folder of it, which is
  // read as the download reads it.
  void folder(const fs::path& dir) {
    fs::path top;
    std::error_code error;
    const std::vector<fs::path> files = listing(dir, top, error);
    if (error || files.empty()) {
      Handed broken{dir.string(), dir.filename().string(), {}, false};
      broken.in.error =
          error ? "cannot read the folder: " + error.message() : "the folder holds no file";
      take(plain(dir.filename().string()), broken);
    }
    for (const fs::path& file : files) {
      FileBytes in;
      read_untrusted(file, handed_cap(cap), in);
      fit(in, cap);
      in_download(top.string(), fs::relative(file, top, error).generic_string(), std::move(in));
    }
  }

  // A zip of the course system's: every entry a file of the download.
  bool download_zip(const fs::path& zip, const std::string& top) {
    Reader a = reader();
    if (archive_read_open_filename(a.get(), zip.c_str(), 1 << 16) != ARCHIVE_OK)
      return false;
    archive_entry* entry = nullptr;
    bool any = false;
    std::size_t budget = static_cast<std::size_t>(-1);
    while (next_entry(a.get(), &entry)) {
      std::string relative = entry_path(entry);
      // The folder the download was zipped in, and what macOS put beside it.
      if ((!top.empty() && relative.rfind(top, 0) != 0) || relative.rfind(kMacMetadata, 0) == 0)
        continue;
      relative.erase(0, top.size());
      if (archive_entry_filetype(entry) == AE_IFDIR || relative.empty() || in_vcs(relative))
        continue;
      FileBytes in;
      if (archive_entry_filetype(entry) != AE_IFREG) {
        in.error = "not a regular file: hand in the file itself";
        in.refused = true;
      } else {
        read_entry(a.get(), entry, handed_cap(cap), budget, in);
        fit(in, cap);
      }
      in_download(zip.string() + (top.empty() ? "" : "/" + top.substr(0, top.size() - 1)), relative,
                  std::move(in));
      any = true;
    }
    return any;
  }
};

}  // namespace

void read_handins(const std::vector<fs::path>& inputs, std::size_t cap,
                  const std::function<void(const Submitter&, Handed&)>& take) {
  const Dated dated(inputs);
  Walk walk{cap, take, &dated};
  for (const fs::path& input : inputs) {
    const auto system = dated.systems.find(input);
    walk.system = system != dated.systems.end() ? system->second : System::kPlain;
    std::error_code error;
    const fs::file_status status = fs::symlink_status(input, error);
    if (fs::is_directory(status)) {
      walk.folder(input);
      continue;
    }
    if (const auto top = dated.tops.find(input);
        top != dated.tops.end() && walk.download_zip(input, top->second))
      continue;
    FileBytes in;
    read_untrusted(input, handed_cap(cap), in);
    fit(in, cap);
    // A file of a download given on its own is read as the download reads it.
    if (place(input.filename().string()).layout != System::kPlain) {
      walk.in_download(input.has_parent_path() ? input.parent_path().string() : "",
                       input.filename().string(), std::move(in));
      continue;
    }
    Handed file{input.string(), input.filename().string(), std::move(in), false};
    walk.handed(walk.plain(file.name), file, 0);
  }
}

void open_handed(const Submitter& who, Handed& file, std::size_t cap,
                 const std::function<void(const Submitter&, Handed&)>& take) {
  Walk{cap, take}.handed(who, file, 0);
}
