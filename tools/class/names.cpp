// Program names made from people's names, for rosters that give none.
#include "names.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>

#include <unicode/translit.h>
#include <unicode/unistr.h>

#include "set.hpp"

namespace {

constexpr std::size_t kMaxMade = 60;
constexpr std::size_t kMaxPerson = 4096;  // more of a name than any made name could use  // room
                                          // for a _N after it, within a name's 64

const icu::Transliterator& to_ascii() {
  static const std::unique_ptr<icu::Transliterator> made = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> t(icu::Transliterator::createInstance(
        "Any-Latin; Latin-ASCII; Lower", UTRANS_FORWARD, status));
    if (U_FAILURE(status) || t == nullptr)
      throw std::runtime_error(std::string("ICU has no transliterator to ASCII (") +
                               u_errorName(status) +
                               "): install ICU again (Debian's libicu package)");
    return t;
  }();
  return *made;
}

}  // namespace

std::string name_from(std::string_view person) {
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(
      person.data(), static_cast<std::int32_t>(std::min<std::size_t>(person.size(), kMaxPerson))));
  to_ascii().transliterate(text);
  std::string ascii;
  text.toUTF8String(ascii);
  std::string name;
  bool gap = false;
  for (const char c : ascii) {
    if (c == '\'' || c == '`')
      continue;  // o'brien -> obrien
    const bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!keep) {
      gap = !name.empty();
      continue;
    }
    if (gap)
      name += '_';
    gap = false;
    name += c;
  }
  if (name.size() > kMaxMade) {
    name.resize(kMaxMade);
    while (!name.empty() && name.back() == '_')
      name.pop_back();
  }
  if (name.empty())
    return "student";
  if (name[0] < 'a')
    name = "s" + name;  // a name starts with a letter
  return name;
}

void assign_names(std::vector<RosterRow>& rows, const Class& current,
                  const std::vector<RosterRow>& former) {
  std::map<std::string, std::string> by_identifier;
  std::set<std::string> taken;  // name_key of every name in use
  for (const SetFile& m : current.sets) {
    by_identifier[m.set.identifier] = m.set.name;
    taken.insert(name_key(m.set.name));
  }
  for (const RosterRow& row : current.key.rows) {
    by_identifier.emplace(row.identifier, row.name);
    taken.insert(name_key(row.name));
  }
  for (const RosterRow& row : former)
    by_identifier.emplace(row.identifier, row.name);
  for (const RosterRow& row : rows)
    if (!row.name.empty())
      taken.insert(name_key(row.name));
  for (RosterRow& row : rows) {
    if (!row.name.empty())
      continue;
    if (const auto known = by_identifier.find(row.identifier); known != by_identifier.end()) {
      row.name = known->second;
      continue;
    }
    const std::string base = name_from(row.name_basis);
    std::string name = base;
    for (int n = 2; taken.count(name_key(name)) != 0 || !check_name(name).empty(); ++n)
      name = base + "_" + std::to_string(n);
    taken.insert(name_key(name));
    row.name = name;
  }
}
