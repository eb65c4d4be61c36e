/*
 * Checks the defaults a kit's door state gets at start-up, the setting that turns output buffering
 * on, the date and time texts and the file-sharing retry values. The fixture builds one kit on
 * fake devices, and each test puts its inputs into that kit's settings, fields or clock, calls the
 * kit function and reads the results back from the same kit. Several fields are first set to a
 * wrong value, so that a function that writes nothing fails the test.
 */
#include "kit/doorstate.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "kit/lintel.h"
#include "kit/screen.h"
#include "platform/console/console.h"
#include "platform/dos/exit.h"
#include "platform/dos/fake_clock.h"
#include "platform/dos/files.h"
#include "platform/video/fake_video.h"
#include "tests/support/test_support.h"

namespace {

// A kit on a fake clock and a fake video adapter, as start-up finds them.
class DoorStateTest : public ::testing::Test {
 protected:
  platform::ExitPath exits_;
  platform::FakeClock clock_;
  platform::FakeVideo video_;
  // Members are built in the order they are declared, so clock_ and exits_ have to stand above
  // console_, and lintel_ has to come after the four objects it takes.
  platform::Console console_{clock_, exits_, platform::Console::ForTest{}};
  platform::PosixFiles files_;
  kit::Lintel lintel_{clock_, console_, video_, files_};
  kit::DoorStateRecord& DoorState = lintel_.DoorState;
};

TEST_F(DoorStateTest, OutbuffTurnsBufferingOnOnlyForOn) {
  struct Row {
    const char* value;  // nullptr: unset
    bool buffered;
  };
  const Row rows[] = {{"ON", true},   {"on", true},   {"On", true},     {"oN", true},
                      {"ON ", false}, {" ON", false}, {"ONX", false},   {"1", false},
                      {"OFF", false}, {"", false},    {nullptr, false}, {"ON\t", false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.value ? std::string("\"") + r.value + "\"" : "unset");
    lintel_.settings =
        r.value ? testsupport::SettingsFrom({{"OUTBUFF", r.value}}) : testsupport::SettingsFrom({});
    // Starting from the opposite value makes a call that leaves the field alone fail, both for
    // rows that turn buffering on and for rows that turn it off.
    DoorState.OutputBuffered = !r.buffered;
    kit::ReadOutbuff(lintel_);
    EXPECT_EQ(DoorState.OutputBuffered, r.buffered);
  }
}

TEST_F(DoorStateTest, DateAndTimeTexts) {
  struct Row {
    int year, month, day, hour, minute, second, hundredths;
    const char* date;
    const char* time;
  };
  // Each part is padded to two digits and the year keeps its last two, so 2000 gives "00".
  // Hundredths are dropped, not rounded: 9:05:03.99 stays "09:05:03".
  const Row rows[] = {
      {2000, 1, 5, 9, 5, 3, 99, "01-05-00", "09:05:03"},
      {1999, 12, 31, 23, 59, 59, 0, "12-31-99", "23:59:59"},
      {1991, 6, 2, 0, 0, 0, 0, "06-02-91", "00:00:00"},
      {2005, 10, 10, 12, 30, 7, 50, "10-10-05", "12:30:07"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.date);
    clock_.Set(r.year, r.month, r.day, r.hour, r.minute, r.second, r.hundredths);
    EXPECT_EQ(kit::DashedDate(lintel_), r.date);
    EXPECT_EQ(kit::ClockText(lintel_), r.time);
  }
}

TEST_F(DoorStateTest, StartupGivesEveryDefaultAndPreparesSharing) {
  video_.AsCga();
  lintel_.settings = testsupport::SettingsFrom({{"OUTBUFF", "on"}});
  // The values set from here on differ from the defaults expected below, so a default that
  // start-up forgets to write shows up.
  lintel_.share_retries = 0;
  lintel_.share_delay_ms = 0;
  DoorState.LocalMode = false;
  DoorState.MinutesLeft = 99;
  DoorState.GraphicsMode = 1;
  DoorState.ComPort = 3;
  DoorState.NodeChar = '7';
  DoorState.StatusLineOn = true;
  DoorState.ProgramName = "OLD";
  DoorState.CurrentColor = kit::ColorTriple{1, 2, 1};
  DoorState.InactivityLeft = 1;

  kit::KitStartup(lintel_);

  EXPECT_EQ(lintel_.screen.SnowCheck, 1);  // the adapter was probed
  EXPECT_FALSE(video_.probes.empty());
  const kit::DoorStateRecord& s = DoorState;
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
  EXPECT_EQ(lintel_.share_retries, 8);
  EXPECT_EQ(lintel_.share_delay_ms, 100);
}

TEST_F(DoorStateTest, ShareRetryDoesNothingWithoutSharing) {
  lintel_.share_retries = 1;
  lintel_.share_delay_ms = 1;
  DoorState.ShareInstalled = false;
  kit::ShareRetry(lintel_, 10, 8);
  EXPECT_EQ(lintel_.share_retries, 1);
  EXPECT_EQ(lintel_.share_delay_ms, 1);
  DoorState.ShareInstalled = true;
  // The delay comes first, in units of 10 ms, then the number of retries: 3 and 2 give 30 ms and 2
  // retries.
  kit::ShareRetry(lintel_, 3, 2);
  EXPECT_EQ(lintel_.share_retries, 2);
  EXPECT_EQ(lintel_.share_delay_ms, 30);
  EXPECT_TRUE(kit::ShareCheck());
}

}  // namespace
