// The door's way out: the termination report for every kind of end, Farewell, and the key
// and output helpers the commands share.
#include <gtest/gtest.h>

#include <string>

#include "askwell_version.h"
#include "door/door.h"
#include "kit/doorstate.h"
#include "platform/dos/exit.h"
#include "tests/door/door_fixture.h"

namespace {

using SpineTest = doortest::DoorTest;

struct HaltCase {
  int code;
  const char* reason;  // the line after the halt line; empty: none
};

TEST_F(SpineTest, ExitReportForEveryHaltCode) {
  // Codes 4 and 255 have no reason line: their report ends after the halt code.
  const HaltCase cases[] = {
      {0, "Normal Exit\r\n"},
      {1, "Carrier Lost!\r\n"},
      {2, "Time Limit Exceeded\r\n"},
      {3, "User inactivity timeout\r\n"},
      {5, "Dorinfo1.Def not found\r\n"},
      {6, "Directory read/change error\r\n"},
      {4, ""},
      {255, ""},
  };
  for (const HaltCase& c : cases) {
    SCOPED_TRACE("code " + std::to_string(c.code));
    ReportEnds();
    EXPECT_EQ(EndCode([&] { platform::Halt(c.code); }), c.code);
    EXPECT_EQ(Local(), "\x0f Program terminated\r\n\x0f Halt code = " + std::to_string(c.code) +
                           "\r\n" + c.reason);
  }
}

TEST_F(SpineTest, ExitReasonTextUsesTheLowEightBits) {
  // 258 keeps 2 in its low byte and 256 keeps 0, so they print the texts for 2 and 0; 7 has no
  // text and adds nothing.
  door::ExitReasonText(lintel(), 256 + 2);
  door::ExitReasonText(lintel(), 256);
  door::ExitReasonText(lintel(), 7);
  EXPECT_EQ(Local(), "Time Limit Exceeded\r\nNormal Exit\r\n");
}

TEST_F(SpineTest, ExitReportForARunTimeFailureGivesThePlaceAndClearsIt) {
  ReportEnds();
  // Taken once, so the line passed in and the offset expected below stay equal wherever the test
  // moves in the file.
  const uint_least32_t line = __LINE__;
  EXPECT_EQ(EndCode([&] { platform::RunError(101, platform::unit::kAnswerFile, line); }), 101);
  EXPECT_EQ(Local(),
            "\x0f Program terminated\r\n"
            "\x0f Run-time error occurred\r\n"
            "\x0f Exitcode = 101\r\n"
            "\x0f Address of error:\r\n"
            "\x0f   Segment: 4\r\n"
            "\x0f   Offset:  " +
                std::to_string(line) + "\r\n");
  // The report clears the failure flag and the place but leaves the code, which is still the exit
  // code.
  EXPECT_FALSE(exits().Current().failure);
  EXPECT_EQ(exits().Current().segment, 0);
  EXPECT_EQ(exits().Current().offset, 0);
  EXPECT_EQ(exits().Current().code, 101);
}

TEST_F(SpineTest, FarewellSaysGoodbyeReleasesTheLineAndEndsWithZero) {
  ReportEnds();
  EXPECT_EQ(EndCode([&] { door::Farewell(lintel()); }), 0);
  const std::string bye =
      "\r\n\r\n\x1b[0;0;36;40mNow back to \x1b[0;1;36;40mWillow Creek Bbs\r\n\x1b[0;0;37;40m\r\n";
  EXPECT_EQ(Sent(), bye);
  // The caller gets only the goodbye; the thanks and the report go to the local screen alone.
  EXPECT_EQ(Local(), bye +
                         "Thanks for using Askwell\r\n"
                         "\x0f Program terminated\r\n"
                         "\x0f Halt code = 0\r\n"
                         "Normal Exit\r\n");
  // Calling back() on an empty vector is undefined, so the test must stop here if no call was
  // recorded.
  ASSERT_FALSE(fossil().calls.empty());
  // The function number is in AH, the high byte of AX.
  EXPECT_EQ(fossil().calls.back().ax >> 8, 0x05) << "the line is released last";
  EXPECT_EQ(screen().Attr() & 0x0F, 7) << "the local text colour is light grey";
}

TEST_F(SpineTest, GetChoiceTakesOnlyItsKeysWithoutEcho) {
  struct Row {
    const char* choices;
    const char* typed;
    char want;
    size_t left;  // keys not taken
  };
  // Keys outside the list are dropped and the match comes back in upper case: "xqy" gives Y with
  // nothing left, while "Nx" stops at N and leaves x. The \x01 literal is split because b is a hex
  // digit and would join the escape.
  const Row rows[] = {
      {"YN", "xqy", 'Y', 0},
      {"YN", "Nx", 'N', 1},
      {"12", "a2", '2', 0},
      {"AB",
       "\x01"
       "b",
       'B', 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.choices) + " after " + row.typed);
    // The second row leaves x unread, which would otherwise run into the third row's keys.
    fossil().incoming.clear();
    Type(row.typed);
    EXPECT_EQ(door::GetChoice(lintel(), row.choices), row.want);
    EXPECT_EQ(fossil().incoming.size(), row.left);
    EXPECT_EQ(Sent(), "");
    EXPECT_EQ(Local(), "");
  }
}

TEST_F(SpineTest, GetChoiceTakesTheLocalKeyboardToo) {
  LocalKeys("n");
  EXPECT_EQ(door::GetChoice(lintel(), "YN"), 'N');
}

TEST_F(SpineTest, SayOperationsUseBlackBackgroundAndNoBlink) {
  door::SayText(lintel(), 3, "a");
  door::SayLine(lintel(), 3, "b");
  door::SayColored(lintel(), 1, 14, "c");
  // Colour 3 becomes 36 on black, and the second call keeps it, so no new sequence is sent.
  // Background 1 gives 44, and 14 is 8 + 6: bright, then 33.
  EXPECT_EQ(Sent(),
            "\x1b[0;0;36;40ma"
            "b\r\n"
            "\x1b[0;1;33;44mc");
}

TEST_F(SpineTest, ProgramNameCarriesTheSharpS) {
  EXPECT_EQ(std::string(door::kProgramName), "Askwell " ASKWELL_VERSION
                                             " \xE1"
                                             "eta");
  // The 13 is "Askwell " (8), a space, the \xE1 byte and "eta" (3).
  EXPECT_EQ(std::string(door::kProgramName).size(), 13u + std::string(ASKWELL_VERSION).size());
}

}  // namespace
