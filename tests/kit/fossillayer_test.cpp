#include "kit/fossillayer.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "kit/doorstate.h"
#include "kit/exitcodes.h"
#include "kit/inputline.h"
#include "kit/showfile.h"
#include "kit/statusline.h"
#include "kit/textout.h"
#include "kit/timekeys.h"
#include "platform/dos/exit.h"
#include "platform/dos/stall.h"
#include "tests/support/kit_fixture.h"

namespace {

using platform::FossilRegisters;

class FossilLayerTest : public testsupport::KitTest {
 protected:
  // The function numbers (AH) of the driver calls so far, in order.
  std::vector<int> Functions() {
    std::vector<int> ahs;
    for (const auto& c : fossil().calls) ahs.push_back(c.ax >> 8);
    return ahs;
  }
};

TEST_F(FossilLayerTest, InitSucceedsOnlyOnTheExactDriverAnswer) {
  struct Row {
    bool present;
    uint16_t answer;
    bool expected;
  } rows[] = {
      {true, 0x1954, true}, {true, 0x1955, false}, {true, 0x5419, false}, {false, 0x1954, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "present " << r.present << " answer " << r.answer);
    fossil().present = r.present;
    fossil().init_answer = r.answer;
    DoorState.FossilActive = !r.expected;
    EXPECT_EQ(kit::FossilInit(lintel()), r.expected);
    EXPECT_EQ(DoorState.FossilActive, r.expected);
  }
  kit::FossilDeinit(lintel());
  EXPECT_FALSE(DoorState.FossilActive);
}

// A driver that leaves its scratch registers dirty must not leak them into the next call:
// every function but 01h starts from a zeroed block with only AH and DX (and for 04h BX and
// CX) loaded.
TEST_F(FossilLayerTest, RegistersAreZeroedAndLoadedPerFunction) {
  fossil().scribble = 0xBEEF;
  DoorState.ComPort = 2;
  Type("Q");
  kit::FossilInit(lintel());
  EXPECT_TRUE(kit::CharWaiting(lintel()));
  EXPECT_EQ(kit::ReceiveChar(lintel()), 'Q');
  kit::SendChar(lintel(), 'z');
  kit::FossilDeinit(lintel());

  ASSERT_EQ(Functions(), (std::vector<int>{0x04, 0x03, 0x02, 0x03, 0x01, 0x05}));
  for (const FossilRegisters& r : fossil().calls) {
    const int ah = r.ax >> 8;
    SCOPED_TRACE(testing::Message() << "function " << ah);
    EXPECT_EQ(r.dx, 2);
    if (ah == 0x01) {
      EXPECT_EQ(r.ax, 0x017A);
      continue;
    }
    FossilRegisters expected;
    expected.ax = static_cast<uint16_t>(ah << 8);
    expected.dx = 2;
    EXPECT_EQ(r.ax, expected.ax);
    EXPECT_EQ(r.bx, 0);
    EXPECT_EQ(r.cx, 0);
    EXPECT_EQ(r.si, 0);
    EXPECT_EQ(r.di, 0);
    EXPECT_EQ(r.bp, 0);
    EXPECT_EQ(r.ds, 0);
    EXPECT_EQ(r.es, 0);
    EXPECT_EQ(r.flags, 0);
  }
}

TEST_F(FossilLayerTest, StatusBitsEachTakeTheirOwnStatusCall) {
  fossil().carrier = false;
  fossil().drained_script = {true, false};
  Type("x");
  EXPECT_TRUE(kit::OutputDrained(lintel()));
  EXPECT_FALSE(kit::OutputDrained(lintel()));  // a second test sees the line afresh
  EXPECT_TRUE(kit::CharWaiting(lintel()));
  EXPECT_FALSE(kit::CarrierPresent(lintel()));
  EXPECT_EQ(kit::PortStatus(lintel()), 0x4100);
  EXPECT_EQ(fossil().StatusCalls(), 5);
}

TEST_F(FossilLayerTest, LocalModeCountsTheOutputAsDrainedWithoutAsking) {
  DoorState.LocalMode = true;
  fossil().drained = false;
  EXPECT_TRUE(kit::OutputDrained(lintel()));
  kit::SendChar(lintel(), 'a');  // the bells of the inactivity check still reach the driver
  EXPECT_EQ(Functions(), (std::vector<int>{0x01}));
  EXPECT_EQ(Sent(), "a");
}

TEST_F(FossilLayerTest, SendCharWaitsForTheDrainUnlessOutputIsBuffered) {
  struct Row {
    bool buffered;
    std::vector<int> functions;
    int waits;
  } rows[] = {{false, {0x03, 0x03, 0x01}, 1}, {true, {0x01}, 0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "OutputBuffered " << r.buffered);
    fossil().calls.clear();
    fossil().wait_drained_calls = 0;
    fossil().drained = false;
    DoorState.OutputBuffered = r.buffered;
    kit::SendChar(lintel(), 'k');
    EXPECT_EQ(Functions(), r.functions);
    EXPECT_EQ(fossil().wait_drained_calls, r.waits);
    EXPECT_EQ(Sent(), "k");
  }
}

// A run goes out as the same driver calls as SendChar byte by byte: buffered in one call to
// the driver (the fake records it as 01h per byte), unbuffered with every byte's drain wait.
TEST_F(FossilLayerTest, SendCharsIsSendCharByteByByte) {
  DoorState.ComPort = 3;
  const std::string run = "a\xff\x1b[0m\r\n";
  for (bool buffered : {true, false}) {
    SCOPED_TRACE(testing::Message() << "OutputBuffered " << buffered);
    DoorState.OutputBuffered = buffered;
    std::vector<FossilRegisters> calls[2];
    int waits[2];
    for (int way = 0; way < 2; ++way) {
      fossil().calls.clear();
      fossil().wait_drained_calls = 0;
      fossil().drained = false;
      if (way == 0) {
        kit::SendChars(lintel(), run);
      } else {
        for (char c : run) kit::SendChar(lintel(), static_cast<uint8_t>(c));
      }
      EXPECT_EQ(Sent(), run);  // FF included: the driver decides how it leaves
      calls[way] = fossil().calls;
      waits[way] = fossil().wait_drained_calls;
    }
    ASSERT_EQ(calls[0].size(), calls[1].size());
    for (std::size_t i = 0; i < calls[0].size(); ++i) {
      EXPECT_EQ(calls[0][i].ax, calls[1][i].ax) << "call " << i;
      EXPECT_EQ(calls[0][i].dx, 3) << "call " << i;
    }
    EXPECT_EQ(waits[0], waits[1]);
  }
}

// A connection that takes nothing cannot hang the door: after the stall bound the line is
// declared down and the call ends as a lost carrier. The sysop's bound holds for this wait
// too, above two minutes as below.
TEST_F(FossilLayerTest, StalledLineEndsTheCallAfterTheBound) {
  for (const char* seconds : {"", "5", "600"}) {
    SCOPED_TRACE(seconds);
    lintel().settings = testsupport::SettingsFrom({{"ASKWELL_STALL_SECONDS", seconds}});
    DoorState.MinutesLeft = 100;
    fossil().drained = false;
    fossil().drains_when_waited = false;
    fossil().marked_down = false;
    fossil().carrier = true;
    const int64_t start = clock().Millis();
    EXPECT_EQ(EndCode([&] { kit::SendChar(lintel(), 's'); }), kit::kExitCarrierLost);
    EXPECT_EQ(clock().Millis() - start,
              *seconds ? std::atoi(seconds) * 1000 : platform::kDefaultStallMs);
    EXPECT_TRUE(fossil().marked_down);
    EXPECT_EQ(Sent(), "");
  }
}

// A hang-up is seen by the very status call that asks whether the line has drained (the
// driver drops what it held, so the line may even look drained): the call ends at once,
// rather than after everything still to be sent has gone into the dead line.
TEST_F(FossilLayerTest, LineFoundDownEndsTheCallAtOnce) {
  for (bool drained : {false, true}) {
    SCOPED_TRACE(testing::Message() << "drained " << drained);
    fossil().drained = drained;
    fossil().carrier = false;
    const int64_t start = clock().Millis();
    EXPECT_EQ(EndCode([&] { kit::SendChar(lintel(), 'd'); }), kit::kExitCarrierLost);
    EXPECT_EQ(clock().Millis(), start);
    EXPECT_EQ(fossil().wait_drained_calls, 0);
    EXPECT_EQ(Sent(), "");
  }
}

// A caller who reads slowly does not stop the clock: the minutes go on counting while the
// door waits for the line, and the time limit ends the call at the minute it runs out.
TEST_F(FossilLayerTest, TimeLimitEndsTheCallWhileTheLineIsSlow) {
  SetTime(12, 0, 30);
  DoorState.LastMinuteStamp = 12 * 60;
  DoorState.MinutesLeft = 2;
  fossil().drained = false;
  fossil().drains_when_waited = false;
  const int64_t start = clock().Millis();
  EXPECT_EQ(EndCode([&] { kit::SendChar(lintel(), 's'); }), kit::kExitTimeLimit);
  EXPECT_EQ(clock().Millis() - start, 90000) << "ended at 12:02:00";
  EXPECT_FALSE(fossil().marked_down);
}

// The end of a call lets the line go only once every byte sent has reached the caller, for as
// long as the line takes them (here 5000 bytes at 100 a second, far longer than the few
// seconds an end once gave the line); the minutes still count meanwhile, and a line that
// takes nothing for the stall bound ends the call as a lost carrier.
TEST_F(FossilLayerTest, DeinitWaitsUntilTheCallerHasEveryByte) {
  const struct {
    const char* name;
    uint64_t rate;
    int16_t minutes;
    int end;
    int64_t took;
  } rows[] = {
      {"slow caller", 100, 60, -1, 50000},
      {"line that takes nothing", 0, 60, kit::kExitCarrierLost, platform::kDefaultStallMs},
      {"time runs out meanwhile", 100, 1, kit::kExitTimeLimit, 30000},  // 12:00:30 to 12:01:00
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    SetTime(12, 0, 30);
    DoorState.LastMinuteStamp = 12 * 60;
    DoorState.MinutesLeft = r.minutes;
    DoorState.OutputBuffered = true;
    platform::FakeSlowLine slow(clock(), r.rate);
    lintel().line = &slow;
    ASSERT_TRUE(kit::FossilInit(lintel()));
    kit::SendChars(lintel(), std::string(5000, 'f'));
    const int64_t start = clock().Millis();
    EXPECT_EQ(EndCode([&] { kit::FossilDeinit(lintel()); }), r.end);
    EXPECT_EQ(clock().Millis() - start, r.took);
    if (r.end == -1) {
      EXPECT_EQ(slow.received, std::string(5000, 'f'));
      EXPECT_EQ(slow.held_at_release, 0u) << "released before the caller had everything";
    }
    lintel().line = &fossil();
  }
}

// The door's report of its end comes after the same wait, when the end is a normal one that
// did not go through FossilDeinit (a validation refusal): a line lost meanwhile makes it a lost
// carrier. Any other end (the time limit here) is not held up by a slow line.
TEST_F(FossilLayerTest, EndOfCallWaitsForTheLineOnlyAtANormalEnd) {
  const struct {
    int code;
    uint64_t rate;
    int reported;
    int64_t took;
  } rows[] = {
      {kit::kExitNormal, 100, kit::kExitNormal, 50000},
      {kit::kExitNormal, 0, kit::kExitCarrierLost, platform::kDefaultStallMs},
      {kit::kExitTimeLimit, 100, kit::kExitTimeLimit, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << "code " << r.code << ", " << r.rate << " bytes a second");
    DoorState.MinutesLeft = 60;
    platform::FakeSlowLine slow(clock(), r.rate);
    lintel().line = &slow;
    slow.SendBlock(reinterpret_cast<const uint8_t*>(std::string(5000, 'e').data()), 5000);
    platform::ExitInfo end{r.code, false, 0, 0};
    const int64_t start = clock().Millis();
    kit::EndOfCall(lintel(), end);
    EXPECT_EQ(end.code, r.reported);
    EXPECT_EQ(clock().Millis() - start, r.took);
    lintel().line = &fossil();
  }
}

}  // namespace
