// The interpreter: how a script file is read, which lines are commands, and what a missing or
// unreadable script does.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "door/door.h"
#include "platform/dos/exit.h"
#include "tests/door/door_fixture.h"

namespace {

struct DispatchCase {
  const char* name;
  std::string script;
  std::string typed;
  std::string sent;
};

const std::string kPause =
    "\x1b[0;1;33;40m[\x1b[0;1;37;40mPress any key to continue\x1b[0;1;33;40m]\r\n";

const DispatchCase kDispatch[] = {
    {"LinesEndWithCrLfCrOrLf", "DISPLAY 15 0 A\r\nDISPLAY 15 0 B\rDISPLAY 15 0 C\nDISPLAY 15 0 D",
     "", "ABCD"},
    {"CtrlZEndsTheScript", "DISPLAY 15 0 A\r\n\x1a" "DISPLAY 15 0 B\r\n", "", "A"},
    {"LongLineKeepsItsStartAndTheNextLineIsRead",
     "DISPLAY 15 0 " + std::string(300, 'x') + "\r\nDISPLAY 15 0 B\r\n", "",
     std::string(76, 'X') + "B"},
    {"CommandWordIsMatchedAsAPrefix", "PAUSED\r\n", "k", kPause},
    {"DisplayLfAndDisplayFileAreNotDisplay", "DISPLAYLF 15 0 A\r\nDISPLAYFILE\r\n", "",
     "A\r\n"},
    {"LinesThatAreNoCommandAreSkipped",
     "DISPLAY\r\n DISPLAY 15 0 A\r\nHELLO\r\n\r\nREM A COMMENT\r\nDISPLAYX 15 0 A\r\n", "", ""},
    {"CommandsRunInFileOrder", "DISPLAY 14 0 ONE\r\nSPACE\r\nDISPLAY 14 0 TWO\r\n", "",
     "\x1b[0;1;33;40mONE\x1b[0;0;37;40m \x1b[0;1;33;40mTWO"},
};

class DispatchTest : public doortest::DoorTest,
                     public ::testing::WithParamInterface<DispatchCase> {};

TEST_P(DispatchTest, SendsExactly) {
  const DispatchCase& c = GetParam();
  Type(c.typed);
  EXPECT_EQ(RunScriptText(c.script), -1);
  EXPECT_EQ(Sent(), c.sent);
  EXPECT_EQ(Local(), "") << "no local line for a script that is there";
}

INSTANTIATE_TEST_SUITE_P(Interpreter, DispatchTest, ::testing::ValuesIn(kDispatch),
                         [](const auto& info) { return std::string(info.param.name); });

using InterpTest = doortest::DoorTest;

TEST_F(InterpTest, APrefixQuitEndsTheDoor) {
  EXPECT_EQ(RunScriptText("QUITTING\r\n"), 0);
}

TEST_F(InterpTest, MissingScriptIsALocalLineOnly) {
  EXPECT_EQ(EndCode([] { door::RunScript("NOPE"); }), -1);
  EXPECT_EQ(Local(), "No such file as QUESTNOPE.Q-A\r\n");
  EXPECT_EQ(Sent(), "");
}

TEST_F(InterpTest, ScriptNameIsFoundWhateverItsCase) {
  struct Row {
    const char* file;
    const char* id;
  };
  for (Row row : {Row{"questlow.q-a", "LOW"}, Row{"QUEST.Q-A", ""}, Row{"QUESTMIX.Q-A", "mix"}}) {
    SCOPED_TRACE(row.file);
    dir().Write(row.file, "DISPLAY 15 0 FOUND\r\n");
    EXPECT_EQ(EndCode([&] { door::RunScript(row.id); }), -1);
    EXPECT_EQ(Sent(), "FOUND");
    EXPECT_EQ(Local(), "");
  }
}

TEST_F(InterpTest, EveryRunStartsWithCapitalsOffAndValidateLevelZero) {
  door::Interp.CapitalsOn = true;
  door::Interp.ValidateLevel = 99;
  Type("ab\r");
  EXPECT_EQ(RunScriptText("ASK 5  1\r\n"), -1);
  EXPECT_EQ(door::AnswerSlots[1].str(), "ab");
  EXPECT_EQ(door::Interp.ValidateLevel, 0);
  EXPECT_FALSE(door::Interp.ScriptFile.IsOpen()) << "the run closes its script at the end";
}

TEST_F(InterpTest, CapitalsStayAsTheRunLeftThem) {
  EXPECT_EQ(RunScriptText("CAPITALS ON\r\n"), -1);
  EXPECT_TRUE(door::Interp.CapitalsOn);
}

TEST_F(InterpTest, ReadErrorOnTheOpenScriptIsARunTimeFailure) {
  ASSERT_EQ(mkdir("QUESTDIR.Q-A", 0755), 0);
  int code = EndCode([] { door::RunScript("DIR"); });
  if (code == -1) GTEST_SKIP() << "this platform does not open a directory as a text file";
  EXPECT_GT(code, 0);
  EXPECT_TRUE(platform::CurrentExit().failure);
  EXPECT_EQ(platform::CurrentExit().segment, platform::unit::kScript);
}

TEST_F(InterpTest, ResetAnswersSetsEverySlotToOneBlank) {
  door::AnswerSlots[1] = "x";
  door::AnswerSlots[20] = "";
  door::ResetAnswers();
  for (int slot = 1; slot <= door::kSlots; ++slot) EXPECT_EQ(door::AnswerSlots[slot].str(), " ");
  EXPECT_EQ(door::SlotText(0), nullptr);
  EXPECT_EQ(door::SlotText(21), nullptr);
  EXPECT_EQ(door::SlotText(20), &door::AnswerSlots[20]);
}

}  // namespace
