// Handing the zips out: a list for mail merge, and Moodle's feedback upload.
#include "mailing.hpp"

#include <openssl/evp.h>

#include "bounded_read.hpp"
#include "csv.hpp"
#include "hex.hpp"

namespace fs = std::filesystem;

namespace {

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr) != 1)
    return {};
  return hex(std::string_view(reinterpret_cast<const char*>(digest), size));
}

// A student's name as a letter addresses them: Canvas's "Last, First" as
// "First Last".
std::string display_name(const RosterRow& student) {
  const std::string& full = student.person.full_name;
  const auto comma = full.find(", ");
  if (student.person.user_id.empty() || comma == std::string::npos)
    return full;
  return full.substr(comma + 2) + " " + full.substr(0, comma);
}

}  // namespace

std::vector<Mailing> mailings(
    const std::vector<RosterRow>& students, const fs::path& handouts,
    const std::function<void(const Mailing&, std::string_view bytes)>& each) {
  std::vector<Mailing> out;
  FileBytes zip;
  for (const RosterRow& student : students) {
    Mailing m{student, handouts / (student.name + ".zip"), {}, {}};
    read_named(m.zip, std::size_t{1} << 32, zip);
    if (!zip.error.empty())
      m.error = "no hand-out for " + student.name + ": " + shown(m.zip) + ": " + zip.error;
    else if ((m.sha256 = sha256_hex(zip.bytes)).empty())
      m.error = "OpenSSL could not compute a SHA-256 digest of " + shown(m.zip);
    else if (each)
      each(m, zip.bytes);
    out.push_back(std::move(m));
  }
  return out;
}

std::string format_mailing(const std::vector<Mailing>& rows) {
  std::string out = std::string(kMailingHeader) + "\n";
  for (const Mailing& m : rows)
    if (m.error.empty())
      out += sheet_field(m.student.name) + ',' + sheet_field(display_name(m.student)) + ',' +
             sheet_field(m.student.person.email) + ',' + sheet_field(m.student.identifier) + ',' +
             sheet_field(m.zip.string()) + ',' + m.sha256 + '\n';
  return out;
}
