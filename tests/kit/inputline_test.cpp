#include <string>

#include "kit/callerio.h"
#include "kit/doorstate.h"
#include "tests/support/kit_fixture.h"

namespace {

using kit::DoorState;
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
      {"ignored codes are dropped without echo", "\x01\x06\t\x0e\x0f\x11\x1b\x1c\x80\xff"s + '\0' + "a\r",
       0, 40, "a", "a\r\n"},
      {"a caller's cursor key loses only its ESC", "\x1b[A\r", 0, 40, "[A", "[A\r\n"},
      {"BS, DEL and DLE erase", "ab\x08" "c\x7f\x10" "d\r", 0, 40, "d",
       "ab\b \bc\b \b\b \bd\r\n"},
      {"erasing an empty line sends nothing", "\x08\x7f\x10x\r", 0, 40, "x", "x\r\n"},
      {"BEL, LF, VT and FF are ordinary", "\x07\n\x0b\x0c\r", 0, 40, "\x07\n\x0b\x0c",
       "\x07\n\x0b\x0c\r\n"},
      {"upper-case switch on", "abc1z{\r", 1, 40, "ABC1Z{", "ABC1Z{\r\n"},
      {"upper-case switch off", "abC1\r", 0, 40, "abC1", "abC1\r\n"},
      {"only 1 switches upper-casing on", "ab\r", 2, 40, "ab", "ab\r\n"},
      {"maximum 0 takes only an empty line", "ab\r", 0, 0, "", "\a\a\r\n"},
      {"a bell for each character past the maximum", "abcde\r", 0, 3, "abc", "abc\a\a\r\n"},
      {"room again after an erase", "abcd\x08" "d\r", 0, 3, "abd", "abc\a\b \bd\r\n"},
      {"a negative maximum acts as 0", "a\r", 0, -5, "", "\a\r\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Type(r.keys);
    EXPECT_EQ(kit::InputLine(r.upper, r.max), r.line);
    EXPECT_EQ(Sent(), r.sent);
    EXPECT_EQ(DoorState.InputBuffer.str(), r.line + "\r");
    EXPECT_TRUE(fossil().incoming.empty());
  }
}

// A terminal that ends lines with CR LF leaves the LF for the next read.
TEST_F(InputLineTest, LineFeedAfterEnterStartsTheNextLine) {
  Type("yes\r\nno\r\n");
  EXPECT_EQ(kit::InputLine(0, 10), "yes");
  EXPECT_EQ(kit::InputLine(0, 10), "\nno");
  EXPECT_EQ(fossil().incoming.size(), 1u);
}

// InputBuffer must hold the line and its CR, so no line grows past 254 characters.
TEST_F(InputLineTest, LineStopsAt254Characters) {
  Type(std::string(260, 'x') + "\r");
  const std::string line = kit::InputLine(0, 300);
  EXPECT_EQ(line, std::string(254, 'x'));
  EXPECT_EQ(Sent(), std::string(254, 'x') + std::string(6, '\a') + "\r\n");
  EXPECT_EQ(DoorState.InputBuffer.str(), std::string(254, 'x') + "\r");
}

// Echo and bell go out in the triple already applied: no colour sequence; the local screen
// gets everything but the bell.
TEST_F(InputLineTest, EchoKeepsTheCurrentColourAndStaysQuietLocally) {
  DoorState.CurrentColor = {1, 14, 0};
  Type("a\x07" "bc\r");
  EXPECT_EQ(kit::InputLine(0, 3), "a\x07" "b");
  EXPECT_EQ(Sent(), "a\x07" "b\a\r\n");
  EXPECT_EQ(Local(), "ab\r\n");
  EXPECT_EQ(DoorState.CurrentColor, (kit::ColorTriple{1, 14, 0}));
}

// A local arrow key is 0 (ignored) and then its scan code, taken as a character: up is H.
TEST_F(InputLineTest, LocalArrowKeyGivesItsScanCode) {
  LocalKeys("a\0H\r"s);
  EXPECT_EQ(kit::InputLine(0, 10), "aH");
  EXPECT_EQ(Sent(), "aH\r\n");
  EXPECT_EQ(Local(), "aH\r\n");
}

TEST_F(InputLineTest, LocalModeEchoesOnlyLocally) {
  DoorState.LocalMode = true;
  LocalKeys("ok\r");
  EXPECT_EQ(kit::InputLine(1, 10), "OK");
  EXPECT_EQ(Sent(), "");
  EXPECT_EQ(Local(), "OK\r\n");
}

TEST_F(InputLineTest, StatusLineIsRedrawnAfterTheLine) {
  DoorState.StatusLineOn = true;
  DoorState.MinutesLeft = 42;
  Type("x\r");
  kit::InputLine(0, 10);
  EXPECT_EQ(screen().RowText(25).substr(17, 13), "Time: 42 Mins");
}

// The time checks of the key wait still run: an unanswered line ends with inactivity.
TEST_F(InputLineTest, UnansweredLineEndsWithInactivity) {
  DoorState.MinutesLeft = 60;
  Type("ab");
  EXPECT_EQ(EndCode([] { kit::InputLine(0, 10); }), kit::kExitInactivity);
}

}  // namespace
