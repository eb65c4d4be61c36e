// The jumps of a run: they follow the script file the run opened, whatever is saved over its
// name during the call, and a loop that sends and waits for nothing still notices a hang-up
// and the end of the caller's time.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "door/door.h"
#include "tests/door/door_fixture.h"

namespace {

const std::string kDash = std::string(77, '-') + "\r\n";

struct EditCase {
  const char* name;
  std::string script;  // QUESTT.Q-A as the call starts
  std::string before;  // typed before the door first waits for a key
  // At the first key wait the sysop saves the script with two comment lines added at its top
  // (a new file renamed over the old, as editors do), and the caller types this.
  std::string after;
  std::vector<std::string> sent;  // found in this order in what the caller receives
  std::string never;              // found nowhere in it
  std::string answers;            // the answer lines of the one block saved
};
inline void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

const EditCase kEdits[] = {
    // The labels were read at the first jump, before the edit; the jump back after it must
    // still land on the menu, not two lines early on an ASK without its prompt.
    {"BackwardJumpAfterTheEdit",
     "DISPLAY 15 0 NAME?\r\nASK 10  1\r\nLABEL MENU\r\nDISPLAYLF 15 0 1 TOWN 2 SAVE\r\n"
     "CHOOSE 3  12\r\nWHENANSWER 3  SAVE     2\r\nDISPLAY 15 0 TOWN?\r\nASK 10  2\r\n"
     "GOTO MENU\r\nLABEL SAVE\r\nPOSTINFO\r\nQUIT\r\n",
     "ann\r1oslo\r",
     "1rome\r2Y",
     {"NAME?ann\r\n", "1 TOWN 2 SAVE\r\n", "TOWN?oslo\r\n", "1 TOWN 2 SAVE\r\n", "TOWN?rome\r\n",
      "1 TOWN 2 SAVE\r\n", "2\r\n", "Is this what you wanted? "},
     "",
     "ann\r\nrome\r\n2\r\n"},
    // The edit comes before the first jump: its labels must come from the file being read,
    // or the run goes on past POSTINFO and QUIT.
    {"ForwardJumpAfterTheEdit",
     "DISPLAY 15 0 NAME?\r\nASK 10  1\r\nGOTO SAVE\r\nDISPLAYLF 15 0 SKIPPED\r\nLABEL SAVE\r\n"
     "POSTINFO\r\nQUIT\r\n",
     "",
     "ann\rY",
     {"NAME?ann\r\n", "Is this what you wanted? "},
     "SKIPPED",
     "ann\r\n"},
};

class ScriptSavedDuringTheCall : public doortest::DoorTest,
                                 public ::testing::WithParamInterface<EditCase> {
 protected:
  ScriptSavedDuringTheCall() {
    DoorState.UserName = "CALLER ONE";
    clock().Set(1991, 2, 6, 14, 5, 0);
  }
};

TEST_P(ScriptSavedDuringTheCall, TheRunFollowsTheScriptItStartedWith) {
  const EditCase& c = GetParam();
  bool saved = false;
  clock().After(1, [&] {
    dir().Write("QUESTT.NEW", " SAVED BY THE SYSOP\r\n DURING THE CALL\r\n" + c.script);
    ASSERT_EQ(std::rename("QUESTT.NEW", "QUESTT.Q-A"), 0);
    saved = true;
    Type(c.after);
  });
  Type(c.before);
  EXPECT_EQ(RunScriptText(c.script), 0) << "QUIT ends the door";
  ASSERT_TRUE(saved) << "the door never waited for a key";
  const std::string sent = Sent();
  std::size_t at = 0;
  for (const std::string& piece : c.sent) {
    const std::size_t found = sent.find(piece, at);
    ASSERT_NE(found, std::string::npos) << "no " << testing::PrintToString(piece) << " after byte "
                                        << at << " of " << testing::PrintToString(sent);
    at = found + piece.size();
  }
  if (!c.never.empty()) {
    EXPECT_EQ(sent.find(c.never), std::string::npos) << sent;
  }
  EXPECT_EQ(dir().Read("QUESTT.ASW"),
            kDash + "Caller One Questionaire answers on 02/06/91 at 14:05\r\n" + kDash + c.answers +
                kDash);
}

INSTANTIATE_TEST_SUITE_P(Jumps, ScriptSavedDuringTheCall, ::testing::ValuesIn(kEdits),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

struct RunawayCase {
  const char* name;
  int lines_in_loop;  // comment lines inside the loop
  bool hang_up;       // the caller has hung up; otherwise the caller's last minute runs out
  int code;
};
inline void PrintTo(const RunawayCase& c, std::ostream* os) { *os << c.name; }

const RunawayCase kRunaways[] = {
    {"TwoLineLoopHangUp", 0, true, 1},
    {"TwoLineLoopTimeRunsOut", 0, false, 2},
    {"LoopRoundALongScriptHangUp", 20000, true, 1},
};

class RunawayLoop : public doortest::DoorTest, public ::testing::WithParamInterface<RunawayCase> {};

// The loop neither sends nor waits, so only the interpreter's own checks can see the end;
// they come within a few hundred jumps, or within one pass of a long loop.
TEST_P(RunawayLoop, EndsTheDoorLongBeforeItsJumpLimit) {
  const RunawayCase& c = GetParam();
  std::string script = "LABEL SPIN\r\n";
  for (int i = 0; i < c.lines_in_loop; ++i) script += " a comment line in the loop\r\n";
  script += "GOTO SPIN\r\n";
  if (c.hang_up) {
    fossil().carrier = false;
  } else {
    SetTime(10, 0, 0);
    DoorState.MinutesLeft = 1;
  }
  EXPECT_EQ(RunScriptText(script), c.code);
  EXPECT_LT(door().Interp.JumpsWithoutKey, c.lines_in_loop > 0 ? 2 : 1000);
  EXPECT_EQ(Local().find("jumped"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Jumps, RunawayLoop, ::testing::ValuesIn(kRunaways),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
