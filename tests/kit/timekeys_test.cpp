#include "kit/timekeys.h"

#include <cstdio>
#include <string>
#include <vector>

#include "kit/doorstate.h"
#include "kit/exitcodes.h"
#include "kit/fossillayer.h"
#include "kit/inputline.h"
#include "kit/showfile.h"
#include "kit/statusline.h"
#include "kit/terminal_kind.h"
#include "kit/textout.h"
#include "tests/support/kit_fixture.h"

namespace {

class TimeKeysTest : public testsupport::KitTest {
 protected:
  // "HH:MM:SS" of the fake clock.
  std::string ClockNow() {
    const platform::WallTime t = clock().Now();
    char buf[16];
    snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hour, t.minute, t.second);
    return buf;
  }
  // Row 25, columns 18 onwards, as far as "Mins".
  std::string TimeField() {
    // The string counts from 0, so 17 is column 18. Without "Mins" in the row, npos + 4 wraps
    // round to 3 and just three characters come back, which fails the comparison.
    const std::string row = screen().RowText(25).substr(17);
    return row.substr(0, row.find("Mins") + 4);
  }
};

// A minute is taken off when the stamp differs from the clock, however far apart they are: 12:30
// to 15:00 costs one minute, and 23:59 (1439) to 00:00 (0) costs one as well. At midnight a
// starting stamp of 0 already matches, so nothing is taken off.
TEST_F(TimeKeysTest, EveryNewClockMinuteCountsOnce) {
  struct Row {
    const char* name;
    int hour, minute, second;
    uint16_t last_stamp;
    int16_t expected;
  } rows[] = {
      {"first check after start-up", 12, 30, 59, 0, 9},
      {"first check at midnight", 0, 0, 10, 0, 10},
      {"passing midnight", 0, 0, 0, 23 * 60 + 59, 9},
      {"same minute", 12, 30, 0, 12 * 60 + 30, 10},
      {"a gap of hours is one change", 15, 0, 0, 12 * 60 + 30, 9},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SetTime(r.hour, r.minute, r.second);
    DoorState.LastMinuteStamp = r.last_stamp;
    DoorState.MinutesLeft = 10;
    kit::TimeCheck(lintel());
    // The second check falls in the same minute and must change nothing.
    kit::TimeCheck(lintel());
    EXPECT_EQ(DoorState.MinutesLeft, r.expected);
    EXPECT_EQ(DoorState.LastMinuteStamp, r.hour * 60 + r.minute);
  }
}

TEST_F(TimeKeysTest, TicksAtTheMinuteBoundaryAndRepaintsTheStatusLine) {
  DoorState.StatusLineOn = true;
  DoorState.MinutesLeft = 10;
  SetTime(12, 30, 59);
  kit::TimeCheck(lintel());
  EXPECT_EQ(DoorState.MinutesLeft, 9);
  EXPECT_EQ(TimeField(), "Time: 9 Mins");
  // This reaches 12:30:59.999, still the same minute; the next millisecond crosses the boundary.
  clock().Advance(999);
  kit::TimeCheck(lintel());
  EXPECT_EQ(DoorState.MinutesLeft, 9);
  clock().Advance(1);  // 12:31:00
  kit::TimeCheck(lintel());
  EXPECT_EQ(DoorState.MinutesLeft, 8);
  EXPECT_EQ(TimeField(), "Time: 8 Mins");
}

TEST_F(TimeKeysTest, LastMinuteEndsWithTheTimeLimitAtTheFirstText) {
  DoorState.StatusLineOn = true;
  DoorState.MinutesLeft = 1;
  SetTime(9, 0, 0);
  // SendText checks the time before it writes. The count drops from 1 to 0, the status line shows
  // the 0, and the door ends with "Welcome" unsent.
  EXPECT_EQ(EndCode([&] { kit::SendText(lintel(), 0, 15, 0, "Welcome"); }), kit::kExitTimeLimit);
  EXPECT_EQ(Sent(), "");
  EXPECT_EQ(TimeField(), "Time: 0 Mins");
}

TEST_F(TimeKeysTest, LostCarrierEndsAtTheNextCheckExceptInLocalMode) {
  fossil().carrier = false;
  DoorState.LastMinuteStamp = 0;
  EXPECT_EQ(EndCode([&] { kit::TimeCheck(lintel()); }), kit::kExitCarrierLost);

  // Forgets the status calls of the first half, so the count below belongs to local mode alone.
  fossil().calls.clear();
  DoorState.LocalMode = true;
  EXPECT_EQ(EndCode([&] { kit::TimeCheck(lintel()); }), -1);
  EXPECT_EQ(fossil().StatusCalls(), 0);
}

TEST_F(TimeKeysTest, CarrierLostDuringAKeyWait) {
  DoorState.MinutesLeft = 60;
  SetTime(10, 0, 30);
  // 90 seconds after 10:00:30 is 10:02:00, a minute boundary, where the wait wakes and finds the
  // carrier gone.
  clock().After(90000, [this] { fossil().carrier = false; });
  EXPECT_EQ(EndCode([&] { kit::GetKey(lintel()); }), kit::kExitCarrierLost);
  EXPECT_EQ(ClockNow(), "10:02:00");
}

// With the allowance of 5, the warning bell comes at the fourth minute change of an
// unanswered wait and the door ends at the fifth. The bells go to the line in local mode
// too, and are never echoed.
class InactivityTest : public TimeKeysTest, public testing::WithParamInterface<bool> {};

TEST_P(InactivityTest, BellsThenEndsWithCode3) {
  DoorState.LocalMode = GetParam();
  DoorState.MinutesLeft = 60;
  SetTime(10, 0, 30);
  // "unset" tells a callback that never ran from one that found nothing sent.
  std::string before_bell = "unset", after_bell = "unset";
  clock().After(209990, [&] { before_bell = Sent(); });  // 10:03:59.99
  clock().After(210010, [&] { after_bell = Sent(); });   // 10:04:00.01
  EXPECT_EQ(EndCode([&] { kit::GetKey(lintel()); }), kit::kExitInactivity);
  EXPECT_EQ(before_bell, "");
  EXPECT_EQ(after_bell, "\a");
  // The bell at 10:04 was already taken by after_bell; these three come at the end, and the pause
  // of one second after 10:05:00 gives 10:05:01.
  EXPECT_EQ(Sent(), "\a\a\a");
  EXPECT_EQ(clock().pauses, std::vector<int>{1000});
  EXPECT_EQ(ClockNow(), "10:05:01");
  EXPECT_EQ(Local().find('\a'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Modes, InactivityTest, testing::Values(false, true),
                         [](const auto& param_info) {
                           return param_info.param ? "Local" : "Remote";
                         });

TEST_F(TimeKeysTest, EveryKeyWaitStartsWithTheFullAllowance) {
  DoorState.MinutesLeft = 60;
  SetTime(10, 0, 30);
  clock().After(200000, [this] { Type("a"); });  // 10:03:50, three minute changes in
  EXPECT_EQ(kit::GetKey(lintel()), 'a');
  EXPECT_EQ(Sent(), "");
  // A fresh allowance of 5 counts 10:04 to 10:08, with the bell at 10:07. Had the first wait's
  // count carried over, the bell would have come at 10:04.
  EXPECT_EQ(EndCode([&] { kit::GetKey(lintel()); }), kit::kExitInactivity);
  EXPECT_EQ(Sent(), "\a\a\a\a");
  EXPECT_EQ(ClockNow(), "10:08:01");
}

// The wait sleeps until the next minute boundary or the key, not in a loop.
TEST_F(TimeKeysTest, WaitWakesOnlyAtMinuteBoundariesAndInput) {
  DoorState.MinutesLeft = 60;
  SetTime(10, 0, 30);
  clock().After(130000, [this] { Type("k"); });  // 10:02:40
  EXPECT_EQ(kit::GetKey(lintel()), 'k');
  // The three wake-ups are 10:01:00, 10:02:00 and the key at 10:02:40. Two minute changes leave 3
  // of the allowance of 5.
  EXPECT_EQ(clock().waits, 3);
  EXPECT_EQ(ClockNow(), "10:02:40");
  EXPECT_EQ(DoorState.InactivityLeft, 3);
  EXPECT_FALSE(DoorState.WaitingForKey);
}

TEST_F(TimeKeysTest, LocalKeyWinsOverTheLine) {
  Type("r");
  LocalKeys("l");
  EXPECT_EQ(kit::GetKey(lintel()), 'l');
  EXPECT_EQ(kit::GetKey(lintel()), 'r');
}

// A local extended key (0, then its scan code) is one key that is no character, as a caller's
// escape sequence is: its scan code is never read as a key of its own. A 0 with no scan code
// after it is taken alone, without waiting for one.
TEST_F(TimeKeysTest, ExtendedLocalKeyIsOneKeyThatIsNoCharacter) {
  LocalKeys(std::string("\0H\0Qx", 5));  // up arrow, PgDn, x
  EXPECT_EQ(kit::GetKey(lintel()), kit::kSequenceKey);
  EXPECT_EQ(kit::GetKey(lintel()), kit::kSequenceKey);
  EXPECT_EQ(kit::GetKey(lintel()), 'x');
  LocalKeys(std::string(1, '\0'));
  EXPECT_EQ(EndCode([this] { EXPECT_EQ(kit::GetKey(lintel()), kit::kSequenceKey); }), -1);
  EXPECT_FALSE(console().KeyPressed());
}

TEST_F(TimeKeysTest, LocalModeNeverPollsTheLine) {
  DoorState.LocalMode = true;
  DoorState.MinutesLeft = 60;
  Type("r");
  // The key comes after 70 seconds, so the wait also crosses a minute boundary without asking the
  // line; the "r" stays queued there.
  clock().After(70000, [this] { LocalKeys("l"); });
  EXPECT_EQ(kit::GetKey(lintel()), 'l');
  EXPECT_EQ(fossil().StatusCalls(), 0);
  EXPECT_EQ(fossil().incoming.size(), 1u);
}

}  // namespace
