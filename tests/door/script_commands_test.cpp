// The answer rules, the stored choice and the jumps of a script, run by askwell1 as a BBS starts
// it, with the test as the caller on the other end of the socket: what the caller sees, in
// order, what the door writes locally, and what the answer file keeps.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/door/door_run.h"
#include "tests/support/bbs_files.h"
#include "tests/support/drop_files.h"
#include "tests/support/test_support.h"

namespace doortest {
namespace {

const std::string kDrop = testsupport::Dorinfo{}.Text();

const std::string kWhite = "\x1b[0;1;37;40m";  // DISPLAY 15 0
const std::string kCyan = "\x1b[0;1;36;40m";   // LISTANSWER
const std::string kRefusedTwo = "\x07\b \b\b \b";
const std::string kFarewell = "Now back to ";
// The answer file's line of dashes, and what erases it from the caller's screen.
const std::string kDashes(77, '-');
std::string EraseDashes() {
  std::string erase;
  for (std::size_t i = 0; i < kDashes.size(); ++i) erase += "\b \b";
  return erase;
}
const std::string kForgedHeading = "Sysop Questionaire answers on 12/25/26 at 10:00";

// A BBS's level table with one level, and nothing the caller's validation could change:
// VALIDATE of a level past it says so locally.
std::string StatusDat() { return testsupport::StatusDat(100); }
std::string OneLevel() { return testsupport::LevelRecord(20, 20); }

struct ScriptCase {
  const char* name;
  std::string script;  // QUESTT.Q-A
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<CallerStep> steps;
  std::vector<std::string> caller;  // found in this order in what the caller receives
  std::vector<std::string> never;   // found nowhere in it
  std::vector<std::string> local;   // found in this order on standard output
  std::string answers;              // the answer lines of QUESTT.ASW; empty: no file
};
inline void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }

const std::string kName =
    "REQUIRE 3\r\nDISPLAY 15 0 NAME?\r\nASK 20  1\r\n"
    "DISPLAY 15 0 TOWN?\r\nASK 20  2\r\nLISTANSWER 1\r\nLISTANSWER 2\r\nQUIT\r\n";
const std::string kAge = "NUMERIC 18     120\r\nDISPLAY 15 0 AGE?\r\nASK  5  1\r\nLISTANSWER 1\r\n";
const std::string kJoin =
    "DISPLAY 15 0 JOIN?\r\nCHOOSE 1  yn\r\nLISTANSWER 1\r\nVALIDATE 1  5\r\nIFYES 1  B\r\n"
    "DISPLAYLF 15 0 NOT CHAINED\r\n";
const std::vector<std::pair<std::string, std::string>> kBbs = {
    {"QUESTB.Q-A", "DISPLAYLF 15 0 IN B\r\nQUIT\r\n"},
    {"STATUS.DAT", StatusDat()},
    {"ASKWELL.CFG", "TAG\r\nTAG\r\n"},
    {"TAG/VALIDATE.DAT", OneLevel()}};
const std::string kBranch =
    "DISPLAY 15 0 MORE?\r\nCHOOSE 2  ABC\r\nWHENANSWER 2  skip     b\r\n"
    "DISPLAYLF 15 0 ASKED\r\nLABEL skip\r\nDISPLAYLF 15 0 DONE\r\nQUIT\r\n";

const ScriptCase kCases[] = {
    {"TooShortIsTypedAgain",
     kName,
     {},
     {{"NAME?", "a b\rabc\r  x\r"}},
     {"NAME?a b\x07\b \b\b \b\b \babc\r\n", "TOWN?  x\r\n", kCyan + "abc\r\n", "  x\r\n"},
     {},
     {"NAME?a b\b \b\b \b\b \babc\r\n"},
     ""},
    {"CrLfCallerIsRefusedOnce",
     "REQUIRE 3\r\nASK 20  1\r\nLISTANSWER 1\r\n",
     {},
     {{"", "ab\r\nabc\r\n"}},
     {"ab" + kRefusedTwo + "abc\r\n", kCyan + "abc\r\n"},
     {},
     {},
     ""},
    {"NotANumberIsTypedAgain",
     kAge + "QUIT\r\n",
     {},
     // A key that cannot start or go on with a number is refused as it is typed; a number
     // out of the range is still refused at Enter.
     {{"AGE?", "4a\r- 42\r"}},
     {"AGE?4\x07\x07\b \b\x07\x07"
      "42\r\n",
      kCyan + "42\r\n"},
     {},
     {},
     ""},
    {"OutOfRangeIsTypedAgain",
     kAge + "QUIT\r\n",
     {},
     // 17 and 121 cannot lead to a number from 18 to 120: their last digits are refused as
     // typed; 1 and 12 could, and are refused at Enter.
     {{"AGE?", "17\r121\r0042\r"}},
     {"AGE?1\x07\x07\b \b12\x07\x07\b \b\b \b0042\r\n", kCyan + "42\r\n"},
     {},
     {},
     ""},
    {"NegativeRangeTakesAMinus",
     "NUMERIC -10    10\r\nASK  5  1\r\nLISTANSWER 1\r\n",
     {},
     // A second minus and -11 are refused as typed; a lone minus, erased, leaves an empty
     // line, refused at Enter.
     {{"", "--11\b\b\r-007\r"}},
     {"-\x07"
      "1\x07\b \b\b \b\x07-007\r\n",
      kCyan + "-7\r\n"},
     {},
     {},
     ""},
    {"RulesHoldForTheNextAskOnly",
     "REQUIRE 2\r\nNUMERIC 1      9\r\nDISPLAY 15 0 ONE?\r\nASK  5  1\r\nASK  5  2\r\nLISTANSWER "
     "2\r\n",
     {},
     {{"ONE?", "5\r12\r01\r\r"}},
     {"ONE?5\x07\b \b1\x07\x07\b \b01\r\n\r\n", kCyan + "\r\n"},
     {},
     {},
     ""},
    // No answer of three characters has nine: the rule is dropped, not the caller held.
    {"RuleNoAnswerCanPassIsDropped",
     "REQUIRE 9\r\nASK  3  1\r\nLISTANSWER 1\r\n",
     {},
     {{"", "ab\r"}},
     {"ab\r\n", kCyan + "ab\r\n"},
     {"\x07"},
     {},
     ""},
    {"StoredYesValidatesAndChains",
     kJoin,
     kBbs,
     {{"JOIN?", "xy"}, {"Is this what you wanted? ", "Y"}},
     {"JOIN?Y\r\n", kCyan + "Y\r\n", "Is this what you wanted? ", "IN B\r\n"},
     {"x", "NOT CHAINED"},
     {"VALIDATE.DAT has no level 5, nothing changed.\r\n", "IN B\r\n"},
     "Y\r\n"},
    {"StoredNoNeitherValidatesNorChains",
     kJoin + "QUIT\r\n",
     kBbs,
     {{"JOIN?", "n"}},
     {"JOIN?N\r\n", kCyan + "N\r\n", "NOT CHAINED\r\n"},
     {"Is this what", "IN B"},
     {"JOIN?N\r\n"},
     ""},
    {"BranchTaken", kBranch, {}, {{"MORE?", "b"}}, {"MORE?B\r\n", "DONE\r\n"}, {"ASKED"}, {}, ""},
    {"BranchNotTaken",
     kBranch,
     {},
     {{"MORE?", "a"}},
     {"MORE?A\r\n", "ASKED\r\n", "DONE\r\n"},
     {},
     {},
     ""},
    {"BackwardLoopEndsOnAnAnswer",
     "LABEL TOP\r\nDISPLAY 15 0 AGAIN?\r\nCHOOSE 3  YN\r\nWHENANSWER 3  TOP      Y\r\n"
     "DISPLAYLF 15 0 OUT\r\nQUIT\r\n",
     {},
     {{"AGAIN?", "yYn"}},
     {"AGAIN?Y\r\n", "AGAIN?Y\r\n", "AGAIN?N\r\n", "OUT\r\n"},
     {},
     {},
     ""},
    // Answers that would close the block and forge another: the dashes are typed again.
    {"AnswerFileDashLineIsTypedAgain",
     "ASK 80  1\r\nASK 80  2\r\nASK 80  3\r\nPOSTINFO\r\nQUIT\r\n",
     {},
     {{"", kDashes + "\rone\r" + kForgedHeading + "\r" + kDashes + "\rthree\r"},
      {"Is this what you wanted? ", "Y"}},
     {kDashes + "\x07" + EraseDashes() + "one\r\n", kForgedHeading + "\r\n",
      kDashes + "\x07" + EraseDashes() + "three\r\n", kFarewell},
     {},
     {kDashes + EraseDashes() + "one\r\n"},
     "one\r\n" + kForgedHeading + "\r\nthree\r\n"},
    {"MissingLabelGoesOn",
     "GOTO NOWHERE\r\nDISPLAYLF 15 0 NEXT\r\nQUIT\r\n",
     {},
     {},
     {"NEXT\r\n"},
     {"No label"},
     {"No label NOWHERE in QUESTT.Q-A\r\n", "NEXT\r\n"},
     ""},
    {"RunawayLoopEnds",
     "DISPLAYLF 15 0 START\r\nLABEL SPIN\r\nDISPLAY 15 0 .\r\nGOTO SPIN\r\nDISPLAYLF 15 0 "
     "NEVER\r\n",
     {},
     {},
     {"START\r\n", kFarewell},
     {"NEVER"},
     {"QUESTT.Q-A jumped 10000 times without waiting for a key\r\n", kFarewell, "Normal Exit"},
     ""},
};

// Each of `pieces` in `text`, in that order.
void ExpectInOrder(const std::string& text, const std::vector<std::string>& pieces,
                   const char* what) {
  std::size_t at = 0;
  for (const std::string& piece : pieces) {
    const std::size_t found = text.find(piece, at);
    if (found == std::string::npos) {
      ADD_FAILURE() << what << " lacks " << testing::PrintToString(piece) << " after byte " << at
                    << " of " << testing::PrintToString(text);
      return;
    }
    at = found + piece.size();
  }
}

class ScriptCommandsTest : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(ScriptCommandsTest, ThroughASocketCaller) {
  const ScriptCase& c = GetParam();
  testsupport::TempDir dir;
  dir.Write("DORINFO1.DEF", kDrop);
  dir.Write("QUESTT.Q-A", c.script);
  std::filesystem::create_directory(dir.path() + "/TAG");
  for (const auto& [name, bytes] : c.files) dir.Write(name, bytes);
  DoorRun run = RunDoor({dir.path(), {"T"}, "", c.steps});
  ASSERT_FALSE(run.timed_out) << "the door did not end; caller got: "
                              << testing::PrintToString(run.caller);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.errors, "");
  ExpectInOrder(run.caller, c.caller, "the caller's screen");
  // What the caller sees comes after the cleared screen; the drop file's x is no key.
  const std::string seen = run.caller.substr(std::min(run.caller.find('\x0c'), run.caller.size()));
  for (const std::string& piece : c.never) {
    EXPECT_EQ(seen.find(piece), std::string::npos) << "the caller got " << piece;
  }
  ExpectInOrder(run.local, c.local, "the local screen");
  if (c.answers.empty()) {
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/QUESTT.ASW"));
  } else {
    const std::string file = dir.Read("QUESTT.ASW");
    const std::string dash(77, '-');
    const std::size_t body = file.find(dash + "\r\n", dash.size() + 2);
    ASSERT_NE(body, std::string::npos) << file;
    EXPECT_EQ(file.substr(body + dash.size() + 2), c.answers + dash + "\r\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Door, ScriptCommandsTest, ::testing::ValuesIn(kCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The tour of examples/: a name too short, an age out of range and not a number, a menu of
// kept keys that loops until Q, a vote with the answers so far, then the answers saved. The
// same caller calling again is asked whether to take the tour again.
TEST(ScriptCommands, TheTourPlaysThrough) {
  testsupport::TempDir dir;
  dir.Write("DORINFO1.DEF", kDrop);
  std::ifstream tour(std::string(ASKWELL_SOURCE_DIR) + "/examples/QUESTTRY.Q-A", std::ios::binary);
  std::ostringstream script;
  script << tour.rdbuf();
  ASSERT_TRUE(tour) << "no examples/QUESTTRY.Q-A";
  dir.Write("QUESTTRY.Q-A", script.str());
  DoorLaunch launch{dir.path(),
                    {"TRY"},
                    "",
                    {{"(3 OR MORE):", "al\ralma\r"},
                     {"(5-120):", "4\rabc\r042\r"},
                     {"YOUR CHOICE:", "xfgq"},
                     {"COLOUR:", "Teal\r"},
                     {"Press any key", " "},
                     {"NAME: ", " "},
                     {"Is this what you wanted? ", "Y"}}};
  DoorRun run = RunDoor(launch);
  ASSERT_FALSE(run.timed_out) << testing::PrintToString(run.caller);
  EXPECT_EQ(run.exit_code, 0);
  ExpectInOrder(run.caller,
                {"al\x07\b \b\b \balma\r\n",
                 "4\x07\b \b\x07\x07\x07\x07"
                 "042\r\n",
                 "F\r\n", "GOOD CHOICE. ANYTHING ELSE?", "G\r\n", "THE DOOR GAMES ARE IN MENU D.",
                 "Q\r\n", "COLOUR:", "Teal\r\n", "Answers so far: 1\r\n", "Teal", " <\r\n",
                 "NAME: ", "alma", "AGE: ", "42\r\n", "COLOUR: ", "Teal\r\n"},
                "the caller's screen");
  EXPECT_EQ(run.caller.find("TAKEN THIS TOUR BEFORE"), std::string::npos);
  const std::string file = dir.Read("QUESTTRY.ASW");
  const std::string dash(77, '-');
  EXPECT_NE(file.find(dash + "\r\nalma\r\n42\r\nQ\r\nTeal\r\n" + dash + "\r\n"), std::string::npos)
      << file;

  // Again, answering N: the tour ends at once and nothing more is saved.
  launch.steps = {{"(Y/N)?", "n"}};
  run = RunDoor(launch);
  ASSERT_FALSE(run.timed_out) << testing::PrintToString(run.caller);
  EXPECT_EQ(run.exit_code, 0);
  ExpectInOrder(run.caller,
                {"YOU HAVE TAKEN THIS TOUR BEFORE.", "TAKE IT AGAIN (Y/N)?", "N\r\n", kFarewell},
                "the caller's screen");
  EXPECT_EQ(run.caller.find("YOUR NAME"), std::string::npos);
  EXPECT_EQ(dir.Read("QUESTTRY.ASW"), file);
}

}  // namespace
}  // namespace doortest
