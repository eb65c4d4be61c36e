// The terminal side of the console: frames in, bytes out; CP437 glyphs; key sequences in,
// PC keys out.
#include "platform/console/terminal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace platform::term {
namespace {

// Pins down, byte for byte, how the console's terminal side draws and reads. The drawing tests
// start from a blank frame, change its cells and cursor, and compare the string from Render or
// Leave with one written out by hand. The key tests feed bytes to DecodeKey, which appends PC keys
// to a string and returns how many bytes it used; the caller drops those before the next call, and
// 0 means that more input is needed.
Frame Blank() {
  ScreenModel screen;
  return Snapshot(screen);
}

// Columns and rows count from 1, and a cell takes two bytes, the character and then its attribute.
// With 80 columns, column 5 of row 3 is cell 2 * 80 + 4 = 164 and starts at byte 328. Nothing
// checks the range, so callers must stay on the screen.
void PutCell(Frame& f, int col, int row, uint8_t ch, uint8_t attr) {
  const int i = ((row - 1) * ScreenModel::kCols + (col - 1)) * 2;
  f.mem[i] = ch;
  f.mem[i + 1] = attr;
}

// The sequences name the row before the column, so cx = 7, cy = 5 is expected as 5;7. A closing
// cursor move is expected only if the output has not already left the cursor in its place.
TEST(Render, SendsOnlyTheChangedCells) {
  const Frame prev = Blank();
  struct Row {
    const char* name;
    void (*change)(Frame&);
    std::string want;
  } rows[] = {
      {"nothing changed", [](Frame&) {}, ""},
      {"the cursor alone moved", [](Frame& f) { f.cx = 7, f.cy = 5; }, "\x1b[5;7H"},
      {"one cell, cursor already after it",
       [](Frame& f) { PutCell(f, 5, 3, 'A', 0x1E), f.cx = 6, f.cy = 3; },
       "\x1b[3;5H\x1b[0;93;44mA"},
      {"a run, a gap, an attribute change, then the cursor",
       [](Frame& f) {
         // The two neighbours share one cursor move and one colour sequence. Column 10 needs a new
         // move but no new colour, as 07h is still in force; column 11 needs only the colour, C2h
         // being blink (5) with green (32) on red (41).
         PutCell(f, 1, 1, 'a', 0x07), PutCell(f, 2, 1, 'b', 0x07);
         PutCell(f, 10, 1, 'c', 0x07), PutCell(f, 11, 1, 'd', 0xC2);
         f.cx = 1, f.cy = 2;
       },
       "\x1b[1;1H\x1b[0;37;40mab\x1b[1;10Hc\x1b[0;5;32;41md\x1b[2;1H"},
      {"an attribute change alone is a change", [](Frame& f) { PutCell(f, 3, 2, ' ', 0x70); },
       "\x1b[2;3H\x1b[0;30;47m \x1b[1;1H"},
      {"after column 80 the next row is placed anew",
       [](Frame& f) {
         // A terminal may hold its cursor at column 80 until the next character, so y gets a move
         // of its own although it is the next cell in memory.
         PutCell(f, 80, 1, 'x', 0x07), PutCell(f, 1, 2, 'y', 0x07), f.cx = 2, f.cy = 2;
       },
       "\x1b[1;80H\x1b[0;37;40mx\x1b[2;1Hy"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Frame next = prev;
    r.change(next);
    EXPECT_EQ(Render(&prev, next, true), r.want);
  }
}

TEST(Render, AnUnknownTerminalGetsEveryCell) {
  Frame next = Blank();
  PutCell(next, 1, 1, 'H', 0x0F);
  // With no earlier frame to compare, the output resets the colours, homes the cursor and clears
  // the screen before it draws. The colour set after the H holds for all the blanks that follow,
  // so no later row sends it again.
  std::string want = "\x1b[0m\x1b[H\x1b[2J\x1b[1;1H\x1b[0;97;40mH\x1b[0;37;40m";
  want += std::string(79, ' ');
  for (int row = 2; row <= 25; ++row)
    want += "\x1b[" + std::to_string(row) + ";1H" + std::string(80, ' ');
  want += "\x1b[1;1H";
  EXPECT_EQ(Render(nullptr, next, true), want);
}

TEST(Render, ColoursOfEveryAttributePart) {
  // Bits 0-3 are the foreground, bits 4-6 the background, bit 7 blink. The PC counts blue as 1 and
  // red as 4, the terminal the other way round, so 61h (1 on 6) becomes 34 on 43. Foregrounds from
  // 8 up use the 90s: 8Ch is blinking 91.
  struct Row {
    uint8_t attr;
    const char* want;
  } rows[] = {
      {0x07, "\x1b[0;37;40m"}, {0x0F, "\x1b[0;97;40m"},   {0x70, "\x1b[0;30;47m"},
      {0x1E, "\x1b[0;93;44m"}, {0x8C, "\x1b[0;5;91;40m"}, {0x61, "\x1b[0;34;43m"},
      {0x53, "\x1b[0;36;45m"}, {0x28, "\x1b[0;90;42m"},   {0xF5, "\x1b[0;5;35;47m"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(static_cast<int>(r.attr));
    EXPECT_EQ(AttrSgr(r.attr), r.want);
  }
}

TEST(Render, GlyphsAsUtf8OrRawBytes) {
  const Frame prev = Blank();
  Frame next = prev;
  const uint8_t chars[] = {0x01, 0x0C, 0x1B, 0x7F, 0xC9, 0xDB, 0xFF, 0x00, 'x'};
  for (int i = 0; i < 9; ++i) PutCell(next, 1 + i, 1, chars[i], 0x07);
  next.cx = 10;
  EXPECT_EQ(Render(&prev, next, true),
            "\x1b[1;1H\x1b[0;37;40m\u263A\u2640\u2190\u2302\u2554\u2588\u00A0 x");
  // Raw: no byte below 20h or 7Fh reaches the terminal as a control.
  EXPECT_EQ(Render(&prev, next, false), "\x1b[1;1H\x1b[0;37;40m????\xC9\xDB\xFF x");
}

// Whatever a cell holds (names and texts from outside carry any byte), the terminal gets no
// control: no C0 byte, no DEL and no C1 byte (80h-9Fh, which a terminal under a non-UTF-8
// locale takes as controls: 9Bh is a CSI), only the escape sequences the renderer makes.
TEST(Render, NoCellReachesTheTerminalAsAControl) {
  Frame next = Blank();
  // Byte b goes to cell b, so an index into the decoded text is also the byte drawn there: 9Bh is
  // 155, column 76 of row 2.
  for (int b = 0; b < 256; ++b)
    PutCell(next, 1 + b % 80, 1 + b / 80, static_cast<uint8_t>(b), 0x07);
  for (bool utf8 : {true, false}) {
    SCOPED_TRACE(utf8 ? "UTF-8" : "raw bytes");
    const std::string out = Render(nullptr, next, utf8);  // every cell
    std::vector<uint32_t> text;  // what is drawn, escape sequences taken out
    for (size_t i = 0; i < out.size();) {
      const uint8_t c = static_cast<uint8_t>(out[i]);
      if (c == 0x1B) {
        // An ESC let through from cell 1Bh would be followed by what cell 1Ch draws, not by a
        // bracket, and fails here. The renderer's own sequences are skipped up to their final
        // byte, 40h-7Eh.
        ASSERT_EQ(out[i + 1], '[');
        i += 2;
        while (i < out.size() && (out[i] < 0x40 || out[i] > 0x7E)) ++i;
        ++i;
      } else if (utf8 && c >= 0xC0) {
        const size_t n = c >= 0xE0 ? 3 : 2;
        uint32_t u = c & (n == 2 ? 0x1F : 0x0F);
        for (size_t k = 1; k < n; ++k) u = (u << 6) | (static_cast<uint8_t>(out[i + k]) & 0x3F);
        text.push_back(u);
        i += n;
      } else {
        text.push_back(c);
        ++i;
      }
    }
    // There must be one character for each cell, or the indexes below would name the wrong byte.
    ASSERT_EQ(text.size(), static_cast<size_t>(ScreenModel::kCols * ScreenModel::kRows));
    for (size_t b = 0; b < text.size(); ++b) {
      SCOPED_TRACE(b);
      EXPECT_FALSE(text[b] < 0x20 || (text[b] >= 0x7F && text[b] <= 0x9F)) << std::hex << text[b];
    }
    if (utf8) {
      EXPECT_EQ(text[0x9B], 0xA2u);  // the CP437 glyph
    } else {
      EXPECT_EQ(text[0x9B], static_cast<uint32_t>('?'));
      EXPECT_EQ(text[0x7F], static_cast<uint32_t>('?'));
      EXPECT_EQ(text[0xA0], 0xA0u);  // printable in an 8-bit code page: as it is
    }
  }
}

// The end of a run leaves the text and puts the cursor where the shell's next line is alone.
TEST(Leave, ACleanLineBelowTheLastText) {
  // The wanted row is the one after the last text, or the cursor's own if that is further down:
  // text on 4 with the cursor on 9 gives 9, text on 20 with the cursor on 3 gives 21. Row 25 has
  // none below it, so a line feed makes one.
  struct Row {
    const char* name;
    int text_row;  // 0: no text
    uint8_t attr;
    int cx, cy;
    const char* place;
  } rows[] = {
      {"cursor after text on its row", 10, 0x07, 12, 10, "\x1b[11;1H"},
      {"cursor above the last text", 20, 0x07, 5, 3, "\x1b[21;1H"},
      {"cursor on a blank row below", 4, 0x07, 1, 9, "\x1b[9;1H"},
      {"cursor on a blank row below, not at its start", 4, 0x07, 7, 9, "\x1b[9;1H"},
      {"a coloured blank counts as text", 15, 0x17, 1, 2, "\x1b[16;1H"},
      {"text on row 25: the screen scrolls", 25, 0x07, 80, 25, "\x1b[25;1H\r\n"},
      {"an empty screen", 0, 0x07, 1, 1, "\x1b[1;1H"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Frame f = Blank();
    if (r.text_row > 0) PutCell(f, 40, r.text_row, r.attr == 0x07 ? 'x' : ' ', r.attr);
    f.cx = r.cx;
    f.cy = r.cy;
    EXPECT_EQ(Leave(f), std::string("\x1b[0m") + r.place + "\x1b[?25h");
  }
}

TEST(Cp437, TableSpotChecks) {
  struct Row {
    uint8_t ch;
    char32_t u;
  } rows[] = {{0x00, U' '},      {0x03, U'\u2665'}, {0x1F, U'\u25BC'}, {0x41, U'A'},
              {0x7F, U'\u2302'}, {0x80, U'\u00C7'}, {0x9E, U'\u20A7'}, {0xB0, U'\u2591'},
              {0xC4, U'\u2500'}, {0xE1, U'\u00DF'}, {0xE6, U'\u00B5'}, {0xFE, U'\u25A0'}};
  for (const Row& r : rows) {
    SCOPED_TRACE(static_cast<int>(r.ch));
    EXPECT_EQ(kCp437[r.ch], r.u);
  }
  // Every byte draws as one printable glyph: nothing below 20h, no DEL, no C1 control.
  for (int b = 0; b < 256; ++b) {
    EXPECT_TRUE(kCp437[b] >= 0x20 && kCp437[b] != 0x7F && !(kCp437[b] >= 0x80 && kCp437[b] < 0xA0))
        << b;
  }
}

// Runs the decoder over all of `in` as the console does, with no time-out.
std::string DecodeAll(std::string_view in) {
  std::string out;
  while (!in.empty()) {
    size_t used = DecodeKey(in, false, out);
    // A wait is marked in the result and ends the run; going on would loop for ever on the same
    // bytes.
    if (used == 0) return out + "<incomplete>";
    in.remove_prefix(used);
  }
  return out;
}

// A PC extended key is a zero byte and then a scan code. The zero is built by count because the
// literal "\0" would convert to an empty string.
std::string Ext(int scan) { return std::string(1, '\0') + static_cast<char>(scan); }

// One key has several spellings: F1 comes as ESC O P, ESC [ 11 ~ or ESC [ [ A. A modifier after
// the semicolon is dropped, so ESC [ 1;5 A is plain Up. A complete but unknown sequence gives no
// key, while bytes that form no sequence, such as ESC x, come through as typed.
TEST(DecodeKey, SequencesBecomeScanCodes) {
  struct Row {
    const char* in;
    std::string want;
  } rows[] = {
      {"\x1b[A", Ext(0x48)},
      {"\x1b[B", Ext(0x50)},
      {"\x1b[C", Ext(0x4D)},
      {"\x1b[D", Ext(0x4B)},
      {"\x1bOA", Ext(0x48)},
      {"\x1bOB", Ext(0x50)},
      {"\x1bOC", Ext(0x4D)},
      {"\x1bOD", Ext(0x4B)},
      {"\x1b[H", Ext(0x47)},
      {"\x1b[F", Ext(0x4F)},
      {"\x1bOH", Ext(0x47)},
      {"\x1bOF", Ext(0x4F)},
      {"\x1b[1~", Ext(0x47)},
      {"\x1b[7~", Ext(0x47)},
      {"\x1b[4~", Ext(0x4F)},
      {"\x1b[8~", Ext(0x4F)},
      {"\x1b[5~", Ext(0x49)},
      {"\x1b[6~", Ext(0x51)},
      {"\x1b[2~", Ext(0x52)},
      {"\x1b[3~", Ext(0x53)},
      {"\x1bOP", Ext(0x3B)},
      {"\x1bOQ", Ext(0x3C)},
      {"\x1bOR", Ext(0x3D)},
      {"\x1bOS", Ext(0x3E)},
      {"\x1b[11~", Ext(0x3B)},
      {"\x1b[12~", Ext(0x3C)},
      {"\x1b[13~", Ext(0x3D)},
      {"\x1b[14~", Ext(0x3E)},
      {"\x1b[15~", Ext(0x3F)},
      {"\x1b[17~", Ext(0x40)},
      {"\x1b[18~", Ext(0x41)},
      {"\x1b[19~", Ext(0x42)},
      {"\x1b[20~", Ext(0x43)},
      {"\x1b[21~", Ext(0x44)},
      {"\x1b[[A", Ext(0x3B)},
      {"\x1b[[B", Ext(0x3C)},
      {"\x1b[[C", Ext(0x3D)},
      {"\x1b[[D", Ext(0x3E)},
      {"\x1b[[E", Ext(0x3F)},
      {"\x1b[1;5A", Ext(0x48)},
      {"\x1b[1;2P", Ext(0x3B)},
      {"\x1b[3;5~", Ext(0x53)},
      {"\x7f", "\b"},
      {"\b", "\b"},
      {"\r", "\r"},
      {"\x03", "\x03"},
      {"a\x1b[Bz", "a" + Ext(0x50) + "z"},
      {"\x1b[99~", ""},
      {"\x1b[Z", ""},
      {"\x1bOx", ""},
      {"\x1bx", "\x1bx"},
      {"\x1b\x1b[A", "\x1b" + Ext(0x48)},
      {"\x1b[1\r", "\x1b[1\r"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::PrintToString(std::string(r.in)));
    EXPECT_EQ(DecodeAll(r.in), r.want);
  }
}

TEST(DecodeKey, AnUnfinishedSequenceWaitsThenIsAnEscape) {
  const char* rows[] = {"\x1b", "\x1b[", "\x1bO", "\x1b[1", "\x1b[1;5", "\x1b[["};
  for (const char* in : rows) {
    SCOPED_TRACE(testing::PrintToString(std::string(in)));
    std::string out;
    EXPECT_EQ(DecodeKey(in, false, out), 0u);
    EXPECT_EQ(out, "");
    // On a time-out only the ESC is used up; the bytes after it are left for the next call.
    EXPECT_EQ(DecodeKey(in, true, out), 1u);
    EXPECT_EQ(out, "\x1b");
  }
}

TEST(DecodeKey, Utf8TypingBecomesCp437) {
  // C3 A9 is one key, 82h, while a character that CP437 lacks, such as the euro sign, is dropped
  // whole. The literal is split after \xC3 because the A would otherwise be read as another hex
  // digit.
  struct Row {
    const char* in;
    bool utf8;
    std::string want;
  } rows[] = {
      {"caf\xC3\xA9", true, "caf\x82"},
      {"\xE2\x95\x94\xC2\xA0", true, "\xC9\xFF"},
      {"\xE2\x82\xAC!", true, "!"},
      {"\xF0\x9F\x98\x80", true, ""},
      {"\xC3"
       "A",
       true,
       "\xC3"
       "A"},
      {"\xC3\xA9", false, "\xC3\xA9"},
      {"\x82\xFF", true, "\x82\xFF"},
      // No UTF-8 by the strict rule: an overlong form, a surrogate, past U+10FFFF; their
      // bytes are keys as they are.
      {"\xE0\x83\xA9", true, "\xE0\x83\xA9"},
      {"\xED\xA0\x80", true, "\xED\xA0\x80"},
      {"\xF4\x90\x80\x80", true, "\xF4\x90\x80\x80"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::PrintToString(std::string(r.in)));
    std::string out;
    std::string_view in = r.in;
    while (!in.empty()) {
      size_t used = DecodeKey(in, false, out, r.utf8);
      ASSERT_GT(used, 0u);
      in.remove_prefix(used);
    }
    EXPECT_EQ(out, r.want);
  }
  // A character still arriving waits, then its first byte stands alone.
  std::string out;
  EXPECT_EQ(DecodeKey("\xE2\x95", false, out, true), 0u);
  EXPECT_EQ(DecodeKey("\xE2\x95", true, out, true), 1u);
  EXPECT_EQ(out, "\xE2");
}

TEST(DecodeKey, AnEndlessSequenceIsNotKeptForever) {
  // These 42 bytes never reach a final byte, yet the decoder may not answer 0 for ever: it has to
  // use up some of them, 20 at most, and give no key.
  std::string in = "\x1b[" + std::string(40, '1');
  std::string out;
  const size_t used = DecodeKey(in, false, out);
  EXPECT_GT(used, 0u);
  EXPECT_LE(used, 20u);
  EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace platform::term
