#include "kit/inputline.h"

#include <string>
#include <vector>

#include "kit/doorstate.h"
#include "kit/exitcodes.h"
#include "kit/fossillayer.h"
#include "kit/showfile.h"
#include "kit/statusline.h"
#include "kit/terminal_kind.h"
#include "kit/textout.h"
#include "kit/timekeys.h"
#include "tests/support/kit_fixture.h"

namespace {

using namespace std::string_literals;

class InputLineTest : public testsupport::KitTest {
 protected:
  InputLineTest() {
    SetTime(10, 0, 0);
    DoorState.LastMinuteStamp = 600;  // no minute tick while typing
  }
};

// Keys typed by the caller, the line returned and every byte the caller receives (the echo,
// bells, erasing and the closing line end).
TEST_F(InputLineTest, KeyTable) {
  struct Row {
    const char* name;
    std::string keys;
    uint16_t upper;
    int16_t max;
    std::string line;
    std::string sent;
  } rows[] = {
      {"plain", "abc\r", 0, 40, "abc", "abc\r\n"},
      {"ignored codes are dropped without echo",
       "\x01\x06\t\x0e\x0f\x11\x1b\x1c\x80\xff"s + '\0' + "a\r", 0, 40, "a", "a\r\n"},
      {"a caller's cursor key is one key and no character", "a\x1b[Ab\r", 0, 40, "ab", "ab\r\n"},
      {"BS, DEL and DLE erase",
       "ab\x08"
       "c\x7f\x10"
       "d\r",
       0, 40, "d", "ab\b \bc\b \b\b \bd\r\n"},
      {"erasing an empty line sends nothing", "\x08\x7f\x10x\r", 0, 40, "x", "x\r\n"},
      // No control byte enters a line: BEL, VT, FF and the rest are dropped like ESC.
      {"every control is dropped",
       "a\x07\x0b\x0c\x1d\x1e\x1f"
       "b\r",
       0, 40, "ab", "ab\r\n"},
      {"LF alone ends the line", "abc\n", 0, 40, "abc", "abc\r\n"},
      {"upper-case switch on", "abc1z{\r", 1, 40, "ABC1Z{", "ABC1Z{\r\n"},
      {"upper-case switch off", "abC1\r", 0, 40, "abC1", "abC1\r\n"},
      {"only 1 switches upper-casing on", "ab\r", 2, 40, "ab", "ab\r\n"},
      {"maximum 0 takes only an empty line", "ab\r", 0, 0, "", "\a\a\r\n"},
      {"a bell for each character past the maximum", "abcde\r", 0, 3, "abc", "abc\a\a\r\n"},
      {"room again after an erase",
       "abcd\x08"
       "d\r",
       0, 3, "abd", "abc\a\b \bd\r\n"},
      {"a negative maximum acts as 0", "a\r", 0, -5, "", "\a\r\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Type(r.keys);
    EXPECT_EQ(kit::InputLine(lintel(), r.upper, r.max), r.line);
    EXPECT_EQ(Sent(), r.sent);
    EXPECT_EQ(DoorState.InputBuffer.str(), r.line + "\r");
    EXPECT_TRUE(fossil().incoming.empty());
  }
}

// Lines end with CR, LF or CR LF (one line end, the LF taken with the CR before it); the
// keys after a line stay for the next read. Each row reads lines until the keys run out.
TEST_F(InputLineTest, LineEnds) {
  struct Row {
    const char* name;
    std::string keys;
    std::vector<std::string> lines;
  } rows[] = {
      {"CR LF", "yes\r\nno\r\n", {"yes", "no"}},
      {"LF alone", "yes\nno\n", {"yes", "no"}},
      {"CR alone", "yes\rno\r", {"yes", "no"}},
      {"an empty answer in CR LF", "\r\n\r\nx\r\n", {"", "", "x"}},
      {"an empty answer in LF", "\n\nx\n", {"", "", "x"}},
      // Only the LF straight after the CR belongs to it; a second one is an empty line.
      {"CR LF LF", "a\r\n\nb\r", {"a", "", "b"}},
      {"LF CR", "a\n\rb\r", {"a", "", "b"}},
      // The forged sequence: each would-be line of the file is an answer of its own.
      {"forged block",
       "ok\n" + std::string(77, '-') + "\nSysop Sam Questionaire answers on 01/01/26 at 00:00\r",
       {"ok", std::string(77, '-'), "Sysop Sam Questionaire answers on 01/01/26 at 00:00"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    DoorState.LineEndedByCr = false;
    Type(r.keys);
    for (const std::string& want : r.lines) {
      EXPECT_EQ(kit::InputLine(lintel(), 0, 80), want);
      EXPECT_EQ(DoorState.InputBuffer.str(), want + "\r");
    }
    // What is left is at most the LF of the last CR LF, which the next line would drop.
    const std::size_t left = fossil().incoming.size();
    EXPECT_LE(left, 1u);
    if (left == 1) {
      EXPECT_EQ(fossil().incoming.front(), '\n');
      EXPECT_TRUE(DoorState.LineEndedByCr);
    }
    fossil().incoming.clear();
    Sent();
  }
}

// InputBuffer must hold the line and its CR, so no line grows past 254 characters.
TEST_F(InputLineTest, LineStopsAt254Characters) {
  Type(std::string(260, 'x') + "\r");
  const std::string line = kit::InputLine(lintel(), 0, 300);
  EXPECT_EQ(line, std::string(254, 'x'));
  EXPECT_EQ(Sent(), std::string(254, 'x') + std::string(6, '\a') + "\r\n");
  EXPECT_EQ(DoorState.InputBuffer.str(), std::string(254, 'x') + "\r");
}

// Echo and bell go out in the triple already applied: no colour sequence; the local screen
// gets everything but the bell.
TEST_F(InputLineTest, EchoKeepsTheCurrentColourAndStaysQuietLocally) {
  DoorState.CurrentColor = {1, 14, 0};
  Type(
      "a\x07"
      "bcd\r");
  EXPECT_EQ(kit::InputLine(lintel(), 0, 2), "ab");
  EXPECT_EQ(Sent(), "ab\a\a\r\n");
  EXPECT_EQ(Local(), "ab\r\n");
  EXPECT_EQ(DoorState.CurrentColor, (kit::ColorTriple{1, 14, 0}));
}

// A reader of the answer file takes CR and LF as line ends and 1Ah as the end of the file:
// none of them enters a line, typed on the line or on the local keyboard, nor does the
// UTF-8 of the CP437 glyph each stands for (\u266a for 0Dh, \u25d9 for 0Ah, \u2192 for 1Ah).
TEST_F(InputLineTest, NoLineEndOrEndOfFileByteEntersALine) {
  struct Row {
    const char* name;
    bool local;
    kit::TerminalKind kind;
    std::string keys;
  } rows[] = {
      {"1Ah on the line", false, kit::TerminalKind::kBbs,
       "a\x1a"
       "b\r"},
      {"1Ah at the local keyboard", true, kit::TerminalKind::kBbs,
       "a\x1a"
       "b\r"},
      {"their glyphs from a UTF-8 caller", false, kit::TerminalKind::kUtf8,
       "a\xe2\x99\xaa\xe2\x97\x99\xe2\x86\x92"
       "b\r"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    kit::SetTerminalKind(lintel(), r.kind);
    if (r.local) {
      LocalKeys(r.keys);
    } else {
      Type(r.keys);
    }
    EXPECT_EQ(kit::InputLine(lintel(), 0, 10), "ab");
    EXPECT_EQ(Sent(), "ab\r\n");
    EXPECT_EQ(Local(), "ab\r\n");
  }
}

// A line the rule refuses at Enter: a bell, the typed text erased on both screens, and the
// line typed again from where it began; the LF of a refused CR LF is no second Enter.
TEST_F(InputLineTest, RefusedLineIsTypedAgain) {
  struct Row {
    const char* name;
    std::string keys;
    std::string line;
    std::string sent;
    std::string local;
  } rows[] = {
      {"CR", "ab\rabc\r", "abc", "ab\a\b \b\b \babc\r\n", "ab\b \b\b \babc\r\n"},
      {"CR LF", "ab\r\nabc\r\n", "abc", "ab\a\b \b\b \babc\r\n", "ab\b \b\b \babc\r\n"},
      {"LF alone", "ab\nabc\n", "abc", "ab\a\b \b\b \babc\r\n", "ab\b \b\b \babc\r\n"},
      {"an empty line", "\r\nabc\r\n", "abc", "\aabc\r\n", "abc\r\n"},
      {"erased then refused", "abc\x08\rabc\r", "abc", "abc\b \b\a\b \b\b \babc\r\n",
       "abc\b \b\b \b\b \babc\r\n"},
  };
  const kit::LineRule three = [](std::string_view line) { return line.size() >= 3; };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Type(r.keys);
    EXPECT_EQ(kit::InputLineKept(lintel(), 0, 40, three), r.line);
    EXPECT_EQ(Sent(), r.sent);
    EXPECT_EQ(Local(), r.local);
    EXPECT_EQ(DoorState.InputBuffer.str(), r.line + "\r");
  }
}

// The sysop's arrows, Home, PgDn and function keys (0 and a PC scan code) are no text: no
// letter of a scan code enters the name, and none ends or erases it.
TEST_F(InputLineTest, LocalExtendedKeysAreNoText) {
  struct Row {
    const char* name;
    std::string keys;
    kit::TerminalKind kind;
  } rows[] = {
      {"up, left, right", "a\0H\0K\0Mb\r"s, kit::TerminalKind::kBbs},
      {"Home, End, PgUp, PgDn, Ins, Del", "a\0G\0O\0I\0Q\0R\0Sb\r"s, kit::TerminalKind::kBbs},
      {"F1 and F10", "a\0;\0Db\r"s, kit::TerminalKind::kBbs},
      // F11 and F12 are 85h and 86h, characters for a UTF-8 caller.
      {"F11 and F12 with a UTF-8 caller",
       "a\0\x85\0\x86"
       "b\r"s,
       kit::TerminalKind::kUtf8},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    kit::SetTerminalKind(lintel(), r.kind);
    LocalKeys(r.keys);
    EXPECT_EQ(kit::InputLine(lintel(), 0, 10), "ab");
    EXPECT_EQ(Sent(), "ab\r\n");
    EXPECT_EQ(Local(), "ab\r\n");
    EXPECT_FALSE(console().KeyPressed());
  }
}

TEST_F(InputLineTest, LocalModeEchoesOnlyLocally) {
  DoorState.LocalMode = true;
  LocalKeys("ok\r");
  EXPECT_EQ(kit::InputLine(lintel(), 1, 10), "OK");
  EXPECT_EQ(Sent(), "");
  EXPECT_EQ(Local(), "OK\r\n");
}

TEST_F(InputLineTest, StatusLineIsRedrawnAfterTheLine) {
  DoorState.StatusLineOn = true;
  DoorState.MinutesLeft = 42;
  Type("x\r");
  kit::InputLine(lintel(), 0, 10);
  EXPECT_EQ(screen().RowText(25).substr(17, 13), "Time: 42 Mins");
}

// The time checks of the key wait still run: an unanswered line ends with inactivity.
TEST_F(InputLineTest, UnansweredLineEndsWithInactivity) {
  DoorState.MinutesLeft = 60;
  Type("ab");
  EXPECT_EQ(EndCode([&] { kit::InputLine(lintel(), 0, 10); }), kit::kExitInactivity);
}

}  // namespace
