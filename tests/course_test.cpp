// The class as a course system holds it: rosters from its exports, names made
// from people's names, hand-ins from its download credited to who submitted
// them, and the marks given back in the file it exported.
#include <algorithm>
#include <array>
#include <map>
#include <variant>

#include <sys/stat.h>

#include <archive.h>
#include <archive_entry.h>
#include <regex>

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include "answers.hpp"
#include "csv.hpp"
#include "documents.hpp"
#include "harness.hpp"
#include "mailing.hpp"
#include "marks.hpp"
#include "names.hpp"
#include "overview.hpp"
#include "roll.hpp"
#include "roster.hpp"
#include "support.hpp"
#include "zip.hpp"

namespace {

namespace fs = std::filesystem;

const fs::path kCourse = kSourceDir / "tests" / "fixtures" / "course";

// An answer key's header as keys were written before they kept usernames:
// such keys are read as they are.
constexpr std::string_view kKeyWithoutUsernames =
    "name,identifier,password,offset,digest,full_name,email,participant,user_id";

TEST(Names, AreMadeFromPeopleByTransliteration) {
  const std::pair<const char*, const char*> kCases[] = {
      {"García Márquez, José", "garcia_marquez_jose"},
      {"Øyvind", "oyvind"},
      {"Yılmaz", "yilmaz"},
      {"Søren Kierkegaard", "soren_kierkegaard"},
      {"O'Brien, Siobhan", "obrien_siobhan"},
      {"van der Berg, Pieter", "van_der_berg_pieter"},
      {"Anna-Lena", "anna_lena"},
      {"Łukasz Żółć", "lukasz_zolc"},
      {"Дмитрий Шостакович", "dmitrij_sostakovic"},
      {"李小龍", "li_xiao_long"},
      {"  ", "student"},
      {"42 Wallaby Way", "s42_wallaby_way"},
  };
  for (const auto& [person, name] : kCases)
    EXPECT_EQ(name_from(person), name) << person;
}

// Who of the class a submitter is: by Moodle's participant number, Canvas's
// user ID, and a plain file's name leniently.
TEST(Roll, FindsTheSubmitterAmongTheStudents) {
  const Roll roll(
      {{0, "alice_v", "20260001", "", {"José García Márquez", "", "101", "5001", ""}, {}},
       {0, "alice_v2", "20260002", "", {"Ann Lee", "", "102", "5002", ""}, {}},
       {0, "bob", "20260003", "", {"Bob Øst", "", "", "", ""}, {}}});
  const struct {
    Submitter who;
    const char* student;  // "" for nobody
  } kCases[] = {
      {{System::kMoodle, "Somebody Else", "101", {}, false}, "alice_v"},
      // A full name or the letters of one never decide: the student chose them.
      {{System::kMoodle, "Bob Øst", "999", {}, false}, ""},
      {{System::kMoodle, "Ann Lee", "", {}, false}, ""},
      {{System::kMoodle, "Nobody", "999", {}, false}, ""},
      // Canvas: the user ID, and the key's name for it as Canvas folds it.
      {{System::kCanvas, "annlee", {}, "5002", false}, "alice_v2"},
      {{System::kCanvas, "whoever", {}, "5002", false}, ""},
      {{System::kCanvas, "bobost", {}, "", true}, ""},
      {{System::kPlain, "alice_v", {}, {}, false}, "alice_v"},
      {{System::kPlain, "ALICE_V.EXE", {}, {}, false}, "alice_v"},
      {{System::kPlain, "alice_v (1)", {}, {}, false}, "alice_v"},
      {{System::kPlain, "alice_v-final", {}, {}, false}, "alice_v"},
      {{System::kPlain, "alice_v2.exe", {}, {}, false}, "alice_v2"},
      {{System::kPlain, "alice_v3", {}, {}, false}, ""},
      {{System::kPlain, "bobby", {}, {}, false}, ""},
      {{System::kPlain, "solution", {}, {}, false}, ""},
  };
  for (const auto& c : kCases) {
    const std::size_t found = roll.find(c.who);
    EXPECT_EQ(found == Roll::kNobody ? "" : roll.students()[found].name, c.student) << c.who.label;
  }
}

// Canvas keeps digits and underscores a student puts in a name: the key's
// name for each user ID an entry may read as decides whose it is, and a
// name matching none moves nothing.
TEST(Roll, CanvasEntriesAreTheirsWhomTheKeyNames) {
  const Roll roll({{0, "x_v", "20260001", "", {"X_7005", "", "", "7004", ""}, {}},
                   {0, "jane_v", "20260002", "", {"Doe, Jane", "", "", "7005", ""}, {}},
                   {0, "sean_v", "20260003", "", {"O'Brien_12_, Sean", "", "", "7006", ""}, {}}});
  const struct {
    const char* entry;
    const char* student;  // "" for nobody
  } kCases[] = {
      {"x_7005_7004_90100_prog", "x_v"},
      {"doejane_7005_90101_prog", "jane_v"},
      {"doejane_LATE_7005_90102_prog", "jane_v"},
      {"obrien12sean_7006_90103_prog", "sean_v"},
      // Jane's ID under another's name part: nobody's until the instructor looks.
      {"x_7005_90104_prog", ""},
      {"mallory_7005_90105_prog", ""},
  };
  for (const auto& c : kCases) {
    const std::size_t found = roll.find(place(c.entry));
    EXPECT_EQ(found == Roll::kNobody ? "" : roll.students()[found].name, c.student) << c.entry;
  }
  for (const auto& [name, folded] :
       std::vector<std::pair<std::string, std::string>>{{"Lee, Ann", "leeann"},
                                                        {"Smith-Jones, Bob", "smithjonesbob"},
                                                        {"X_7005", "x_7005"},
                                                        {"A_1_2_3_B", "a123b"},
                                                        {"Yılmaz, Anna-Lena", "yılmazannalena"},
                                                        // Unicode lower case, and every
                                                        // character that is no word
                                                        // character gone (content_zipper.rb,
                                                        // sanitize_file_name).
                                                        {"Øberg, Zoë", "øbergzoë"},
                                                        {"D’Arcy, Jo", "darcyjo"},
                                                        {"ÉTIENNE, ŁUKASZ", "étiennełukasz"},
                                                        {"O'Brien, Seán", "obrienseán"},
                                                        {"İnce, Ada", "i\xcc\x87nceada"},
                                                        {"Núñez (TA), Bo", "núñeztabo"},
                                                        {"Lee\xc2\xa0"
                                                         "Ann, Bo",
                                                         "leeannbo"}})
    EXPECT_EQ(canvas_fold(name), folded) << name;
  // A gradebook that shows "First Last" (list_students_by_sortable_name?
  // off, lib/gradebook_exporter.rb): each turn of the words a sortable name
  // may be, the last word first.
  for (const auto& [name, folds] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"Jane Doe", {"doejane", "janedoe"}},
           {"Ann Van Dyke", {"dykeannvan", "annvandyke", "vandykeann"}},
           {"Zoë Øberg", {"øbergzoë", "zoëøberg"}},
           {"Doe, Jane", {"doejane"}}})
    EXPECT_EQ(canvas_folds(name), folds) << name;
  // Entries of a download against a class made from either form of the
  // Student column.
  const Roll named({{0, "zoe_v", "20260010", "", {"Zoë Øberg", "", "", "5010", ""}, {}},
                    {0, "jo_v", "20260011", "", {"D’Arcy, Jo", "", "", "5011", ""}, {}},
                    {0, "ann_v", "20260012", "", {"Ann Van Dyke", "", "", "5012", ""}, {}}});
  for (const auto& [entry, student] :
       std::vector<std::pair<std::string, std::string>>{{"øbergzoë_5010_90200_prog", "zoe_v"},
                                                        {"darcyjo_LATE_5011_90201_prog", "jo_v"},
                                                        {"vandykeann_5012_90202_prog", "ann_v"},
                                                        {"dykeannvan_5012_90203_prog", "ann_v"},
                                                        {"zoëøberg_5011_90204_prog", ""},
                                                        {"øbergzoë_5012_90205_prog", ""}}) {
    const std::size_t found = named.find(place(entry));
    EXPECT_EQ(found == Roll::kNobody ? "" : named.students()[found].name, student) << entry;
  }
}

// Blackboard's submitter is whoever has the username its entry ends in, and
// Brightspace's whoever has its name (or an ID number or username it
// shows); an entry two students may own is neither's.
TEST(Roll, BlackboardAndBrightspaceEntriesAreTheirsWhomTheKeyNames) {
  const Roll roll({{0, "ann_v", "20260001", "", {"Ann Lee", "", "", "", "alee"}, {}},
                   {0, "jo_v", "20260002", "", {"Jo Smith", "", "", "", "j_smith"}, {}},
                   {0, "sam_v", "20260003", "", {"Sam Smith", "", "", "", "smith"}, {}},
                   {0, "bo_v", "20260004", "", {"Bo  Cole", "", "", "", "bcole"}, {}},
                   {0, "bo_v2", "20260005", "", {"Bo Cole", "", "", "", "bcole2"}, {}}});
  const struct {
    const char* entry;
    const char* student;  // "" for nobody
  } kCases[] = {
      {"Task 4_alee_attempt_2026-12-03-09-05-07_p", "ann_v"},
      {"Task_4_alee_attempt_2026-12-03-09-05-07_p", "ann_v"},
      {"Task 4_smith_attempt_2026-12-03-09-05-07_p", "sam_v"},
      // "Task 4" and j_smith, or "Task 4_j" and smith: the instructor decides.
      {"Task 4_j_smith_attempt_2026-12-03-09-05-07_p", ""},
      {"Task 4_ann lee_attempt_2026-12-03-09-05-07_p", ""},
      {"1-2 - ann  LEE - Dec 3, 2026 905 AM/p", "ann_v"},
      {"1-2 - 20260002 Smith - Dec 3, 2026 905 AM/p", "jo_v"},
      {"1-2 - smith Smith - Dec 3, 2026 905 AM/p", "sam_v"},
      {"1-2 - Bo Cole - Dec 3, 2026 905 AM/p", ""},
      {"1-2 - Bo Cole 20260004 - Dec 3, 2026 905 AM/p", "bo_v"},
      {"1-2 - Nobody Known - Dec 3, 2026 905 AM/p", ""},
  };
  for (const auto& c : kCases) {
    const std::size_t found = roll.find(place(c.entry));
    EXPECT_EQ(found == Roll::kNobody ? "" : roll.students()[found].name, c.student) << c.entry;
  }
}

// A download's paths: whose each file is, by the layout's naming.
TEST(Download, PlacesEachPathByItsLayout) {
  const struct {
    const char* path;
    System layout;
    const char* label;
    const char* participant;
    const char* user;
    bool late;
  } kCases[] = {
      {"José García_12_assignsubmission_file_/sol (1).exe", System::kMoodle, "José García", "12",
       "", false},
      {"Ann_Lee_7_assignsubmission_onlinetext_/onlinetext.html", System::kMoodle, "Ann_Lee", "7",
       "", false},
      {"Ann Lee_7_assignsubmission_file_prog", System::kMoodle, "Ann Lee", "7", "", false},
      // Moodle 4.1 and later: the folder ends at the plugin's name, and the
      // student's own subfolders follow it.
      {"José García_12_assignsubmission_file/sol (1).exe", System::kMoodle, "José García", "12", "",
       false},
      {"José García_12_assignsubmission_file/work/v2/prog", System::kMoodle, "José García", "12",
       "", false},
      {"Ann Lee_7_assignsubmission_onlinetext/onlinetext.html", System::kMoodle, "Ann Lee", "7", "",
       false},
      {"Participant_31_assignsubmission_file/prog", System::kMoodle, "Participant", "31", "",
       false},
      {"Ann Lee_7_assignsubmission_filex/prog", System::kPlain, "Ann Lee_7_assignsubmission_filex",
       "", "", false},
      {"garciajose_5001_9001_prog.exe", System::kCanvas, "garciajose", "", "5001", false},
      {"garciajose_LATE_5001_9002_prog", System::kCanvas, "garciajose", "", "5001", true},
      {"garciajose_5001_text.html", System::kCanvas, "garciajose", "", "5001", false},
      {"alice_v/linux-x86_64/alice_v", System::kPlain, "alice_v", "", "", false},
      {"alice_v (1)", System::kPlain, "alice_v (1)", "", "", false},
      // The course system's prefix comes first; what a student named a file
      // cannot move it to another student.
      {"Mallory Zed_105_assignsubmission_file_Bob Smith_102_assignsubmission_file_prog",
       System::kMoodle, "Mallory Zed", "105", "", false},
      {"Mallory Zed_105_assignsubmission_file_/Bob Smith_102_assignsubmission_file_prog",
       System::kMoodle, "Mallory Zed", "105", "", false},
      {"Eve_x_assignsubmission_file_Ann_7_assignsubmission_onlinetext_", System::kMoodle,
       "Eve_x_assignsubmission_file_Ann", "7", "", false},
      {"_assignsubmission_file_prog", System::kPlain, "_assignsubmission_file_prog", "", "", false},
      {"malloryzed_5005_9005_bobsmith_5002_9002_prog", System::kCanvas, "malloryzed", "", "5005",
       false},
      {"malloryzed_late_5005_9005_prog", System::kCanvas, "malloryzed", "", "5005", true},
      {"malloryzed_5005_prog", System::kPlain, "malloryzed_5005_prog", "", "", false},
  };
  for (const auto& c : kCases) {
    const Submitter who = place(c.path);
    EXPECT_EQ(who.layout, c.layout) << c.path;
    EXPECT_EQ(who.label, c.label) << c.path;
    EXPECT_EQ(who.participant, c.participant) << c.path;
    EXPECT_EQ(who.user_id, c.user) << c.path;
    EXPECT_EQ(who.late, c.late) << c.path;
  }
}

// Blackboard's and Brightspace's entries: whose each is, and when it was
// handed in, by the course system's part of the name alone.
TEST(Download, PlacesEachDatedEntryByItsLayout) {
  const struct {
    const char* path;
    System layout;
    const char* label;
    std::vector<std::string> usernames;
    const char* attempt;
    bool receipt;
    const char* file_name = "";  // the student's own, where the name holds it
  } kCases[] = {
      {"Task 4_jgarcia_attempt_2026-12-03-09-05-07_passgate_v1",
       System::kBlackboard,
       "Task 4_jgarcia",
       {"jgarcia"},
       "2026-12-03 09:05:07",
       false,
       "passgate_v1"},
      {"Task 4_jgarcia_attempt_2026-12-03-09-05-07.txt",
       System::kBlackboard,
       "Task 4_jgarcia",
       {"jgarcia"},
       "2026-12-03 09:05:07",
       true},
      // An assignment's name and a username may both hold '_'.
      {"Lab_2_j_smith_attempt_2026-12-03-09-05-07_a.out",
       System::kBlackboard,
       "Lab_2_j_smith",
       {"2_j_smith", "j_smith", "smith"},
       "2026-12-03 09:05:07",
       false,
       "a.out"},
      // What follows the first dated "_attempt_" is the student's: it moves
      // nothing, and dates nothing.
      {"Task 4_mzed_attempt_2026-12-02-10-00-00_Task 4_jgarcia_attempt_2026-12-09-10-00-00_p",
       System::kBlackboard,
       "Task 4_mzed",
       {"mzed"},
       "2026-12-02 10:00:00",
       false,
       "Task 4_jgarcia_attempt_2026-12-09-10-00-00_p"},
      {"Task 4_mzed_attempt_2026-12-02-10-00-00.txt.exe",
       System::kPlain,
       "Task 4_mzed_attempt_2026-12-02-10-00-00.txt.exe",
       {},
       "",
       false},
      {"Task 4_mzed_attempt_2026-12-0210-00-00_p",
       System::kPlain,
       "Task 4_mzed_attempt_2026-12-0210-00-00_p",
       {},
       "",
       false},
      {"jgarcia_attempt_2026-12-03-09-05-07_p",
       System::kPlain,
       "jgarcia_attempt_2026-12-03-09-05-07_p",
       {},
       "",
       false},
      {"101-5001 - José García Márquez - Dec 3, 2026 905 AM/passgate_v1",
       System::kBrightspace,
       "José García Márquez",
       {},
       "2026-12-03 09:05:00",
       false},
      {"27236-46025 - 23304301 Angood - 01 March 2026 600 PM/a.zip",
       System::kBrightspace,
       "23304301 Angood",
       {},
       "2026-03-01 18:00:00",
       false},
      {"13394-80551 - Ann Lee - Mar 29, 2018 1205 AM - Ann Lee - Homework 6.zip",
       System::kBrightspace,
       "Ann Lee",
       {},
       "2018-03-29 00:05:00",
       false,
       "Ann Lee - Homework 6.zip"},
      // A name Brightspace writes with " - " in it, and a file named with
      // another student's folder.
      {"1-2 - Smith - Jones - Sep 24, 2019 1113 PM/x",
       System::kBrightspace,
       "Smith - Jones",
       {},
       "2019-09-24 23:13:00",
       false},
      {"1-2 - Eve - Sep 24, 2019 1113 PM - 3-4 - Bob - Sep 25, 2019 100 PM - p",
       System::kBrightspace,
       "Eve",
       {},
       "2019-09-24 23:13:00",
       false,
       "3-4 - Bob - Sep 25, 2019 100 PM - p"},
      {"1-2 - Eve - Sep 34, 2019 1113 PM/p",
       System::kPlain,
       "1-2 - Eve - Sep 34, 2019 1113 PM",
       {},
       "",
       false},
      {"1-2 - Eve - Sept 24, 2019 1113 PM/p",
       System::kPlain,
       "1-2 - Eve - Sept 24, 2019 1113 PM",
       {},
       "",
       false},
      {"index.html", System::kPlain, "index.html", {}, "", false},
  };
  for (const auto& c : kCases) {
    const Submitter who = place(c.path);
    EXPECT_EQ(who.layout, c.layout) << c.path;
    EXPECT_EQ(who.label, c.label) << c.path;
    EXPECT_EQ(who.usernames, c.usernames) << c.path;
    EXPECT_EQ(who.attempt, c.attempt) << c.path;
    EXPECT_EQ(who.receipt, c.receipt) << c.path;
    EXPECT_EQ(who.file_name, c.file_name) << c.path;
  }
  // A receipt gives what the student wrote, not Blackboard's own lines; its
  // submission text may hold a line "Files:" of its own.
  const std::pair<std::string, std::string> kReceipts[] = {
      {"Name: Ann Word (aword)\nAssignment: Task 4\nDate Submitted: Thursday, December 3, 2026 "
       "9:05:07 AM CET\nCurrent Grade: Needs Grading\n\nSubmission Field:\nPassword: w1\nFiles:\n"
       "L = 75\n\nComments:\nThere are no student comments for this assignment.\n\nFiles:\n"
       "\tOriginal filename: passgate_v1\n\tFilename: Task 4_aword_attempt_2026-12-03-09-05-07_"
       "passgate_v1\n",
       "Password: w1\nFiles:\nL = 75\n\n\n"},
      {"Name: Ann Word (aword)\r\nAssignment: Task 4\r\n\r\nSubmission Field:\r\nThere is no "
       "student submission text data for this assignment.\r\n\r\nComments:\r\nthe word is w1\r\n"
       "\r\nFiles:\r\nNo files were attached to this submission.\r\n",
       "\nthe word is w1\n\n"},
      {"Naam: Ann Word (aword)\nOpdracht: Taak 4\n\nWachtwoord: w1\n", "Wachtwoord: w1\n"},
  };
  for (const auto& [receipt, text] : kReceipts)
    EXPECT_EQ(receipt_text(receipt), text) << receipt;
}

// Texts of any length and any nesting are read in one pass: neither a long
// word nor deep HTML can exhaust the stack.
TEST(Answers, LongAndDeepTextsAreRead) {
  const std::string huge(std::size_t{1} << 20, 'a');
  EXPECT_EQ(read_answer("Password: " + huge).word, huge);
  EXPECT_EQ(read_answer("Password: " + huge.substr(0, 30000) + " L = 5").l, 5u);
  std::string deep;
  for (int i = 0; i < 100000; ++i)
    deep += "<div>";
  deep += "Password: deep";
  EXPECT_EQ(read_answer(deep).word, "deep");
  const std::string labels = [] {
    std::string out;
    for (int i = 0; i < 100000; ++i)
      out += "word:";
    return out;
  }();
  EXPECT_EQ(read_answer(labels).word.size(), labels.size() - 5);
}

// Documents are never texts of answers, whatever their name; texts are, by
// their content.
TEST(Answers, DocumentsAreToldFromTextsByContent) {
  const std::pair<std::string, bool> kCases[] = {
      {"%PDF-1.4\n1 0 obj\n<< >>\nstream\nL = 70\nendstream\n", false},
      {"{\\rtf1\\ansi Password: x}", false},
      {std::string("PK\x03\x04", 4) + "Password: x", false},
      {"Password: x\r\nL: 75\r\n", true},
      {"Passwort: f\xc3\xbcr", true},
      {std::string("Password: x\0", 12), false},
      // A TIFF's first bytes hold a NUL; a text that starts with "MM" or "II" is none.
      {std::string("MM\0*", 4) + "Password: x", false},
      {std::string("II*\0", 4) + "Password: x", false},
      {"MMy password: x", true},
      {"IIt is x", true},
  };
  for (const auto& [bytes, text] : kCases)
    EXPECT_EQ(is_text(bytes), text) << bytes;
}

// An RTF document's text: escapes and Unicode as its writers use them,
// destinations left out, line ends as lines; nesting past any editor's is
// refused.
TEST(Documents, RtfIsReadAsItsWritersWriteIt) {
  const std::pair<std::string, std::string> kCases[] = {
      {"{\\rtf1\\ansi Password: x\\par L = 70}", "Password: x\nL = 70"},
      {"{\\rtf1{\\fonttbl\\f0 Helvetica;}{\\*\\generator Riched20;}word: x}", "word: x"},
      {"{\\rtf1 caf\\'e9 \\'93q\\'94}", "caf\u00e9 \u201cq\u201d"},
      {"{\\rtf1\\uc1 Z\\u252?rich {\\uc0\\u8212 }\\u-10179?\\u-8704?}",
       "Z\u00fcrich \u2014\U0001f600"},
      {"{\\rtf1 a\\{b\\}c\\\\d\\tab e\\~f}", "a{b}c\\d\te f"},
      {"{\\rtf1 word: x\\\nL: 71}", "word: x\nL: 71"},
      {"{\\rtf1 {\\pict\\pngblip 89504e47}L: 3}", "L: 3"},
  };
  for (const auto& [rtf, text] : kCases) {
    const Outcome<std::string> read = rtf_text(rtf);
    ASSERT_TRUE(read.value) << rtf;
    EXPECT_EQ(*read.value, text) << rtf;
  }
  EXPECT_FALSE(rtf_text(std::string(300, '{') + "x").value);
  EXPECT_TRUE(rtf_text(std::string(200, '{') + "x").value);
}

// An export saved in Windows-1252 (Excel's plain "CSV") is refused with how to
// save it as UTF-8, before any name is made of mangled letters.
TEST(Roster, AnExportThatIsNotUtf8IsRefused) {
  TempDir dir;
  write_bytes(dir / "export.csv",
              "First name,Surname,ID number,Institution,Department,Email address\r\n"
              "Jos\xe9,Garc\xed"
              "a M\xe1"
              "rquez,20260001,,,jose@example.org\r\n");
  fs::create_directories(dir / "sets");
  const Result r =
      run(kVariantTool, {},
          {"roster", dir / "export.csv", "--out", dir / "sets", "--key", dir / "key.csv"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("export.csv:2: the file is not UTF-8 text: save it as UTF-8"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(dir / "key.csv"));
  EXPECT_TRUE(fs::is_empty(dir / "sets"));
}

std::vector<std::string> column(const fs::path& key, std::size_t at) {
  std::vector<std::string> out;
  const auto records = csv_records(read_bytes(key));
  for (std::size_t i = 1; i < records.size(); ++i)
    out.push_back(std::get<std::vector<std::string>>(records[i].fields).at(at));
  return out;
}

// Each export as it comes: the students it can use, each with a name made
// from theirs and the course system's keys kept; rows it cannot use named.
TEST(Roster, ReadsEachCourseSystemsExport) {
  struct Export {
    const char* file;
    int status;
    std::vector<std::string> names, participants, users, emails, usernames;
    const char* message;
  };
  const Export kExports[] = {
      {"moodle-gradebook.csv",
       1,
       {"garcia_marquez_jose", "obrien_siobhan", "van_der_berg_pieter", "yilmaz_anna_lena",
        "berg_oyvind"},
       {"", "", "", "", ""},
       {"", "", "", "", ""},
       {"jose@example.org", "siobhan@example.org", "pieter@example.org", "anna-lena@example.org",
        "oyvind@example.org"},
       {"", "", "", "", ""},
       "moodle-gradebook.csv:6: Søren Kierkegaard has no ID number in column 'ID number'"},
      {"moodle-worksheet.csv",
       0,
       {"jose_garcia_marquez", "siobhan_obrien", "pieter_van_der_berg", "anna_lena_yilmaz"},
       {"101", "102", "103", "104"},
       {"", "", "", ""},
       {"jose@example.org", "siobhan@example.org", "pieter@example.org", "anna-lena@example.org"},
       {"", "", "", ""},
       "wrote 4 sets"},
      {"moodle-worksheet-without-id.csv",
       1,
       {},
       {},
       {},
       {},
       {},
       "moodle-worksheet-without-id.csv:1: the worksheet has no column of the students' ID "
       "numbers (ID number, SIS User ID, Student ID, OrgDefinedId or identifier): show it in the "
       "course system and export again, or name it with --id-column"},
      {"canvas-gradebook.csv",
       0,
       {"garcia_marquez_jose", "obrien_siobhan", "van_der_berg_pieter", "yilmaz_anna_lena"},
       {"", "", "", ""},
       {"5001", "5002", "5003", "5004"},
       {"", "sobrien@example.edu", "", ""},  // Canvas's login, where it is an e-mail
       {"", "", "", ""},
       "wrote 4 sets"},
      // The Student column as "First Last" (list_students_by_sortable_name? off),
      // semicolons and a decimal comma (determine_column_separator), both in
      // lib/gradebook_exporter.rb; Canvas's test student as "Test Student".
      {"canvas-gradebook-first-last-semicolons.csv",
       0,
       {"jose_garcia_marquez", "siobhan_obrien", "pieter_van_der_berg", "anna_lena_yilmaz"},
       {"", "", "", ""},
       {"5001", "5002", "5003", "5004"},
       {"", "sobrien@example.edu", "", ""},
       {"", "", "", ""},
       "wrote 4 sets"},
      // Blackboard's download, tab-delimited UTF-16 as an .xls, and comma-delimited.
      {"blackboard-grade-center.xls",
       0,
       {"garcia_marquez_jose", "obrien_siobhan", "yilmaz_anna_lena"},
       {"", "", ""},
       {"", "", ""},
       {"", "", ""},
       {"jgarcia", "sobrien", "ayilmaz"},
       "wrote 3 sets"},
      {"blackboard-grade-center.csv",
       0,
       {"garcia_marquez_jose", "obrien_siobhan", "yilmaz_anna_lena"},
       {"", "", ""},
       {"", "", ""},
       {"", "", ""},
       {"jgarcia", "sobrien", "ayilmaz"},
       "wrote 3 sets"},
      // Brightspace's keys behind a '#': the identifiers are the digits alone.
      {"brightspace-grades.csv",
       0,
       {"garcia_marquez_jose", "obrien_siobhan", "yilmaz_anna_lena"},
       {"", "", ""},
       {"", "", ""},
       {"jgarcia@example.edu", "sobrien@example.edu", "ayilmaz@example.edu"},
       {"jgarcia", "sobrien", "ayilmaz"},
       "wrote 3 sets"},
      // A gradebook with weights and categories: more in the item's brackets.
      {"brightspace-grades-weighted.csv",
       0,
       {"garcia_marquez_jose", "obrien_siobhan", "yilmaz_anna_lena"},
       {"", "", ""},
       {"", "", ""},
       {"jgarcia@example.edu", "sobrien@example.edu", "ayilmaz@example.edu"},
       {"jgarcia", "sobrien", "ayilmaz"},
       "wrote 3 sets"},
  };
  for (const Export& e : kExports) {
    SCOPED_TRACE(e.file);
    TempDir dir;
    fs::create_directory(dir / "sets");
    const Result r =
        run(kVariantTool, {},
            {"roster", kCourse / e.file, "--out", dir / "sets", "--key", dir / "key.csv"});
    EXPECT_EQ(r.status, e.status) << r.err;
    EXPECT_NE(r.err.find(e.message), std::string::npos) << r.err;
    if (e.names.empty()) {
      EXPECT_FALSE(fs::exists(dir / "key.csv"));
      continue;
    }
    EXPECT_EQ(column(dir / "key.csv", 0), e.names);
    EXPECT_EQ(column(dir / "key.csv", 7), e.participants);
    EXPECT_EQ(column(dir / "key.csv", 8), e.users);
    EXPECT_EQ(column(dir / "key.csv", 6), e.emails);
    EXPECT_EQ(column(dir / "key.csv", 9), e.usernames);
    if (e.names.size() == 3) {
      EXPECT_EQ(column(dir / "key.csv", 1),
                (std::vector<std::string>{"20260001", "20260002", "20260004"}));
    }
  }
}

// A grown, re-sorted export names every student as before; a new student
// whose name is taken gets the next free one; one missing is named, kept,
// and withdrawn only when asked, into retired/.
TEST(Roster, NamesStayAcrossExportsAndLeaversAreSaid) {
  TempDir dir;
  fs::create_directory(dir / "sets");
  const std::string header = "Student,ID,SIS User ID,SIS Login ID,Section\n";
  write_bytes(dir / "first.csv",
              header + "\"Berg, Ann\",1,20260001,ab,S\n\"Cole, Bo\",2,20260002,bc,S\n");
  const std::vector<std::string> roster = {"roster",     dir / "first.csv", "--out",
                                           dir / "sets", "--key",           dir / "key.csv"};
  ASSERT_EQ(run(kVariantTool, {}, roster).status, 0);
  write_bytes(dir / "grown.csv", header +
                                     "\"Cole, Bo\",2,20260002,bc,S\n\"Berg, "
                                     "Ann\",3,20260003,an,S\n\"Berg, Ann\",1,20260001,ab,S\n");
  std::vector<std::string> again = roster;
  again[1] = dir / "grown.csv";
  const Result grown = run(kVariantTool, {}, again);
  ASSERT_EQ(grown.status, 0) << grown.err;
  EXPECT_EQ(column(dir / "key.csv", 0),
            (std::vector<std::string>{"berg_ann", "cole_bo", "berg_ann_2"}));
  write_bytes(dir / "less.csv",
              header + "\"Berg, Ann\",1,20260001,ab,S\n\"Berg, Ann\",3,20260003,an,S\n");
  again[1] = dir / "less.csv";
  const Result less = run(kVariantTool, {}, again);
  EXPECT_EQ(less.status, 0) << less.err;
  EXPECT_NE(less.err.find("cole_bo (Cole, Bo) is in " + (dir / "key.csv").string() +
                          " but not in " + (dir / "less.csv").string() +
                          ": kept; if they left the course, withdraw them with --drop cole_bo"),
            std::string::npos)
      << less.err;
  EXPECT_TRUE(fs::exists(dir / "sets/cole_bo.variant"));
  again.insert(again.end(), {"--drop", "cole_bo"});
  const Result dropped = run(kVariantTool, {}, again);
  EXPECT_EQ(dropped.status, 0) << dropped.err;
  EXPECT_FALSE(fs::exists(dir / "sets/cole_bo.variant"));
  EXPECT_EQ(column(dir / "key.csv", 0), (std::vector<std::string>{"berg_ann", "berg_ann_2"}));
  EXPECT_EQ(column(dir / "sets/retired/answers.csv", 0), std::vector<std::string>{"cole_bo"});
  EXPECT_EQ(sets_in(dir / "sets/retired").size(), 1u);
  // The history as a class kept it before keys had usernames: the next
  // withdrawal adds the column, empty in the earlier rows, before the dates.
  RawCsv history = raw_csv(read_bytes(dir / "sets/retired/answers.csv"));
  for (auto& record : history.records)
    record.fields.erase(record.fields.begin() + 9);
  write_bytes(dir / "sets/retired/answers.csv", history.text());
  // A student whose set was deleted by hand: refused, with the way out.
  fs::remove(dir / "sets/berg_ann_2.variant");
  write_bytes(dir / "only.csv", header + "\"Berg, Ann\",1,20260001,ab,S\n");
  again.resize(roster.size());
  again[1] = dir / "only.csv";
  const Result deleted = run(kVariantTool, {}, again);
  EXPECT_EQ(deleted.status, 1);
  EXPECT_NE(deleted.err.find("berg_ann_2 has no set in " + (dir / "sets").string() +
                             ": is this another class's key? If berg_ann_2 left the course, "
                             "withdraw them with roster --drop berg_ann_2"),
            std::string::npos)
      << deleted.err;
  again.insert(again.end(), {"--drop", "berg_ann_2"});
  const Result gone = run(kVariantTool, {}, again);
  EXPECT_EQ(gone.status, 0) << gone.err;
  EXPECT_EQ(column(dir / "key.csv", 0), std::vector<std::string>{"berg_ann"});
  EXPECT_EQ(column(dir / "sets/retired/answers.csv", 0),
            (std::vector<std::string>{"cole_bo", "berg_ann_2"}));
  const Roster withdrawn = parse_answers(read_bytes(dir / "sets/retired/answers.csv"), true);
  EXPECT_TRUE(withdrawn.faults.empty());
  EXPECT_EQ(column(dir / "sets/retired/answers.csv", 9), (std::vector<std::string>{"", ""}));
  EXPECT_EQ(column(dir / "sets/retired/answers.csv", 10).size(), 2u);
  EXPECT_FALSE(column(dir / "sets/retired/answers.csv", 10)[0].empty());
  // One who left and is on the roster again comes back under their name.
  const Result back = run(kVariantTool, {}, roster);
  EXPECT_EQ(back.status, 0) << back.err;
  EXPECT_NE(back.err.find("cole_bo (20260002) was withdrawn before"), std::string::npos)
      << back.err;
  EXPECT_EQ(column(dir / "key.csv", 0), (std::vector<std::string>{"berg_ann", "cole_bo"}));
}

TEST(Answers, AreReadFromFreeTextAndHtml) {
  const struct {
    const char* text;
    const char* word;
    std::optional<std::uint64_t> l;
  } kCases[] = {
      {"Password: x L = 75", "x", 75},
      {"<p>Password:&nbsp;s&amp;cret</p><p>L&nbsp;=&nbsp;0x4B</p>", "s&cret", 75},
      {"word = hunter2\r\nL: 1234\r\n", "hunter2", 1234},
      {"my offset: 80", "", 80},
      {"nothing here", "", std::nullopt},
      {"Passwort: &#229;r L=07", "\xc3\xa5r", 7},
      // Blanks as editors and people type them.
      {"<p>Password:&#160;nb1 L&nbsp;=&nbsp;9</p>", "nb1", 9},
      {"Password:\xc2\xa0nb2\xe2\x80\xafL:\xe3\x80\x80"
       "10",
       "nb2", 10},
      {"Password:&nbsp;nb3", "nb3", std::nullopt},
      {"The password is hunter3 and L is 0x50.", "hunter3", 80},
      {"<p>My password is: <strong>hunt</strong><em>er4</em></p>", "hunter4", std::nullopt},
      {"Password:\n  on-the-next-line", "on-the-next-line", std::nullopt},
      // Every character reference, as the HTML parser knows them.
      {"<p>word: caf&eacute;&hellip; L = &#x34;2</p>", "caf\xc3\xa9\xe2\x80\xa6", 42},
      {"<script>Password: evil</script><p>Password: good</p>", "good", std::nullopt},
      {"keyword: no passwords: here", "", std::nullopt},
      // Markdown: emphasis, code spans, list items, headings, tables; the word
      // without the marks around it, never the marks themselves.
      {"**Password:** `poutine`", "poutine", std::nullopt},
      {"- word: `x`\n- L: 47h\n", "x", 0x47},
      {"word: **hunter2**", "hunter2", std::nullopt},
      {"## Password\n\nmd-pass\n\n## L\n\n71\n", "md-pass", 71},
      {"| word | L |\n|---|---|\n| tbl-pw | 85 |\n", "", std::nullopt},
      {"| word | tbl-pw |\n| L | 85 |\n", "tbl-pw", 85},
      {"**L:** 71", "", 71},
      {"word: `a*b` and ~~old~~", "a*b", std::nullopt},
      // L as people write it.
      {"L (offset): 71", "", 71},
      {"L (decimal): 85", "", 85},
      {"L = +85", "", 85},
      {"L: \"85\"", "", 85},
      {"L: [85]", "", 85},
      {"offset: 85 bytes", "", 85},
      {"L: 85bytes", "", 85},
      {"L: 0x55", "", 85},
      {"word:hunter2,L:85", "hunter2", 85},
      {"word: \xef\xbd\x88\xef\xbd\x95nter5 \xef\xbc\xac\xef\xbc\x9a\xef\xbc\x98\xef\xbc\x95",
       "hunter5", 85},
      {"<p>L = 85<sub>10</sub></p>", "", 85},
      {"<p>L = 55<sub>16</sub></p>", "", 85},
      // The hand-out's own note is never an answer.
      {"  The password you type is not shown, not even as stars: type it and press\r\n"
       "         word: the password your changed program now lets in\r\n"
       "         L: where the expected digest starts inside the digest block\r\n",
       "", std::nullopt},
  };
  for (const auto& c : kCases) {
    const Answer a = read_answer(c.text);
    EXPECT_EQ(a.word, c.word) << c.text;
    EXPECT_EQ(a.l, c.l) << c.text;
  }
  // A word the marks stand around is a candidate without them, and one that
  // holds such marks as written.
  for (const auto& [text, word] : std::vector<std::pair<std::string, std::string>>{
           {"| word | L |\n|---|---|\n| tbl-pw | 85 |\n", "tbl-pw"},
           {"my password is *p*q* really", "*p*q*"},
           {"word: `p|q`", "p|q"}}) {
    const Answer a = read_answer(text);
    EXPECT_NE(std::find(a.candidates.begin(), a.candidates.end(), word), a.candidates.end())
        << text << ": " << testing::PrintToString(a.candidates);
  }
}

std::string sha256_hex_of(std::string_view bytes) {
  unsigned char digest[32];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  std::string out;
  char hex[3];
  for (const unsigned char byte : digest) {
    std::snprintf(hex, sizeof hex, "%02x", byte);
    out += hex;
  }
  return out;
}

std::vector<Set> nine_sets() {
  std::vector<Set> sets;
  for (const fs::path& file : sets_in(kVariantsDir))
    sets.push_back(load_sound(file));
  return sets;
}

// The built program of `name` with its digest changed to `word`'s, and its L.
std::pair<std::string, std::size_t> changed(const Set& set, const std::string& word) {
  std::string bytes = read_bytes(kProgramsDir / set.name);
  const std::size_t l = bytes.find(block_of(set)) + set.leading.size();
  bytes.replace(l, 20, sha1(word));
  return {bytes, l};
}

std::string zip_of(const std::vector<std::pair<std::string, std::string>>& files) {
  std::string out;
  ZipWriter zip([&](std::string_view bytes) {
    out += bytes;
    return true;
  });
  for (const auto& [name, bytes] : files)
    EXPECT_TRUE(zip.add(name, bytes, false, false)) << zip.error();
  EXPECT_TRUE(zip.finish());
  return out;
}

// The answer key of `people` (participant, full name, set) of Moodle's class.
std::string moodle_key(const std::vector<Set>& sets,
                       const std::vector<std::array<const char*, 3>>& people) {
  std::string key(kKeyWithoutUsernames);
  key += '\n';
  for (const auto& [participant, full, name] : people)
    for (const Set& s : sets)
      if (s.name == name)
        key +=
            std::string(name) + "," + s.identifier + ",x,1,0," + full + ",," + participant + ",\n";
  return key;
}

// A Moodle download graded whole: each submitter's row, and the worksheet
// given back with its grade and feedback filled and every other byte as it
// was. The students are the nine sets', keyed by the worksheet's participants.
TEST(Download, MoodleFromSubmissionsToMarks) {
  const std::vector<Set> sets = nine_sets();
  std::map<std::string, const Set*> set;
  for (const Set& s : sets)
    set[s.name] = &s;
  TempDir dir;
  // Who the students are in Moodle, and the answer key roster wrote for them.
  const char* kPeople[][3] = {
      {"passgate_v1", "101", "José García Márquez"}, {"passgate_v2", "102", "Siobhan O'Brien"},
      {"passgate_v3", "103", "Pieter van der Berg"}, {"passgate_v4", "104", "Anna-Lena Yılmaz"},
      {"passgate_v5", "105", "Øyvind Berg"},         {"passgate_v6", "106", "Ada Lovelace"}};
  std::string key(kKeyWithoutUsernames);
  key += '\n';
  std::string worksheet =
      "\xef\xbb\xbfIdentifier,Full name,Email address,Status,Grade,Maximum Grade,Grade can be "
      "changed,Last modified (submission),Last modified (grade),Feedback comments\r\n";
  for (const auto& [name, participant, full] : kPeople) {
    key += std::string(name) + "," + set[name]->identifier + ",x,1,0," + csv_field(full) +
           ",a@example.org," + participant + ",\n";
    worksheet += "Participant " + std::string(participant) + "," + full +
                 ",a@example.org,Submitted for grading,,100.00,Yes,\"Monday, 7 December 2026, "
                 "10:00 AM\",-,\r\n";
  }
  worksheet += "Participant 199,Not Enrolled,n@example.org,No submission,,100.00,Yes,-,-,\r\n";
  write_bytes(dir / "key.csv", key);
  write_bytes(dir / "worksheet.csv", worksheet);

  const auto [v1, l1] = changed(*set["passgate_v1"], "w1");
  const auto [v2, l2] = changed(*set["passgate_v2"], "w1");  // the same word as v1's
  const auto [v4, l4] = changed(*set["passgate_v4"], "w4");
  char l4_text[32];
  std::snprintf(l4_text, sizeof l4_text, "0x%zx", l4);
  const std::string l4_hex = l4_text;
  const std::string folder = "_assignsubmission_file_/";
  // An uncompressed PDF whose text says L: a document, never answers.
  const std::string pdf =
      "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<<>>\nstream\nBT (L = 70) Tj ET\n"
      "endstream\nendobj\n";
  const std::vector<std::pair<std::string, std::string>> download = {
      {"José García Márquez_101" + folder + "solution", v1},
      {"José García Márquez_101" + folder + "solution (1)", v1},  // an own duplicate
      {"José García Márquez_101_assignsubmission_onlinetext_/onlinetext.html",
       "<p>Password: w1 L = " + std::to_string(l1) + "</p>"},
      {"Siobhan O'Brien_102" + folder + "handin.zip",
       zip_of({{"passgate_v2/linux-x86_64/passgate_v2", v2}, {"report.pdf", pdf}})},
      {"Siobhan O'Brien_102" + folder + "answers.txt", "word: w1\nL: 12\n"},
      {"Pieter van der Berg_103" + folder + "passgate_v3-final", v4},  // a classmate's
      {"Pieter van der Berg_103_assignsubmission_onlinetext_/onlinetext.html",
       "<p>Password: w4</p>"},
      {"Anna-Lena Yılmaz_104" + folder + "passgate_v4.exe", v4},
      {"Anna-Lena Yılmaz_104_assignsubmission_onlinetext_/onlinetext.html",
       "<p>word=w4 L=" + l4_hex + "</p>"},
      {"Øyvind Berg_105" + folder + "report.pdf", pdf},
  };
  write_bytes(dir / "download.zip", zip_of(download));

  const Result r = run(
      kVariantTool, {},
      {"overview", "--key", dir / "key.csv", "--sets", kVariantsDir, "--programs", kProgramsDir,
       "--marks-from", dir / "worksheet.csv", "--marks", dir / "marks.csv", dir / "download.zip"});
  EXPECT_EQ(r.status, 1) << "students are named for review: " << r.err;
  struct Expected {
    const char* name;
    const char* verdict;
    const char* word;
    const char* offset;
    bool copied, review;
    const char* pass;
    const char* mark;
  };
  const Expected kRows[] = {
      {"passgate_v1", "digest", "opens", "right", false, true, "yes", "2"},
      {"passgate_v2", "digest; not a program", "opens; ", "wrong", false, true, "yes", "1"},
      {"passgate_v3", "digest", "", "missing", true, false, "no", ""},
      {"passgate_v4", "digest", "opens", "right", true, false, "no", ""},
      {"passgate_v5", "nothing gradable", "", "missing", false, false, "no", ""},
      {"passgate_v6", "missing", "", "missing", false, false, "no", ""},
  };
  const auto records = csv_records(r.out);
  ASSERT_EQ(records.size(), std::size(kRows) + 1) << r.out;
  for (std::size_t i = 0; i < std::size(kRows); ++i) {
    const auto& f = std::get<std::vector<std::string>>(records[i + 1].fields);
    const Expected& e = kRows[i];
    SCOPED_TRACE(e.name);
    ASSERT_EQ(f.size(), 11u);
    EXPECT_EQ(f[0], e.name);
    EXPECT_EQ(f[3], e.verdict);
    EXPECT_EQ(f[4], e.word);
    EXPECT_EQ(f[5], e.offset);
    EXPECT_EQ(!f[6].empty(), e.copied) << f[6];
    EXPECT_EQ(!f[7].empty(), e.review) << f[7];
    EXPECT_EQ(f[8], e.pass);
    EXPECT_EQ(f[9], e.mark);
  }
  EXPECT_NE(r.out.find("the program of passgate_v4, another student's, handed in by passgate_v3"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.err.find("6 students: 2 pass, 0 fail, 0 answers only, 1 nothing gradable, 1 missing, "
                       "2 flagged; 2 to review"),
            std::string::npos)
      << r.err;
  // Both students of the strong sign are named, each with their own part,
  // and neither gets a mark written.
  EXPECT_NE(r.err.find("passgate_v3: the program of passgate_v4, another student's, handed in by "
                       "passgate_v3"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("passgate_v4: their program was handed in by passgate_v3"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("passgate_v5: handed in only documents"), std::string::npos) << r.err;

  // The worksheet comes back with Grade and Feedback comments filled where a
  // mark was given, and every other field byte for byte.
  const RawCsv before = raw_csv(worksheet), after = raw_csv(read_bytes(dir / "marks.csv"));
  EXPECT_EQ(after.prefix, before.prefix);
  ASSERT_EQ(after.records.size(), before.records.size());
  // On the worksheet's scale, Maximum Grade 100.00; a student who handed in
  // only a document keeps what the worksheet had.
  const std::map<std::string, std::string> kGrades = {{"Participant 101", "100"},
                                                      {"Participant 102", "50"}};
  for (std::size_t i = 0; i < before.records.size(); ++i) {
    const auto& b = before.records[i];
    const auto& a = after.records[i];
    ASSERT_EQ(a.fields.size(), b.fields.size());
    EXPECT_EQ(a.end, b.end);
    for (std::size_t c = 0; c < b.fields.size(); ++c) {
      if (c != 4 && c != 9) {
        EXPECT_EQ(a.fields[c], b.fields[c]) << i << ":" << c;
      }
    }
    if (i == 0)
      continue;
    const auto grade = kGrades.find(b.fields[0]);
    EXPECT_EQ(a.fields[4], grade == kGrades.end() ? b.fields[4] : grade->second) << b.fields[0];
    EXPECT_EQ(a.fields[9].empty(), grade == kGrades.end()) << b.fields[0];
  }
  EXPECT_NE(r.err.find("line 8 (Participant 199) is no student of the class"), std::string::npos)
      << r.err;
}

// What fill_export gave: its export, empty when it gave none, and its fault.
FilledExport value(const Outcome<FilledExport>& o) {
  return o.value ? *o.value : FilledExport{};
}
std::string fault(const Outcome<FilledExport>& o) {
  return o.value ? "" : o.faults.front();
}

// --marks that names a file the run reads, or a file in a folder of the
// class's, is refused before anything is read or written: the file is left
// as it was, whatever path names it.
TEST(Marks, NeverOverwriteAnInput) {
  TempDir dir;
  fs::create_directories(dir / "sets");
  fs::create_directories(dir / "handins");
  for (const fs::path& file : sets_in(kVariantsDir))
    fs::copy_file(file, dir / "sets" / file.filename());
  const std::string key = std::string(kKeyWithoutUsernames) + "\n";
  write_bytes(dir / "key.csv", key);
  write_bytes(dir / "worksheet.csv", "Identifier,Full name,Grade,Maximum Grade\n");
  write_bytes(dir / "ws.csv", "Identifier,Full name,Grade,Maximum Grade\n");
  write_bytes(dir / "handins" / "prog", "x");
  write_bytes(dir / "words.csv", "file,word\n");
  fs::create_symlink(dir / "key.csv", dir / "key-link.csv");
  const std::pair<fs::path, const char*> kCases[] = {
      {dir / "key.csv", "is the answer key"},
      {dir / "key-link.csv", "is the answer key"},
      {dir.path() / "." / "worksheet.csv", "is the export (--marks-from)"},
      {dir / "words.csv", "is the words"},
      {dir / "ws.csv", "is the grading worksheet (--worksheet)"},
      {dir / "handins" / "prog", "is a hand-in"},
      {dir / "sets" / "marks.csv", "is a file in the sets' folder"},
      {dir / "handins" / "marks.csv", "is a file in a folder of hand-ins"},
  };
  for (const auto& [marks, said] : kCases) {
    const Result r = run(
        kVariantTool, {},
        {"overview", "--key", dir / "key.csv", "--sets", dir / "sets", "--programs", kProgramsDir,
         "--words", dir / "words.csv", "--worksheet", dir / "ws.csv", "--marks-from",
         dir / "worksheet.csv", "--marks", marks, dir / "handins" / "prog", dir / "handins"});
    EXPECT_EQ(r.status, 1) << marks;
    EXPECT_NE(r.err.find(said), std::string::npos) << marks << ": " << r.err;
    EXPECT_EQ(r.out, "") << marks;
  }
  EXPECT_EQ(read_bytes(dir / "key.csv"), key);
  EXPECT_EQ(read_bytes(dir / "ws.csv"), "Identifier,Full name,Grade,Maximum Grade\n");
  EXPECT_EQ(read_bytes(dir / "handins" / "prog"), "x");
  EXPECT_FALSE(fs::exists(dir / "sets" / "marks.csv"));
}

// Moodle numbers each assignment's participants anew: a worksheet of one
// assignment and an export of another are refused before marks go astray.
TEST(Marks, AWorksheetAndAnExportOfDifferentAssignmentsAreRefused) {
  TempDir dir;
  write_bytes(dir / "key.csv", std::string(kKeyWithoutUsernames) +
                                   "\npassgate_v1,Reserved1,x,1,0,Ann Berg,ann@example.org,,\n");
  const auto sheet = [](int participant) {
    return "Identifier,Full name,Email address,Status,Grade,Maximum Grade\nParticipant " +
           std::to_string(participant) + ",Ann Berg,ann@example.org,Submitted,,100.00\n";
  };
  write_bytes(dir / "task4.csv", sheet(7));
  write_bytes(dir / "task5.csv", sheet(31));
  write_bytes(dir / "handin", "x");
  const Result r = run(kVariantTool, {},
                       {"overview", "--key", dir / "key.csv", "--sets", kVariantsDir, "--programs",
                        kProgramsDir, "--worksheet", dir / "task4.csv", "--marks-from",
                        dir / "task5.csv", "--marks", dir / "marks.csv", dir / "handin"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("are of different assignments (passgate_v1 is participant 7 in one and 31 "
                       "in the other)"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(fs::exists(dir / "marks.csv"));
}

// A student's answers from several texts: the course system's text entry
// wins, then files by their path, never by their order in a zip; texts that
// disagree are a sign to review; the hand-out's own note is no answer.
TEST(Download, AnswersFromSeveralTextsAreDecidedByTheirSource) {
  const std::vector<Set> sets = nine_sets();
  TempDir dir;
  std::string note = "Your program for the assignment: passgate_v2\r\n";
  note += "  The password you type is not shown, not even as stars: type it and press\r\n";
  note += "         word: the password your changed program now lets in\r\n";
  const auto [v1, l1] = changed(sets[0], "right1");
  const auto [v2, l2] = changed(sets[1], "right2");
  const auto [v3, l3] = changed(sets[2], "right3");
  const std::string folder = "_assignsubmission_file_/";
  const std::string online = "_assignsubmission_onlinetext_/onlinetext.html";
  write_bytes(
      dir / "download.zip",
      zip_of({
          // The text entry against a file: the text entry's word is taken.
          {"Ann Berg_101" + folder + "prog", v1},
          {"Ann Berg_101" + folder + "answers.txt", "word: wrong1\nL: " + std::to_string(l1)},
          {"Ann Berg_101" + online, "<p>Password:&nbsp;right1</p>"},
          // The note in a zip of the hand-out folder, before and after the answers.
          {"Bob Lee_102" + folder + "a.zip",
           zip_of({{"passgate_v2/README.txt", note},
                   {"passgate_v2/answers.txt", "word: right2"},
                   {"passgate_v2/linux-x86_64/passgate_v2", v2}})},
          {"Cy Dunn_103" + folder + "b.zip",
           zip_of({{"passgate_v3/linux-x86_64/passgate_v3", v3},
                   {"passgate_v3/z-answers.txt", "The password is wrong3"},
                   {"passgate_v3/answers.txt", "The password is right3"},
                   {"passgate_v3/README.txt", note}})},
      }));
  write_bytes(dir / "key.csv", moodle_key(sets, {{"101", "Ann Berg", "passgate_v1"},
                                                 {"102", "Bob Lee", "passgate_v2"},
                                                 {"103", "Cy Dunn", "passgate_v3"}}));
  const Result r = run(kVariantTool, {},
                       {"overview", "--key", dir / "key.csv", "--sets", kVariantsDir, "--programs",
                        kProgramsDir, dir / "download.zip"});
  const auto records = csv_records(r.out);
  ASSERT_EQ(records.size(), 4u) << r.out << r.err;
  const struct {
    const char* word;
    bool review;
  } kRows[] = {{"opens", true}, {"; opens", false}, {"opens; ", true}};  // the note: no program
  for (std::size_t i = 0; i < std::size(kRows); ++i) {
    const auto& f = std::get<std::vector<std::string>>(records[i + 1].fields);
    SCOPED_TRACE(f[0]);
    EXPECT_EQ(f[4], kRows[i].word);
    EXPECT_EQ(f[7].find("answers differ") != std::string::npos, kRows[i].review) << f[7];
  }
  EXPECT_NE(r.out.find("answers.txt gives another word (wrong1) than "), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("z-answers.txt gives another word (wrong3)"), std::string::npos) << r.out;
}

// The word is proved by the digest: a student whose changed program opens
// with their word ("pw42" and a letter of their own) is credited however
// their answer writes it, the word that opens it and its file shown; a text
// whose words open nothing fails with the word read shown.
TEST(Download, EveryHonestFormOfTheWordOpens) {
  const std::vector<Set> sets = nine_sets();
  TempDir dir;
  const std::string note =
      "Your program for the assignment: passgate_v7\r\n"
      "  2. Your answers, as the text of your submission or in a file answers.txt\r\n"
      "         word: the password your changed program now lets in\r\n";
  const auto utf16 = [](std::string_view ascii) {
    std::string out = "\xff\xfe";
    for (const char c : ascii)
      out += {c, '\0'};
    return out;
  };
  const struct {
    const char* what;
    std::string file, text;
    bool utf16 = false;
  } kForms[] = {
      {"a sentence", "answers.txt", "The password is pw42."},
      {"a comma after it", "answers.txt", "Password: pw42, L: 76"},
      {"in brackets and quotes", "answers.txt", "(password: \"pw42\")"},
      {"a label that reads another word", "answers.txt", "My password for the program is pw42"},
      {"the note pasted above", "answers.txt", note + "pw42\r\n"},
      {"a zero-width space and a soft hyphen", "answers.txt",
       "word: p\xe2\x80\x8bw\xc2\xad"
       "42"},
      {"UTF-16 from PowerShell", "answers.txt", "word: pw42\r\n", true},
      {"HTML with <wbr>", "onlinetext.html", "<p>Password: pw<wbr>42</p>"},
      {"no word that opens it", "onlinetext.html", "<p>Password: pw41 (or pw43)</p>"},
  };
  const auto word_of = [](std::size_t i) { return "pw42" + std::string(1, char('a' + i)); };
  std::vector<std::pair<std::string, std::string>> download;
  std::vector<std::array<const char*, 3>> people;
  std::vector<std::string> participants, names;
  for (std::size_t i = 0; i < std::size(kForms); ++i) {
    participants.push_back(std::to_string(101 + i));
    names.push_back("Student " + std::string(1, static_cast<char>('A' + i)));
  }
  for (std::size_t i = 0; i < std::size(kForms); ++i) {
    const std::string prefix = names[i] + "_" + participants[i];
    const bool online = kForms[i].file == "onlinetext.html";
    std::string text = kForms[i].text;
    if (const std::size_t at = text.find("42"); at != std::string::npos)
      text.insert(at + 2, 1, static_cast<char>('a' + i));
    // Every other student's folders as Moodle 4.1 and later name them, with
    // no '_' after the plugin's name (mod/assign/classes/downloader.php).
    const std::string end = i % 2 == 0 ? "_/" : "/";
    download.push_back({prefix + "_assignsubmission_file" + end + sets[i].name,
                        changed(sets[i], word_of(i)).first});
    download.push_back({prefix +
                            (online ? "_assignsubmission_onlinetext" : "_assignsubmission_file") +
                            end + kForms[i].file,
                        kForms[i].utf16 ? utf16(text) : text});
    people.push_back({participants[i].c_str(), names[i].c_str(), sets[i].name.c_str()});
  }
  write_bytes(dir / "download.zip", zip_of(download));
  write_bytes(dir / "key.csv", moodle_key(sets, people));
  const Result r = run(kVariantTool, {},
                       {"grade", "--key", dir / "key.csv", "--sets", kVariantsDir, "--programs",
                        kProgramsDir, dir / "download.zip"});
  const auto records = csv_records(r.out);
  ASSERT_EQ(records.size(), std::size(kForms) + 1) << r.out << r.err;
  for (std::size_t i = 1; i < records.size(); ++i) {
    const auto& f = std::get<std::vector<std::string>>(records[i].fields);
    const auto k = static_cast<std::size_t>(f[1].back() - '1');
    SCOPED_TRACE(kForms[k].what);
    const std::string from =
        " from " + (dir / "download.zip" / names[k]).string() + "_" + participants[k];
    if (k + 1 < std::size(kForms)) {
      EXPECT_EQ(f[6], "opens") << f[7];
      EXPECT_NE(f[7].find("the word that opens it: \"" + word_of(k) + "\"" + from),
                std::string::npos)
          << f[7];
    } else {
      EXPECT_EQ(f[6], "fails") << f[7];
      EXPECT_NE(f[7].find("no word written opens it; the word read: \"pw41\"" + from),
                std::string::npos)
          << f[7];
    }
    EXPECT_EQ(f[7].find("review:"), std::string::npos) << f[7];
  }
}

// L is never guessed: it is right only when every value a student's texts
// label is right (L, or the same place as the file offset); a right value
// among wrong ones is "several", no point, and the student is named.
TEST(Download, LIsRightOnlyWhenEveryValueGivenIsRight) {
  const std::vector<Set> sets = nine_sets();
  TempDir dir;
  const auto l_of = [&](std::size_t i) { return std::to_string(sets[i].leading.size()); };
  const auto at_of = [&](std::size_t i) { return std::to_string(changed(sets[i], "w").second); };
  const struct {
    std::string text;
    const char* offset;
  } kCases[] = {
      {"word: w0 L: " + l_of(0), "right"},
      {"word: w1\nL: " + l_of(1) + "\noffset: " + at_of(1), "right"},
      {"word: w2 L: " + l_of(2) + " or maybe L: " + std::to_string(sets[2].leading.size() + 1),
       "several"},
      {"word: w3 L = 5, L = 6", "wrong"},
  };
  std::vector<std::pair<std::string, std::string>> download;
  std::vector<std::array<const char*, 3>> people;
  const char* kNames[] = {"Ann Berg", "Bo Cole", "Cy Dunn", "Di Eke"};
  const char* kNumbers[] = {"101", "102", "103", "104"};
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    const std::string prefix = std::string(kNames[i]) + "_" + kNumbers[i];
    download.push_back(
        {prefix + "_assignsubmission_file_/prog", changed(sets[i], "w" + std::to_string(i)).first});
    download.push_back({prefix + "_assignsubmission_onlinetext_/onlinetext.html", kCases[i].text});
    people.push_back({kNumbers[i], kNames[i], sets[i].name.c_str()});
  }
  write_bytes(dir / "download.zip", zip_of(download));
  write_bytes(dir / "key.csv", moodle_key(sets, people));
  const Result r = run(kVariantTool, {},
                       {"overview", "--key", dir / "key.csv", "--sets", kVariantsDir, "--programs",
                        kProgramsDir, dir / "download.zip"});
  EXPECT_EQ(r.status, 1) << "a student is named: " << r.err;
  const auto records = csv_records(r.out);
  ASSERT_EQ(records.size(), std::size(kCases) + 1) << r.out << r.err;
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    const auto& f = std::get<std::vector<std::string>>(records[i + 1].fields);
    SCOPED_TRACE(kCases[i].text);
    EXPECT_EQ(f[5], kCases[i].offset);
    EXPECT_EQ(f[9], kCases[i].offset == std::string("right") ? "2" : "1") << "the word's point";
    // The evidence: the word judged and the L values read, each with its file.
    EXPECT_EQ(f[10].rfind("word \"w" + std::to_string(i) + "\" from " +
                              (dir / "download.zip").string() + "/" + kNames[i],
                          0),
              0u)
        << f[10];
    EXPECT_NE(f[10].find("; L " + (i == 3 ? std::string("5, 6") : l_of(i))), std::string::npos)
        << f[10];
    EXPECT_NE(f[10].find("onlinetext.html"), std::string::npos) << f[10];
  }
  EXPECT_NE(r.err.find(sets[2].name + ": several values for L, not all of them right"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.out.find("several values for L (" + l_of(2) + ", "), std::string::npos) << r.out;
}

// Answers as people write them in Markdown and with L in any honest form,
// in a file beside the program: each student gets both points.
TEST(Download, EveryHonestFormOfTheAnswersGetsFullMarks) {
  const std::vector<Set> sets = nine_sets();
  TempDir dir;
  const auto hex = [](std::size_t l) {
    char out[16];
    std::snprintf(out, sizeof out, "%zX", l);
    return std::string(out);
  };
  // WORD, NN and HEX stand for the student's word and L, in decimal and hex.
  const std::vector<std::string> kForms = {
      "**Password:** `WORD`\n\n**L:** NN\n",
      "- word: `WORD`\n- L (offset): NN\n",
      "## Password\n\nWORD\n\n## L\n\nNN bytes\n",
      "| word | WORD |\n|---|---|\n| L | NN |\n",
      "word:WORD,L:NN",
      "word: **WORD**\nL = +NN\n",
      "Password: \"WORD\"\nL: [NN]\n",
      "word: WORD\nL: HEXh\n",
      "word: WORD\nL (decimal): \"NN\"\n",
  };
  std::vector<std::pair<std::string, std::string>> download;
  std::vector<std::array<const char*, 3>> people;
  std::vector<std::string> numbers, names;
  for (std::size_t i = 0; i < kForms.size(); ++i) {
    numbers.push_back(std::to_string(201 + i));
    names.push_back("Student " + std::string(1, static_cast<char>('A' + i)));
  }
  for (std::size_t i = 0; i < kForms.size(); ++i) {
    const std::string word = "md-word-" + std::to_string(i);
    std::string text = std::regex_replace(kForms[i], std::regex("WORD"), word);
    text = std::regex_replace(text, std::regex("HEX"), hex(sets[i].leading.size()));
    text = std::regex_replace(text, std::regex("NN"), std::to_string(sets[i].leading.size()));
    const std::string folder = names[i] + "_" + numbers[i] + "_assignsubmission_file/";
    download.push_back({folder + "prog", changed(sets[i], word).first});
    download.push_back({folder + "answers.md", text});
    people.push_back({numbers[i].c_str(), names[i].c_str(), sets[i].name.c_str()});
  }
  write_bytes(dir / "download.zip", zip_of(download));
  write_bytes(dir / "key.csv", moodle_key(sets, people));
  const Result r = run(kVariantTool, {},
                       {"overview", "--key", dir / "key.csv", "--sets", kVariantsDir, "--programs",
                        kProgramsDir, dir / "download.zip"});
  const auto records = csv_records(r.out);
  ASSERT_EQ(records.size(), kForms.size() + 1) << r.out << r.err;
  for (std::size_t i = 1; i < records.size(); ++i) {
    const auto& f = std::get<std::vector<std::string>>(records[i].fields);
    SCOPED_TRACE(f[0] + ": " + f[10]);
    EXPECT_EQ(f[5], "right");
    EXPECT_EQ(f[9], "2");
  }
  EXPECT_EQ(r.status, 0) << r.err;
}

// Answers are read from the documents students write them in: RTF as
// TextEdit and Word save it, and a PDF's text layer. A mark below full is
// written only on what was read whole: where a missing answer may stand in a
// file whose text cannot be read (a broken PDF, a scan) or was read only in
// part (a log of megabytes before the answers), the student is named, with
// why, and gets no mark; a wrong answer read whole, or one missing from
// texts read whole, still gives the mark it earns.
TEST(Download, NoMarkBelowFullWhereTheAnswersMayBeUnread) {
  const std::vector<Set> sets = nine_sets();
  TempDir dir;
  const auto l_of = [&](std::size_t i) { return std::to_string(sets[i].leading.size()); };
  const auto document = [](const std::string& name) {
    return read_bytes(kSourceDir / "tests/fixtures/documents" / name);
  };
  // An RTF fixture with the word and L of sets[i] filled in.
  const auto rtf = [&](const std::string& name, std::size_t i) {
    std::string text = document(name);
    text.replace(text.find("@WORD@"), 6, "w" + std::to_string(i));
    text.replace(text.find("@L@"), 3, l_of(i));
    return text;
  };
  const std::string log(9 << 20, 'x');
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // beside the changed program
    const char* mark;                                        // "" for none
    const char* why;
  } kCases[] = {
      {"L only in a broken PDF report",
       {{"answers.txt", "word: w0\n"}, {"Task4_report.pdf", "%PDF-1.7\n%\xe2\xe3\n"}},
       "",
       "Task4_report.pdf, a PDF document whose text could not be read: pdftotext cannot open"},
      {"both answers in an RTF file as TextEdit saves it",
       {{"answers.rtf", rtf("textedit.rtf", 1)}},
       "2",
       ""},
      {"L after 9 MiB of log",
       {{"answers.txt", "word: w2\n" + log + "\nL: " + l_of(2)}},
       "",
       "answers.txt, read only in part"},
      {"a wrong L read whole beside a PDF",
       {{"answers.txt", "word: w3\nL: 1\n"}, {"report.pdf", "%PDF-1.4\n"}},
       "1",
       ""},
      {"no L in texts read whole", {{"answers.txt", "word: w4\n"}}, "1", ""},
      {"both answers in a report PDF",
       {{"Task4_report.pdf", document("chromium-report.pdf")}},
       "2",
       ""},
      {"L only in a scanned PDF",
       {{"answers.txt", "word: w6\n"}, {"answers.pdf", document("chromium-scan.pdf")}},
       "",
       "answers.pdf, a PDF document whose text could not be read: it has no text to read"},
      {"both answers in an RTF file as Word saves it",
       {{"answers.rtf", rtf("word.rtf", 7)}},
       "2",
       ""},
  };
  std::vector<std::pair<std::string, std::string>> download;
  std::vector<std::array<const char*, 3>> people;
  std::vector<std::string> numbers, names;
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    numbers.push_back(std::to_string(301 + i));
    names.push_back("Student " + std::string(1, static_cast<char>('A' + i)));
  }
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    const std::string folder = names[i] + "_" + numbers[i] + "_assignsubmission_file/";
    download.push_back({folder + "prog", changed(sets[i], "w" + std::to_string(i)).first});
    for (const auto& [name, bytes] : kCases[i].files)
      download.push_back({folder + name, bytes});
    people.push_back({numbers[i].c_str(), names[i].c_str(), sets[i].name.c_str()});
  }
  write_bytes(dir / "download.zip", zip_of(download));
  write_bytes(dir / "key.csv", moodle_key(sets, people));
  const Result r = run(kVariantTool, {},
                       {"overview", "--key", dir / "key.csv", "--sets", kVariantsDir, "--programs",
                        kProgramsDir, dir / "download.zip"});
  EXPECT_EQ(r.status, 1) << r.err;
  const auto records = csv_records(r.out);
  ASSERT_EQ(records.size(), std::size(kCases) + 1) << r.out << r.err;
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    const auto& f = std::get<std::vector<std::string>>(records[i + 1].fields);
    const auto& c = kCases[i];
    SCOPED_TRACE(c.what);
    EXPECT_EQ(f[9], c.mark) << f[7];
    if (*c.why == '\0') {
      EXPECT_EQ(f[7].find("the answers may be in"), std::string::npos) << f[7];
      continue;
    }
    EXPECT_NE(f[7].find("the answers may be in "), std::string::npos) << f[7];
    EXPECT_NE(f[7].find(c.why), std::string::npos) << f[7];
    EXPECT_NE(r.err.find(sets[i].name + ": the answers may be in "), std::string::npos) << r.err;
  }
}

// Budgets never cut the hand-ins students make: a zip of 30 MB, screenshots
// first, then the program and the answers, and a project zipped with its
// .git folder of 1,500 files beside the program, are each graded whole.
TEST(Download, HandinsOfTheSizesStudentsMakeAreReadWhole) {
  const std::vector<Set> sets = nine_sets();
  TempDir dir;
  std::string screenshot;  // incompressible, as a PNG's data is
  std::uint64_t x = 88172645463325252u;
  while (screenshot.size() < (std::size_t{30} << 20)) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    screenshot.append(reinterpret_cast<const char*>(&x), sizeof x);
  }
  const auto answers = [&](std::size_t i) {
    return "word: w" + std::to_string(i) + "\nL: " + std::to_string(sets[i].leading.size()) + "\n";
  };
  std::vector<std::pair<std::string, std::string>> project = {
      {"task4/" + sets[1].name, changed(sets[1], "w1").first}, {"task4/answers.txt", answers(1)}};
  for (int i = 0; i < 1500; ++i)
    project.push_back({"task4/.git/objects/" + std::to_string(i % 256) + "/" + std::to_string(i),
                       std::string(40, 'o')});
  const std::vector<std::pair<std::string, std::string>> download = {
      {"Student A_301_assignsubmission_file/handin.zip",
       zip_of({{"screenshot.png", screenshot},
               {sets[0].name, changed(sets[0], "w0").first},
               {"answers.txt", answers(0)}})},
      {"Student B_302_assignsubmission_file/task4.zip", zip_of(project)},
  };
  write_bytes(dir / "download.zip", zip_of(download));
  write_bytes(dir / "key.csv", moodle_key(sets, {{"301", "Student A", sets[0].name.c_str()},
                                                 {"302", "Student B", sets[1].name.c_str()}}));
  const Result r = run(kVariantTool, {},
                       {"overview", "--key", dir / "key.csv", "--sets", kVariantsDir, "--programs",
                        kProgramsDir, dir / "download.zip"});
  EXPECT_EQ(r.status, 0) << r.err;
  const auto records = csv_records(r.out);
  ASSERT_EQ(records.size(), 3u) << r.out << r.err;
  for (std::size_t i = 1; i < 3; ++i) {
    const auto& f = std::get<std::vector<std::string>>(records[i].fields);
    EXPECT_NE(f[3].find("digest"), std::string::npos) << f[0] << ": " << f[7];
    EXPECT_EQ(f[9], "2") << f[0] << ": " << f[7];
  }
}

// A strong sign needs a program: a student's notes quoting a run of a
// classmate's filler (from a screenshot, say) are for review, and the
// classmate, who handed in their own program, keeps their mark.
TEST(Download, FillerQuotedInATextIsNoStrongSign) {
  const std::vector<Set> sets = nine_sets();
  TempDir dir;
  const std::string folder = "_assignsubmission_file_/";
  write_bytes(dir / "download.zip",
              zip_of({
                  {"Ann Berg_101" + folder + "prog", changed(sets[0], "ann-word").first},
                  {"Ann Berg_101" + folder + "notes.txt",
                   "I saw this in the hex view: " + sets[1].leading.substr(0, 12) + "\n"},
                  {"Bo Cole_102" + folder + "prog", changed(sets[1], "bo-word").first},
              }));
  write_bytes(dir / "key.csv", moodle_key(sets, {{"101", "Ann Berg", "passgate_v1"},
                                                 {"102", "Bo Cole", "passgate_v2"}}));
  const Result r = run(kVariantTool, {},
                       {"overview", "--key", dir / "key.csv", "--sets", kVariantsDir, "--programs",
                        kProgramsDir, dir / "download.zip"});
  const auto records = csv_records(r.out);
  ASSERT_EQ(records.size(), 3u) << r.out << r.err;
  const auto& ann = std::get<std::vector<std::string>>(records[1].fields);
  const auto& bo = std::get<std::vector<std::string>>(records[2].fields);
  EXPECT_EQ(ann[6], "") << "no strong sign";
  EXPECT_NE(ann[7].find("it holds a run of passgate_v2's filler but is no program"),
            std::string::npos)
      << ann[7];
  EXPECT_EQ(bo[6], "") << "the classmate is no part of a sign";
  EXPECT_EQ(r.err.find("no mark is written until you have looked"), std::string::npos) << r.err;
}

// A student who zips the whole hand-out folder hands in their other
// platforms' programs unchanged beside the one they changed: they pass, as
// their mark says.
TEST(Download, PassAgreesWithTheMark) {
  const std::vector<Set> sets = nine_sets();
  TempDir dir;
  const auto [changed_program, at] = changed(sets[0], "ann-word");
  write_bytes(
      dir / "download.zip",
      zip_of(
          {{"Ann Berg_101_assignsubmission_file_/passgate_v1.zip",
            zip_of({{"passgate_v1/linux-x86_64/passgate_v1", changed_program},
                    {"passgate_v1/other/passgate_v1", read_bytes(kProgramsDir / "passgate_v1")}})},
           {"Ann Berg_101_assignsubmission_onlinetext_/onlinetext.html",
            "<p>Password: ann-word L: " + std::to_string(sets[0].leading.size()) + "</p>"}}));
  write_bytes(dir / "key.csv", moodle_key(sets, {{"101", "Ann Berg", "passgate_v1"}}));
  const Result r = run(kVariantTool, {},
                       {"overview", "--key", dir / "key.csv", "--sets", kVariantsDir, "--programs",
                        kProgramsDir, dir / "download.zip"});
  const auto records = csv_records(r.out);
  ASSERT_EQ(records.size(), 2u) << r.out << r.err;
  const auto& ann = std::get<std::vector<std::string>>(records[1].fields);
  EXPECT_EQ(ann[3], "digest; unchanged");
  EXPECT_EQ(ann[8], "yes");
  EXPECT_EQ(ann[9], "2");
  EXPECT_EQ(r.status, 0) << r.err;
}

// An archive of `files` in `format` (libarchive's writer of that name, as
// a student's archiver writes it), compressed with `filter` (or none).
std::string archive_of(const char* format, const char* filter,
                       const std::vector<std::pair<std::string, std::string>>& files) {
  std::string out;
  archive* a = archive_write_new();
  EXPECT_EQ(archive_write_set_format_by_name(a, format), ARCHIVE_OK) << format;
  if (filter != nullptr) {
    EXPECT_EQ(archive_write_add_filter_by_name(a, filter), ARCHIVE_OK) << filter;
  }
  archive_write_set_bytes_in_last_block(a, 1);
  const auto write = [](archive*, void* to, const void* bytes, std::size_t n) -> la_ssize_t {
    static_cast<std::string*>(to)->append(static_cast<const char*>(bytes), n);
    return static_cast<la_ssize_t>(n);
  };
  EXPECT_EQ(archive_write_open(a, &out, nullptr, write, nullptr), ARCHIVE_OK)
      << archive_error_string(a);
  for (const auto& [name, bytes] : files) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, name.c_str());
    archive_entry_set_size(entry, static_cast<la_int64_t>(bytes.size()));
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0755);
    EXPECT_EQ(archive_write_header(a, entry), ARCHIVE_OK) << archive_error_string(a);
    EXPECT_EQ(archive_write_data(a, bytes.data(), bytes.size()),
              static_cast<la_ssize_t>(bytes.size()));
    archive_entry_free(entry);
  }
  EXPECT_EQ(archive_write_close(a), ARCHIVE_OK) << archive_error_string(a);
  archive_write_free(a);
  return out;
}

// A program inside any kind of archive a student's system makes is opened
// and judged: never an archive passed over as no program.
TEST(Download, EveryKindOfArchiveIsOpened) {
  const std::vector<Set> sets = nine_sets();
  TempDir dir;
  const std::string program = changed(sets[0], "in-an-archive").first;
  const struct {
    const char* file;
    const char* format;
    const char* filter;
  } kKinds[] = {
      {"h.tar.zst", "pax", "zstd"},   {"h.cpio", "newc", nullptr}, {"h.odc.cpio", "odc", nullptr},
      {"h.iso", "iso9660", nullptr},  {"h.xar", "xar", nullptr},   {"h.v7.tar", "v7tar", nullptr},
      {"h.tar.lz4", "gnutar", "lz4"}, {"h.7z", "7zip", nullptr},   {"h.tar.Z", "ustar", "compress"},
  };
  std::vector<std::string> args = {"grade", "--sets", kVariantsDir, "--programs", kProgramsDir};
  for (const auto& k : kKinds) {
    write_bytes(dir / k.file, archive_of(k.format, k.filter, {{"passgate_v1", program}}));
    args.push_back(dir / k.file);
  }
  const Result r = run(kVariantTool, {}, args);
  const auto records = csv_records(r.out);
  ASSERT_EQ(records.size(), std::size(kKinds) + 1) << r.out << r.err;
  for (std::size_t i = 1; i < records.size(); ++i) {
    const auto& f = std::get<std::vector<std::string>>(records[i].fields);
    SCOPED_TRACE(f[0]);
    EXPECT_NE(f[0].find(":passgate_v1"), std::string::npos) << "a member, not the archive";
    EXPECT_EQ(f[2], "passgate_v1");
    EXPECT_EQ(f[4], "digest") << f[7];
  }
}

// The rows of a grade run as who handed what in: handed_in_as, name,
// verdict and word of each row, in order.
std::vector<std::string> who_handed_what(const std::string& csv) {
  std::vector<std::string> out;
  const auto records = csv_records(csv);
  for (std::size_t i = 1; i < records.size(); ++i) {
    const auto& f = std::get<std::vector<std::string>>(records[i].fields);
    out.push_back(f[1] + "," + f[2] + "," + f[4] + "," + f[6]);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The course system decides who handed a file in: the first prefix it wrote,
// never a name inside it, and the same whether the download is given as its
// zip, the folder it unpacks to, or that folder's entries one by one.
TEST(Download, TheCourseSystemDecidesTheSubmitterInEveryForm) {
  const std::vector<Set> sets = nine_sets();
  TempDir dir;
  const std::string bob = changed(sets[1], "b2").first;
  const std::vector<std::pair<std::string, std::string>> download = {
      {"Ann Berg_101_assignsubmission_file_/prog", changed(sets[0], "a1").first},
      {"Ann Berg_101_assignsubmission_onlinetext_/onlinetext.html", "<p>Password: a1</p>"},
      {"Bob Lee_102_assignsubmission_file_/passgate_v2", bob},
      {"Bob Lee_102_assignsubmission_onlinetext_/onlinetext.html", "<p>Password: b2</p>"},
      // Mallory names her file with Bob's prefix: it is still hers.
      {"Mallory Zed_105_assignsubmission_file_Bob Lee_102_assignsubmission_file_prog", bob},
      {"Mallory Zed_105_assignsubmission_file_/Bob Lee_102_assignsubmission_file_x",
       changed(sets[4], "m5").first},
  };
  write_bytes(dir / "download.zip", zip_of(download));
  std::vector<std::string> entries;
  for (const auto& [path, bytes] : download) {
    fs::create_directories((dir / "dl" / path).parent_path());
    write_bytes(dir / "dl" / path, bytes);
    const std::string top = path.substr(0, path.find('/'));
    if (std::find(entries.begin(), entries.end(), (dir / "dl" / top).string()) == entries.end())
      entries.push_back(dir / "dl" / top);
  }
  write_bytes(dir / "key.csv", moodle_key(sets, {{"101", "Ann Berg", "passgate_v1"},
                                                 {"102", "Bob Lee", "passgate_v2"},
                                                 {"105", "Mallory Zed", "passgate_v5"}}));
  const std::vector<std::string> base = {"grade",      "--key",      dir / "key.csv", "--sets",
                                         kVariantsDir, "--programs", kProgramsDir};
  const auto grade = [&](const std::vector<std::string>& inputs) {
    std::vector<std::string> args = base;
    args.insert(args.end(), inputs.begin(), inputs.end());
    return run(kVariantTool, {}, args);
  };
  const Result zip = grade({dir / "download.zip"});
  const std::vector<std::string> expected = {
      "passgate_v1,passgate_v1,digest,opens", "passgate_v2,passgate_v2,digest,opens",
      "passgate_v5,passgate_v2,digest,", "passgate_v5,passgate_v5,digest,"};
  EXPECT_EQ(who_handed_what(zip.out), expected) << zip.out << zip.err;
  EXPECT_NE(zip.out.find("the program of passgate_v2, another student's, handed in by passgate_v5"),
            std::string::npos)
      << zip.out;
  for (const auto& inputs : {std::vector<std::string>{dir / "dl"}, entries}) {
    const Result r = grade(inputs);
    EXPECT_EQ(who_handed_what(r.out), expected) << r.out << r.err;
  }
}

// Whose a Moodle folder is, by the number Moodle wrote and the name beside
// it (mod/assign/classes/downloader.php, get_student_prefix): a student's
// full name as the site shows it (either order of its words), "Participant"
// under blind marking, and for a team submission the group's name and its
// own number, which may be any participant's: such a folder is credited to
// nobody and said, never to the stranger whose number it is.
TEST(Download, AMoodleFolderIsItsParticipantsOnlyUnderTheirName) {
  const std::vector<Set> sets = nine_sets();
  TempDir dir;
  const struct {
    std::string folder;
    std::size_t set;
    const char* credited;  // "" for nobody
  } kFolders[] = {
      {"Ann Berg_101_assignsubmission_file", 0, "passgate_v1"},
      {"Lee Bob_102_assignsubmission_file_", 1, "passgate_v2"},
      {"Participant_103_assignsubmission_file", 2, "passgate_v3"},
      {"Lab group 4_104_assignsubmission_file", 3, ""},
  };
  // Folder entries too, as a zip made again from the unpacked folder has them.
  std::vector<std::pair<std::string, std::string>> download;
  for (const auto& f : kFolders) {
    download.push_back({f.folder + "/", ""});
    download.push_back({f.folder + "/work/", ""});
    download.push_back({f.folder + "/work/prog", changed(sets[f.set], "w").first});
  }
  write_bytes(dir / "download.zip", zip_of(download));
  write_bytes(dir / "key.csv", moodle_key(sets, {{"101", "Ann Berg", "passgate_v1"},
                                                 {"102", "Bob Lee", "passgate_v2"},
                                                 {"103", "Cy Dunn", "passgate_v3"},
                                                 {"104", "Dee Fox", "passgate_v4"}}));
  const Result r = run(kVariantTool, {},
                       {"grade", "--key", dir / "key.csv", "--sets", kVariantsDir, "--programs",
                        kProgramsDir, dir / "download.zip"});
  for (const auto& f : kFolders) {
    SCOPED_TRACE(f.folder);
    const std::string row = std::string(f.credited) + "," + sets[f.set].name + ",digest,";
    const std::vector<std::string> rows = who_handed_what(r.out);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), row), *f.credited == '\0' ? 0 : 1) << r.out;
  }
  EXPECT_NE(r.err.find("/Lab group 4_104_assignsubmission_file/work/prog: handed in as participant "
                       "104 (Lab group 4), whom the answer key knows as Dee Fox (passgate_v4): "
                       "credited to nobody until you have looked (a group's submission"),
            std::string::npos)
      << r.err;
  // A team assignment's worksheet says who is in the group: each member is
  // named, and still nobody is credited until the instructor has looked.
  std::string worksheet = "Identifier,Full name,Email address,ID number,Status,Group,Grade\n";
  const char* kMembers[][4] = {{"101", "Ann Berg", "passgate_v1", "Lab group 4"},
                               {"102", "Bob Lee", "passgate_v2", "Lab group 2"},
                               {"103", "Cy Dunn", "passgate_v3", "Lab group 3"},
                               {"104", "Dee Fox", "passgate_v4", "Lab group 4"}};
  for (const auto& [participant, full, name, group] : kMembers)
    for (const Set& set : sets)
      if (set.name == name)
        worksheet += "Participant " + std::string(participant) + "," + full + ",," +
                     set.identifier + ",Submitted," + group + ",\n";
  write_bytes(dir / "worksheet.csv", worksheet);
  const Result grouped =
      run(kVariantTool, {},
          {"grade", "--key", dir / "key.csv", "--sets", kVariantsDir, "--programs", kProgramsDir,
           "--worksheet", dir / "worksheet.csv", dir / "download.zip"});
  EXPECT_NE(grouped.err.find("credited to nobody until you have looked (the submission of the "
                             "group Lab group 4, as the worksheet says: passgate_v1, passgate_v4)"),
            std::string::npos)
      << grouped.err;
  const std::vector<std::string> rows = who_handed_what(grouped.out);
  EXPECT_EQ(std::count(rows.begin(), rows.end(), "passgate_v4,passgate_v4,digest,"), 0)
      << grouped.out;
}

// A key without participant numbers (made from a gradebook export) cannot
// tell Moodle's students apart by the names they chose: the run stops and
// says how; the assignment's worksheet gives the numbers.
TEST(Download, ParticipantNumbersComeFromTheWorksheetNeverFromAName) {
  const std::vector<Set> sets = nine_sets();
  TempDir dir;
  // Mallory renamed her profile to Bob's name.
  write_bytes(dir / "download.zip",
              zip_of({{"Bob Lee_102_assignsubmission_file_/prog", changed(sets[1], "b2").first},
                      {"Bob Lee_105_assignsubmission_file_/prog", changed(sets[4], "m5").first}}));
  std::string key(kKeyWithoutUsernames);
  key += '\n';
  std::string worksheet =
      "\xef\xbb\xbfIdentifier,Full name,Email address,ID number,Status,Grade,Maximum Grade\r\n";
  const char* kPeople[][3] = {{"102", "Bob Lee", "passgate_v2"}, {"105", "Bob Lee", "passgate_v5"}};
  for (const auto& [participant, full, name] : kPeople)
    for (const Set& s : sets)
      if (s.name == name) {
        key += std::string(name) + "," + s.identifier + ",x,1,0,Someone,,,\n";
        worksheet += "Participant " + std::string(participant) + "," + full + ",," + s.identifier +
                     ",Submitted,,100.00\r\n";
      }
  write_bytes(dir / "key.csv", key);
  write_bytes(dir / "worksheet.csv", worksheet);
  const std::vector<std::string> args = {
      "grade",      "--key",      dir / "key.csv", "--sets",
      kVariantsDir, "--programs", kProgramsDir,    dir / "download.zip"};
  const Result stopped = run(kVariantTool, {}, args);
  EXPECT_EQ(stopped.status, 1);
  EXPECT_NE(stopped.err.find("names students by Moodle's participant numbers"), std::string::npos)
      << stopped.err;
  EXPECT_EQ(split_lines(stopped.out).size(), 1u) << stopped.out;
  std::vector<std::string> numbered = args;
  numbered.insert(numbered.end() - 1, {"--worksheet", dir / "worksheet.csv"});
  const Result r = run(kVariantTool, {}, numbered);
  EXPECT_EQ(who_handed_what(r.out), (std::vector<std::string>{"passgate_v2,passgate_v2,digest,",
                                                              "passgate_v5,passgate_v5,digest,"}))
      << r.out << r.err;
  // One student under two participant numbers is said, and nothing graded.
  const std::string last = worksheet.substr(worksheet.rfind("Participant 105"));
  write_bytes(dir / "worksheet.csv", worksheet + "Participant 106" + last.substr(15));
  const Result twice = run(kVariantTool, {}, numbered);
  EXPECT_EQ(twice.status, 1);
  EXPECT_NE(twice.err.find("passgate_v5 is participant 105 and 106: one student under two"),
            std::string::npos)
      << twice.err;
}

// A Canvas download: a flat zip named by user ID, a late file, a program
// inside a tar.gz, and an archive bomb refused with a message.
TEST(Download, CanvasFlatZipAndStudentsArchives) {
  const std::vector<Set> sets = nine_sets();
  TempDir dir;
  std::string key(kKeyWithoutUsernames);
  key += '\n';
  const char* kStudents[][3] = {{"passgate_v1", "5001", "Lovelace, Ada"},
                                {"passgate_v2", "5002", "Hopper, Grace"},
                                {"passgate_v3", "5003", "Turing, Alan"}};
  for (const auto& [name, user, full] : kStudents)
    for (const Set& s : sets)
      if (s.name == name)
        key += std::string(name) + "," + s.identifier + ",x,1,0," + csv_field(full) + ",,," + user +
               "\n";
  write_bytes(dir / "key.csv", key);
  const auto [v1, l1] = changed(sets[0], "a1");
  const auto [v2, l2] = changed(sets[1], "b2");
  // A tar.gz as students make it, and a zip bomb: ten members of 32 MiB of
  // zeros, more than an archive may unpack.
  write_bytes(dir / "prog", v2);
  ASSERT_EQ(
      run("/usr/bin/tar", {}, {"-C", dir.path().string(), "-czf", dir / "hand.tgz", "prog"}).status,
      0);
  std::vector<std::pair<std::string, std::string>> zeros;
  const std::string block(std::size_t{32} << 20, '\0');
  for (int i = 0; i < 10; ++i)
    zeros.emplace_back("zeros" + std::to_string(i), block);
  const std::string bomb = zip_of(zeros);
  write_bytes(dir / "download.zip",
              zip_of({{"lovelaceada_5001_9001_passgate_v1", v1},
                      {"lovelaceada_5001_text.html", "<p>Password: a1</p>"},
                      {"hoppergrace_LATE_5002_9002_hand.tgz", read_bytes(dir / "hand.tgz")},
                      {"turingalan_5003_9003_big.zip", bomb}}));
  const Result r = run(kVariantTool, {},
                       {"grade", "--key", dir / "key.csv", "--sets", kVariantsDir, "--programs",
                        kProgramsDir, dir / "download.zip"});
  const auto lines = split_lines(r.out);
  ASSERT_EQ(lines.size(), 4u) << r.out << r.err;
  EXPECT_NE(lines[1].find(",passgate_v1,passgate_v1,"), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find(",digest,"), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find(",opens,"), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find("hand.tgz:prog,passgate_v2,passgate_v2,"), std::string::npos) << lines[2];
  EXPECT_NE(lines[2].find("handed in late"), std::string::npos) << lines[2];
  EXPECT_NE(lines[3].find(",passgate_v3,,,unknown,"), std::string::npos) << lines[3];
  EXPECT_NE(lines[3].find("refused as an archive bomb"), std::string::npos) << lines[3];
  EXPECT_EQ(r.status, 1) << "a file that cannot be read is loud";
}

// The answer key of `people` (name of the set, full name, username), as
// roster writes it from Blackboard's or Brightspace's export.
std::string dated_key(const std::vector<Set>& sets,
                      const std::vector<std::array<const char*, 3>>& people) {
  std::string key(kAnswersHeader);
  key += '\n';
  for (const auto& [name, full, username] : people)
    for (const Set& s : sets)
      if (s.name == name)
        key += std::string(name) + "," + s.identifier + ",x,1,0," + csv_field(full) + ",,,," +
               username + "\n";
  return key;
}

// The identifier of the set `name`.
std::string identifier_of(const std::vector<Set>& sets, const std::string& name) {
  for (const Set& s : sets)
    if (s.name == name)
      return s.identifier;
  return {};
}

// The overview's row of `name`: its fields.
std::vector<std::string> overview_row(const std::string& csv, const std::string& name) {
  for (const CsvRecord& record : csv_records(csv))
    if (const auto* f = std::get_if<std::vector<std::string>>(&record.fields);
        f != nullptr && !f->empty() && f->front() == name)
      return *f;
  return {};
}

// A class built with a note of the instructor's own: the note its dist build
// kept (instructor/note.txt, or note.txt in class.zip) is passed over in a
// student's hand-in, example answers and all, whatever note the grader's
// own build packs.
TEST(Download, TheClassesOwnNoteIsNoAnswer) {
  const std::vector<Set> sets = nine_sets();
  TempDir dir;
  fs::create_directories(dir / "dist/programs");
  fs::create_directories(dir / "dist/instructor");
  for (const auto& entry : fs::directory_iterator(kProgramsDir))
    fs::copy(entry.path(), dir / "dist/programs" / entry.path().filename());
  const std::string note =
      "Task 4 for @NAME@\r\n"
      "Write your answers as in this example:\r\n"
      "    word: swordfish\r\n"
      "    L: 12\r\n";
  write_bytes(dir / "dist/instructor/note.txt", note);
  std::string readme = note;
  readme.replace(readme.find("@NAME@"), 6, sets[0].name);
  const std::string folder = "Student A_301_assignsubmission_file/" + sets[0].name + "/";
  write_bytes(dir / "download.zip",
              zip_of({{folder + "README.txt", readme},
                      {folder + "linux-x86_64/" + sets[0].name, changed(sets[0], "w0").first},
                      {"Student A_301_assignsubmission_file/answers.txt",
                       "word: w0\nL: " + std::to_string(sets[0].leading.size()) + "\n"}}));
  write_bytes(dir / "key.csv", moodle_key(sets, {{"301", "Student A", sets[0].name.c_str()}}));
  for (const fs::path& programs : {dir / "dist/programs", dir / "dist/programs/"}) {
    const Result r = run(kVariantTool, {},
                         {"overview", "--key", dir / "key.csv", "--sets", kVariantsDir,
                          "--programs", programs, dir / "download.zip"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> row = overview_row(r.out, sets[0].name);
    ASSERT_FALSE(row.empty()) << r.out;
    EXPECT_EQ(row.at(9), "2") << row.at(7);
    EXPECT_EQ(row.at(7), "") << row.at(7);
  }
}

// Every attempt of a student counts together: the program in one attempt and
// L only in a later one's comment give full marks; asked for the latest
// alone, the program of the earlier attempt is passed over.
TEST(Download, EveryAttemptOfAStudentCountsTogether) {
  const std::vector<Set> sets = nine_sets();
  TempDir dir;
  write_bytes(dir / "key.csv",
              dated_key(sets, {{"passgate_v1", "José García Márquez", "jgarcia"}}));
  const std::string a = "Task 4_jgarcia_attempt_";
  write_bytes(dir / "download.zip",
              zip_of({{a + "2026-12-01-10-07-00_passgate_v1", changed(sets[0], "w1").first},
                      {a + "2026-12-01-10-07-00_answers.txt", "word: w1\n"},
                      {a + "2026-12-02-09-00-00.txt",
                       "Name: Jose Garcia (jgarcia)\r\n"
                       "Assignment: Task 4\r\n\r\nSubmission Field:\r\nThere is no student "
                       "submission text data for this assignment.\r\n\r\nComments:\r\nL: " +
                           std::to_string(sets[0].leading.size()) + "\r\n\r\nFiles:\r\n"}}));
  std::vector<std::string> args = {
      "overview",   "--key",      dir / "key.csv", "--sets",
      kVariantsDir, "--programs", kProgramsDir,    dir / "download.zip"};
  const Result all = run(kVariantTool, {}, args);
  EXPECT_EQ(overview_row(all.out, "passgate_v1").at(9), "2") << all.out << all.err;
  args.insert(args.end() - 1, "--latest-only");
  const Result latest = run(kVariantTool, {}, args);
  EXPECT_EQ(overview_row(latest.out, "passgate_v1").at(3), "answers only")
      << latest.out << latest.err;
}

// Whose download it is is decided by the names the course system wrote, not
// by one a student gave a file: in Brightspace's flat download a file named
// like a classmate's Blackboard entry, and in Canvas's one named like a
// Moodle folder, stay their senders'; nobody else loses or gains a mark, and
// the rest of the class is graded.
TEST(Download, AFileNamedLikeAnotherSystemsEntryMovesNothing) {
  const std::vector<Set> sets = nine_sets();
  TempDir dir;
  write_bytes(dir / "key.csv", dated_key(sets, {{"passgate_v1", "Ann Lee", "alee"},
                                                {"passgate_v2", "Bea Brown", "bbrown"}}));
  const auto answers = [&](std::size_t i) {
    return "word: w" + std::to_string(i) + "\nL: " + std::to_string(sets[i].leading.size()) + "\n";
  };
  const std::string ann = "101-5001 - Ann Lee - Dec 1, 2026 1000 AM - ";
  const std::string bea = "102-5002 - Bea Brown - Dec 1, 2026 1100 AM - ";
  write_bytes(dir / "brightspace.zip",
              zip_of({{ann + "passgate_v1", changed(sets[0], "w0").first},
                      {ann + "x_bbrown_attempt_2026-12-01-00-00-00_a.txt", answers(0)},
                      {bea + "passgate_v2", changed(sets[1], "w1").first},
                      {bea + "answers.txt", answers(1)}}));
  const std::vector<std::string> args = {
      "overview",   "--key",      dir / "key.csv", "--sets",
      kVariantsDir, "--programs", kProgramsDir,    dir / "brightspace.zip"};
  const Result r = run(kVariantTool, {}, args);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(overview_row(r.out, "passgate_v1").at(9), "2") << r.out << r.err;
  EXPECT_EQ(overview_row(r.out, "passgate_v2").at(9), "2") << r.out << r.err;
  // Canvas: one upload named as a Moodle folder's file would be.
  std::string key(kAnswersHeader);
  key += "\n";
  for (const std::size_t i : {0u, 1u})
    key += sets[i].name + "," + sets[i].identifier + ",x,1,0," +
           (i == 0 ? "\"Lee, Ann\",,,5001," : "\"Brown, Bea\",,,5002,") + "\n";
  write_bytes(dir / "canvas-key.csv", key);
  write_bytes(dir / "canvas.zip",
              zip_of({{"leeann_5001_900_passgate_v1", changed(sets[0], "w0").first},
                      {"leeann_5001_901_Bea Brown_7_assignsubmission_file_notes.txt", answers(0)},
                      {"brownbea_5002_902_passgate_v2", changed(sets[1], "w1").first},
                      {"brownbea_5002_903_answers.txt", answers(1)}}));
  const Result c = run(kVariantTool, {},
                       {"overview", "--key", dir / "canvas-key.csv", "--sets", kVariantsDir,
                        "--programs", kProgramsDir, dir / "canvas.zip"});
  EXPECT_EQ(c.status, 0) << c.err;
  EXPECT_EQ(overview_row(c.out, "passgate_v1").at(9), "2") << c.out << c.err;
  EXPECT_EQ(overview_row(c.out, "passgate_v2").at(9), "2") << c.out << c.err;
}

// A term on Blackboard: its Assignment File Download with every attempt,
// each with its receipt; the latest attempt of each student is graded, one
// after the due time is said to be late, a file named like another
// student's attempt is still its sender's, and an entry two students'
// usernames fit is named for review. The marks go back into the Grade
// Center download, only into the assignment's cells.
TEST(Download, BlackboardAttemptsFromSubmissionsToMarks) {
  const std::vector<Set> sets = nine_sets();
  TempDir dir;
  write_bytes(dir / "key.csv", dated_key(sets, {{"passgate_v1", "José García Márquez", "jgarcia"},
                                                {"passgate_v2", "Siobhán O'Brien", "sobrien"},
                                                {"passgate_v3", "Jo Smith", "j_smith"},
                                                {"passgate_v4", "Sam Smith", "smith"},
                                                {"passgate_v5", "Mallory Zed", "mzed"}}));
  const auto [v1, l1] = changed(sets[0], "w1");
  const auto [v2, l2] = changed(sets[1], "w2");
  const auto receipt = [](const std::string& who, const std::string& text) {
    return "Name: " + who +
           "\r\nAssignment: Task 4\r\nDate Submitted: Thursday, December 3, "
           "2026 9:00:00 AM CET\r\nCurrent Grade: Needs Grading\r\n\r\nSubmission Field:\r\n" +
           text +
           "\r\n\r\nComments:\r\nThere are no student comments for this assignment.\r\n"
           "\r\nFiles:\r\n\tOriginal filename: prog\r\n";
  };
  const std::string a = "Task 4_";
  write_bytes(
      dir / "gradebook.zip",
      zip_of({
          // José's first attempt, passed over for his second.
          {a + "jgarcia_attempt_2026-12-01-10-00-00.txt",
           receipt("José García Márquez (jgarcia)", "Password: old L = 7")},
          {a + "jgarcia_attempt_2026-12-01-10-00-00_passgate_v1", changed(sets[0], "old").first},
          {a + "jgarcia_attempt_2026-12-03-09-00-00.txt",
           receipt("José García Márquez (jgarcia)",
                   "<p>Password: w1 L = " + std::to_string(l1) + "</p>")},
          {a + "jgarcia_attempt_2026-12-03-09-00-00_passgate_v1", v1},
          // Siobhán's one attempt, late, her program in a zip.
          {a + "sobrien_attempt_2026-12-05-08-00-00.txt",
           receipt("Siobhán O'Brien (sobrien)",
                   "There is no student submission text data for this assignment.")},
          {a + "sobrien_attempt_2026-12-05-08-00-00_hand.zip", zip_of({{"passgate_v2", v2}})},
          // Her answers, told by the name she gave the file.
          {a + "sobrien_attempt_2026-12-05-08-00-00_answers.txt", "w2\n"},
          // "Task 4" and j_smith, or "Task 4_j" and smith.
          {a + "j_smith_attempt_2026-12-02-10-00-00_passgate_v3", changed(sets[2], "w3").first},
          // Mallory names her file as José's later attempt.
          {a + "mzed_attempt_2026-12-02-10-00-00_" + a +
               "jgarcia_attempt_2026-12-09-10-00-00_passgate_v1",
           changed(sets[4], "m5").first},
      }));
  const std::vector<std::string> grade = {"grade",
                                          "--key",
                                          dir / "key.csv",
                                          "--sets",
                                          kVariantsDir,
                                          "--programs",
                                          kProgramsDir,
                                          "--due",
                                          "2026-12-04 23:59",
                                          "--latest-only",
                                          dir / "gradebook.zip"};
  const Result r = run(kVariantTool, {}, grade);
  EXPECT_EQ(who_handed_what(r.out),
            (std::vector<std::string>{
                "Task 4_j_smith,passgate_v3,digest,", "passgate_v1,passgate_v1,digest,opens",
                "passgate_v2,passgate_v2,digest,opens", "passgate_v5,passgate_v5,digest,"}))
      << r.out << r.err;
  EXPECT_NE(r.out.find("; attempt of 2026-12-03 09:00:00, the latest of 2"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("hand.zip:passgate_v2,passgate_v2,passgate_v2,"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("; handed in 2026-12-05 08:00:00; handed in late (due 2026-12-04 "
                       "23:59:00)"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.err.find("j_smith_attempt_2026-12-02-10-00-00_passgate_v3: it may be the hand-in "
                       "of passgate_v3 (j_smith) or passgate_v4 (smith): credited to nobody until "
                       "you have looked"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("answers differ"), std::string::npos) << r.err;
  // A key without usernames (a plain roster's) cannot tell the students apart.
  write_bytes(dir / "plain.csv",
              "name,identifier\npassgate_v1," + identifier_of(sets, "passgate_v1") + "\n");
  std::vector<std::string> plain = grade;
  plain[2] = dir / "plain.csv";
  const Result unkeyed = run(kVariantTool, {}, plain);
  EXPECT_EQ(unkeyed.status, 1);
  EXPECT_NE(unkeyed.err.find("names students by Blackboard's usernames, which " +
                             (dir / "plain.csv").string() +
                             " lacks for some students: run roster with the Grade Center "
                             "download first; nothing was graded"),
            std::string::npos)
      << unkeyed.err;
  // Every attempt, unless the latest alone is asked for: José's first is graded too.
  std::vector<std::string> every = grade;
  every.erase(std::find(every.begin(), every.end(), "--latest-only"));
  const Result all = run(kVariantTool, {}, every);
  EXPECT_NE(all.out.find("; attempt of 2026-12-01 10:00:00, one of 2"), std::string::npos)
      << all.out;
  EXPECT_NE(all.out.find("answers differ"), std::string::npos) << all.out;

  // The Grade Center download, tab-delimited UTF-16, back with the marks.
  const std::string id1 = identifier_of(sets, "passgate_v1");
  const std::string id2 = identifier_of(sets, "passgate_v2");
  const std::string id3 = identifier_of(sets, "passgate_v3");
  const std::string export_text =
      "\"Last Name\"\t\"First Name\"\t\"Username\"\t\"Student ID\"\t\"Task 4 [Total Pts: 10 "
      "Score] |123456\"\r\n"
      "\"García Márquez\"\t\"José\"\t\"jgarcia\"\t\"" +
      id1 +
      "\"\t\"\"\r\n"
      "\"O'Brien\"\t\"Siobhán\"\t\"sobrien\"\t\"" +
      id2 +
      "\"\t\"\"\r\n"
      "\"Smith\"\t\"Jo\"\t\"j_smith\"\t\"" +
      id3 + "\"\t\"\"\r\n";
  write_bytes(dir / "grade-center.xls", utf16_text(export_text, true));
  std::vector<std::string> overview = grade;
  overview[0] = "overview";
  overview.insert(overview.end() - 1,
                  {"--marks-from", dir / "grade-center.xls", "--marks", dir / "marks.xls"});
  const Result o = run(kVariantTool, {}, overview);
  EXPECT_EQ(overview_row(o.out, "passgate_v1")[9], "2") << o.out;
  EXPECT_NE(overview_row(o.out, "passgate_v2")[10].find("handed in late"), std::string::npos)
      << o.out;
  EXPECT_EQ(overview_row(o.out, "passgate_v1")[10].find("late"), std::string::npos) << o.out;
  // Nobody's until the instructor looks: no mark, not a zero.
  EXPECT_EQ(overview_row(o.out, "passgate_v3")[9], "") << o.out;
  EXPECT_NE(o.err.find("it may be the hand-in of passgate_v3 (j_smith) or passgate_v4"),
            std::string::npos)
      << o.err;
  std::string decoded;
  const std::string marks(utf8_text(read_bytes(dir / "marks.xls"), decoded));
  std::string expected = export_text;
  expected.replace(expected.find(id1 + "\"\t\"\"") + id1.size() + 2, 2, "10");
  expected.replace(expected.find(id2 + "\"\t\"\"") + id2.size() + 2, 2, "5");
  EXPECT_EQ(marks, expected);
  // A download without Student ID: Blackboard's upload matches by username,
  // and so do the marks.
  RawCsv without = raw_csv(export_text, '\t');
  for (auto& record : without.records)
    record.fields.erase(record.fields.begin() + 3);
  write_bytes(dir / "grade-center.xls", utf16_text(without.text(), true));
  ASSERT_EQ(run(kVariantTool, {}, overview).status, 1);
  RawCsv filled = raw_csv(utf8_text(read_bytes(dir / "marks.xls"), decoded), '\t');
  EXPECT_EQ(filled.records[1].fields.back(), "10");
  EXPECT_EQ(filled.records[2].fields.back(), "5");
  EXPECT_EQ(filled.records[3].fields.back(), "\"\"");
}

// A term on Brightspace: its download of folders, one per submission, and
// an index.html; a file at the top as older downloads have it; the latest
// submission of each student graded, a late one said; students found by
// the name Brightspace shows, or an ID number it shows with it, and two
// students of one name named for review. The marks go back into the grades
// export, only into the item's cells.
TEST(Download, BrightspaceFoldersFromSubmissionsToMarks) {
  const std::vector<Set> sets = nine_sets();
  TempDir dir;
  write_bytes(dir / "key.csv", dated_key(sets, {{"passgate_v1", "José García Márquez", "jgarcia"},
                                                {"passgate_v2", "Siobhán O'Brien", "sobrien"},
                                                {"passgate_v3", "Ann Lee", "alee"},
                                                {"passgate_v4", "Ann Lee", "alee2"},
                                                {"passgate_v5", "Mallory Zed", "mzed"},
                                                {"passgate_v6", "Ada Lovelace", "alovelace"}}));
  const auto [v1, l1] = changed(sets[0], "w1");
  const std::string id5 = identifier_of(sets, "passgate_v5");
  const std::string jose = " - José García Márquez - ";
  const std::vector<std::pair<std::string, std::string>> download = {
      {"index.html", "<html><body><table><tr><td>Ann Lee</td></tr></table></body></html>"},
      {"101-5001" + jose + "Dec 1, 2026 1000 AM/passgate_v1", changed(sets[0], "old").first},
      {"101-5001" + jose + "Dec 1, 2026 1000 AM/answers.txt", "Password: old"},
      {"102-5001" + jose + "Dec 3, 2026 900 AM/passgate_v1", v1},
      {"102-5001" + jose + "Dec 3, 2026 900 AM/answers.txt",
       "Password: w1\nL = " + std::to_string(l1) + "\n"},
      {"103-5002 - Siobhán O'Brien - 05 December 2026 800 AM/hand.zip",
       zip_of({{"passgate_v2", changed(sets[1], "w2").first}})},
      {"104-5003 - Ann Lee - Dec 2, 2026 1000 AM/passgate_v3", changed(sets[2], "w3").first},
      // The other Ann Lee, earlier: no one's latest, so shown as well.
      {"107-5004 - Ann Lee - Dec 1, 2026 1000 AM/passgate_v4", changed(sets[3], "w4").first},
      {"105-5005 - " + id5 + " Zed - Dec 2, 2026 1000 AM/prog", changed(sets[4], "m5").first},
      {"106-5006 - Ada Lovelace - Dec 2, 2026 1100 AM - passgate_v6", changed(sets[5], "a6").first},
  };
  std::vector<std::pair<std::string, std::string>> with_metadata = download;
  with_metadata.emplace_back("__MACOSX/._index.html", "\x00\x05\x16\x07");
  write_bytes(dir / "download.zip", zip_of(with_metadata));
  // The download unpacked and zipped again by macOS's Finder: in a folder,
  // with its metadata beside it.
  std::vector<std::pair<std::string, std::string>> finder = {
      {"__MACOSX/Task 4 Download/._index.html", "\x00\x05\x16\x07"}};
  for (const auto& [path, bytes] : download) {
    fs::create_directories((dir / "dl" / path).parent_path());
    write_bytes(dir / "dl" / path, bytes);
    finder.emplace_back("Task 4 Download/" + path, bytes);
  }
  write_bytes(dir / "finder.zip", zip_of(finder));
  const std::vector<std::string> grade = {
      "grade",      "--key",      dir / "key.csv", "--sets",           kVariantsDir,
      "--programs", kProgramsDir, "--due",         "2026-12-04T23:59", "--latest-only"};
  const std::vector<std::string> expected = {
      "Ann Lee,passgate_v3,digest,",          "Ann Lee,passgate_v4,digest,",
      "passgate_v1,passgate_v1,digest,opens", "passgate_v2,passgate_v2,digest,",
      "passgate_v5,passgate_v5,digest,",      "passgate_v6,passgate_v6,digest,"};
  for (const fs::path& input : {dir / "download.zip", dir / "dl", dir / "finder.zip"}) {
    SCOPED_TRACE(input);
    std::vector<std::string> args = grade;
    args.push_back(input);
    const Result r = run(kVariantTool, {}, args);
    EXPECT_EQ(who_handed_what(r.out), expected) << r.out << r.err;
    EXPECT_NE(r.out.find("; attempt of 2026-12-03 09:00:00, the latest of 2"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("; handed in 2026-12-05 08:00:00; handed in late (due 2026-12-04 "
                         "23:59:00)"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.err.find("Ann Lee - Dec 2, 2026 1000 AM/passgate_v3: it may be the hand-in of "
                         "more than one student called Ann Lee: credited to nobody until you "
                         "have looked"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out.find("index.html"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("index.html"), std::string::npos) << r.err;
  }

  // The grades export back with the marks, its keys behind '#'.
  std::string export_text =
      "OrgDefinedId,Username,Last Name,First Name,Email,Task 4 Points Grade <Numeric "
      "MaxPoints:10>,End-of-Line Indicator\n";
  for (const auto& [name, last, first, user] :
       std::vector<std::array<std::string, 4>>{{"passgate_v1", "García Márquez", "José", "jgarcia"},
                                               {"passgate_v5", "Zed", "Mallory", "mzed"},
                                               {"passgate_v6", "Lovelace", "Ada", "alovelace"}})
    export_text += "#" + identifier_of(sets, name) + ",#" + user + "," + last + "," + first + "," +
                   user + "@example.edu,,#\n";
  write_bytes(dir / "grades.csv", export_text);
  std::vector<std::string> overview = grade;
  overview[0] = "overview";
  overview.insert(overview.end(), {"--marks-from", dir / "grades.csv", "--marks", dir / "marks.csv",
                                   dir / "download.zip"});
  const Result o = run(kVariantTool, {}, overview);
  EXPECT_EQ(overview_row(o.out, "passgate_v1")[9], "2") << o.out;
  std::string marked = export_text;
  const auto fill = [&](const std::string& user, const std::string& mark) {
    const std::string at = user + "@example.edu,";
    marked.insert(marked.find(at) + at.size(), mark);
  };
  fill("jgarcia", "10");
  fill("mzed", "0");
  fill("alovelace", "0");
  EXPECT_EQ(read_bytes(dir / "marks.csv"), marked) << o.err;
}

// Archives inside archives are opened three deep and no deeper: what lies
// below is refused with a message, and the student's row says so.
TEST(Download, NestingIsBounded) {
  const std::vector<Set> sets = nine_sets();
  TempDir dir;
  std::string nested = changed(sets[0], "deep").first;
  std::string name = "passgate_v1";
  for (int depth = 0; depth < 4; ++depth) {
    nested = zip_of({{name, nested}});
    name = "level" + std::to_string(depth) + ".zip";
  }
  write_bytes(dir / "passgate_v1.zip", nested);
  const Result r =
      run(kVariantTool, {},
          {"grade", "--sets", kVariantsDir, "--programs", kProgramsDir, dir / "passgate_v1.zip"});
  const auto lines = split_lines(r.out);
  ASSERT_EQ(lines.size(), 2u) << r.out;
  EXPECT_NE(
      lines[1].find("passgate_v1.zip:level2.zip:level1.zip:level0.zip,passgate_v1,,,unknown,"),
      std::string::npos)
      << lines[1];
  EXPECT_NE(lines[1].find("an archive inside 3 others: refused, hand in the program itself"),
            std::string::npos)
      << lines[1];
  EXPECT_EQ(r.status, 1);
}

// Archive bounds hold over everything one student handed in, archives
// inside archives included: a bomb by ratio or by count is one row that says
// so, and the rest of the class is graded as if it were not there.
TEST(Download, BudgetsHoldPerSubmissionNestingIncluded) {
  const std::vector<Set> sets = nine_sets();
  TempDir dir;
  const std::string zeros(std::size_t{30} << 20, '\0');
  const std::string by_size = zip_of({{"z.zip", zip_of({{"zeros", zeros}})}});
  std::vector<std::pair<std::string, std::string>> inner;
  for (int i = 0; i < 300; ++i)
    inner.emplace_back("m" + std::to_string(i), "x");
  const std::string crowd = zip_of(inner);
  const std::string folder = "_assignsubmission_file_/";
  write_bytes(
      dir / "download.zip",
      zip_of({{"Ann Berg_101" + folder + "ratio.zip",
               zip_of({{"a.zip", by_size}, {"b.zip", by_size}, {"c.zip", by_size}})},
              {"Bob Lee_102" + folder + "count.zip",
               zip_of({{"1.zip", crowd}, {"2.zip", crowd}, {"3.zip", crowd}, {"4.zip", crowd}})},
              {"Cy Dunn_103" + folder + "prog", changed(sets[2], "w3").first}}));
  write_bytes(dir / "key.csv", moodle_key(sets, {{"101", "Ann Berg", "passgate_v1"},
                                                 {"102", "Bob Lee", "passgate_v2"},
                                                 {"103", "Cy Dunn", "passgate_v3"}}));
  const Result r = run(kVariantTool, {},
                       {"grade", "--key", dir / "key.csv", "--sets", kVariantsDir, "--programs",
                        kProgramsDir, dir / "download.zip"});
  EXPECT_EQ(r.signal, 0);
  const auto lines = split_lines(r.out);
  ASSERT_EQ(lines.size(), 4u) << r.out << r.err;
  EXPECT_NE(lines[1].find("ratio.zip,passgate_v1,,,unknown,"), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find("unpack to more than 67108864 bytes: refused as an archive bomb"),
            std::string::npos)
      << lines[1];
  EXPECT_NE(lines[2].find("count.zip,passgate_v2,,,unknown,"), std::string::npos) << lines[2];
  EXPECT_NE(lines[2].find("more than 1000 files in its archives"), std::string::npos) << lines[2];
  EXPECT_NE(lines[3].find("prog,passgate_v3,passgate_v3,"), std::string::npos) << lines[3];
  EXPECT_NE(lines[3].find(",digest,"), std::string::npos) << lines[3];
}

// A program of a withdrawn set is named as such, with its owner and the date,
// and counts as a classmate's when another student hands it in.
TEST(Download, AWithdrawnProgramIsRecognised) {
  TempDir dir;
  fs::create_directories(dir / "sets" / "retired");
  for (const fs::path& file : sets_in(kVariantsDir))
    if (file.stem() != "passgate_v1")
      fs::copy_file(file, dir / "sets" / file.filename());
  fs::copy_file(kVariantsDir / "passgate_v1.variant",
                dir / "sets" / "retired" / "passgate_v1.2026-10-02.variant");
  fs::copy_file(kProgramsDir / "passgate_v1", dir / "passgate_v2-old");
  const Result r =
      run(kVariantTool, {},
          {"grade", "--sets", dir / "sets", "--programs", kProgramsDir, dir / "passgate_v2-old"});
  const auto lines = split_lines(r.out);
  ASSERT_EQ(lines.size(), 2u) << r.out << r.err;
  EXPECT_NE(lines[1].find(",passgate_v2,passgate_v1,Reserved1,withdrawn,"), std::string::npos)
      << lines[1];
  EXPECT_NE(lines[1].find("a withdrawn program of passgate_v1 (withdrawn 2026-10-02)"),
            std::string::npos)
      << lines[1];
  EXPECT_NE(lines[1].find("copied? a withdrawn program of passgate_v1, another student's, handed "
                          "in by passgate_v2"),
            std::string::npos)
      << lines[1];
}

// A renewed student who hands in the program of their own withdrawn set is
// graded against that set (its digest, their word, its L) and named for the
// instructor: never a silent zero.
TEST(Download, AStudentsOwnWithdrawnProgramIsGradedAgainstItsSet) {
  TempDir dir;
  fs::create_directories(dir / "sets" / "retired");
  fs::copy_file(kVariantsDir / "passgate_v1.variant",
                dir / "sets" / "retired" / "passgate_v1.2026-10-02.variant");
  // Their set drawn anew under the same name.
  Options typed;
  typed.input = "renewed-pw\n";
  ASSERT_EQ(run(kVariantTool, typed,
                {"new", "--name", "passgate_v1", "--id", "Reserved1", "--out", dir / "sets"})
                .status,
            0);
  write_bytes(dir / "key.csv",
              std::string(kKeyWithoutUsernames) + "\npassgate_v1,Reserved1,x,1,0,Ann Berg,,101,\n");
  const Set old = load_sound(kVariantsDir / "passgate_v1.variant");
  const std::string built = read_bytes(kProgramsDir / "passgate_v1");
  std::string changed = built;
  changed.replace(built.find(block_of(old)) + old.leading.size(), 20, sha1("old-set-word"));
  const std::string l = std::to_string(old.leading.size());
  struct Case {
    const char* what;
    std::string program, answers;
    const char* word;
    const char* pass;
    const char* mark;
  };
  const Case cases[] = {
      {"changed at L, its word and L given", changed, "Password: old-set-word\nL: " + l, "opens",
       "yes", "2"},
      {"as handed out, another L given", built,
       "Password: renewed-pw\nL: " + std::to_string(old.leading.size() + 1000), "fails", "no", "0"},
  };
  for (const Case& c : cases) {
    const std::string folder = "Ann Berg_101_assignsubmission_file_/";
    write_bytes(dir / "download.zip",
                zip_of({{folder + "passgate_v1", c.program}, {folder + "answers.txt", c.answers}}));
    const Result r = run(kVariantTool, {},
                         {"overview", "--key", dir / "key.csv", "--sets", dir / "sets",
                          "--programs", kProgramsDir, dir / "download.zip"});
    EXPECT_EQ(r.status, 1) << c.what << ": " << r.err;
    EXPECT_NE(r.err.find("passgate_v1: handed in the program of their withdrawn set (withdrawn "
                         "2026-10-02): graded against that set"),
              std::string::npos)
        << c.what << ": " << r.err;
    const auto records = csv_records(r.out);
    ASSERT_EQ(records.size(), 2u) << r.out << r.err;
    const auto& f = std::get<std::vector<std::string>>(records[1].fields);
    EXPECT_EQ(f[3], "withdrawn") << c.what;
    EXPECT_EQ(f[4], c.word) << c.what;
    EXPECT_NE(f[7].find("handed in the program of their withdrawn set"), std::string::npos)
        << c.what << ": " << f[7];
    EXPECT_EQ(f[8], c.pass) << c.what;
    EXPECT_EQ(f[9], c.mark) << c.what;
  }
}

// ASCII `text` as UTF-16, little-endian, behind its byte-order mark.
std::string utf16le(std::string_view text) {
  std::string out = "\xff\xfe";
  for (const char c : text) {
    out += c;
    out += '\0';
  }
  return out;
}

// A Moodle worksheet, cell by cell before and after: the grade and the tool's
// sentence in Feedback comments change, and nothing else; the instructor's
// own feedback is kept (the import replaces the stored comment with the
// whole cell: process_import_grades, mod/assign/locallib.php), a sentence of
// an earlier run is replaced where it stands; a blind-marking worksheet
// (no Full name) is filled by its participant numbers; one graded on a
// scale (a Scale column in place of Maximum Grade, mod/assign/gradingtable.php)
// is refused, since its import takes only an item's text.
TEST(Marks, KeepTheInstructorsFeedbackAndChangeOnlyTheGradeAndTheToolsSentence) {
  const Roll roll({{0, "ann_v", "20260001", "", {"Ann Berg", "ann@example.org", "7", "", ""}, {}}});
  std::vector<Standing> standings(1);
  standings[0].name = "ann_v";
  standings[0].mark = 2;
  const std::string head =
      "Identifier,Full name,Email address,Status,Grade,Maximum Grade,Grade can be changed,Last "
      "modified (submission),Last modified (grade),Feedback comments\n";
  const auto sheet = [&](const std::string& grade, const std::string& comments) {
    return head + "Participant 7,Ann Berg,ann@example.org,Submitted for grading," + grade +
           ",2.00,Yes,\"Monday, 1 December 2026, 10:00 AM\",-," + comments + "\n";
  };
  const Outcome<FilledExport> made = fill_export(sheet("", ""), "", roll, standings);
  ASSERT_TRUE(made.value) << made.faults.front();
  const FilledExport& first = *made.value;
  const std::string cell = first.text.substr(first.text.rfind(",-,") + 3);
  const std::string sentence = unquoted(cell.substr(0, cell.size() - 1));
  ASSERT_EQ(sentence.rfind("passgate: Word: ", 0), 0u) << sentence;
  const std::string earlier = "passgate: Word: your program was handed in unchanged. L: not given.";
  const struct {
    const char* what;
    std::string comments, filled;
  } kCells[] = {
      {"empty", "", csv_field(sentence)},
      {"the instructor's own", "Good work on the report.",
       csv_field("Good work on the report.\n" + sentence)},
      {"the instructor's, quoted with a comma", "\"See me, please.\"",
       csv_field("See me, please.\n" + sentence)},
      {"an earlier run's sentence", earlier, csv_field(sentence)},
      {"an earlier run's sentence between the instructor's words",
       csv_field("See me.\n" + earlier + " Late by a day."),
       csv_field("See me.\n" + sentence + " Late by a day.")},
  };
  for (const auto& c : kCells) {
    const Outcome<FilledExport> filled = fill_export(sheet("", c.comments), "", roll, standings);
    ASSERT_TRUE(filled.value) << c.what << ": " << filled.faults.front();
    EXPECT_EQ(filled.value->text, sheet("2", c.filled)) << c.what;
  }
  // Blind marking: no Full name, the participant number alone.
  const std::string blind =
      "Identifier,Status,Grade,Maximum Grade,Grade can be changed,Feedback comments\n"
      "Participant 7,Submitted for grading,,2.00,Yes,\n"
      "Participant 8,Submitted for grading,,2.00,Yes,\n";
  const Outcome<FilledExport> filled = fill_export(blind, "", roll, standings);
  ASSERT_TRUE(filled.value) << filled.faults.front();
  EXPECT_EQ(filled.value->text,
            "Identifier,Status,Grade,Maximum Grade,Grade can be changed,Feedback "
            "comments\nParticipant 7,Submitted for grading,2,2.00,Yes," +
                csv_field(sentence) + "\nParticipant 8,Submitted for grading,,2.00,Yes,\n");
  // A scale: its items, a line each, in the cell.
  const std::string scaled =
      "Identifier,Full name,Status,Grade,Scale,Grade can be changed,Feedback comments\n"
      "Participant 7,Ann Berg,Submitted for grading,,\"Not yet\nPass\nDistinction\",Yes,\n";
  const Outcome<FilledExport> refused = fill_export(scaled, "", roll, standings);
  ASSERT_FALSE(refused.value);
  EXPECT_NE(refused.faults.front().find("the worksheet grades on a scale"), std::string::npos)
      << refused.faults.front();
}

// The instructor's decisions last: a student held back (the answers in a
// scanned PDF) is named with the line that settles it; written into the
// class's decisions file with a reason, the next run applies it and says so,
// and once the hand-in changes it no longer fits and is named instead. A
// file credited to nobody is placed by a decision of whose it is.
TEST(Decisions, SettleAStudentUntilTheirHandInChanges) {
  const std::vector<Set> sets = nine_sets();
  TempDir dir;
  fs::create_directories(dir / "handins" / sets[0].name);
  fs::create_directories(dir / "handins/misc");
  write_bytes(dir / "handins" / sets[0].name / sets[0].name, changed(sets[0], "w0").first);
  write_bytes(dir / "handins" / sets[0].name / "answers.txt", "word: w0\n");
  write_bytes(dir / "handins" / sets[0].name / "scan.pdf",
              read_bytes(kSourceDir / "tests/fixtures/documents/chromium-scan.pdf"));
  write_bytes(dir / "handins/misc/prog", changed(sets[1], "w1").first);
  write_bytes(dir / "roster.csv", "name,identifier\n" + sets[0].name + "," + sets[0].identifier +
                                      "\n" + sets[1].name + "," + sets[1].identifier + "\n");
  const std::vector<std::string> args = {"overview",   "--key",        dir / "roster.csv",
                                         "--sets",     kVariantsDir,   "--programs",
                                         kProgramsDir, dir / "handins"};
  const Result held = run(kVariantTool, {}, args);
  EXPECT_EQ(held.status, 1);
  EXPECT_NE(held.err.find("; no mark until you have looked: " + sets[0].name + "\n"),
            std::string::npos)
      << held.err;
  std::smatch line;
  ASSERT_TRUE(std::regex_search(held.err, line,
                                std::regex(sets[0].name + ": to settle it, write in .*: (mark " +
                                           sets[0].name + " 1 for [0-9a-f]{12}) because")))
      << held.err;
  ASSERT_TRUE(std::regex_search(held.err, std::regex("file \"[^\"]*misc/prog\" is NAME")))
      << held.err;
  write_bytes(dir / "roster-decisions.txt",
              "# Task 4\n" + line[1].str() + " because L is on the scanned page: 80, right\n" +
                  "file \"" + (dir / "handins/misc").string() + "/\" is " + sets[1].name +
                  " because the folder is Bea's\n");
  const Result applied = run(kVariantTool, {}, args);
  EXPECT_NE(applied.err.find(sets[0].name + "'s mark is 1, as you decided (L is on the scanned "
                                            "page: 80, right)"),
            std::string::npos)
      << applied.err;
  EXPECT_EQ(overview_row(applied.out, sets[0].name).at(9), "1") << applied.out;
  EXPECT_EQ(overview_row(applied.out, sets[1].name).at(3), "digest") << applied.out;
  // The hand-in changes: the decision no longer fits.
  write_bytes(dir / "handins" / sets[0].name / "answers.txt", "word: w0\nL: 1\n");
  const Result changed_since = run(kVariantTool, {}, args);
  EXPECT_NE(changed_since.err.find("hand-in changed since"), std::string::npos)
      << changed_since.err;
  // A line that is no decision stops the run before anything is judged.
  write_bytes(dir / "roster-decisions.txt", "mark someone\n");
  const Result broken = run(kVariantTool, {}, args);
  EXPECT_EQ(broken.status, 1);
  EXPECT_EQ(broken.out, "");
  EXPECT_NE(broken.err.find("roster-decisions.txt:1: a decision ends with 'because'"),
            std::string::npos)
      << broken.err;
}

// The instructor's word is kept: a mark in the export that no run of the
// class wrote (entered by hand) is kept and named, status 1, until
// --replace names its student; a run's own earlier mark, however the course
// system writes it back (2 as 2.00), is replaced; --marks replaces only a
// marks file a run of the class wrote, never an answer key or an export.
void a_mark_entered_by_hand_is_kept(const std::string& column) {
  SCOPED_TRACE(column);
  const std::vector<Set> sets = nine_sets();
  TempDir dir;
  fs::create_directories(dir / "handins");
  std::string roster = "name,identifier\n",
              sheet = "First name,Surname,ID number,Email address," + column + "\n";
  for (std::size_t i = 0; i < 2; ++i) {
    roster += sets[i].name + "," + sets[i].identifier + "\n";
    sheet += "S" + std::to_string(i) + ",X," + sets[i].identifier + ",s" + std::to_string(i) +
             "@example.org," + (i == 1 ? "1.75" : "-") + "\n";
    fs::create_directories(dir / "handins" / sets[i].name);
    write_bytes(dir / "handins" / sets[i].name / sets[i].name,
                changed(sets[i], "w" + std::to_string(i)).first);
    write_bytes(dir / "handins" / sets[i].name / "answers.txt",
                "word: w" + std::to_string(i) + "\nL: " + std::to_string(sets[i].leading.size()));
  }
  write_bytes(dir / "roster.csv", roster);
  write_bytes(dir / "export.csv", sheet);
  const auto overview = [&](const fs::path& from, const fs::path& to,
                            std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"overview",
                                     "--key",
                                     dir / "roster.csv",
                                     "--sets",
                                     kVariantsDir,
                                     "--programs",
                                     kProgramsDir,
                                     "--marks-from",
                                     from,
                                     "--marks",
                                     to};
    args.insert(args.end(), more.begin(), more.end());
    args.push_back(dir / "handins");
    return run(kVariantTool, {}, args);
  };
  const auto grade_of = [&](const fs::path& marks, std::size_t row) {
    const auto records = csv_records(read_bytes(marks));
    return std::get<std::vector<std::string>>(records.at(row).fields).at(4);
  };
  const Result first = overview(dir / "export.csv", dir / "marks.csv");
  EXPECT_EQ(first.status, 1) << first.err;
  EXPECT_NE(first.err.find(sets[1].name +
                           ": the export holds 1.75, which no run of this class "
                           "wrote (a mark entered by hand?): kept; to write 2 over it, give "
                           "--replace " +
                           sets[1].name),
            std::string::npos)
      << first.err;
  EXPECT_EQ(grade_of(dir / "marks.csv", 1), "2");
  EXPECT_EQ(grade_of(dir / "marks.csv", 2), "1.75");
  // The course system gives the run's mark back as 2.00: it is the run's, and replaced.
  write_bytes(dir / "again.csv",
              std::regex_replace(read_bytes(dir / "marks.csv"), std::regex(",2\n"), ",2.00\n"));
  const Result again = overview(dir / "again.csv", dir / "marks.csv", {"--replace", sets[1].name});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(grade_of(dir / "marks.csv", 1), "2");
  EXPECT_EQ(grade_of(dir / "marks.csv", 2), "2");
  // Never over a file no run wrote: the answer key, the course system's export.
  for (const fs::path& other : {dir / "roster.csv", dir / "export.csv"}) {
    const std::string before = read_bytes(other);
    const Result refused = overview(dir / "again.csv", other);
    EXPECT_EQ(refused.status, 1) << refused.err;
    EXPECT_EQ(read_bytes(other), before);
  }
  write_bytes(dir / "lab1-marks.csv", sheet);
  const Result foreign = overview(dir / "again.csv", dir / "lab1-marks.csv");
  EXPECT_NE(foreign.err.find("is no marks file a run of this class wrote"), std::string::npos)
      << foreign.err;
  EXPECT_EQ(read_bytes(dir / "lab1-marks.csv"), sheet);
}

// The assignment's column may hold a comma, as an instructor names it: the
// record of what runs wrote keeps it whole.
TEST(Marks, AMarkEnteredByHandIsKept) {
  for (const char* column : {"Assignment: Task 4 (Real)", "\"Assignment: Task 4, part 1 (Real)\""})
    a_mark_entered_by_hand_is_kept(column);
}

// Marks into each kind of export, decided in-process: the grade column of the
// students matched by the export's key, every other byte as it was, and no
// mark where none is given.
TEST(Marks, FillEachExportAndNothingElse) {
  const Roll roll(
      {{0, "ann_v", "20260001", "", {"Ann Berg", "ann@example.org", "7", "501", ""}, {}},
       {0, "bo_v", "20260002", "", {"Bo Cole", "bo@example.org", "8", "502", ""}, {}},
       {0, "cy_v", "20260003", "", {"Cy Dunn", "cy@example.org", "9", "503", ""}, {}}});
  std::vector<Standing> standings(3);
  standings[0].name = "ann_v";
  standings[0].mark = 2;
  standings[1].name = "bo_v";
  standings[1].flagged = true;  // no mark: review
  standings[2].name = "cy_v";
  standings[2].mark = 1.5;
  const struct {
    const char* what;
    std::string text, column, filled;
    const char* note;
  } kCases[] = {
      {"Moodle's grading worksheet",
       "\xef\xbb\xbfIdentifier,Full name,Email address,Status,Grade,Maximum Grade,Feedback "
       "comments\r\nParticipant 9,Cy Dunn,cy@example.org,\"Submitted, late\",,2.00,\r\n"
       "Participant 8,Bo Cole,bo@example.org,Submitted,1.00,2.00,old\r\n",
       "",
       "\xef\xbb\xbfIdentifier,Full name,Email address,Status,Grade,Maximum Grade,Feedback "
       "comments\r\nParticipant 9,Cy Dunn,cy@example.org,\"Submitted, late\",1.5,2.00,"
       "passgate: Word: your program was not handed in. L: not given.\r\n"
       "Participant 8,Bo Cole,bo@example.org,Submitted,1.00,2.00,old\r\n",
       "ann_v has no row in the export: enter their mark by hand"},
      {"Moodle's gradebook export resaved by Excel for Mac, CR alone ending each line",
       "First name,Surname,ID number,Email address,Assignment: Passgate (Real)\r"
       "Ann,Berg,20260001,ann@example.org,-\rCy,Dunn,,cy@example.org,-\r",
       "",
       "First name,Surname,ID number,Email address,Assignment: Passgate (Real)\r"
       "Ann,Berg,20260001,ann@example.org,2\rCy,Dunn,,cy@example.org,1.5\r",
       "bo_v has no row in the export: enter their mark by hand"},
      {"Moodle's gradebook export",
       "First name,Surname,ID number,Institution,Department,Email address,Assignment: Passgate "
       "(Real),Last downloaded from this course\n"
       "Ann,Berg,20260001,,,ann@example.org,-,1765700000\n"
       "Cy,Dunn,,,,cy@example.org,-,1765700000\n"
       "Zed,Zane,20269999,,,zed@example.org,-,1765700000\n",
       "",
       "First name,Surname,ID number,Institution,Department,Email address,Assignment: Passgate "
       "(Real),Last downloaded from this course\n"
       "Ann,Berg,20260001,,,ann@example.org,2,1765700000\n"
       "Cy,Dunn,,,,cy@example.org,1.5,1765700000\n"
       "Zed,Zane,20269999,,,zed@example.org,-,1765700000\n",
       "line 4 (Zed) is no student of the class: left as it was"},
      {"Canvas's gradebook export",
       "Student,ID,SIS User ID,SIS Login ID,Section,Passgate (4242),Quiz (4243),Current Score\n"
       "    Points Possible,,,,,2.00,5.00,(read only)\n"
       "\"Berg, Ann\",501,20260001,ab,S1,,4.00,\n"
       "\"Cole, Bo\",502,20260002,bc,S1,0.5,,\n"
       "\"Student, Test\",599,,,S1,,,\n"
       "Test Student,598,,,S1,,,\n",
       "Passgate (4242)",
       "Student,ID,SIS User ID,SIS Login ID,Section,Passgate (4242),Quiz (4243),Current Score\n"
       "    Points Possible,,,,,2.00,5.00,(read only)\n"
       "\"Berg, Ann\",501,20260001,ab,S1,2,4.00,\n"
       "\"Cole, Bo\",502,20260002,bc,S1,0.5,,\n"
       "\"Student, Test\",599,,,S1,,,\n"
       "Test Student,598,,,S1,,,\n",
       "bo_v: no mark (a strong sign of copied work); kept 0.5 from the export: review"},
      // A user whose locale writes a decimal comma gets semicolons
      // (determine_column_separator, lib/gradebook_exporter.rb); the import
      // reads either, and the marks go back in the same notation.
      {"Canvas's gradebook export with semicolons and decimal commas",
       "Student;ID;SIS User ID;SIS Login ID;Section;Passgate (4242);Quiz (4243);Current Score\n"
       "    Points Possible;;;;;2,00;5,00;(read only)\n"
       "\"Berg, Ann\";501;20260001;ab;S1;;4,00;\n"
       "\"Dunn, Cy\";503;20260003;cd;S1;;;\n",
       "Passgate (4242)",
       "Student;ID;SIS User ID;SIS Login ID;Section;Passgate (4242);Quiz (4243);Current Score\n"
       "    Points Possible;;;;;2,00;5,00;(read only)\n"
       "\"Berg, Ann\";501;20260001;ab;S1;2;4,00;\n"
       "\"Dunn, Cy\";503;20260003;cd;S1;1,5;;\n",
       "bo_v has no row in the export: enter their mark by hand"},
      {"Brightspace's grades export",
       "OrgDefinedId,Username,Last Name,First Name,Email,Passgate Points Grade <Numeric "
       "MaxPoints:10>,End-of-Line Indicator\n"
       "#20260001,#aberg,Berg,Ann,ann@example.org,,#\n"
       "#20260003,#cdunn,Dunn,Cy,cy@example.org,,#\n"
       "#20269999,#zzane,Zane,Zed,zed@example.org,3,#\n",
       "",
       "OrgDefinedId,Username,Last Name,First Name,Email,Passgate Points Grade <Numeric "
       "MaxPoints:10>,End-of-Line Indicator\n"
       "#20260001,#aberg,Berg,Ann,ann@example.org,10,#\n"
       "#20260003,#cdunn,Dunn,Cy,cy@example.org,7.5,#\n"
       "#20269999,#zzane,Zane,Zed,zed@example.org,3,#\n",
       "line 4 (#20269999) is no student of the class: left as it was"},
      {"Blackboard's download, tab-delimited UTF-16",
       utf16le("\"Last Name\"\t\"First Name\"\t\"Username\"\t\"Student ID\"\t\"Availability\"\t"
               "\"Total [Total Pts: up to 10 Score] |123455\"\t\"Passgate [Total Pts: 10 Score] "
               "|123456\"\r\n"
               "\"Berg\"\t\"Ann\"\t\"aberg\"\t\"20260001\"\t\"Yes\"\t\"\"\t\"\"\r\n"
               "\"Cole\"\t\"Bo\"\t\"bcole\"\t\"20260002\"\t\"Yes\"\t\"\"\t\"4\"\r\n"
               "\"Dunn\"\t\"Cy\"\t\"cdunn\"\t\"20260003\"\t\"Yes\"\t\"\"\t\"\"\r\n"),
       "",
       utf16le("\"Last Name\"\t\"First Name\"\t\"Username\"\t\"Student ID\"\t\"Availability\"\t"
               "\"Total [Total Pts: up to 10 Score] |123455\"\t\"Passgate [Total Pts: 10 Score] "
               "|123456\"\r\n"
               "\"Berg\"\t\"Ann\"\t\"aberg\"\t\"20260001\"\t\"Yes\"\t\"\"\t10\r\n"
               "\"Cole\"\t\"Bo\"\t\"bcole\"\t\"20260002\"\t\"Yes\"\t\"\"\t\"4\"\r\n"
               "\"Dunn\"\t\"Cy\"\t\"cdunn\"\t\"20260003\"\t\"Yes\"\t\"\"\t7.5\r\n"),
       "bo_v: no mark (a strong sign of copied work); kept 4 from the export: review"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const Outcome<FilledExport> got = fill_export(c.text, c.column, roll, standings);
    const FilledExport filled = value(got);
    EXPECT_EQ(fault(got), "");
    EXPECT_EQ(filled.text, c.filled);
    EXPECT_TRUE(std::any_of(filled.notes.begin(), filled.notes.end(), [&](const std::string& note) {
      return note == c.note;
    })) << testing::PrintToString(filled.notes);
    // Canvas's test student, in either of the forms its exports write, is no one.
    for (const std::string& note : filled.notes)
      EXPECT_EQ(note.find("Test"), std::string::npos) << note;
  }
  // The scale the export states: the points are written on it.
  const struct {
    std::string maximum;
    const char* ann;  // 2 points of 2
    const char* cy;   // 1.5 points of 2
  } kScales[] = {
      {"2.00", "2", "1.5"}, {"10.00", "10", "7.5"}, {"100.00", "100", "75"}, {"3.00", "3", "2.25"}};
  for (const auto& scale : kScales) {
    const std::string sheet =
        "Identifier,Full name,Email address,Status,Grade,Maximum Grade\n"
        "Participant 7,Ann Berg,ann@example.org,Submitted,," +
        scale.maximum +
        "\n"
        "Participant 9,Cy Dunn,cy@example.org,Submitted,," +
        scale.maximum + "\n";
    const FilledExport filled = value(fill_export(sheet, "", roll, standings));
    EXPECT_EQ(filled.text,
              "Identifier,Full name,Email address,Status,Grade,Maximum Grade\n"
              "Participant 7,Ann Berg,ann@example.org,Submitted," +
                  std::string(scale.ann) + "," + scale.maximum +
                  "\nParticipant 9,Cy Dunn,cy@example.org,Submitted," + scale.cy + "," +
                  scale.maximum + "\n")
        << scale.maximum;
    EXPECT_NE(filled.scale.find("2 points are"), std::string::npos) << filled.scale;
    EXPECT_EQ(
        value(fill_export(sheet, "", roll, standings, 2, false)).text.find(",2," + scale.maximum),
        sheet.find("Participant 7") +
            std::string("Participant 7,Ann Berg,ann@example.org,Submitted").size())
        << "the points as they are";
  }
  EXPECT_NE(value(fill_export(kCases[1].text, "", roll, standings)).scale.find("states no maximum"),
            std::string::npos);
  // The maximum as sites write it: a decimal comma, thousands parted; the
  // marks in the same notation. One that is no maximum writes nothing.
  const struct {
    std::string maximum;  // as the CSV field holds it
    const char* ann;      // 2 points of 2, as written
    const char* cy;       // 1.5 points of 2
  } kNotations[] = {
      {"\"100,00\"", "100", "75"},     {"\"3,00\"", "3", "\"2,25\""},
      {"\"1.000,00\"", "1000", "750"}, {"\"1,000.00\"", "1000", "750"},
      {"\"1 000,00\"", "1000", "750"}, {"\"1,000\"", "1000", "750"},
  };
  for (const auto& n : kNotations) {
    const std::string sheet =
        "Identifier,Full name,Status,Grade,Maximum Grade\n"
        "Participant 7,Ann Berg,Submitted,," +
        n.maximum + "\nParticipant 9,Cy Dunn,Submitted,," + n.maximum + "\n";
    const Outcome<FilledExport> got = fill_export(sheet, "", roll, standings);
    const FilledExport filled = value(got);
    EXPECT_EQ(fault(got), "") << n.maximum;
    EXPECT_EQ(filled.text,
              "Identifier,Full name,Status,Grade,Maximum Grade\n"
              "Participant 7,Ann Berg,Submitted," +
                  std::string(n.ann) + "," + n.maximum + "\nParticipant 9,Cy Dunn,Submitted," +
                  n.cy + "," + n.maximum + "\n")
        << n.maximum;
  }
  for (const std::string maximum : {"abc", "0", "-5", "1e308", "", "0.00"}) {
    const std::string sheet =
        "Identifier,Full name,Status,Grade,Maximum Grade\n"
        "Participant 7,Ann Berg,Submitted,,2.00\n"
        "Participant 9,Cy Dunn,Submitted,," +
        maximum + "\n";
    const Outcome<FilledExport> got = fill_export(sheet, "", roll, standings);
    const FilledExport filled = value(got);
    EXPECT_EQ(fault(got), "line 3, Maximum Grade: '" + maximum +
                              "' is no maximum (a number above 0, such as 100.00 or 100,00): "
                              "correct it or export again; nothing was written")
        << maximum;
    EXPECT_EQ(filled.text, "") << maximum;
  }
  // Another course's export, whose students are not the class's: nothing is
  // written.
  const std::string other =
      "First name,Surname,ID number,Institution,Department,Email address,Assignment: Lab 1 "
      "(Real),Last downloaded from this course\n"
      "Xu,Li,20269001,,,xu@example.org,-,1765700000\n"
      "Yan,Mo,20269002,,,yan@example.org,-,1765700000\n"
      "Ann,Berg,20260001,,,ann@example.org,-,1765700000\n";
  EXPECT_EQ(fault(fill_export(other, "", roll, standings)),
            "1 of its 3 students is of the class: it is another course's or assignment's "
            "export; give the one the class came from");
  // Two assignment columns and none named: refused, saying how to choose.
  EXPECT_EQ(fault(fill_export(kCases[3].text, "", roll, standings)),
            "the export has several assignment columns: name the one to fill with "
            "--grade-column");
  // The maximum an item's header states, whatever else its brackets hold:
  // Brightspace's with weights and categories (as a gradebook that uses
  // them exports it), Blackboard's with or without " Score". A header whose
  // maximum cannot be read writes nothing.
  const struct {
    std::string header;
    const char* ann;  // 2 points of 2 on that scale, or "" when refused
  } kHeaders[] = {
      {"Passgate Points Grade <Numeric MaxPoints:10>", "10"},
      {"Passgate Points Grade <Numeric MaxPoints:10 Weight:20 Category:Labs CategoryWeight:40>",
       "10"},
      {"Task 4 Points Grade <Numeric MaxPoints:10 Weight:9.090909091 Category:Labs "
       "CategoryWeight:8>",
       "10"},
      {"Passgate Points Grade <Numeric Weight:20 MaxPoints:20 Category:Labs>", "20"},
      {"Passgate Points Grade <Numeric MaxPoints:ten Weight:20>", ""},
      {"Passgate [Total Pts: 5 Score] |123456", "5"},
      {"Passgate [Total Pts: 5] |123456", "5"},
      {"Passgate [Total Pts: five Score] |123456", ""},
  };
  for (const auto& h : kHeaders) {
    const bool blackboard = h.header.find('|') != std::string::npos;
    const std::string head = blackboard ? "Last Name,First Name,Username," : "Username,";
    const std::string row = blackboard ? "Berg,Ann,aberg," : "#aberg,";
    const std::string end = blackboard ? "" : ",End-of-Line Indicator";
    const std::string row_end = blackboard ? "" : ",#";
    const std::string text = head + "\"" + h.header + "\"" + end + "\n" + row + row_end + "\n";
    Roll named(
        {{0, "ann_v", "20260001", "", {"Ann Berg", "ann@example.org", "", "", "aberg"}, {}}});
    std::vector<Standing> ann(1);
    ann[0].name = "ann_v";
    ann[0].mark = 2;
    const Outcome<FilledExport> got = fill_export(text, "", named, ann);
    const FilledExport filled = value(got);
    if (*h.ann == '\0') {
      EXPECT_NE(fault(got).find("states its maximum as"), std::string::npos) << h.header;
      EXPECT_EQ(filled.text, "") << h.header;
      continue;
    }
    EXPECT_EQ(fault(got), "") << h.header;
    EXPECT_EQ(filled.text,
              head + "\"" + h.header + "\"" + end + "\n" + row + h.ann + row_end + "\n")
        << h.header;
  }
}

// Hostile archives a student may hand in: each gets a row that says what is
// wrong, and nothing crashes or is followed.
TEST(Download, HostileArchivesGetARowEach) {
  TempDir dir;
  // A tar holding a symbolic link to a file of the instructor's.
  fs::create_directory(dir / "t");
  fs::create_symlink("/etc/passwd", dir / "t" / "passgate_v1");
  ASSERT_EQ(
      run("/usr/bin/tar", {}, {"-C", (dir / "t").string(), "-cf", dir / "link.tar", "passgate_v1"})
          .status,
      0);
  std::vector<std::pair<std::string, std::string>> many;
  for (int i = 0; i <= 1000; ++i)
    many.emplace_back("m" + std::to_string(i), "x");
  const std::string full = zip_of({{"passgate_v1", std::string(4096, 'p')}});
  const struct {
    const char* file;
    std::string bytes;
    const char* detail;
  } kCases[] = {
      {"link.tar", read_bytes(dir / "link.tar"),
       "not a regular file (a symbolic link): hand in the file itself"},
      {"many.zip", zip_of(many), "a hand-in of more than 1000 files in its archives: refused"},
      {"cut.zip", full.substr(0, full.size() / 2), ""},
      {"empty.zip", zip_of({}), "an archive that holds no file"},
      {"junk.gz", "\x1f\x8b\x08\x00junk that is no gzip stream", ""},
  };
  std::vector<std::string> args = {"grade", "--sets", kVariantsDir, "--programs", kProgramsDir};
  for (const auto& c : kCases) {
    if (c.file != std::string("link.tar"))
      write_bytes(dir / c.file, c.bytes);
    args.push_back(dir / c.file);
  }
  const Result r = run(kVariantTool, {}, args);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 1) << r.err;
  for (const auto& c : kCases)
    EXPECT_NE(r.out.find(c.detail), std::string::npos) << c.file << ":\n" << r.out;
  for (const auto& c : kCases)
    EXPECT_NE(r.out.find((dir / c.file).string()), std::string::npos) << c.file << " has no row:\n"
                                                                      << r.out;
  EXPECT_EQ(r.out.find("root:"), std::string::npos) << "a link was followed";
}

// What a student's archive names is shown once escaped and never read: a
// name in another character set keeps its bytes as \xNN, a bidirectional
// control cannot reorder a row, a backslash in a folder's name is escaped
// once, and a link or special file is a row of its own that fails no run.
TEST(Download, NamesAndLinksInArchivesAreRowsShownOnce) {
  TempDir dir;
  fs::create_directories(dir / "t/n");
  write_bytes(dir / "t/n/caf\xe9.bin", "x");
  fs::create_symlink("/etc/passwd", dir / "t/n/link");
  ASSERT_EQ(mkfifo((dir / "t/n/fifo").c_str(), 0600), 0);
  ASSERT_EQ(run("/usr/bin/tar", {}, {"-C", (dir / "t").string(), "-cf", dir / "n.tar", "n"}).status,
            0);
  write_bytes(dir / "bidi.zip", zip_of({{"exe.\xe2\x80\xaegnp", "x"}}));
  fs::create_directories(dir / "sub\\dir");
  fs::copy_file(kProgramsDir / "passgate_v1", dir / "sub\\dir/prog");
  const Result r = run(kVariantTool, {},
                       {"grade", "--sets", kVariantsDir, "--programs", kProgramsDir, dir / "n.tar",
                        dir / "bidi.zip", dir / "sub\\dir"});
  EXPECT_EQ(r.status, 0) << r.err;
  for (const std::string& shown :
       {std::string("n.tar:n/caf\\xe9.bin,"),
        std::string("n.tar:n/link,n.tar,,,unknown,,,not a "
                    "regular file (a symbolic link)"),
        std::string("n.tar:n/fifo,n.tar,,,unknown,,,not a regular file"),
        std::string("bidi.zip:exe.\\xe2\\x80\\xaegnp,"), std::string("sub\\\\dir/prog,")})
    EXPECT_NE(r.out.find(shown), std::string::npos) << shown << " in\n" << r.out;
  EXPECT_EQ(r.out.find("\xe2\x80\xae"), std::string::npos);
  EXPECT_EQ(r.out.find("root:"), std::string::npos) << "a link was followed";
}

// Handing out: a zip that is missing is named and left out of both files;
// the feedback upload names each zip as Moodle's download names the student.
TEST(Mail, ListsEachZipAndSaysWhatIsMissing) {
  TempDir dir;
  fs::create_directories(dir / "handouts");
  write_bytes(dir / "handouts/ann_v.zip", "PK-ann");
  write_bytes(dir / "key.csv", std::string(kKeyWithoutUsernames) +
                                   "\nann_v,20260001,x,40,,Ann Berg,ann@example.org,7,\n"
                                   "bo_v,20260002,x,40,,Bo Cole,bo@example.org,8,\n");
  const Result r =
      run(kVariantTool, {},
          {"mail", "--key", dir / "key.csv", "--handouts", dir / "handouts", "--out", dir / "out"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("no hand-out for bo_v: " + (dir / "handouts/bo_v.zip").string()),
            std::string::npos)
      << r.err;
  EXPECT_EQ(read_bytes(dir / "out/mail-merge.csv"),
            std::string(kMailingHeader) + "\nann_v,Ann Berg,ann@example.org,20260001," +
                (dir / "handouts/ann_v.zip").string() + "," + sha256_hex_of("PK-ann") + "\n");
  const std::string upload = read_bytes(dir / "out/moodle-feedback.zip");
  const auto read = zip_members(upload);
  ASSERT_TRUE(read.value) << read.faults.front();
  const std::vector<ZipMember>& members = *read.value;
  ASSERT_EQ(members.size(), 1u);
  EXPECT_EQ(members[0].name, "Ann Berg_7_assignsubmission_file_/ann_v.zip");
  // --out did not exist: it is made, the owner's alone.
  struct stat st {};
  ASSERT_EQ(stat((dir / "out").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// Moodle's feedback import reads each path part of an entry as
// FULLNAME_N_assignsubmission_file[_REST] (split at '_', at most five parts:
// is_valid_filename_for_import in mod/assign/feedback/file/importziplib.php)
// and names the feedback file by what follows. The participant N of each
// entry, and that name.
std::pair<std::string, std::string> moodle_import_reads(const std::string& entry) {
  std::vector<std::string> parts = split_lines(std::regex_replace(entry, std::regex("/"), "\n"));
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::vector<std::string> info;
    std::string rest = parts[i];
    while (info.size() < 4 && rest.find('_') != std::string::npos) {
      info.push_back(rest.substr(0, rest.find('_')));
      rest = rest.substr(rest.find('_') + 1);
    }
    info.push_back(rest);
    if (info.size() < 4 || info[1].empty() ||
        info[1].find_first_not_of("0123456789") != std::string::npos ||
        info[2] != "assignsubmission" || info[3].rfind("file", 0) != 0)
      continue;
    const std::string tail = info.size() == 5 ? info[4] : "";
    std::string file = tail;
    for (std::size_t j = i + 1; j < parts.size(); ++j)
      file += "/" + parts[j];
    return {info[1], file.substr(file.rfind('/') == std::string::npos ? 0 : file.rfind('/') + 1)};
  }
  return {};
}

// Each entry of the feedback upload is a student's to Moodle's import, and
// fits where the import unpacks it first: its file name and its folder's
// path ("/import/...") each in 255 characters (files.filename and
// files.filepath in lib/db/install.xml), for the longest full name Moodle
// keeps (a first name and a surname of 100 characters each), which a flat
// entry's name would not fit.
TEST(Mail, FeedbackEntriesAreEachStudentsAndFitMoodlesFileNames) {
  TempDir dir;
  fs::create_directories(dir / "handouts");
  const std::string long_name = std::string(100, 'x') + " " + std::string(100, 'y');
  const std::string ann = "ann_of_a_long_name_made_from_every_part_of_it_v";
  write_bytes(dir / "handouts" / (ann + ".zip"), "PK-ann");
  write_bytes(dir / "handouts/bo_v.zip", "PK-bo");
  write_bytes(dir / "key.csv", std::string(kKeyWithoutUsernames) + "\n" + ann + ",20260001,x,40,," +
                                   long_name + ",ann@example.org,7,\n" +
                                   "bo_v,20260002,x,40,,Bo_Cole O'Neil,bo@example.org,8,\n");
  const Result r =
      run(kVariantTool, {},
          {"mail", "--key", dir / "key.csv", "--handouts", dir / "handouts", "--out", dir / "out"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string upload = read_bytes(dir / "out/moodle-feedback.zip");
  const auto read = zip_members(upload);
  ASSERT_TRUE(read.value) << read.faults.front();
  std::map<std::string, std::string> stored;
  for (const ZipMember& m : *read.value) {
    const auto [participant, file] = moodle_import_reads(std::string(m.name));
    const fs::path entry(std::string(m.name));
    EXPECT_LE(entry.filename().string().size(), 255u) << m.name;
    EXPECT_LE(("/import/" + entry.parent_path().string() + "/").size(), 255u) << m.name;
    stored[participant] = file;
  }
  EXPECT_EQ(stored, (std::map<std::string, std::string>{{"7", ann + ".zip"}, {"8", "bo_v.zip"}}));
}

// `mail --only` for a lost zip or a late student writes their rows anew and
// keeps everyone else's; what a killed run left is removed and said.
TEST(Mail, OnlyTheNamedStudentsRowsChangeAndLeftoversGo) {
  TempDir dir;
  fs::create_directories(dir / "handouts");
  write_bytes(dir / "handouts/ann_v.zip", "PK-ann");
  write_bytes(dir / "handouts/bo_v.zip", "PK-bo");
  write_bytes(dir / "key.csv", std::string(kKeyWithoutUsernames) +
                                   "\nann_v,20260001,x,40,,Ann Berg,ann@example.org,7,\n"
                                   "bo_v,20260002,x,40,,Bo Cole,bo@example.org,8,\n");
  const std::vector<std::string> mail = {"mail",           "--key", dir / "key.csv", "--handouts",
                                         dir / "handouts", "--out", dir / "out"};
  ASSERT_EQ(run(kVariantTool, {}, mail).status, 0);
  const auto row = [&](const char* name, const char* full, const char* email, const char* id,
                       const char* zip_bytes) {
    return std::string(name) + "," + full + "," + email + "," + id + "," +
           (dir / "handouts" / (std::string(name) + ".zip")).string() + "," +
           sha256_hex_of(zip_bytes) + "\n";
  };
  // Bo's zip is made again; a killed run left a half-written upload behind.
  write_bytes(dir / "handouts/bo_v.zip", "PK-bo-again");
  write_bytes(dir / "out/moodle-feedback.zip.tmp-999999999", "half");
  std::vector<std::string> only = mail;
  only.insert(only.end(), {"--only", "bo_v"});
  const Result r = run(kVariantTool, {}, only);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_bytes(dir / "out/mail-merge.csv"),
            std::string(kMailingHeader) + "\n" +
                row("ann_v", "Ann Berg", "ann@example.org", "20260001", "PK-ann") +
                row("bo_v", "Bo Cole", "bo@example.org", "20260002", "PK-bo-again"));
  EXPECT_FALSE(fs::exists(dir / "out/moodle-feedback.zip.tmp-999999999"));
  EXPECT_NE(r.err.find("moodle-feedback.zip.tmp-999999999, left by a mail run that was killed"),
            std::string::npos)
      << r.err;
}

// A later `mail --only` uses what the whole class's run was told and kept:
// a Canvas class's addresses from --emails, not an empty one; a student
// with no address is named.
TEST(Mail, OnlyKeepsTheAddressesTheClassWasGiven) {
  TempDir dir;
  fs::create_directories(dir / "handouts");
  write_bytes(dir / "handouts/ann_v.zip", "PK-ann");
  write_bytes(dir / "handouts/bo_v.zip", "PK-bo");
  write_bytes(dir / "key.csv", std::string(kKeyWithoutUsernames) +
                                   "\nann_v,20260001,x,40,,\"Berg, Ann\",,,5001\n"
                                   "bo_v,20260002,x,40,,\"Cole, Bo\",,,5002\n");
  write_bytes(dir / "emails.csv", "identifier,email\n20260001,ann@example.edu\n");
  const std::vector<std::string> mail = {"mail",       "--key",          dir / "key.csv",
                                         "--handouts", dir / "handouts", "--out",
                                         dir / "out",  "--emails",       dir / "emails.csv"};
  const Result all = run(kVariantTool, {}, mail);
  EXPECT_EQ(all.status, 1);
  EXPECT_NE(all.err.find("the key has no e-mail address for 1 student (bo_v;"), std::string::npos)
      << all.err;
  write_bytes(dir / "handouts/ann_v.zip", "PK-ann-again");
  const Result r = run(kVariantTool, {},
                       {"mail", "--key", dir / "key.csv", "--handouts", dir / "handouts", "--out",
                        dir / "out", "--only", "ann_v"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("takes --emails " + (dir / "emails.csv").string()), std::string::npos)
      << r.err;
  EXPECT_NE(read_bytes(dir / "out/mail-merge.csv")
                .find("ann_v,Ann Berg,ann@example.edu,20260001," +
                      (dir / "handouts/ann_v.zip").string() + "," + sha256_hex_of("PK-ann-again")),
            std::string::npos)
      << read_bytes(dir / "out/mail-merge.csv");
}

// The feedback upload in parts under the site's upload limit: every
// student's zip in exactly one part, each part a zip of its own under the
// limit; a zip larger than a part is refused by name; parts of an earlier,
// larger run go.
TEST(Mail, WritesTheUploadInPartsUnderALimit) {
  TempDir dir;
  fs::create_directories(dir / "handouts");
  std::string key = std::string(kKeyWithoutUsernames) + "\n";
  std::set<std::string> expected;
  for (int i = 1; i <= 7; ++i) {
    const std::string name = "s" + std::to_string(i) + "_v";
    write_bytes(dir / "handouts" / (name + ".zip"), std::string(3000, static_cast<char>('a' + i)));
    key += name + ",2026000" + std::to_string(i) + ",x,40,,Student " + std::to_string(i) + ",s" +
           std::to_string(i) + "@example.org," + std::to_string(i) + ",\n";
    expected.insert("Student " + std::to_string(i) + "_" + std::to_string(i) +
                    "_assignsubmission_file_/" + name + ".zip");
  }
  write_bytes(dir / "key.csv", key);
  fs::create_directories(dir / "out");
  fs::permissions(dir / "out", fs::perms::owner_all);
  write_bytes(dir / "out/moodle-feedback-9.zip", "an earlier run's part");
  const std::vector<std::string> mail = {"mail",           "--key", dir / "key.csv", "--handouts",
                                         dir / "handouts", "--out", dir / "out"};
  std::vector<std::string> parted = mail;
  parted.insert(parted.end(), {"--part-size", "8K"});
  const Result r = run(kVariantTool, {}, parted);
  ASSERT_EQ(r.status, 0) << r.err;
  std::set<std::string> found;
  std::size_t parts = 0;
  for (; fs::exists(dir / "out" / ("moodle-feedback-" + std::to_string(parts + 1) + ".zip"));
       ++parts) {
    const fs::path part = dir / "out" / ("moodle-feedback-" + std::to_string(parts + 1) + ".zip");
    EXPECT_LE(fs::file_size(part), 8192u) << part;
    const std::string bytes = read_bytes(part);
    const auto members = zip_members(bytes);
    EXPECT_EQ(members.faults, std::vector<std::string>{}) << part;
    for (const ZipMember& m : members.value.value_or(std::vector<ZipMember>()))
      EXPECT_TRUE(found.insert(std::string(m.name)).second) << m.name << " is in two parts";
  }
  EXPECT_GE(parts, 3u);
  EXPECT_EQ(found, expected);
  EXPECT_FALSE(fs::exists(dir / "out/moodle-feedback-9.zip"));
  EXPECT_FALSE(fs::exists(dir / "out/moodle-feedback.zip"));
  // A zip too large for any part is named, and the limit to raise; the
  // parts already made stay as they were.
  const std::string first = read_bytes(dir / "out/moodle-feedback-1.zip");
  write_bytes(dir / "handouts/s3_v.zip", std::string(10000, 'z'));
  const Result large = run(kVariantTool, {}, parted);
  EXPECT_EQ(large.status, 1);
  EXPECT_EQ(read_bytes(dir / "out/moodle-feedback-1.zip"), first);
  EXPECT_NE(large.err.find("s3_v.zip is 10000 bytes, too large for a part of at most 8192 bytes: "
                           "give a larger --part-size"),
            std::string::npos)
      << large.err;
  // One zip again without a limit: the parts go.
  ASSERT_EQ(run(kVariantTool, {}, mail).status, 0);
  EXPECT_TRUE(fs::exists(dir / "out/moodle-feedback.zip"));
  EXPECT_FALSE(fs::exists(dir / "out/moodle-feedback-1.zip"));
}

// What each course system needs to reach a student, said for every student
// who lacks it; the feedback upload names each entry as Moodle's download
// names the student, and an upload of an earlier run never outlives the class.
TEST(Mail, SaysWhatEachStudentLacks) {
  const std::string header = std::string(kKeyWithoutUsernames) + "\n";
  const struct {
    const char* what;
    std::string key;
    std::vector<std::string> extra;
    int status;
    std::vector<std::string> entries;  // of moodle-feedback.zip; none: there is none
    std::vector<std::string> said;
  } kCases[] = {
      {"every participant numbered, names cleaned as Moodle's download cleans them",
       header + "ann_v,20260001,x,40,,Se\xc3\xa1n O'Brien_Jr,ann@example.org,7,\n"
                "bo_v,20260002,x,40,,Bo Cole,bo@example.org,8,\n",
       {},
       0,
       {"Se\xc3\xa1n OBrien Jr_7_assignsubmission_file_/ann_v.zip",
        "Bo Cole_8_assignsubmission_file_/bo_v.zip"},
       {}},
      {"some numbered",
       header + "ann_v,20260001,x,40,,Ann Berg,ann@example.org,7,\n"
                "bo_v,20260002,x,40,,Bo Cole,bo@example.org,,\n",
       {},
       1,
       {"Ann Berg_7_assignsubmission_file_/ann_v.zip"},
       {"bo_v is not in the feedback upload"}},
      {"none numbered",
       header + "ann_v,20260001,x,40,,Ann Berg,ann@example.org,,\n"
                "bo_v,20260002,x,40,,Bo Cole,bo@example.org,,\n",
       {},
       1,
       {},
       {"ann_v is not in the feedback upload", "bo_v is not in the feedback upload"}},
      {"numbered by the worksheet",
       header + "ann_v,20260001,x,40,,Ann Berg,ann@example.org,,\n"
                "bo_v,20260002,x,40,,Bo Cole,bo@example.org,,\n",
       {"--worksheet", "WORKSHEET"},
       0,
       {"Ann Berg_17_assignsubmission_file_/ann_v.zip",
        "Bo Cole_18_assignsubmission_file_/bo_v.zip"},
       {}},
      {"one of them",
       header + "ann_v,20260001,x,40,,Ann Berg,ann@example.org,7,\n"
                "bo_v,20260002,x,40,,Bo Cole,bo@example.org,8,\n",
       {"--only", "bo_v"},
       0,
       {"Bo Cole_8_assignsubmission_file_/bo_v.zip"},
       {}},
      {"Canvas without addresses",
       header + "ann_v,20260001,x,40,,\"Berg, Ann\",,,5001\n"
                "bo_v,20260002,x,40,,\"Cole, Bo\",,,5002\n",
       {},
       1,
       {},
       {"the key has no e-mail address for 2 students"}},
      {"Canvas with the addresses of another file",
       header + "ann_v,20260001,x,40,,\"Berg, Ann\",,,5001\n"
                "bo_v,20260002,x,40,,\"Cole, Bo\",,,5002\n",
       {"--emails", "EMAILS"},
       0,
       {},
       {}},
      // Blackboard's and Brightspace's students are mailed, never uploaded.
      {"Blackboard, whose download has no addresses",
       std::string(kAnswersHeader) + "\nann_v,20260001,x,40,,Ann Berg,,,,aberg\n"
                                     "bo_v,20260002,x,40,,Bo Cole,,,,bcole\n",
       {},
       1,
       {},
       {"the key has no e-mail address for 2 students"}},
      {"Brightspace",
       std::string(kAnswersHeader) + "\nann_v,20260001,x,40,,Ann Berg,ann@example.edu,,,aberg\n"
                                     "bo_v,20260002,x,40,,Bo Cole,bo@example.edu,,,bcole\n",
       {},
       0,
       {},
       {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    fs::create_directories(dir / "handouts");
    write_bytes(dir / "handouts/ann_v.zip", "PK-ann");
    write_bytes(dir / "handouts/bo_v.zip", "PK-bo");
    write_bytes(dir / "key.csv", c.key);
    write_bytes(dir / "worksheet.csv",
                "Identifier,Full name,Email address,ID number,Status,Grade\n"
                "Participant 17,Ann Berg,ann@example.org,20260001,,\n"
                "Participant 18,Bo Cole,bo@example.org,20260002,,\n");
    write_bytes(dir / "emails.csv",
                "identifier,email\n20260001,ann@example.edu\n"
                "20260002,bo@example.edu\n");
    // An upload of an earlier run, which would hand out zips no longer listed.
    fs::create_directories(dir / "out");
    write_bytes(dir / "out/moodle-feedback.zip", "stale");
    std::vector<std::string> args = {"mail",           "--key", dir / "key.csv", "--handouts",
                                     dir / "handouts", "--out", dir / "out"};
    for (const std::string& arg : c.extra)
      args.push_back(arg == "WORKSHEET" ? (dir / "worksheet.csv").string()
                     : arg == "EMAILS"  ? (dir / "emails.csv").string()
                                        : arg);
    const Result r = run(kVariantTool, {}, args);
    EXPECT_EQ(r.status, c.status) << r.err;
    for (const std::string& line : c.said)
      EXPECT_NE(r.err.find(line), std::string::npos) << r.err;
    std::vector<std::string> entries;
    if (fs::exists(dir / "out/moodle-feedback.zip")) {
      const std::string upload = read_bytes(dir / "out/moodle-feedback.zip");
      for (const ZipMember& m : zip_members(upload).value.value_or(std::vector<ZipMember>()))
        entries.emplace_back(m.name);
    }
    EXPECT_EQ(entries, c.entries);
    EXPECT_EQ(fs::exists(dir / "out/moodle-feedback.zip"), !c.entries.empty());
    const std::string list = read_bytes(dir / "out/mail-merge.csv");
    if (c.extra.size() == 2 && c.extra[0] == "--emails") {
      EXPECT_NE(list.find("ann_v,Ann Berg,ann@example.edu,"), std::string::npos) << list;
    }
    if (c.extra.size() == 2 && c.extra[0] == "--only") {
      EXPECT_EQ(list.find("ann_v"), std::string::npos) << list;
    }
  }
}

}  // namespace
