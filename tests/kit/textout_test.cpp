#include <string>

#include "kit/callerio.h"
#include "kit/doorstate.h"
#include "tests/support/kit_fixture.h"

namespace {

using kit::DoorState;

class TextOutTest : public testsupport::KitTest {
 protected:
  TextOutTest() {
    SetTime(10, 0, 0);
    DoorState.LastMinuteStamp = 600;  // no minute tick in the middle of these tests
  }
  // The first `n` characters of a local row.
  std::string RowStart(int row, int n = 10) { return screen().RowText(row).substr(0, n); }
};

TEST_F(TextOutTest, SetColorSequences) {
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
    SCOPED_TRACE(testing::Message() << int(r.background) << "," << int(r.foreground) << ","
                                    << int(r.blink));
    kit::SetColor(r.background, r.foreground, r.blink);
    EXPECT_EQ(Sent(), r.sequence);
    EXPECT_EQ(Local(), r.sequence);
  }
  EXPECT_EQ(DoorState.CurrentColor, kit::ColorTriple{});  // SetColor leaves it alone
}

TEST_F(TextOutTest, SetColorAndGotoXYByMode) {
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
    kit::SetColor(0, 7, 0);
    kit::GotoXY(1, 1);
    EXPECT_EQ(Sent(), r.sent);
    EXPECT_EQ(Local(), r.echoed);
  }
}

TEST_F(TextOutTest, GotoXYKeepsTheCurrentColour) {
  DoorState.CurrentColor = {4, 2, 1};
  kit::GotoXY(12, 40);
  EXPECT_EQ(Sent(), "\x1b[12;40H");
}

// The colour sequence goes out only when the triple changes; SetColor in between does not
// count as a change, and plain callers still have the triple recorded.
TEST_F(TextOutTest, TextSendsItsColourOnlyWhenTheTripleChanges) {
  kit::SendText(0, 15, 0, "a");
  EXPECT_EQ(Sent(), "a");
  kit::SendText(0, 7, 0, "b");
  kit::SetColor(1, 14, 1);
  kit::SendText(0, 7, 0, "c");
  EXPECT_EQ(Sent(), "\x1b[0;0;37;40mb\x1b[1;5;33;44mc");
  EXPECT_EQ(Local(), "a\x1b[0;0;37;40mb\x1b[1;5;33;44mc");

  DoorState.GraphicsMode = 0;
  kit::SendText(4, 2, 1, "d");
  EXPECT_EQ(Sent(), "d");
  EXPECT_EQ(DoorState.CurrentColor, (kit::ColorTriple{4, 2, 1}));
}

TEST_F(TextOutTest, BellReachesTheCallerButIsEchoedOnlyInLocalMode) {
  kit::SendText(0, 15, 0, "a\ab");
  EXPECT_EQ(Sent(), "a\ab");
  EXPECT_EQ(Local(), "ab");
  DoorState.LocalMode = true;
  kit::SendText(0, 15, 0, "a\ab");
  EXPECT_EQ(Sent(), "");
  EXPECT_EQ(Local(), "a\ab");
}

TEST_F(TextOutTest, LineEndsFitInto255Characters) {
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
    kit::EmitText(r.text, r.mode, 0, 15, 0);
    EXPECT_EQ(Sent(), r.sent);
    EXPECT_EQ(Local(), r.sent);
  }
  kit::SendLine(0, 15, 0, std::string(254, 'z'));
  EXPECT_EQ(Sent(), std::string(254, 'z') + "\r");
}

TEST_F(TextOutTest, LostCarrierEndsBeforeTheText) {
  fossil().carrier = false;
  EXPECT_EQ(EndCode([] { kit::SendLine(0, 7, 0, "never"); }), kit::kExitCarrierLost);
  EXPECT_EQ(Sent(), "");
  EXPECT_EQ(Local(), "");
}

TEST_F(TextOutTest, NewLineAndEraseLeft) {
  kit::NewLine();
  kit::EraseLeft(' ');
  EXPECT_EQ(Sent(), "\r\n\b \b");
  EXPECT_EQ(Local(), "\r\n\b \b");
  DoorState.LocalMode = true;
  kit::NewLine();
  kit::EraseLeft(' ');
  EXPECT_EQ(Sent(), "");
  EXPECT_EQ(Local(), "\r\n\b \b");
}

TEST_F(TextOutTest, ClearScreenSendsFormFeedAndClearsRowsAboveTheStatusLine) {
  for (uint8_t graphics : {0, 1}) {
    SCOPED_TRACE(testing::Message() << "GraphicsMode " << int(graphics));
    DoorState.GraphicsMode = graphics;
    platform::Console& console = platform::TheConsole();
    console.TextAttr(0x1E);
    for (int row = 1; row <= 25; ++row) {
      console.GotoXY(1, row);
      console.Write("old text");
    }
    Local();
    console.GotoXY(30, 12);
    console.TextAttr(0x4F);
    kit::ClearScreen();
    EXPECT_EQ(Sent(), "\f");
    EXPECT_EQ(Local(), "");
    for (int row = 1; row <= 23; ++row) {
      EXPECT_EQ(screen().RowText(row), std::string(80, ' ')) << "row " << row;
      EXPECT_EQ(screen().At(1, row).attr, 0x07) << "row " << row;
    }
    EXPECT_EQ(RowStart(24, 8), "old text");
    EXPECT_EQ(RowStart(25, 8), "old text");
    EXPECT_EQ(console.WhereX(), 1);
    EXPECT_EQ(console.WhereY(), 1);
    EXPECT_EQ(screen().Attr(), 0x07);
    EXPECT_EQ(DoorState.CurrentColor, kit::ColorTriple{});
  }
}

// A line end on row 23 scrolls rows 1-23 and leaves rows 24 and 25 alone; text without a
// line end never scrolls.
TEST_F(TextOutTest, LineEndsKeepTheEchoAboveTheStatusLine) {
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
    platform::ResetConsoleForTest();
    DoorState.StatusLineOn = true;
    platform::TheConsole().GotoXY(1, 1);
    platform::TheConsole().Write("top");
    screen().Put(1, 24, platform::Cell{'S', 0x70});
    platform::TheConsole().GotoXY(1, r.start_row);
    if (r.line) {
      kit::SendLine(0, 15, 0, "hello");
    } else {
      kit::SendText(0, 15, 0, "hello");
      kit::NewLine();
    }
    EXPECT_EQ(platform::TheConsole().WhereX(), 1);
    EXPECT_EQ(platform::TheConsole().WhereY(), r.end_row);
    EXPECT_EQ(RowStart(r.text_row, 5), "hello");
    EXPECT_EQ(RowStart(23, 5), r.text_row == 23 ? "hello" : "     ");
    EXPECT_EQ(RowStart(1, 3), r.start_row == 23 ? "   " : "top");
    EXPECT_EQ(screen().At(1, 24), (platform::Cell{'S', 0x70}));
  }
}

TEST_F(TextOutTest, KeepTextAreaKeepsTheColumn) {
  platform::TheConsole().GotoXY(17, 24);
  kit::KeepTextArea();
  EXPECT_EQ(platform::TheConsole().WhereX(), 17);
  EXPECT_EQ(platform::TheConsole().WhereY(), 23);
  platform::TheConsole().GotoXY(17, 12);
  kit::KeepTextArea();
  EXPECT_EQ(platform::TheConsole().WhereY(), 12);
}

TEST_F(TextOutTest, TextWithoutLineEndCanRunIntoTheStatusRows) {
  DoorState.StatusLineOn = true;
  platform::TheConsole().GotoXY(78, 23);
  kit::SendText(0, 15, 0, "abcdef");
  EXPECT_EQ(platform::TheConsole().WhereY(), 24);
  EXPECT_EQ(RowStart(24, 3), "def");
}

}  // namespace
