#include "kit/doorstate.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "kit/screen.h"
#include "platform/dos/fake_clock.h"
#include "platform/dos/files.h"
#include "platform/video/fake_video.h"

namespace {

class DoorStateTest : public ::testing::Test {
 protected:
  DoorStateTest() { kit::DoorState = kit::DoorStateRecord{}; }
  ~DoorStateTest() override {
    unsetenv("OUTBUFF");
    kit::DoorState = kit::DoorStateRecord{};
    kit::VideoSeg = 0xB800;
    kit::SnowCheck = 0;
    platform::SetShareRetry(8, 100);
  }
};

TEST_F(DoorStateTest, OutbuffTurnsBufferingOnOnlyForOn) {
  struct Row {
    const char* value;  // nullptr: unset
    bool buffered;
  };
  const Row rows[] = {{"ON", true},   {"on", true},   {"On", true},  {"oN", true},
                      {"ON ", false}, {" ON", false}, {"ONX", false}, {"1", false},
                      {"OFF", false}, {"", false},    {nullptr, false},
                      {"ON\t", false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.value ? std::string("\"") + r.value + "\"" : "unset");
    if (r.value) {
      setenv("OUTBUFF", r.value, 1);
    } else {
      unsetenv("OUTBUFF");
    }
    kit::DoorState.OutputBuffered = !r.buffered;
    kit::ReadOutbuff();
    EXPECT_EQ(kit::DoorState.OutputBuffered, r.buffered);
  }
}

TEST_F(DoorStateTest, DateAndTimeTexts) {
  struct Row {
    int year, month, day, hour, minute, second, hundredths;
    const char* date;
    const char* time;
  };
  const Row rows[] = {
      {2000, 1, 5, 9, 5, 3, 99, "01-05-00", "09:05:03"},
      {1999, 12, 31, 23, 59, 59, 0, "12-31-99", "23:59:59"},
      {1991, 6, 2, 0, 0, 0, 0, "06-02-91", "00:00:00"},
      {2005, 10, 10, 12, 30, 7, 50, "10-10-05", "12:30:07"},
  };
  platform::ScopedFakeClock fake;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.date);
    fake.clock.Set(r.year, r.month, r.day, r.hour, r.minute, r.second, r.hundredths);
    EXPECT_EQ(kit::DashedDate(), r.date);
    EXPECT_EQ(kit::ClockText(), r.time);
  }
}

TEST_F(DoorStateTest, StartupGivesEveryDefaultAndPreparesSharing) {
  platform::ScopedFakeVideo video;
  video.video.AsCga();
  setenv("OUTBUFF", "on", 1);
  platform::SetShareRetry(0, 0);
  kit::DoorState.LocalMode = false;
  kit::DoorState.MinutesLeft = 99;
  kit::DoorState.GraphicsMode = 1;
  kit::DoorState.ComPort = 3;
  kit::DoorState.NodeChar = '7';
  kit::DoorState.StatusLineOn = true;
  kit::DoorState.ProgramName = "OLD";
  kit::DoorState.CurrentColor = kit::ColorTriple{1, 2, 1};
  kit::DoorState.InactivityLeft = 1;

  kit::KitStartup();

  EXPECT_EQ(kit::SnowCheck, 1);  // the adapter was probed
  EXPECT_FALSE(video.video.probes.empty());
  const kit::DoorStateRecord& s = kit::DoorState;
  EXPECT_TRUE(s.OutputBuffered);
  EXPECT_TRUE(s.LocalMode);
  EXPECT_EQ(s.MinutesLeft, 5);
  EXPECT_EQ(s.GraphicsMode, 0);
  EXPECT_EQ(s.ComPort, 0);
  EXPECT_EQ(s.NodeChar, '1');
  EXPECT_FALSE(s.StatusLineOn);
  EXPECT_FALSE(s.FossilActive);
  EXPECT_EQ(s.ProgramName, "");
  EXPECT_EQ(s.CurrentColor, (kit::ColorTriple{0, 15, 0}));
  EXPECT_EQ(s.InactivityMinutes, 5);
  EXPECT_EQ(s.InactivityLeft, 5);
  EXPECT_EQ(s.LastMinuteStamp, 0);
  // Linux has record locks: sharing is installed and retried 8 times, 10 units of 10 ms apart.
  EXPECT_TRUE(s.ShareInstalled);
  EXPECT_EQ(platform::ShareRetries(), 8);
  EXPECT_EQ(platform::ShareDelayMs(), 100);
}

TEST_F(DoorStateTest, ShareRetryDoesNothingWithoutSharing) {
  platform::SetShareRetry(1, 1);
  kit::DoorState.ShareInstalled = false;
  kit::ShareRetry(10, 8);
  EXPECT_EQ(platform::ShareRetries(), 1);
  EXPECT_EQ(platform::ShareDelayMs(), 1);
  kit::DoorState.ShareInstalled = true;
  kit::ShareRetry(3, 2);
  EXPECT_EQ(platform::ShareRetries(), 2);
  EXPECT_EQ(platform::ShareDelayMs(), 30);
  EXPECT_TRUE(kit::ShareCheck());
}

}  // namespace
