// The character stream of the local screen, as a DOS console with ANSI.SYS shows it: each
// row gives bytes (in pieces, as separate writes) and the screen expected afterwards.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console/console.h"

namespace platform {
namespace {

std::string Padded(std::string text) {
  text.resize(ScreenModel::kCols, ' ');
  return text;
}

struct CellWant {
  int col, row;
  uint8_t ch, attr;
};

struct StreamCase {
  const char* name;
  std::vector<std::string> pieces;
  int x, y;                                       // cursor afterwards
  std::vector<std::pair<int, std::string>> rows;  // whole rows, padded with blanks
  std::vector<CellWant> cells = {};
  uint8_t attr = 0x07;
  int bells = 0;
};
// A case prints as its name in test listings.
inline void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

const std::string k80(80, 'a');

const StreamCase kCases[] = {
    {"plain text at the cursor", {"Hello"}, 6, 1, {{1, "Hello"}, {2, ""}}},
    {"wraps after column 80", {k80 + "b"}, 2, 2, {{1, k80}, {2, "b"}}},
    {"a full row leaves the cursor on the next", {k80}, 1, 2, {{1, k80}, {2, ""}}},
    {"CR LF starts the next row", {"ab\r\ncd"}, 3, 2, {{1, "ab"}, {2, "cd"}}},
    {"LF alone keeps the column", {"ab\ncd"}, 5, 2, {{1, "ab"}, {2, "  cd"}}},
    {"CR alone overwrites", {"abc\rX"}, 2, 1, {{1, "Xbc"}}},
    {"BS moves left without erasing", {"abc\b\bX"}, 3, 1, {{1, "aXc"}}},
    {"BS stops at column 1", {"\b\bZ"}, 2, 1, {{1, "Z"}}},
    {"BS does not go back to the row above", {k80, "\bq"}, 2, 2, {{1, k80}, {2, "q"}}},
    {"BEL rings and draws nothing", {"a\ab\a"}, 3, 1, {{1, "ab"}}, {}, 0x07, 2},
    {"TAB blanks up to the next multiple of 8", {"a\tb\tc"}, 18, 1, {{1, "a       b       c"}}},
    {"TAB from column 8 goes one column", {"1234567\tx"}, 10, 1, {{1, "1234567 x"}}},
    {"other control bytes are glyphs", {"\x0c\x01\x1a"}, 4, 1, {{1, "\x0c\x01\x1a"}}},
    {"LF on row 25 scrolls up",
     {"top\r\nsecond", "\x1b[25;1Hlast\r\nnext"},
     5,
     25,
     {{1, "second"}, {24, "last"}, {25, "next"}}},
    {"writing past the last cell scrolls",
     {"top\x1b[25;80HXY"},
     2,
     25,
     {{1, ""}, {24, std::string(79, ' ') + "X"}, {25, "Y"}}},
    {"scrolled-in row takes the current attribute",
     {"\x1b[44m\x1b[25;1H\n"},
     1,
     25,
     {},
     {{1, 25, ' ', 0x17}, {80, 25, ' ', 0x17}, {1, 24, ' ', 0x07}},
     0x17},
    {"SGR bright yellow on blue", {"\x1b[0;1;33;44mA"}, 2, 1, {}, {{1, 1, 'A', 0x1E}}, 0x1E},
    {"SGR blink green on red", {"\x1b[0;5;32;41mA"}, 2, 1, {}, {{1, 1, 'A', 0xC2}}, 0xC2},
    {"SGR bright blink", {"\x1b[1;5;33;44mA"}, 2, 1, {}, {{1, 1, 'A', 0x9E}}, 0x9E},
    {"SGR every colour digit",
     {"\x1b[30m0\x1b[31m1\x1b[32m2\x1b[33m3\x1b[34m4\x1b[35m5\x1b[36m6\x1b[37m7"},
     9,
     1,
     {},
     {{1, 1, '0', 0},
      {2, 1, '1', 4},
      {3, 1, '2', 2},
      {4, 1, '3', 6},
      {5, 1, '4', 1},
      {6, 1, '5', 5},
      {7, 1, '6', 3},
      {8, 1, '7', 7}}},
    {"SGR 0 and an empty SGR reset",
     {"\x1b[1;5;44mA\x1b[0mB\x1b[1;44mC\x1b[mD"},
     5,
     1,
     {},
     {{1, 1, 'A', 0x9F}, {2, 1, 'B', 0x07}, {3, 1, 'C', 0x1F}, {4, 1, 'D', 0x07}}},
    {"SGR 22, 25, 39 and 49 undo parts", {"\x1b[1;5;31;46m\x1b[22;25m"}, 1, 1, {}, {}, 0x34},
    {"SGR 39 and 49 give the defaults", {"\x1b[1;31;46m\x1b[39;49m"}, 1, 1, {}, {}, 0x0F},
    {"SGR 7 reverse and 27 back",
     {"\x1b[1;31m\x1b[7mR\x1b[27mN"},
     3,
     1,
     {},
     {{1, 1, 'R', 0x78}, {2, 1, 'N', 0x0F}},
     0x0F},
    {"cursor position row;column", {"\x1b[5;10Hx"}, 11, 5, {}, {{10, 5, 'x', 0x07}}},
    {"cursor position f form and defaults", {"abc\x1b[3;4f\x1b[Hz"}, 2, 1, {{1, "zbc"}}},
    {"cursor position clamped to the screen", {"\x1b[99;99H"}, 80, 25, {}},
    {"cursor up, down, right, left", {"\x1b[10;10H\x1b[2A\x1b[3B\x1b[4C\x1b[D"}, 13, 11, {}},
    {"cursor moves stop at the edges", {"\x1b[5;5H\x1b[9A\x1b[99D"}, 1, 1, {}},
    {"cursor moves with 0 move by one", {"\x1b[5;5H\x1b[0A\x1b[0C"}, 6, 4, {}},
    {"2J clears in the current attribute and homes",
     {"abc\x1b[5;5Hdef\x1b[44m\x1b[2J"},
     1,
     1,
     {{1, ""}, {5, ""}},
     {{1, 1, ' ', 0x17}, {80, 25, ' ', 0x17}},
     0x17},
    {"J without 2 is dropped", {"abc\x1b[J"}, 4, 1, {{1, "abc"}}},
    {"K clears to the end of the row",
     {"abcdef\r\nxyz\x1b[1;3H\x1b[41m\x1b[K"},
     3,
     1,
     {{1, "ab"}, {2, "xyz"}},
     {{2, 1, 'b', 0x07}, {3, 1, ' ', 0x47}, {80, 1, ' ', 0x47}},
     0x47},
    {"s saves and u restores the cursor", {"ab\x1b[s\x1b[10;10Hx\x1b[uc"}, 4, 1, {{1, "abc"}}},
    {"u without s goes home", {"ab\x1b[uc"}, 2, 1, {{1, "cb"}}},
    {"a sequence split over writes",
     {"\x1b", "[", "1;3", "1m", "R"},
     2,
     1,
     {},
     {{1, 1, 'R', 0x0C}},
     0x0C},
    {"unknown final byte is dropped", {"a\x1b[5zb"}, 3, 1, {{1, "ab"}}},
    {"mode sequences are dropped", {"a\x1b[?7hb\x1b[=3hc"}, 4, 1, {{1, "abc"}}},
    {"ESC without [ drops only the ESC", {"a\x1bXb"}, 4, 1, {{1, "aXb"}}},
    {"a control byte breaks a sequence and acts", {"ab\x1b[1\rc"}, 2, 1, {{1, "cb"}}},
    {"an over-long sequence is dropped whole",
     {"a\x1b[" + std::string(100, '1') + "mb"},
     3,
     1,
     {{1, "ab"}}},
    {"huge numbers do not overflow", {"\x1b[99999999999;99999999999H"}, 80, 25, {}},
};

class StreamTest : public testing::TestWithParam<StreamCase> {};

TEST_P(StreamTest, ShowsTheScreen) {
  const StreamCase& c = GetParam();
  ScreenModel screen;
  for (const std::string& piece : c.pieces) screen.Write(piece);
  EXPECT_EQ(screen.CursorX(), c.x);
  EXPECT_EQ(screen.CursorY(), c.y);
  for (const auto& [row, text] : c.rows) {
    EXPECT_EQ(screen.RowText(row), Padded(text)) << "row " << row;
  }
  for (const CellWant& w : c.cells) {
    EXPECT_EQ(screen.At(w.col, w.row), (Cell{w.ch, w.attr})) << "cell " << w.col << "," << w.row;
  }
  EXPECT_EQ(screen.Attr(), c.attr);
  EXPECT_EQ(screen.bells(), c.bells);
}

INSTANTIATE_TEST_SUITE_P(Bytes, StreamTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<StreamCase>& param_info) {
                           std::string name;
                           for (const char* p = param_info.param.name; *p; ++p) {
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           }
                           return name;
                         });

TEST(ScreenModel, MemoryIsTheVideoLayout) {
  ScreenModel screen;
  screen.Write("\x1b[2;3H\x1b[1;34mQ");
  // Row 2, column 3: offset ((2-1)*80 + 2) * 2, character then attribute.
  EXPECT_EQ(screen.Memory()[(80 + 2) * 2], 'Q');
  EXPECT_EQ(screen.Memory()[(80 + 2) * 2 + 1], 0x09);
  screen.Memory()[0] = 'D';
  screen.Memory()[1] = 0x70;
  EXPECT_EQ(screen.At(1, 1), (Cell{'D', 0x70}));
  // Off the screen: reads a blank, writes nothing.
  screen.Put(81, 1, Cell{'X', 0x1F});
  screen.Put(1, 26, Cell{'X', 0x1F});
  EXPECT_EQ(screen.At(0, 1), Cell{});
  EXPECT_EQ(screen.RowText(2), Padded("  Q"));
  EXPECT_EQ(screen.At(1, 2), Cell{});
}

// Random streams heavy in what moves the cursor, wraps, scrolls and breaks sequences.
std::string RandomStream(std::mt19937& rng, std::size_t size) {
  static const std::vector<std::string> kPieces = {
      "\r", "\n", "\r\n", "\t", "\b", "\x07", "\x1b", "\x1b[", "[", ";", "?", "=", "\"", "m", "H",
      "A", "B", "C", "D", "J", "K", "s", "u", "f", "1", "2", "5", "9", "24", "25", "80", "0",
      "\x1b[2J", "\x1b[K", "\x1b[1;31m", "\x1b[0m", "\x1b[25;1H", "\x1b[24;79H", "\x1b[3B",
      "\x1b[s", "\x1b[u", "\x1b[99A", std::string(33, '1'), std::string(79, 'x'),
      std::string(80, '\xdb'), std::string(17, 'y'), "abc", "\x01", "\x00", "\x1a", "\xff",
      // The longest sequence kept (32 parameter bytes) and one byte longer, which is dropped.
      "\x1b[" + std::string(31, ';') + "5m", "\x1b[" + std::string(32, ';') + "7m"};
  std::string out;
  while (out.size() < size) out += kPieces[rng() % kPieces.size()];
  return out;
}

// The local echo's rule done the long way: each byte on its own, and whenever the cursor is
// left below `last_row`, rows 1 to `last_row` move up one (the bottom row keeps its
// attributes and gets blanks) and the cursor comes back to `last_row`.
void WriteKeepingRowsByteByByte(ScreenModel& screen, std::string_view bytes, int last_row) {
  for (char c : bytes) {
    screen.Write(std::string_view(&c, 1));
    if (screen.CursorY() <= last_row) continue;
    uint8_t* mem = screen.Memory();
    std::memmove(mem, mem + 160, static_cast<std::size_t>(last_row - 1) * 160);
    for (int col = 0; col < 80; ++col) mem[(last_row - 1) * 160 + col * 2] = ' ';
    screen.SetCursor(screen.CursorX(), last_row);
  }
}

void ExpectSameScreen(const ScreenModel& got, const ScreenModel& want) {
  for (int row = 1; row <= ScreenModel::kRows; ++row) {
    std::string got_row(reinterpret_cast<const char*>(got.Memory()) + (row - 1) * 160, 160);
    std::string want_row(reinterpret_cast<const char*>(want.Memory()) + (row - 1) * 160, 160);
    ASSERT_EQ(got_row, want_row) << "row " << row << " (character and attribute bytes)";
  }
  EXPECT_EQ(got.CursorX(), want.CursorX());
  EXPECT_EQ(got.CursorY(), want.CursorY());
  EXPECT_EQ(got.Attr(), want.Attr());
  EXPECT_EQ(got.bells(), want.bells());
  EXPECT_EQ(got.InSequence(), want.InSequence());
}

// Writes `bytes` cut in a few places, whole and with a text area kept, starting from a random
// cursor place, and expects after every write the screen that the bytes one at a time give.
void ExpectLongWritesAsByteByByte(std::mt19937& rng, const std::string& bytes, int round) {
  {
    const int last_row = std::vector<int>{1, 2, 12, 23, 23, 24, 25}[rng() % 7];
    const int start_x = 1 + static_cast<int>(rng() % 80);
    const int start_y = 1 + static_cast<int>(rng() % 25);
    SCOPED_TRACE(testing::Message() << "round " << round << ", rows 1-" << last_row << " kept");

    ScreenModel want, whole, kept, kept_want;
    for (ScreenModel* s : {&want, &whole, &kept, &kept_want}) {
      s->Write("\x1b[1;44m");
      s->SetCursor(start_x, start_y);
    }
    // Cut in a few places, so that sequences and runs straddle the writes; compared after
    // every write, so that no later clearing hides a difference.
    std::size_t at = 0;
    while (at < bytes.size() && !testing::Test::HasFailure()) {
      const std::size_t n = std::min(bytes.size() - at, 1 + static_cast<std::size_t>(rng() % 400));
      const std::string_view piece = std::string_view(bytes).substr(at, n);
      SCOPED_TRACE(testing::Message() << "after byte " << at + n);
      for (char c : piece) want.Write(std::string_view(&c, 1));
      whole.Write(piece);
      WriteKeepingRowsByteByByte(kept_want, piece, last_row);
      kept.WriteKeepingRows(piece, last_row);
      at += n;
      {
        SCOPED_TRACE("written in pieces");
        ExpectSameScreen(whole, want);
      }
      {
        SCOPED_TRACE("with the text area kept");
        ExpectSameScreen(kept, kept_want);
      }
    }
  }
}

// Long writes take shortcuts (runs of cells, whole sequences, a text area kept as a ring of
// rows); whatever the bytes, where the writes are cut and where the cursor starts, the screen
// is the one that the bytes written one at a time give.
TEST(ScreenModel, LongWritesShowAsByteByByte) {
  std::mt19937 rng(1991);
  for (int round = 0; round < 300 && !HasFailure(); ++round) {
    ExpectLongWritesAsByteByByte(rng, RandomStream(rng, 1 + rng() % 3000), round);
  }
}

// Plain text of many lines (whose early rows scroll out of a text area unseen, their
// attributes handed on) and ANSI art (colour sequences met again and again, short runs
// between them) show as byte by byte too.
TEST(ScreenModel, PlainTextAndAnsiArtShowAsByteByByte) {
  std::mt19937 rng(2026);
  const char kCells[] = "ab \xdb\xb0";
  for (int round = 0; round < 200 && !HasFailure(); ++round) {
    std::string bytes;
    const bool art = round % 2 == 1;
    for (int i = 0; i < 400; ++i) {
      const char cell = kCells[rng() % 5];
      if (art) {
        const int fg = 30 + static_cast<int>(rng() % 8), bg = 40 + static_cast<int>(rng() % 8);
        const std::string forms[] = {
            "\x1b[0;1;" + std::to_string(fg) + ";" + std::to_string(bg) + "m",
            "\x1b[" + std::to_string(fg) + "m", "\x1b[8;" + std::to_string(bg) + "m",
            "\x1b[" + std::to_string(rng() % 90) + "C", "\r\n"};
        bytes += forms[rng() % 5];
        bytes += std::string(rng() % 20, cell);
      } else {
        switch (rng() % 8) {
          case 0: bytes += "\r"; break;
          case 1: bytes += "\n"; break;
          case 2: bytes += "\x1b[1;3" + std::to_string(rng() % 8) + "m"; break;
          case 3: bytes += "\t"; break;
          default: bytes += std::string(rng() % (rng() % 4 == 0 ? 250 : 85), cell) + "\r\n"; break;
        }
      }
    }
    ExpectLongWritesAsByteByByte(rng, bytes, round);
  }
}

// Lines of `length` characters each, ended by CR LF; each line its own letter.
std::string Lines(int count, int length) {
  std::string out;
  for (int i = 0; i < count; ++i)
    out += std::string(length, static_cast<char>('a' + i % 26)) + "\r\n";
  return out;
}

// Lines of every length from 0 to 80 columns, in a shuffled order.
std::string LinesUpTo80(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    out += std::string((i * 37) % 81, static_cast<char>('A' + i % 26)) + "\r\n";
  }
  return out;
}

struct PlainCase {
  const char* name;
  std::vector<std::string> pieces;  // each a write with the promise of plain text
  int from_tail;                    // how many of those writes go in from their text's tail
  int last_row = 23;
  int x = 1, y = 23;          // the cursor before
  std::string before = "";    // written first, without the promise
  bool mixed_bottom = false;  // one cell of the bottom row in another attribute
};
inline void PrintTo(const PlainCase& c, std::ostream* os) { *os << c.name; }

const PlainCase kPlainCases[] = {
    {.name = "lines of up to 80 columns", .pieces = {LinesUpTo80(200)}, .from_tail = 1},
    {.name = "lines of exactly 80", .pieces = {Lines(40, 80)}, .from_tail = 1},
    {.name = "lines of exactly 160", .pieces = {Lines(40, 160)}, .from_tail = 1},
    // 22 row breaks after the first CR LF are just enough for rows 1-23; one fewer is not.
    {.name = "just enough short lines", .pieces = {"x\r\n" + Lines(22, 5)}, .from_tail = 1},
    {.name = "one short line too few", .pieces = {"x\r\n" + Lines(21, 5)}, .from_tail = 0},
    {.name = "just enough 80-column lines", .pieces = {"x\r\n" + Lines(11, 80)}, .from_tail = 1},
    {.name = "one break too few with 80-column lines",
     .pieces = {"x\r\n" + Lines(10, 80) + Lines(1, 79)},
     .from_tail = 0},
    {.name = "just enough 160-column lines",
     .pieces = {"x\r\n" + Lines(7, 160) + "\r\n"},
     .from_tail = 1},
    {.name = "one break too few with 160-column lines",
     .pieces = {"x\r\n" + Lines(7, 160)},
     .from_tail = 0},
    {.name = "a last line that wraps by itself",
     .pieces = {Lines(3, 20) + std::string(22 * 80, 'z')},
     .from_tail = 1},
    {.name = "a last line one column short of enough",
     .pieces = {"x\r\n" + std::string(22 * 80 - 1, 'z')},
     .from_tail = 0},
    {.name = "empty lines", .pieces = {Lines(5, 20) + Lines(40, 0)}, .from_tail = 1},
    {.name = "empty lines only", .pieces = {Lines(30, 0)}, .from_tail = 1},
    {.name = "a lone CR in the tail",
     .pieces = {Lines(30, 20) + "abc\rde\r\n" + Lines(5, 20)},
     .from_tail = 0},
    {.name = "a lone CR before the tail",
     .pieces = {"abc\rde\r\n" + Lines(30, 20)},
     .from_tail = 1},
    {.name = "a lone LF in the tail",
     .pieces = {Lines(30, 20) + "abc\nde\r\n" + Lines(5, 20)},
     .from_tail = 0},
    {.name = "a lone LF before the tail",
     .pieces = {"abc\nde\r\n" + Lines(30, 20)},
     .from_tail = 1},
    {.name = "two CRs at the end", .pieces = {Lines(30, 20) + "\r\r"}, .from_tail = 0},
    {.name = "fewer rows than the area", .pieces = {Lines(10, 20)}, .from_tail = 0},
    {.name = "a CR LF cut between writes",
     .pieces = {Lines(30, 20) + "abc\r", "\n" + Lines(30, 20) + "de"},
     .from_tail = 2},
    {.name = "a CR LF cut before a short write",
     .pieces = {Lines(30, 20) + "abc\r", "\nxyz"},
     .from_tail = 1},
    {.name = "the cursor mid-row on the bottom row",
     .pieces = {Lines(30, 20)},
     .from_tail = 1,
     .x = 40},
    {.name = "the cursor above the bottom row",
     .pieces = {Lines(30, 20), Lines(30, 20)},
     .from_tail = 1,
     .y = 10},
    {.name = "the cursor below the text area",
     .pieces = {Lines(30, 20), Lines(30, 20)},
     .from_tail = 1,
     .y = 25},
    // A full row, written before the tail, gives every column the current attribute; the
    // rows after it hand that on.
    {.name = "a bottom row in two attributes",
     .pieces = {Lines(1, 80) + Lines(30, 10), Lines(30, 10)},
     .from_tail = 1,
     .mixed_bottom = true},
    {.name = "a colour other than the bottom row's",
     .pieces = {Lines(5, 80) + Lines(30, 10), Lines(30, 10)},
     .from_tail = 1,
     .before = "\x1b[31m"},
    {.name = "a sequence under way",
     .pieces = {"5m" + Lines(30, 20), Lines(30, 20)},
     .from_tail = 1,
     .before = "ab\r\n\x1b["},
    {.name = "a text area of row 1",
     .pieces = {Lines(30, 20)},
     .from_tail = 1,
     .last_row = 1,
     .y = 1},
    {.name = "a text area of row 1 without a CR LF",
     .pieces = {std::string(500, 'q')},
     .from_tail = 0,
     .last_row = 1,
     .y = 1},
    {.name = "a text area of rows 1-24",
     .pieces = {Lines(40, 20)},
     .from_tail = 1,
     .last_row = 24,
     .y = 24},
    {.name = "the whole screen as the area",
     .pieces = {Lines(40, 20)},
     .from_tail = 0,
     .last_row = 25,
     .y = 25},
};

class PlainTextTest : public testing::TestWithParam<PlainCase> {};

// Plain text written with the promise leaves the screen that the same writes without it leave
// (and that the bytes one at a time leave), compared after every write. A write that goes in
// from its tail does not look at the text before it: a BEL put at the head of each write
// (against the promise) rings only in the writes that do not.
TEST_P(PlainTextTest, ShowsAsWithoutThePromise) {
  const PlainCase& c = GetParam();
  ScreenModel promised, unpromised, one_at_a_time, probed, probed_unpromised;
  for (ScreenModel* s : {&promised, &unpromised, &one_at_a_time, &probed, &probed_unpromised}) {
    s->Write("\x1b[1;44m");
    s->ClearScreen();
    for (int row = 1; row <= ScreenModel::kRows; ++row) s->Put(1, row, Cell{'0', 0x1F});
    if (c.mixed_bottom) s->Put(60, c.last_row, Cell{'#', 0x4E});  // beyond the text's columns
    s->SetCursor(c.x, c.y);
    s->WriteKeepingRows(c.before, c.last_row);
  }
  for (std::size_t i = 0; i < c.pieces.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "after write " << i + 1);
    const std::string& piece = c.pieces[i];
    promised.WriteKeepingRows(piece, c.last_row, true);
    unpromised.WriteKeepingRows(piece, c.last_row);
    WriteKeepingRowsByteByByte(one_at_a_time, piece, c.last_row);
    probed.WriteKeepingRows("\a" + piece, c.last_row, true);
    probed_unpromised.WriteKeepingRows("\a" + piece, c.last_row);
    ExpectSameScreen(promised, unpromised);
    ExpectSameScreen(promised, one_at_a_time);
    ASSERT_EQ(std::memcmp(probed.Memory(), probed_unpromised.Memory(), ScreenModel::kBytes), 0);
  }
  EXPECT_EQ(probed_unpromised.bells() - probed.bells(), c.from_tail);
  // Nothing at all, as an empty piece of a file comes.
  promised.WriteKeepingRows(std::string_view(), c.last_row, true);
  ExpectSameScreen(promised, unpromised);
}

INSTANTIATE_TEST_SUITE_P(Writes, PlainTextTest, testing::ValuesIn(kPlainCases),
                         [](const testing::TestParamInfo<PlainCase>& param_info) {
                           std::string name;
                           for (const char* p = param_info.param.name; *p != '\0'; ++p) {
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           }
                           return name;
                         });

// Plain text of every kind of line (short, exactly 80 or 160 columns, longer, empty, now and
// then a lone CR or LF), cut anywhere (a CR LF too), into text areas of several sizes from
// any cursor place: the promise changes nothing on the screen.
TEST(ScreenModel, PlainTextCutAnywhereShowsAsWithoutThePromise) {
  std::mt19937 rng(1924);
  const int kLengths[] = {0, 1, 5, 40, 79, 80, 81, 159, 160, 161, 240, 300};
  for (int round = 0; round < 300 && !HasFailure(); ++round) {
    std::string bytes;
    const int lines = 1 + static_cast<int>(rng() % 120);
    for (int i = 0; i < lines; ++i) {
      const int length = rng() % 3 == 0 ? static_cast<int>(rng() % 100) : kLengths[rng() % 12];
      bytes += std::string(static_cast<std::size_t>(length), static_cast<char>(' ' + rng() % 95));
      const unsigned end = rng() % 40;
      bytes += end == 0 ? "\r" : end == 1 ? "\n" : "\r\n";
    }
    const int last_row = std::vector<int>{1, 2, 12, 23, 24, 25}[rng() % 6];
    SCOPED_TRACE(testing::Message() << "round " << round << ", rows 1-" << last_row << " kept");
    ScreenModel promised, unpromised;
    for (ScreenModel* s : {&promised, &unpromised}) {
      s->SetCursor(1 + static_cast<int>(rng() % 80), 1);
    }
    const int start_y = rng() % 2 == 0 ? last_row : 1 + static_cast<int>(rng() % 25);
    promised.SetCursor(promised.CursorX(), start_y);
    unpromised.SetCursor(promised.CursorX(), start_y);
    std::size_t at = 0;
    while (at < bytes.size() && !HasFailure()) {
      const std::size_t n = std::min(bytes.size() - at, 1 + static_cast<std::size_t>(rng() % 4000));
      SCOPED_TRACE(testing::Message() << "after byte " << at + n);
      const std::string_view piece = std::string_view(bytes).substr(at, n);
      promised.WriteKeepingRows(piece, last_row, true);
      unpromised.WriteKeepingRows(piece, last_row);
      ExpectSameScreen(promised, unpromised);
      at += n;
    }
  }
}

}  // namespace
}  // namespace platform
