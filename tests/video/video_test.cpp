#include "platform/video/video.h"

#include <gtest/gtest.h>

#include <cstring>

#include "kit/screen.h"
#include "platform/console/console.h"
#include "platform/dos/exit.h"
#include "platform/dos/fake_clock.h"

namespace {

// The real video over a fresh console's screen, and the kit's direct screen on it.
class RealVideoTest : public ::testing::Test {
 protected:
  platform::VideoBios& video() { return video_; }
  platform::ScreenModel& screen() { return console_.Screen(); }
  uint8_t* memory() { return screen().Memory(); }

  platform::ExitPath exits_;

  platform::FakeClock clock_;
  platform::Console console_{clock_, exits_, platform::Console::ForTest{}};
  platform::ConsoleVideo video_{console_};
  kit::DirectScreen direct_{video_};
};

TEST_F(RealVideoTest, AnswersTheProbesAsAVgaInMode3) {
  struct Row {
    const char* name;
    platform::VideoRegisters in;
    platform::VideoRegisters out;
  };
  const Row rows[] = {
      {"get mode", {0x0F00, 0x0000, 0x1234, 0}, {0x5003, 0x0000, 0x1234, 0}},
      {"state save size", {0x1C00, 0x0000, 0x0007, 0}, {0x001C, 0x0000, 0x0007, 0}},
      {"video RAM access", {0x1200, 0x0032, 0x0000, 0}, {0x1212, 0x0032, 0x0000, 0}},
      {"EGA information", {0x1200, 0x0010, 0xFFFF, 0}, {0x1200, 0x0003, 0x0009, 0}},
      {"anything else untouched",
       {0x0100, 0x1111, 0x2222, 0x3333},
       {0x0100, 0x1111, 0x2222, 0x3333}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    platform::VideoRegisters regs = r.in;
    video().Int10(regs);
    EXPECT_EQ(regs.ax, r.out.ax);
    EXPECT_EQ(regs.bx, r.out.bx);
    EXPECT_EQ(regs.cx, r.out.cx);
    EXPECT_EQ(regs.dx, r.out.dx);
  }
  kit::DetectVideo(direct_);
  EXPECT_EQ(direct_.VideoSeg, 0xB800);
  EXPECT_EQ(direct_.SnowCheck, 0);
}

// Both text segments are the console's 4000 bytes; anything else is dropped and reads 0.
TEST_F(RealVideoTest, TextMemoryIsTheConsoleScreen) {
  video().Poke(0xB800, 0, 'A');
  video().Poke(0xB800, 1, 0x1E);
  video().Poke(0xB000, 3998, 'Z');
  EXPECT_EQ(screen().At(1, 1), (platform::Cell{'A', 0x1E}));
  EXPECT_EQ(memory()[3998], 'Z');
  EXPECT_EQ(video().Peek(0xB000, 0), 'A');
  EXPECT_EQ(video().Peek(0xB800, 3998), 'Z');

  uint8_t before[4000];
  std::memcpy(before, memory(), sizeof before);
  const uint16_t outside[][2] = {{0xB800, 4000}, {0xB800, 0xFFFF}, {0xB000, 4000},
                                 {0xA000, 0},    {0xB900, 0},      {0x0000, 10}};
  for (const auto& at : outside) {
    SCOPED_TRACE(std::to_string(at[0]) + ":" + std::to_string(at[1]));
    video().Poke(at[0], at[1], 'X');
    EXPECT_EQ(video().Peek(at[0], at[1]), 0);
  }
  EXPECT_EQ(std::memcmp(before, memory(), sizeof before), 0);
  // Only a view of the whole screen from its first cell is the console's screen as it is.
  EXPECT_TRUE(video().IsConsoleScreen(0xB800, 0));
  EXPECT_TRUE(video().IsConsoleScreen(0xB000, 0));
  EXPECT_FALSE(video().IsConsoleScreen(0xB800, 160));
  EXPECT_FALSE(video().IsConsoleScreen(0xA000, 0));
}

// A wait for either retrace edge ends within a few reads, whenever it starts.
TEST_F(RealVideoTest, StatusPortShowsBothRetracesInAShortCycle) {
  for (int start = 0; start < 64; ++start) {
    SCOPED_TRACE(start);
    int horizontal = -1, vertical = -1;
    for (int n = 0; n < 32 && (horizontal < 0 || vertical < 0); ++n) {
      uint8_t s = video().InPort(0x3DA);
      if ((s & 0x01) && horizontal < 0) horizontal = n;
      if ((s & 0x08) && vertical < 0) vertical = n;
    }
    EXPECT_GE(horizontal, 0);
    EXPECT_GE(vertical, 0);
    video().InPort(0x3DA);  // start the next round one read later
  }
  // Direct writes through a snowing setup still finish on the real port.
  direct_.SnowCheck = 1;
  kit::ScreenWrite(direct_, 1, 2, 0x4F, "snow");
  EXPECT_EQ(screen().RowText(2).substr(0, 4), "snow");
}

}  // namespace
