// IFYES: the yes-test, the save before the chain, the chained run that ends the chaining one,
// the nesting limit; and whole runs of the door program that ask, save, chain and validate.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "door/door.h"
#include "kit/doorstate.h"
#include "platform/dos/files.h"
#include "tests/door/door_fixture.h"
#include "tests/door/door_run.h"
#include "tests/support/bbs_files.h"
#include "tests/support/drop_files.h"
#include "tests/support/test_support.h"

namespace {

const std::string kDash = std::string(77, '-') + "\r\n";
// The colour sequence goes out only when the colour changes, so a second confirmation straight
// after the first has the line break and the text without it.
const std::string kConfirm = "\r\n\x1b[0;0;36;40mIs this what you wanted? ";

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class ChainTest : public doortest::DoorTest {
 protected:
  // A fixed name and clock let Block be compared byte for byte; the name is given in capitals and
  // comes out as "Caller One" in the heading.
  ChainTest() {
    DoorState.UserName = "CALLER ONE";
    clock().Set(1991, 2, 6, 14, 5, 0);
  }
  static std::string Block(const std::string& answers) {
    return kDash + "Caller One Questionaire answers on 02/06/91 at 14:05\r\n" + kDash + answers +
           kDash;
  }
};

// The first character decides, in either case, so " yes" with its leading blank is a no. Slots 1
// to 20 count; 0, 21 and -1 are a no whatever was answered.
TEST_F(ChainTest, YesTest) {
  struct Row {
    int slot;
    const char* text;
    bool yes;
  } rows[] = {{1, "yes", true},  {1, "Yes", true},   {1, "Y", true},    {20, "y", true},
              {1, "no", false},  {1, "", false},     {1, " ", false},   {1, " yes", false},
              {0, "yes", false}, {21, "yes", false}, {-1, "yes", false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.slot) + " '" + r.text + "'");
    door::ResetAnswers(door());
    // Rows with a slot number out of range store nothing, since the index would fall outside the
    // slots.
    if (r.slot >= 1 && r.slot <= door::kSlots) door().AnswerSlots[r.slot] = r.text;
    EXPECT_EQ(door::AnswerIsYes(door(), r.slot), r.yes);
  }
}

TEST_F(ChainTest, YesSavesThenChainsAndTheChainingScriptIsOver) {
  dir().Write("QUESTB.Q-A", "DISPLAY 15 0 IN B\r\nPOSTINFO\r\n");
  // "Yes" and Enter answer the ASK, the first y confirms the save IFYES makes, and the second y
  // confirms the POSTINFO in the chained script.
  Type("Yes\ryy");
  EXPECT_EQ(RunScriptText("ASK 10  1\r\nIFYES 1  B\r\nDISPLAY 15 0 NEVER\r\n"), -1);
  // White text between the two prompts changes the colour, so the second prompt carries its colour
  // sequence again.
  EXPECT_EQ(Sent(), "Yes\r\n" + kConfirm + "\x1b[0;1;37;40mIN B" + kConfirm);
  // The chained script's save goes to the first questionnaire's file, as a new block.
  EXPECT_EQ(dir().Read("QUESTT.ASW"), Block("Yes\r\n") + Block("Yes\r\n"));
  EXPECT_FALSE(platform::EntryExists("QUESTB.ASW"));
  EXPECT_FALSE(door().Interp.ScriptFile.IsOpen());
  EXPECT_EQ(door().Interp.ChainDepth, 0);
}

// The id is upper-cased and cut to three characters: "b2x9" runs QUESTB2X.Q-A. Without an id the
// name is plain QUEST.Q-A.
TEST_F(ChainTest, ChainTargets) {
  struct Row {
    const char* line;
    const char* script;  // the file the chain runs
  } rows[] = {{"IFYES 1  B", "QUESTB.Q-A"},
              {"ifyes 1  b2x9", "QUESTB2X.Q-A"},
              {"IFYES 1", "QUEST.Q-A"},
              // Blanks after the id pad it (here before a note): the id is B.
              {"IFYES 1  B  ", "QUESTB.Q-A"},
              {"IFYES 1  B  then the second part", "QUESTB.Q-A"},
              {"IFYES 1     ", "QUEST.Q-A"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.line);
    door().AnswerSlots[1] = "y";
    // The script displays its own file name, so the bytes sent prove which file the chain ran.
    dir().Write(r.script, std::string("DISPLAY 15 0 IN ") + r.script + "\r\n");
    Type("y");
    EXPECT_EQ(RunScriptText(std::string(r.line) + "\r\n"), -1);
    EXPECT_EQ(Sent(), kConfirm + "\x1b[0;1;37;40mIN " + r.script);
    std::remove((dir().path() + "/" + r.script).c_str());
  }
}

// Slot 1 holds the answer in each row, so the last three rows fail on the slot number alone: 0,
// blank and 21. No key is queued, as no confirmation may be asked.
TEST_F(ChainTest, NoYesNoSaveNoChainAndTheScriptGoesOn) {
  dir().Write("QUESTB.Q-A", "DISPLAY 15 0 IN B\r\n");
  struct Row {
    const char* line;
    const char* answer;
  } rows[] = {{"IFYES 1  B", "no"},  {"IFYES 1  B", ""},    {"IFYES 1  B", " "},
              {"IFYES 0  B", "yes"}, {"IFYES    B", "yes"}, {"IFYES 21 B", "yes"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.line) + " '" + r.answer + "'");
    door().AnswerSlots[1] = r.answer;
    EXPECT_EQ(RunScriptText(std::string(r.line) + "\r\nDISPLAY 15 0 ON\r\n"), -1);
    EXPECT_EQ(Sent(), "ON");
    EXPECT_FALSE(platform::EntryExists("QUESTT.ASW"));
  }
}

// The save comes before the target is looked for, so the confirmed block stays in the file
// although nothing is chained. The caller is not sent the message about the missing script.
TEST_F(ChainTest, ChainToAMissingScriptSaysSoLocallyAndEndsTheRun) {
  door().AnswerSlots[1] = "Y";
  Type("y");
  EXPECT_EQ(RunScriptText("IFYES 1  ZZ\r\nDISPLAY 15 0 NEVER\r\n"), -1);
  EXPECT_EQ(Sent(), kConfirm);
  EXPECT_EQ(Local(), kConfirm + "No such file as QUESTZZ.Q-A\r\n");
  EXPECT_EQ(dir().Read("QUESTT.ASW"), Block("Y\r\n"));
}

// The target exists here, so its silence comes from the refusal, which ends the door with 0
// instead of the -1 of a script that ran out.
TEST_F(ChainTest, RefusalAtTheSaveChainsNothing) {
  dir().Write("QUESTB.Q-A", "DISPLAY 15 0 IN B\r\n");
  door().AnswerSlots[1] = "Y";
  Type("n");
  EXPECT_EQ(RunScriptText("IFYES 1  B\r\n"), 0);
  EXPECT_EQ(Count(Sent(), "IN B"), 0u);
  EXPECT_FALSE(platform::EntryExists("QUESTT.ASW"));
}

// A script that chains to itself on every yes: 64 chains nest, the next one is refused with a
// local line and the door ends through its farewell, every block confirmed so far kept.
TEST_F(ChainTest, ChainsNestAtMost64Deep) {
  door().AnswerSlots[1] = "Y";
  // One y more than the depth limit: the first script and its 64 chained runs each save before
  // they chain, which makes 65 confirmations, and the last save is followed by the refused chain.
  Type(std::string(door::kMaxChainDepth + 1, 'y'));
  EXPECT_EQ(RunScriptText("IFYES 1  T\r\n"), 0);
  const std::string sent = Sent();
  EXPECT_EQ(Count(sent, "Is this what you wanted? "), 65u);
  EXPECT_EQ(Count(sent, "Now back to "), 1u);
  const std::string local = Local();
  EXPECT_EQ(Count(local, "Too many chained questionnaires: QUESTT.Q-A not run\r\n"), 1u);
  std::string blocks;
  // Counting from 0 up to and including the limit gives the same 65 blocks.
  for (int i = 0; i <= door::kMaxChainDepth; ++i) blocks += Block("Y\r\n");
  EXPECT_EQ(dir().Read("QUESTT.ASW"), blocks);
  EXPECT_EQ(door().Interp.ChainDepth, 0);
}

// Whole runs of the program.

const std::string kDrop = testsupport::Dorinfo{}.Text();
const std::string kStart = "\x1b[0;0;37;40m\x0c\x1b[2J\x1b[1;1H";
const std::string kWhite = "\x1b[0;1;37;40m";
const std::string kReport = "\x0f Program terminated\r\n\x0f Halt code = 0\r\nNormal Exit\r\n";
// The line ends and colour before the farewell are left to each case: after a confirmation the
// colour is already right, after white text it has to be sent.
const std::string kBye = "Now back to \x1b[0;1;36;40mWillow Creek Bbs\r\n\x1b[0;0;37;40m\r\n";

// True when `s` begins with a date and time as the heading writes them: "NN/NN/NN at NN:NN".
bool IsWhen(std::string_view s) {
  // A '0' in the shape stands for any digit and the other characters for themselves, so "02/06/91
  // at 14:05" fits.
  constexpr std::string_view shape = "00/00/00 at 00:00";
  if (s.size() < shape.size()) return false;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const bool digit = s[i] >= '0' && s[i] <= '9';
    if (shape[i] == '0' ? !digit : s[i] != shape[i]) return false;
  }
  return true;
}

// The answer file with the date and time of each heading checked and then blanked out.
std::string WithoutTimes(std::string file) {
  const std::string marker = " Questionaire answers on ";
  for (std::size_t at = file.find(marker); at != std::string::npos;
       at = file.find(marker, at + 1)) {
    const std::size_t when = at + marker.size();
    // The replacement is 17 characters long like the text it covers, so nothing shifts and the
    // search can go on from the same position. A heading with a misshapen time stays as it is and
    // fails the comparison.
    if (IsWhen(std::string_view(file).substr(when))) file.replace(when, 17, "MM/DD/YY at HH:MM");
  }
  return file;
}

std::string PatBlock(const std::string& answers) {
  return kDash + "Pat Quill Questionaire answers on MM/DD/YY at HH:MM\r\n" + kDash + answers +
         kDash;
}

struct RunCase {
  const char* name;
  std::string first;    // QUESTT.Q-A
  std::string chained;  // QUESTB.Q-A; empty: none
  std::vector<doortest::CallerStep> steps;
  std::string caller;       // after the cleared screen
  std::string local_lines;  // the door's own lines before "Thanks for using Askwell"
  std::string answers;      // QUESTT.ASW, times blanked out
};
// A case prints as its name in test listings.
inline void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

// The first case saves three times: at POSTINFO, at IFYES and at the chained POSTINFO. The slots
// carry over into the chained script, so the third block repeats "Blue" and "yes" before adding
// "three".
const RunCase kRuns[] = {
    {"AskSaveChainValidate",
     "DISPLAYLF 15 0 COLOUR?\r\nASK 10  1\r\nDISPLAYLF 15 0 MORE?\r\nASK 3   2\r\nPOSTINFO\r\n"
     "IFYES 2  B\r\nDISPLAY 15 0 NEVER\r\n",
     "DISPLAYLF 15 0 IN B\r\nVALIDATE 2  2\r\nASK 10  3\r\nPOSTINFO\r\nQUIT\r\nDISPLAY 15 0 NO\r\n",
     {{"COLOUR?", "Blue\r"},
      {"MORE?", "yes\r"},
      {"wanted? ", "y"},
      {"wanted? \r\nIs this", "y"},
      {"IN B", "three\r"},
      {"three\r\n\r\n", "y"}},
     "COLOUR?\r\nBlue\r\nMORE?\r\nyes\r\n" + kConfirm + "\r\nIs this what you wanted? " + kWhite +
         "IN B\r\nthree\r\n" + kConfirm + "\r\n\r\n" + kBye,
     "",
     PatBlock("Blue\r\nyes\r\n") + PatBlock("Blue\r\nyes\r\n") +
         PatBlock("Blue\r\nyes\r\nthree\r\n")},
    {"ChainedScriptWithoutQuit",
     "ASK 5   1\r\nIFYES 1  B\r\nDISPLAY 15 0 NEVER\r\n",
     "DISPLAY 15 0 IN B\r\n",
     {{"", "Y\r"}, {"wanted? ", "y"}},
     "Y\r\n" + kConfirm + kWhite + "IN B\r\n\r\n\x1b[0;0;36;40m" + kBye,
     "",
     PatBlock("Y\r\n")},
    {"ChainToAMissingScript",
     "ASK 5   1\r\nIFYES 1  ZZ\r\nDISPLAY 15 0 NEVER\r\n",
     "",
     {{"", "y\r"}, {"wanted? ", "y"}},
     "y\r\n" + kConfirm + "\r\n\r\n" + kBye,
     "No such file as QUESTZZ.Q-A\r\n",
     PatBlock("y\r\n")},
};

class DoorRunTest : public ::testing::TestWithParam<RunCase> {};

TEST_P(DoorRunTest, CallerBytesAnswerFileAndUserList) {
  const RunCase& c = GetParam();
  testsupport::TempDir dir;
  dir.Write("DORINFO1.DEF", kDrop);
  dir.Write("QUESTT.Q-A", c.first);
  if (!c.chained.empty()) dir.Write("QUESTB.Q-A", c.chained);
  // A single-node TAG: everything in the door's directory, askwell.cfg naming it.
  dir.Write("status.dat", testsupport::StatusDat(100));
  dir.Write("askwell.cfg", ".\r\n.\r\n");
  const testsupport::RecordFill level_fill = [](std::size_t) { return 'v'; };
  // The second record's 40 and 41 are the levels the validating case expects in the user list; the
  // first record's 'v' would show up if the wrong one were taken.
  dir.Write("validate.dat", testsupport::LevelRecord('v', 'v', level_fill) +
                                testsupport::LevelRecord(40, 41, level_fill));
  std::string users;
  for (const char* name : {"SAM SYSOP", "PAT QUILL"}) {
    // The record's index picks its fill byte, 'a' for the first user and 'b' for the second, so
    // the two records differ.
    const long r = static_cast<long>(users.size() / quest::kUserRecord);
    users +=
        testsupport::UserRecord(name, r, [r](std::size_t) { return static_cast<char>(r + 'a'); });
  }
  dir.Write("user.lst", users);

  const doortest::DoorRun run = doortest::RunDoor({dir.path(), {"T"}, "", c.steps});
  ASSERT_FALSE(run.timed_out) << "the door did not end; caller got: " << run.caller;
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.caller, kStart + c.caller);
  // The door's own lines belong before the two line ends, 4 bytes, that precede the farewell. The
  // case with a colour sequence in that place has no such lines, so its insertion changes nothing.
  std::string echo = c.caller;
  EXPECT_EQ(run.local, "Fossil Active!\r\n\x1b[0;0;37;40m" +
                           echo.insert(echo.size() - kBye.size() - 4, c.local_lines) +
                           "Thanks for using Askwell\r\n" + kReport);
  EXPECT_EQ(run.errors, "");
  const std::string answers = dir.Read("QUESTT.ASW");
  // Equal counts mean that each heading has a well-formed date and time.
  EXPECT_EQ(Count(answers, "Pat Quill Questionaire answers on "),
            Count(WithoutTimes(answers), "on MM/DD/YY at HH:MM\r\n"));
  EXPECT_EQ(WithoutTimes(answers), c.answers);
  EXPECT_FALSE(platform::EntryExists(dir.path() + "/QUESTB.ASW"));
  std::string validated = users;
  if (std::string(c.name) == "AskSaveChainValidate") {
    // Index 1 is PAT QUILL, the second record. In the other cases the user list must come back
    // byte for byte.
    validated = testsupport::WithLevels(validated, 1, 40, 41);
  }
  EXPECT_EQ(dir.Read("user.lst"), validated);
}

// The case name becomes part of the test's name, so it must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Door, DoorRunTest, ::testing::ValuesIn(kRuns),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
