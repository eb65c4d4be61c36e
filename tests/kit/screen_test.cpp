/*
 * Checks the direct screen routines at two levels. Fake adapters receive one fixed series of
 * writes, so the bytes left in memory can be compared along with the probes, port reads and
 * interrupt switching that produced them. The block operations then run through ConsoleVideo on
 * the console's screen model, whose cells are filled beforehand so that a moved cell shows where
 * it came from. The bounds tests go back to the fake video, which counts accesses outside text
 * memory in out_of_range.
 */
#include "kit/screen.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <ostream>
#include <string>

#include "platform/console/console.h"
#include "platform/dos/exit.h"
#include "platform/dos/fake_clock.h"
#include "platform/video/fake_video.h"
#include "platform/video/video.h"

namespace {

// The same writes on every adapter: the bytes they leave, and how they got there.
void WriteSample(kit::DirectScreen& s) {
  kit::ScreenWrite(s, 79, 1, 0x1E, "abcd");  // runs on into row 2
  kit::ScreenWriteChars(s, 1, 3, "xy");      // keeps the attributes
  // Row 25 has three cells left from column 78, so only "las" lands.
  kit::ScreenWrite(s, 78, 25, 0x70, "last cells dropped past here");
  // Cells are character and attribute pairs. The count passed to the copy calls is in cells, so 2
  // moves all four bytes.
  uint8_t cells[4] = {'P', 0x4F, 'Q', 0x2A};
  kit::CopyToScreen(s, cells, kit::CellOffset(s, 10, 5), 2);
  uint8_t back[4] = {};
  kit::CopyFromScreen(s, kit::CellOffset(s, 10, 5), back, 2);
  kit::CopyToScreen(s, back, kit::CellOffset(s, 20, 5), 2);
}

struct Adapter {
  const char* name;
  // Pointer to the FakeVideo member that makes the fake act as this adapter; it has to run before
  // DetectVideo.
  void (platform::FakeVideo::*setup)();
  uint16_t segment;
  uint8_t snow_check;
  std::size_t probes;  // the mode read, then the adapter probes until one answers
};
// A case prints as its name in test listings.
inline void PrintTo(const Adapter& a, std::ostream* os) { *os << a.name; }

class AdapterTest : public ::testing::TestWithParam<Adapter> {
 protected:
  platform::FakeVideo video_;
  kit::DirectScreen screen_{video_};
};

TEST_P(AdapterTest, DetectsAndWritesTheSameBytes) {
  const Adapter& a = GetParam();
  platform::FakeVideo& v = video_;
  (v.*a.setup)();
  kit::DetectVideo(screen_);
  EXPECT_EQ(screen_.VideoSeg, a.segment);
  EXPECT_EQ(screen_.VideoOfs, 0);
  EXPECT_EQ(screen_.SnowCheck, a.snow_check);
  // Fatal on a mismatch, because the next line indexes the list and the loop below reads
  // expected[i - 1], which has three entries.
  ASSERT_EQ(v.probes.size(), a.probes);
  EXPECT_EQ(v.probes[0].ax, 0x0F00);
  const platform::VideoRegisters expected[] = {
      {0x1C00, 0x0000, 0x0007, 0}, {0x1200, 0x0032, 0x0000, 0}, {0x1200, 0x0010, 0xFFFF, 0}};
  for (std::size_t i = 1; i < v.probes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(v.probes[i].ax, expected[i - 1].ax);
    EXPECT_EQ(v.probes[i].bx & 0xFF, expected[i - 1].bx);
    EXPECT_EQ(v.probes[i].cx, expected[i - 1].cx);
  }

  auto& mem = v.Memory(a.segment);
  mem.fill(0);
  // Attribute bytes sit at odd offsets: row 3, column 1 is (3 - 1) * 160 + 1 = 321.
  // ScreenWriteChars later writes "xy" over these two cells and must leave both colours alone.
  mem[2 * 160 + 1] = 0x35;  // row 3 column 1 has its own colour
  mem[2 * 160 + 3] = 0x47;
  WriteSample(screen_);

  std::array<uint8_t, 4000> want{};
  // Builds the expected memory independently of CellOffset. Column 79 of row 1 gives 0 * 160 + 78
  // * 2 = 156. An attr of -1 leaves the attribute byte as it was.
  auto put = [&want](int col, int row, char ch, int attr) {
    int at = (row - 1) * 160 + (col - 1) * 2;
    want[at] = static_cast<uint8_t>(ch);
    if (attr >= 0) want[at + 1] = static_cast<uint8_t>(attr);
  };
  want[2 * 160 + 1] = 0x35;
  want[2 * 160 + 3] = 0x47;
  put(79, 1, 'a', 0x1E);
  put(80, 1, 'b', 0x1E);
  put(1, 2, 'c', 0x1E);
  put(2, 2, 'd', 0x1E);
  put(1, 3, 'x', -1);
  put(2, 3, 'y', -1);
  put(78, 25, 'l', 0x70);
  put(79, 25, 'a', 0x70);
  put(80, 25, 's', 0x70);
  put(10, 5, 'P', 0x4F);
  put(11, 5, 'Q', 0x2A);
  put(20, 5, 'P', 0x4F);
  put(21, 5, 'Q', 0x2A);
  EXPECT_TRUE(mem == want);

  // Every access went to the detected segment; a write to the other adapter's memory would add a
  // second entry to the set.
  EXPECT_EQ(v.segments, (std::set<uint16_t>{a.segment}));
  EXPECT_EQ(v.out_of_range, 0);
  if (a.snow_check) {
    // One wait per cell: 4 + 2 + 3 written, 2 + 2 copied out and back, 2 copied in.
    EXPECT_EQ(v.interrupts_off, 15);
    EXPECT_EQ(v.interrupts_on, 15);
    // A lower bound only, since one wait may read the port several times before the retrace comes.
    EXPECT_GE(v.port_reads, 15);
  } else {
    EXPECT_EQ(v.port_reads, 0);
    EXPECT_EQ(v.interrupts_off, 0);
  }
  EXPECT_FALSE(v.interrupts_disabled);
}

// Cga and Ega end at the same segment after the same number of probes, so the snow flag is what
// separates them. The name of each case becomes the suffix of its test name.
INSTANTIATE_TEST_SUITE_P(
    Adapters, AdapterTest,
    ::testing::Values(Adapter{"Mono", &platform::FakeVideo::AsMono, 0xB000, 0, 1},
                      Adapter{"Cga", &platform::FakeVideo::AsCga, 0xB800, 1, 4},
                      Adapter{"Ega", &platform::FakeVideo::AsEga, 0xB800, 0, 4},
                      Adapter{"Vga", &platform::FakeVideo::AsVga, 0xB800, 0, 2}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Bit 3 of the status ends the wait at once. Otherwise bit 0 must be seen clear and then set, so a
// write doesn't start in a retrace that is already partly over. With 01, 01, 00, 01 the first two
// reads are the old retrace, the third its end and the fourth the new one: four reads.
TEST(RetraceWaitTest, WaitsForTheStartOfAHorizontalRetraceOrAVerticalOne) {
  struct Row {
    const char* name;
    std::vector<uint8_t> cycle;
    long reads;  // port reads before the one write
  };
  const Row rows[] = {
      {"vertical retrace: at once", {0x08}, 1},
      {"vertical with bit 0: at once", {0x09}, 1},
      {"display drawn, then a horizontal retrace", {0x00, 0x00, 0x01}, 3},
      {"inside a horizontal retrace: wait for the next", {0x01, 0x01, 0x00, 0x01}, 4},
      {"inside one, then a vertical", {0x01, 0x08}, 2},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    platform::FakeVideo video;
    kit::DirectScreen s(video);
    video.status_cycle = r.cycle;
    // Set by hand because DetectVideo isn't called here; without it the write would not wait on
    // the port.
    s.SnowCheck = 1;
    kit::ScreenWrite(s, 1, 1, 0x07, "A");
    EXPECT_EQ(video.port_reads, r.reads);
    EXPECT_EQ(video.Memory(0xB800)[0], 'A');
  }
  {
    SCOPED_TRACE("a port that never shows a retrace does not hang the write");
    platform::FakeVideo video;
    kit::DirectScreen s(video);
    // Neither bit ever comes on, so the wait has to give up by itself. Only the written cell is
    // checked, not the number of reads.
    video.status_cycle = {0x00};
    s.SnowCheck = 1;
    kit::ScreenWrite(s, 1, 1, 0x07, "B");
    EXPECT_EQ(video.Memory(0xB800)[0], 'B');
  }
}

// Block operations on the console's screen model, through the real video.
class ScreenModelTest : public ::testing::Test {
 protected:
  ScreenModelTest() {
    // Every cell names its place: row r holds the letter 'A' + r - 1, attribute r.
    for (int row = 1; row <= 25; ++row) {
      for (int col = 1; col <= 80; ++col) {
        screen().Put(
            col, row,
            platform::Cell{static_cast<uint8_t>('A' + row - 1), static_cast<uint8_t>(row)});
      }
    }
  }
  platform::ScreenModel& screen() { return console_.Screen(); }
  // What a row held before the test. The column plays no part, so this pattern shows vertical
  // moves but not horizontal ones.
  static platform::Cell Original(int row) {
    return platform::Cell{static_cast<uint8_t>('A' + row - 1), static_cast<uint8_t>(row)};
  }
  // Order matters: members are built in the order declared, and each later object is handed a
  // reference to earlier ones.
  platform::ExitPath exits_;
  platform::FakeClock clock_;
  platform::Console console_{clock_, exits_, platform::Console::ForTest{}};
  platform::ConsoleVideo video_{console_};
  kit::DirectScreen screen_{video_};
};

// The background fills the high four bits and the foreground the low four: 14 on 1 gives 0x1E.
// Background 15 keeps its top bit, so 4 on 15 gives 0xF4.
TEST(MakeAttrTest, CombinesForegroundAndBackground) {
  struct Row {
    uint8_t fg, bg, attr;
  };
  const Row rows[] = {{15, 0, 0x0F}, {0, 7, 0x70},  {14, 1, 0x1E}, {7, 0, 0x07},
                      {0, 0, 0x00},  {15, 7, 0x7F}, {4, 15, 0xF4}};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.fg) + "," + std::to_string(r.bg));
    EXPECT_EQ(kit::MakeAttr(r.fg, r.bg), r.attr);
  }
  EXPECT_EQ(kit::RepeatChar(3, '-'), "---");
  EXPECT_EQ(kit::RepeatChar(0, '-'), "");
  EXPECT_EQ(kit::RepeatChar(-1, '-'), "");
}

TEST_F(ScreenModelTest, DrawBoxBlanksTheStatusRows) {
  kit::DrawBox(screen_, 1, 24, 80, 25, 0, 7);
  for (int row = 1; row <= 25; ++row) {
    SCOPED_TRACE(row);
    for (int col = 1; col <= 80; ++col) {
      platform::Cell want = row >= 24 ? platform::Cell{' ', 0x70} : Original(row);
      ASSERT_EQ(screen().At(col, row), want) << "column " << col;
    }
  }
}

// Both corners are inclusive and the edge cells become blanks like the inside. The loops run past
// the box on each side to catch a spill.
TEST_F(ScreenModelTest, DrawBoxFillsFrameAndInside) {
  kit::DrawBox(screen_, 3, 2, 6, 5, 15, 1);
  for (int row = 1; row <= 6; ++row) {
    for (int col = 1; col <= 8; ++col) {
      bool inside = col >= 3 && col <= 6 && row >= 2 && row <= 5;
      platform::Cell want = inside ? platform::Cell{' ', 0x1F} : Original(row);
      EXPECT_EQ(screen().At(col, row), want) << col << "," << row;
    }
  }
}

TEST_F(ScreenModelTest, ScrollMovesTheTextAreaUpAndKeepsRow23Colours) {
  // A marker with its own colour: it must arrive whole in row 22, while the blank left behind in
  // row 23 keeps 0x4E.
  screen().Put(5, 23, platform::Cell{'*', 0x4E});
  kit::ScrollBlock(screen_, 1, 1, 80, 23);
  for (int row = 1; row <= 25; ++row) {
    SCOPED_TRACE(row);
    for (int col = 1; col <= 80; ++col) {
      platform::Cell want = row <= 22 ? Original(row + 1) : Original(row);
      if (row == 22 && col == 5) want = platform::Cell{'*', 0x4E};
      if (row == 23) want = platform::Cell{' ', col == 5 ? uint8_t{0x4E} : uint8_t{23}};
      ASSERT_EQ(screen().At(col, row), want) << "column " << col;
    }
  }
}

// Source and target share cells: going down and right, (3,3) is read as source and also written as
// target, so a copy in the wrong order would repeat cells already overwritten.
TEST_F(ScreenModelTest, CopyBlockSurvivesOverlap) {
  struct Row {
    const char* name;
    int x1, y1, x2, y2, to_x, to_y;
  };
  const Row rows[] = {
      {"down and right", 2, 2, 5, 5, 3, 3},
      {"up and left", 3, 3, 6, 6, 2, 2},
      {"onto itself", 1, 1, 80, 23, 1, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Refilled for each case, with a digit that differs between neighbouring columns and the row
    // as attribute, so a shift in either direction shows.
    for (int row = 1; row <= 25; ++row)
      for (int col = 1; col <= 80; ++col)
        screen().Put(
            col, row,
            platform::Cell{static_cast<uint8_t>('0' + col % 10), static_cast<uint8_t>(row)});
    platform::ScreenModel before = screen();
    kit::CopyBlock(screen_, r.x1, r.y1, r.x2, r.y2, r.to_x, r.to_y);
    for (int row = 1; row <= 25; ++row) {
      for (int col = 1; col <= 80; ++col) {
        // Maps a target cell back to its source. In the first case column 6 comes from 6 - 3 + 2 =
        // 5, the last source column, and column 7 falls outside the copy.
        int sx = col - r.to_x + r.x1, sy = row - r.to_y + r.y1;
        bool in_copy = sx >= r.x1 && sx <= r.x2 && sy >= r.y1 && sy <= r.y2;
        platform::Cell want = in_copy ? before.At(sx, sy) : before.At(col, row);
        ASSERT_EQ(screen().At(col, row), want) << col << "," << row;
      }
    }
  }
}

TEST_F(ScreenModelTest, SaveAndRestoreBlockRowByRow) {
  // Two columns by three rows at two bytes a cell, stored row after row with no gaps.
  uint8_t buffer[2 * 3 * 2];
  kit::SaveBlock(screen_, 79, 1, 80, 3, buffer);
  const uint8_t want[] = {'A', 1, 'A', 1, 'B', 2, 'B', 2, 'C', 3, 'C', 3};
  EXPECT_EQ(std::memcmp(buffer, want, sizeof want), 0);
  kit::RestoreBlock(screen_, 1, 10, 2, 12, buffer);
  EXPECT_EQ(screen().At(1, 10), Original(1));
  EXPECT_EQ(screen().At(2, 11), Original(2));
  EXPECT_EQ(screen().At(2, 12), Original(3));
  EXPECT_EQ(screen().At(3, 12), Original(12));
}

// Whatever text a drop file puts on the status line, nothing past cell 2000 is touched.
// Cell by cell through Peek and Poke, or a run at once through the memory itself: the same.
TEST(ScreenBoundsTest, NothingOutsideTextMemoryIsTouched) {
  for (bool direct : {false, true}) {
    SCOPED_TRACE(direct ? "runs moved at once" : "cell by cell");
    platform::FakeVideo video;
    kit::DirectScreen s(video);
    video.direct = direct;
    kit::ScreenWrite(s, 1, 25, 0x70, std::string(255, 'L'));
    kit::ScreenWriteChars(s, 60, 25, std::string(255, 'C'));
    kit::ScreenWrite(s, 81, 1, 0x70, "off");
    kit::ScreenWrite(s, 1, 26, 0x70, "off");
    kit::ScreenWrite(s, 0, 0, 0x70, "off");
    kit::ScreenWrite(s, 200, 200, 0x70, "off");
    kit::ScreenWrite(s, 1, 1, 0x70, "");
    uint8_t cells[8] = {'a', 1, 'b', 2, 'c', 3, 'd', 4};
    kit::CopyToScreen(s, cells, kit::CellOffset(s, 79, 25), 4);
    uint8_t back[8];
    // A filler that is neither screen data nor zero, so the check below can tell cells that were
    // zeroed from cells left unwritten.
    std::memset(back, 0xEE, sizeof back);
    kit::CopyFromScreen(s, kit::CellOffset(s, 80, 25), back, 4);
    kit::DrawBox(s, 70, 20, 90, 30, 0, 7);
    kit::ScrollBlock(s, 1, 20, 100, 40);
    kit::CopyBlock(s, 1, 1, 80, 25, 40, 20);
    EXPECT_EQ(video.out_of_range, 0);
    // The copy in put 'a' in column 79 and 'b' in column 80 and dropped the rest. Reading four
    // cells from column 80 gives 'b' with attribute 2, then zeros for the three past the end.
    const uint8_t want_back[8] = {'b', 2, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(back, want_back, sizeof back), 0);
  }
}

TEST(ScreenBoundsTest, TextPastTheLastCellIsDropped) {
  platform::FakeVideo video;
  kit::DirectScreen s(video);
  auto& mem = video.Memory(0xB800);
  kit::ScreenWrite(s, 79, 25, 0x1F, "xyz");
  // Column 79 of row 25 is 24 * 160 + 78 * 2 = 3996. The 'z' would fall at 4000, just past the
  // text area.
  EXPECT_EQ(mem[3996], 'x');
  EXPECT_EQ(mem[3997], 0x1F);
  EXPECT_EQ(mem[3998], 'y');
  EXPECT_EQ(mem[3999], 0x1F);
  // The dropped character must not wrap round to the top of the screen either.
  for (int i = 0; i < 3996; ++i) ASSERT_EQ(mem[i], 0) << i;
  EXPECT_EQ(video.out_of_range, 0);
  EXPECT_EQ(kit::CellOffset(s, 80, 25).offset, 3998);
  EXPECT_EQ(kit::CellOffset(s, 1, 1).offset, 0);
  EXPECT_EQ(kit::CellOffset(s, 1, 1).segment, 0xB800);
}

}  // namespace
