/*
 * Checks how text, colours, cursor moves and line ends reach the caller, and how they are echoed
 * on the local screen. Most tests set the shared DoorState, call a kit function on lintel(), then
 * compare Sent(), the bytes for the caller, with Local(), the echo. Both give only what has come
 * since they were last read, so a test that skips a read carries old output into its next
 * comparison. The tests of clearing and scrolling look at the screen model too, where rows 24 and
 * 25 lie below the text area.
 */
#include "kit/textout.h"

#include <string>

#include "kit/doorstate.h"
#include "kit/exitcodes.h"
#include "kit/fossillayer.h"
#include "kit/inputline.h"
#include "kit/showfile.h"
#include "kit/statusline.h"
#include "kit/timekeys.h"
#include "tests/support/kit_fixture.h"

namespace {

class TextOutTest : public testsupport::KitTest {
 protected:
  TextOutTest() {
    // 10:00 is minute 600 of the day, the same value as the stamp below, so no minute counts as
    // having passed.
    SetTime(10, 0, 0);
    DoorState.LastMinuteStamp = 600;  // no minute tick in the middle of these tests
  }
  // The first `n` characters of a local row.
  std::string RowStart(int row, int n = 10) { return screen().RowText(row).substr(0, n); }
};

TEST_F(TextOutTest, SetColorSequences) {
  // The sequence puts the foreground before the background and uses ANSI colour numbers, where red
  // and blue swap places: background 4 becomes 41 and background 1 becomes 44. A foreground of 8
  // or more is bright: 14 is bright 6, sent as 33 with a 1 in front. Without blink that 1 takes
  // the second place, after the 0; with blink it takes the first, and 5 the second.
  struct Row {
    uint8_t background, foreground, blink;
    const char* sequence;
  } rows[] = {
      {0, 15, 0, "\x1b[0;1;37;40m"},
      {0, 7, 0, "\x1b[0;0;37;40m"},
      {4, 2, 1, "\x1b[0;5;32;41m"},
      {1, 14, 1, "\x1b[1;5;33;44m"},
      {6, 3, 2, "\x1b[0;0;36;43m"},  // only a blink of 1 blinks
      // Out of range: the low four bits of the foreground, the low three of the background.
      {8, 16, 0, "\x1b[0;0;30;40m"},
      {99, 99, 0, "\x1b[0;0;36;46m"},  // 99 = 63h
      {255, 255, 1, "\x1b[1;5;37;47m"},
  };
  for (const Row& r : rows) {
    // The casts make the trace show numbers; a uint8_t would be streamed as a character.
    SCOPED_TRACE(testing::Message()
                 << int(r.background) << "," << int(r.foreground) << "," << int(r.blink));
    kit::SetColor(lintel(), r.background, r.foreground, r.blink);
    EXPECT_EQ(Sent(), r.sequence);
    EXPECT_EQ(Local(), r.sequence);
  }
  // The recorded triple belongs to SendText, which compares against it to decide whether a colour
  // sequence is due.
  EXPECT_EQ(DoorState.CurrentColor, kit::ColorTriple{});  // SetColor leaves it alone
}

TEST_F(TextOutTest, SetColorAndGotoXYByMode) {
  // Local mode silences only the caller's side, while a GraphicsMode of 0 drops the sequences from
  // the echo as well.
  struct Row {
    const char* name;
    bool local;
    uint8_t graphics;
    const char* sent;
    const char* echoed;
  } rows[] = {
      {"ANSI caller", false, 1, "\x1b[0;0;37;40m\x1b[1;1H", "\x1b[0;0;37;40m\x1b[1;1H"},
      {"plain caller", false, 0, "", ""},
      {"local ANSI", true, 1, "", "\x1b[0;0;37;40m\x1b[1;1H"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    DoorState.LocalMode = r.local;
    DoorState.GraphicsMode = r.graphics;
    kit::SetColor(lintel(), 0, 7, 0);
    kit::GotoXY(lintel(), 1, 1);
    EXPECT_EQ(Sent(), r.sent);
    EXPECT_EQ(Local(), r.echoed);
  }
}

TEST_F(TextOutTest, GotoXYKeepsTheCurrentColour) {
  DoorState.CurrentColor = {4, 2, 1};
  // The row comes first here, unlike the console's own GotoXY, which takes the column first.
  kit::GotoXY(lintel(), 12, 40);
  EXPECT_EQ(Sent(), "\x1b[12;40H");
}

// The colour sequence goes out only when the triple changes; SetColor in between does not
// count as a change, and plain callers still have the triple recorded.
TEST_F(TextOutTest, TextSendsItsColourOnlyWhenTheTripleChanges) {
  // The triple starts out as 0, 15, 0, so this first text needs no sequence.
  kit::SendText(lintel(), 0, 15, 0, "a");
  EXPECT_EQ(Sent(), "a");
  kit::SendText(lintel(), 0, 7, 0, "b");
  // The terminal now shows yellow on blue while the record still says 0, 7, 0, so "c" goes out
  // with no sequence of its own.
  kit::SetColor(lintel(), 1, 14, 1);
  kit::SendText(lintel(), 0, 7, 0, "c");
  EXPECT_EQ(Sent(), "\x1b[0;0;37;40mb\x1b[1;5;33;44mc");
  EXPECT_EQ(Local(), "a\x1b[0;0;37;40mb\x1b[1;5;33;44mc");

  DoorState.GraphicsMode = 0;
  kit::SendText(lintel(), 4, 2, 1, "d");
  EXPECT_EQ(Sent(), "d");
  EXPECT_EQ(DoorState.CurrentColor, (kit::ColorTriple{4, 2, 1}));
}

TEST_F(TextOutTest, BellReachesTheCallerButIsEchoedOnlyInLocalMode) {
  kit::SendText(lintel(), 0, 15, 0, "a\ab");
  EXPECT_EQ(Sent(), "a\ab");
  EXPECT_EQ(Local(), "ab");
  DoorState.LocalMode = true;
  kit::SendText(lintel(), 0, 15, 0, "a\ab");
  EXPECT_EQ(Sent(), "");
  EXPECT_EQ(Local(), "a\ab");
}

TEST_F(TextOutTest, LineEndsFitInto255Characters) {
  // The line end counts towards the 255: 254 characters plus CR and LF make 256, so the LF is
  // lost, and after 255 characters both are. Only the exact spelling "CrLf" adds a line end.
  struct Row {
    std::string text, mode, sent;
  } rows[] = {
      {std::string(255, 'x'), "CrLf", std::string(255, 'x')},
      {std::string(254, 'x'), "CrLf", std::string(254, 'x') + "\r"},
      {"short", "CrLf", "short\r\n"},
      {"short", "NoCrLf", "short"},
      {"short", "crlf", "short"},
      {"short", "CrLfX", "short"},
      {std::string(300, 'y'), "NoCrLf", std::string(255, 'y')},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.text.size() << " characters, mode " << r.mode);
    kit::EmitText(lintel(), r.text, r.mode, 0, 15, 0);
    EXPECT_EQ(Sent(), r.sent);
    EXPECT_EQ(Local(), r.sent);
  }
  kit::SendLine(lintel(), 0, 15, 0, std::string(254, 'z'));
  EXPECT_EQ(Sent(), std::string(254, 'z') + "\r");
}

TEST_F(TextOutTest, LostCarrierEndsBeforeTheText) {
  fossil().carrier = false;
  // This colour differs from the recorded one, so the empty output below shows that not even the
  // colour sequence went out.
  EXPECT_EQ(EndCode([&] { kit::SendLine(lintel(), 0, 7, 0, "never"); }), kit::kExitCarrierLost);
  EXPECT_EQ(Sent(), "");
  EXPECT_EQ(Local(), "");
}

TEST_F(TextOutTest, NewLineAndEraseLeft) {
  kit::NewLine(lintel());
  kit::EraseLeft(lintel(), ' ');
  EXPECT_EQ(Sent(), "\r\n\b \b");
  EXPECT_EQ(Local(), "\r\n\b \b");
  DoorState.LocalMode = true;
  kit::NewLine(lintel());
  kit::EraseLeft(lintel(), ' ');
  EXPECT_EQ(Sent(), "");
  EXPECT_EQ(Local(), "\r\n\b \b");
}

// FF clears a BBS terminal; an ANSI caller also gets ESC [2J and the home, as today's
// terminals pass FF by.
TEST_F(TextOutTest, ClearScreenSendsFormFeedAndClearsRowsAboveTheStatusLine) {
  for (uint8_t graphics : {0, 1}) {
    SCOPED_TRACE(testing::Message() << "GraphicsMode " << int(graphics));
    DoorState.GraphicsMode = graphics;
    platform::Console& con = console();
    // An attribute other than 07h, so that the check of the cleared rows can tell blanked cells
    // from untouched ones.
    con.TextAttr(0x1E);
    for (int row = 1; row <= 25; ++row) {
      con.GotoXY(1, row);
      con.Write("old text");
    }
    // Drops the echo of the filling above, so that the later check sees only what ClearScreen
    // writes.
    Local();
    // Cursor and attribute start away from 1,1 and 07h, which makes the checks after the clear
    // meaningful.
    con.GotoXY(30, 12);
    con.TextAttr(0x4F);
    kit::ClearScreen(lintel());
    EXPECT_EQ(Sent(), graphics == 1 ? "\f\x1b[2J\x1b[1;1H" : "\f");
    EXPECT_EQ(Local(), "");
    for (int row = 1; row <= 23; ++row) {
      EXPECT_EQ(screen().RowText(row), std::string(80, ' ')) << "row " << row;
      EXPECT_EQ(screen().At(1, row).attr, 0x07) << "row " << row;
    }
    EXPECT_EQ(RowStart(24, 8), "old text");
    EXPECT_EQ(RowStart(25, 8), "old text");
    EXPECT_EQ(con.WhereX(), 1);
    EXPECT_EQ(con.WhereY(), 1);
    EXPECT_EQ(screen().Attr(), 0x07);
    EXPECT_EQ(DoorState.CurrentColor, kit::ColorTriple{});
  }
}

// A line end on row 23 scrolls rows 1-23 and leaves rows 24 and 25 alone; text without a
// line end never scrolls.
TEST_F(TextOutTest, LineEndsKeepTheEchoAboveTheStatusLine) {
  // From row 23 the line end scrolls: "hello" moves up to row 22, "top" is pushed off row 1 and
  // the cursor stays on row 23. From row 22 nothing scrolls, and the cursor just steps down to row
  // 23.
  struct Row {
    const char* name;
    int start_row;
    bool line;  // SendLine (true) or NewLine after the text (false)
    int end_row;
    int text_row;
  } rows[] = {
      {"SendLine on row 23", 23, true, 23, 22},
      {"NewLine on row 23", 23, false, 23, 22},
      {"SendLine on row 22", 22, true, 23, 22},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    screen() = platform::ScreenModel();  // a fresh screen for every row
    Local();
    DoorState.StatusLineOn = true;
    console().GotoXY(1, 1);
    console().Write("top");
    // A marker put straight into the model; comparing the whole cell later catches a change of
    // character or of attribute.
    screen().Put(1, 24, platform::Cell{'S', 0x70});
    console().GotoXY(1, r.start_row);
    if (r.line) {
      kit::SendLine(lintel(), 0, 15, 0, "hello");
    } else {
      kit::SendText(lintel(), 0, 15, 0, "hello");
      kit::NewLine(lintel());
    }
    EXPECT_EQ(console().WhereX(), 1);
    EXPECT_EQ(console().WhereY(), r.end_row);
    EXPECT_EQ(RowStart(r.text_row, 5), "hello");
    EXPECT_EQ(RowStart(23, 5), r.text_row == 23 ? "hello" : "     ");
    EXPECT_EQ(RowStart(1, 3), r.start_row == 23 ? "   " : "top");
    EXPECT_EQ(screen().At(1, 24), (platform::Cell{'S', 0x70}));
  }
}

TEST_F(TextOutTest, KeepTextAreaKeepsTheColumn) {
  // Row 24 is just below the text area, so the cursor is pulled up to row 23; row 12 lies inside
  // it and is left as it is.
  console().GotoXY(17, 24);
  kit::KeepTextArea(lintel());
  EXPECT_EQ(console().WhereX(), 17);
  EXPECT_EQ(console().WhereY(), 23);
  console().GotoXY(17, 12);
  kit::KeepTextArea(lintel());
  EXPECT_EQ(console().WhereY(), 12);
}

TEST_F(TextOutTest, TextWithoutLineEndCanRunIntoTheStatusRows) {
  DoorState.StatusLineOn = true;
  // Columns 78 to 80 take "abc", and "def" wraps to the start of row 24.
  console().GotoXY(78, 23);
  kit::SendText(lintel(), 0, 15, 0, "abcdef");
  EXPECT_EQ(console().WhereY(), 24);
  EXPECT_EQ(RowStart(24, 3), "def");
}

}  // namespace
