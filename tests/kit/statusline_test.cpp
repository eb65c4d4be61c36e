/*
 * Checks the two-row status line that kit::DrawStatusLine paints on rows 24 and 25 of the local
 * screen, and the word splitter kit::FirstWords. The fixture's constructor fills the global
 * DoorState with a sample caller; a test overrides the fields it cares about, draws, and compares
 * whole rows or slices of them. Overrides must come before the draw, which takes its text from
 * DoorState.
 */
#include "kit/statusline.h"

#include <string>

#include "kit/doorstate.h"
#include "kit/fossillayer.h"
#include "kit/inputline.h"
#include "kit/showfile.h"
#include "kit/textout.h"
#include "kit/timekeys.h"
#include "tests/support/kit_fixture.h"

namespace {

class StatusLineTest : public testsupport::KitTest {
 protected:
  StatusLineTest() {
    DoorState.UserName = "JOHN SMITH";
    DoorState.UserLocation = "NEW YORK";
    DoorState.BaudText = "2400 BAUD,N,8,1";
    DoorState.NodeChar = '1';
    DoorState.SecurityLevel = 20;
    DoorState.MinutesLeft = 45;
    DoorState.ProgramName = "Askwell Questionnaire";
  }
  // An 80-column row of blanks with `text` placed at each column.
  static std::string Layout(std::initializer_list<std::pair<int, std::string>> parts) {
    std::string row(80, ' ');
    for (const auto& [col, text] : parts) row.replace(col - 1, text.size(), text);
    return row.substr(0, 80);
  }
};

TEST_F(StatusLineTest, PaintsBothRowsInBlackOnGreyWithTheCursorUnmoved) {
  console().GotoXY(33, 7);
  kit::DrawStatusLine(lintel());
  EXPECT_EQ(screen().RowText(24),
            Layout({{1, "John Smith of New York at 2400 baud"}, {70, "[Line 1]"}}));
  // The 21-character program name starts at column 61, so only 20 characters fit and the final "e"
  // is cut.
  EXPECT_EQ(screen().RowText(25), Layout({{1, "Security: 20"},
                                          {18, "Time: 45 Mins"},
                                          {43, "[ANSI]"},
                                          {61, "Askwell Questionnair"}}));
  for (int row = 24; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      // ASSERT stops at the first wrong cell instead of reporting up to 160 of them.
      ASSERT_EQ(screen().At(col, row).attr, 0x70) << "column " << col << " row " << row;
    }
  }
  EXPECT_EQ(console().WhereX(), 33);
  EXPECT_EQ(console().WhereY(), 7);
  // Painting must add nothing to the caller's output or to the local text.
  EXPECT_EQ(Sent(), "");
  EXPECT_EQ(Local(), "");
}

TEST_F(StatusLineTest, PlainCallerNegativeMinutesNoProgramName) {
  DoorState.GraphicsMode = 0;
  DoorState.MinutesLeft = -3;
  DoorState.SecurityLevel = 65535;
  DoorState.ProgramName = "";
  DoorState.NodeChar = '4';
  kit::DrawStatusLine(lintel());
  // Negative minutes are shown as they are, not raised to zero, and 65535 must not turn negative.
  EXPECT_EQ(screen().RowText(25), Layout({{1, "Security: 65535"}, {18, "Time: -3 Mins"}}));
  EXPECT_EQ(screen().RowText(24).substr(69), "[Line 4]   ");
}

// A long first row runs under the node text, which is written after it.
TEST_F(StatusLineTest, NodeTextCoversALongFirstRow) {
  DoorState.UserName = std::string(35, 'A');
  DoorState.UserLocation = std::string(40, 'B');
  kit::DrawStatusLine(lintel());
  const std::string row = screen().RowText(24);
  EXPECT_EQ(row.substr(0, 40), "A" + std::string(34, 'a') + " of B");
  EXPECT_EQ(row.substr(60, 9), std::string(9, 'b'));
  // The text is 35 + 4 + 40 = 79 characters, so past the node text (indexes 69 to 76) two "b"s and
  // one blank remain.
  EXPECT_EQ(row.substr(69), "[Line 1]bb ");
}

// Each single blank ends a word, so a leading blank makes the first word empty. A count beyond the
// words present returns the whole text.
TEST(FirstWordsTest, Cases) {
  struct Row {
    const char* text;
    int count;
    const char* expected;
  } rows[] = {
      {"2400 Baud,n,8,1", 1, "2400"},
      {"", 1, ""},
      {"NoBlanks", 1, "NoBlanks"},
      {"one two three", 2, "one two"},
      {"one  two", 2, "one "},  // a doubled blank gives an empty word
      {" lead", 1, ""},
      {"one two", 5, "one two"},
      {"one two", 0, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << '"' << r.text << "\" " << r.count);
    EXPECT_EQ(kit::FirstWords(r.text, r.count), r.expected);
  }
}

}  // namespace
