#pragma once

// Rosters and answer keys: reading them as course systems write CSV, and
// writing the key.

#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "systems.hpp"

#include "csv.hpp"
#include "set.hpp"

// Who a student is in the course system: what its exports and downloads name
// them by. Any may be empty.
struct Person {
  std::string full_name;  // as the course system shows it
  std::string email;
  std::string participant;  // Moodle's participant number in an assignment
  std::string user_id;      // Canvas's user ID
  std::string username;     // Blackboard's and Brightspace's username
  // Moodle's group for a team assignment, from its worksheet's Group column
  // when one is given; kept in no file.
  std::string group = {};
};

// The field of `person` that a course system's download names them by.
const std::string& identity_of(const Person& person, Identity identity);

// One student of a roster file, or one row of an answer key; the password may
// be empty, and so may the name of a student of a course system's export,
// whose name is made from `name_basis` (surname first where it is known).
struct RosterRow {
  int line = 0;
  std::string name;
  std::string identifier;
  std::string password;
  Person person;
  std::string name_basis;
};

struct Roster {
  std::vector<RosterRow> rows;
  std::vector<Fault> faults;
};

// Reads CSV text whose header names its columns: `name` and `identifier` are
// found by name in any order (letter case and blanks around aside), `password`
// too if there is one (none means all are drawn), and other columns are
// passed over. Without a `name` column it is read as a course system's
// export (see course_export.hpp), whose students' names are made later.
// Fields may be quoted ("a,b", "say ""hi"""). Every row is checked; faults
// carry line numbers.
Roster parse_roster(std::string_view text, std::string_view id_column = {});

inline constexpr std::string_view kRosterHeader = "name,identifier,password";

// The CSV text of rows under the header, each field quoted only when it must be;
// parse_roster reads it back as the same rows.
std::string format_roster(const std::vector<RosterRow>& rows);

// The answer key: each row, and what its students are asked to find in their
// program: the expected digest's offset L and the digest. `sets[i]` is row i's set.
inline constexpr std::string_view kAnswersHeader =
    "name,identifier,password,offset,digest,full_name,email,participant,user_id,username";
std::string format_answers(const std::vector<RosterRow>& rows, const std::vector<Set>& sets);
// The columns of kAnswersHeader, in order.
const std::vector<std::string>& key_columns();
// The withdrawn students' key (retired/answers.csv) adds the date each row
// was withdrawn on.
inline constexpr std::string_view kWithdrawnColumn = "withdrawn";
// Reads an answer key back: its header must be kAnswersHeader, with or
// without the withdrawn column, or as keys were written before: without
// `username`, or its first five columns alone, before they kept the course
// system's keys; `offset` and `digest`
// are not kept, since they follow from each row's set. A `history` (the
// withdrawn students' key) may name a student more than once.
Roster parse_answers(std::string_view text, bool history = false);
// Whether CSV records are an answer key's: its header comes first.
bool is_answer_key(const std::vector<CsvRecord>& records);
