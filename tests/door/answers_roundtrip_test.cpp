// A caller answers a chained questionnaire through the real door on a socket pair; then
// askmaker, run as the sysop runs it, gives back exactly those answers under their questions.
#include <gtest/gtest.h>

#include <string>

#include "tests/door/door_run.h"
#include "tests/support/drop_files.h"
#include "tests/support/test_support.h"

namespace doortest {
namespace {

const std::string kDropFile = testsupport::Dorinfo{}.Text();

const char kFirstScript[] =
    "CLEARSCREEN\r\n"
    "DISPLAYLF 14 1 A FEW QUESTIONS\r\n"
    "DISPLAY 11 0 YOUR NAME:\r\nSPACE\r\nASK 20  1\r\n"
    "DISPLAY 11 0 FAVOURITE COLOUR?\r\nSPACE\r\nASK 30  2\r\n"
    "DISPLAY 11 0 GO ON (Y/N)?\r\nSPACE\r\nASK  1  3\r\n"
    "IFYES 3  S\r\n"
    "POSTINFO\r\n"
    "QUIT\r\n";
const char kChainedScript[] =
    "DISPLAYLF 14 0 PART TWO\r\n"
    "DISPLAY 11 0 CITY, STATE:\r\nSPACE\r\nASK 40  4\r\n"
    "POSTINFO\r\n"
    "QUIT\r\n";

// The dates of the blocks' headings ("on MM/DD/YY at HH:MM") as the reports write them.
std::vector<std::string> HeadingDates(const std::string& answers) {
  std::vector<std::string> dates;
  const std::string words = " Questionaire answers on ";
  for (std::size_t at = answers.find(words); at != std::string::npos;
       at = answers.find(words, at + 1)) {
    const std::string d = answers.substr(at + words.size(), 17);  // MM/DD/YY at HH:MM
    dates.push_back("20" + d.substr(6, 2) + "-" + d.substr(0, 2) + "-" + d.substr(3, 2) + " " +
                    d.substr(12, 5));
  }
  return dates;
}

TEST(AnswersRoundTrip, WhatTheCallerTypedComesBackUnderItsQuestions) {
  testsupport::TempDir dir;
  dir.Write("DORINFO1.DEF", kDropFile);
  dir.Write("QUESTR.Q-A", kFirstScript);
  dir.Write("QUESTS.Q-A", kChainedScript);
  const DoorRun call = RunDoor({dir.path(),
                                {"R"},
                                "",
                                {{"YOUR NAME:", "Pat\r"},
                                 {"FAVOURITE COLOUR?", "Sea green, \"teal\"\r"},
                                 {"GO ON (Y/N)?", "Y\r"},
                                 {"Is this what you wanted? ", "Y"},
                                 // The second confirmation's Y waits in the line's buffer.
                                 {"CITY, STATE:", "Mill Valley, CA\rY"}}});
  ASSERT_FALSE(call.timed_out) << "the door did not end; caller got: " << call.caller;
  ASSERT_EQ(call.exit_code, 0) << call.local;

  const std::string answers = dir.Read("QUESTR.ASW");
  const std::vector<std::string> dates = HeadingDates(answers);
  ASSERT_EQ(dates.size(), 2u) << answers;

  DoorLaunch report{dir.path(), {"--answers", "R", "--format", "csv"}, "", {}};
  report.program = ASKWELL_MAKER_BIN;
  const DoorRun csv = RunDoor(report);
  ASSERT_FALSE(csv.timed_out);
  EXPECT_EQ(csv.exit_code, 0);
  EXPECT_EQ(csv.errors, "");
  // IFYES saved the first three answers before it chained: that block cannot be told from
  // one with a slot left unset, so its answers are numbered; the save at the end has all four.
  EXPECT_EQ(csv.local,
            "name,date,YOUR NAME:,FAVOURITE COLOUR?,GO ON (Y/N)?,\"CITY, STATE:\",answer 1,"
            "answer 2,answer 3\r\n"
            "Pat Quill," +
                dates[0] +
                ",,,,,Pat,\"Sea green, \"\"teal\"\"\",Y\r\n"
                "Pat Quill," +
                dates[1] + ",Pat,\"Sea green, \"\"teal\"\"\",Y,\"Mill Valley, CA\",,,\r\n");
}

// An answer file the sysop converted to LF lines, then appended to by the door in CR LF: the
// export gives the old blocks and the new caller's.
TEST(AnswersRoundTrip, LfFileAppendedByTheDoorReadsWhole) {
  testsupport::TempDir dir;
  dir.Write("DORINFO1.DEF", kDropFile);
  dir.Write("QUESTL.Q-A", "DISPLAY 11 0 YOUR NAME:\r\nSPACE\r\nASK 20  1\r\nPOSTINFO\r\nQUIT\r\n");
  const std::string dashes(77, '-');
  std::string converted;
  for (const char* name : {"Ann Lee", "Bob"}) {
    converted += dashes + "\n" + name + " Questionaire answers on 12/01/26 at 10:00\n" + dashes +
                 "\n" + name + "\n" + dashes + "\n";
  }
  dir.Write("QUESTL.ASW", converted);
  const DoorRun call = RunDoor(
      {dir.path(), {"L"}, "", {{"YOUR NAME:", "Pat\r"}, {"Is this what you wanted? ", "Y"}}});
  ASSERT_FALSE(call.timed_out) << "the door did not end; caller got: " << call.caller;
  ASSERT_EQ(call.exit_code, 0) << call.local;
  const std::vector<std::string> dates = HeadingDates(dir.Read("QUESTL.ASW"));
  ASSERT_EQ(dates.size(), 3u);

  DoorLaunch report{dir.path(), {"--answers", "L", "--format", "csv"}, "", {}};
  report.program = ASKWELL_MAKER_BIN;
  const DoorRun csv = RunDoor(report);
  ASSERT_FALSE(csv.timed_out);
  EXPECT_EQ(csv.errors, "");
  EXPECT_EQ(csv.exit_code, 0);
  EXPECT_EQ(csv.local,
            "name,date,YOUR NAME:\r\n"
            "Ann Lee,2026-12-01 10:00,Ann Lee\r\n"
            "Bob,2026-12-01 10:00,Bob\r\n"
            "Pat Quill," +
                dates[2] + ",Pat\r\n");
}

// The tools write plain text and end with their own codes; an unknown option is refused.
TEST(AnswersRoundTrip, AskmakerRefusesAnUnknownOption) {
  testsupport::TempDir dir;
  DoorLaunch launch{dir.path(), {"--frobnicate"}, "", {}};
  launch.program = ASKWELL_MAKER_BIN;
  const DoorRun run = RunDoor(launch);
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_code, 64);
  EXPECT_EQ(run.local, "");
  EXPECT_EQ(run.errors, "askmaker: unknown option --frobnicate (try --help)\n");
}

}  // namespace
}  // namespace doortest
