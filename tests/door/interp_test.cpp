// The interpreter: how a script file is read, which lines are commands, and what a missing or
// unreadable script does.
#include <gtest/gtest.h>
#include <unistd.h>

#include <ostream>
#include <string>

#include "door/door.h"
#include "platform/dos/exit.h"
#include "platform/dos/files.h"
#include "tests/door/door_fixture.h"

namespace {

// Each test writes a script into a temporary directory, runs it on the test's own thread and
// compares what the caller received (Sent) with what the local screen showed (Local). A table of
// scripts drives one parameterised test. The other tests call the door directly or change its
// interpreter state and answer slots before a run. EndCode and RunScriptText give -1 when the run
// returned and the exit code when it ended the door.
struct DispatchCase {
  const char* name;
  std::string script;
  std::string typed;
  std::string sent;
};
// A case prints as its name in test listings.
inline void PrintTo(const DispatchCase& c, std::ostream* os) { *os << c.name; }

// The brackets are in colour 14 (1;33) and the words in 15 (1;37), so the prompt switches colour
// three times.
const std::string kPause =
    "\x1b[0;1;33;40m[\x1b[0;1;37;40mPress any key to continue\x1b[0;1;33;40m]\r\n";

// DISPLAY 15 0 sends no colour sequence in these rows because the colour is already in force,
// while 14 has to switch. PAUSED still runs as PAUSE, but DISPLAYX, a bare DISPLAY and an indented
// DISPLAY are skipped. The literal is split after \x1a because the D that follows is a hex digit
// and would join the escape.
const DispatchCase kDispatch[] = {
    {"LinesEndWithCrLfCrOrLf", "DISPLAY 15 0 A\r\nDISPLAY 15 0 B\rDISPLAY 15 0 C\nDISPLAY 15 0 D",
     "", "ABCD"},
    {"CtrlZEndsTheScript",
     "DISPLAY 15 0 A\r\n\x1a"
     "DISPLAY 15 0 B\r\n",
     "", "A"},
    {"LongLineKeepsItsStartAndTheNextLineIsRead",
     "DISPLAY 15 0 " + std::string(300, 'x') + "\r\nDISPLAY 15 0 B\r\n", "",
     std::string(76, 'X') + "B"},
    {"CommandWordIsMatchedAsAPrefix", "PAUSED\r\n", "k", kPause},
    {"DisplayLfIsNotDisplay", "DISPLAYLF 15 0 A\r\n", "", "A\r\n"},
    {"LinesThatAreNoCommandAreSkipped",
     "DISPLAY\r\n DISPLAY 15 0 A\r\nHELLO\r\n\r\nREM A COMMENT\r\nDISPLAYX 15 0 A\r\n", "", ""},
    {"CommandsRunInFileOrder", "DISPLAY 14 0 ONE\r\nSPACE\r\nDISPLAY 14 0 TWO\r\n", "",
     "\x1b[0;1;33;40mONE\x1b[0;0;37;40m \x1b[0;1;33;40mTWO"},
};

// DoorTest is already a gtest fixture, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class DispatchTest : public doortest::DoorTest,
                     public ::testing::WithParamInterface<DispatchCase> {};

TEST_P(DispatchTest, SendsExactly) {
  const DispatchCase& c = GetParam();
  // The keys must be waiting before the run starts, since nothing else can type while this thread
  // is inside it.
  Type(c.typed);
  EXPECT_EQ(RunScriptText(c.script), -1);
  EXPECT_EQ(Sent(), c.sent);
  EXPECT_EQ(Local(), c.sent) << "the echo alone: no local line for a script that is there";
}

INSTANTIATE_TEST_SUITE_P(Interpreter, DispatchTest, ::testing::ValuesIn(kDispatch),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

using InterpTest = doortest::DoorTest;

// Here 0 is the exit code of a door that ended, not the -1 of a script that ran out.
TEST_F(InterpTest, APrefixQuitEndsTheDoor) { EXPECT_EQ(RunScriptText("QUITTING\r\n"), 0); }

TEST_F(InterpTest, MissingScriptIsALocalLineOnly) {
  EXPECT_EQ(EndCode([&] { door::RunScript(door(), "NOPE"); }), -1);
  EXPECT_EQ(Local(), "No such file as QUESTNOPE.Q-A\r\n");
  EXPECT_EQ(Sent(), "");
}

TEST_F(InterpTest, ScriptNameIsFoundWhateverItsCase) {
  struct Row {
    const char* file;
    const char* id;
  };
  // The rows vary the case of the file and of the id separately; an empty id gives plain
  // QUEST.Q-A.
  for (Row row : {Row{"questlow.q-a", "LOW"}, Row{"QUEST.Q-A", ""}, Row{"QUESTMIX.Q-A", "mix"}}) {
    SCOPED_TRACE(row.file);
    dir().Write(row.file, "DISPLAY 15 0 FOUND\r\n");
    EXPECT_EQ(EndCode([&] { door::RunScript(door(), row.id); }), -1);
    EXPECT_EQ(Sent(), "FOUND");
    EXPECT_EQ(Local(), "FOUND");
  }
}

TEST_F(InterpTest, EveryRunStartsWithCapitalsOffAndValidateLevelZero) {
  // These stand for what an earlier run left behind. Had capitals stayed on, the typed "ab" would
  // be stored as "AB".
  door().Interp.CapitalsOn = true;
  door().Interp.ValidateLevel = 99;
  Type("ab\r");
  EXPECT_EQ(RunScriptText("ASK  5  1\r\n"), -1);
  EXPECT_EQ(door().AnswerSlots[1].str(), "ab");
  EXPECT_EQ(door().Interp.ValidateLevel, 0);
  EXPECT_FALSE(door().Interp.ScriptFile.IsOpen()) << "the run closes its script at the end";
}

TEST_F(InterpTest, CapitalsStayAsTheRunLeftThem) {
  EXPECT_EQ(RunScriptText("CAPITALS ON\r\n"), -1);
  // The reset belongs to the start of a run, so the state is still readable after it.
  EXPECT_TRUE(door().Interp.CapitalsOn);
}

// After an IFYES that chained, the chaining run tests nothing more and reads no further line.
TEST_F(InterpTest, ARunThatChainedEndsWhenTheChainedRunReturns) {
  door().AnswerSlots[1] = "Yes";
  dir().Write("QUESTB.Q-A", "DISPLAY 15 0 CHAINED\r\n");
  // Answers the question whether the answers are what the caller wanted, which comes before the
  // chained script.
  Type("y");
  EXPECT_EQ(RunScriptText("IFYES 1  B\r\nDISPLAY 15 0 NEVER\r\n"), -1);
  const std::string sent = Sent();
  // Only the last seven characters, the length of CHAINED, are compared, because the question
  // precedes them. With less text than that, substr throws and the test fails.
  EXPECT_EQ(sent.substr(sent.size() - 7), "CHAINED");
  EXPECT_EQ(sent.find("NEVER"), std::string::npos);
  EXPECT_FALSE(door().Interp.ScriptFile.IsOpen());
}

// A script that opens but cannot be read (a failing disk).
TEST_F(InterpTest, ReadErrorOnTheOpenScriptIsARunTimeFailure) {
  dir().Write("QUESTMEM.Q-A", "DISPLAY 15 0 NEVER\r\n");
  files().read_error = platform::kErrDiskRead;
  EXPECT_EQ(EndCode([&] { door::RunScript(door(), "MEM"); }), platform::kErrDiskRead);
  EXPECT_TRUE(exits().Current().failure);
  EXPECT_EQ(exits().Current().segment, platform::unit::kScript);
  EXPECT_EQ(Sent(), "");
}

TEST_F(InterpTest, ResetAnswersSetsEverySlotToOneBlank) {
  door().AnswerSlots[1] = "x";
  // An empty slot must become a blank too, not just one that holds text.
  door().AnswerSlots[20] = "";
  door::ResetAnswers(door());
  for (int slot = 1; slot <= door::kSlots; ++slot) EXPECT_EQ(door().AnswerSlots[slot].str(), " ");
  EXPECT_EQ(door::SlotText(door(), 0), nullptr);
  EXPECT_EQ(door::SlotText(door(), 21), nullptr);
  // Slots run from 1 to 20, and SlotText hands out the slot itself rather than a copy.
  EXPECT_EQ(door::SlotText(door(), 20), &door().AnswerSlots[20]);
}

}  // namespace
