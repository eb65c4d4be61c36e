// Every dialogue of the maker, on a table of replies plain and malformed: the line it writes
// is one the checker finds nothing in, and the door's readers get back from it exactly the
// values the dialogue confirmed.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "maker/maker.h"
#include "platform/console/console.h"
#include "quest/check.h"
#include "quest/script.h"
#include "tests/support/maker_fixture.h"
#include "tests/support/test_support.h"

namespace {

using quest::Command;

std::string N(int n) { return std::to_string(n); }

// What the door reads from a script line, through its own readers.
std::string DoorReads(const std::string& line) {
  // The readers are given the line in capitals, which is why the expected texts in the table are
  // in capitals although the replies are typed in small letters.
  const std::string up = quest::UpperLine(line);
  const std::optional<Command> command = quest::Recognize(up);
  // No case expects this text, so a line the door does not recognise fails with a readable
  // difference.
  if (!command) return "(no command)";
  switch (*command) {
    case Command::Capitals: return quest::CapitalsOn(up) ? "CAPITALS on" : "CAPITALS off";
    case Command::Ask: {
      const quest::AskFields f = quest::ReadAsk(up);
      return "ASK length " + N(f.length) + " slot " + N(f.slot);
    }
    case Command::ChangeColor: {
      const quest::ColorFields f = quest::ReadChangeColor(up);
      return "CHANGECOLOR " + N(f.foreground) + " on " + N(f.background) +
             (f.blink ? " blinking" : " steady");
    }
    // Both commands yield the same fields through different readers, so the word has to be put
    // back in front to tell a DISPLAY from a DISPLAYLF.
    case Command::Display:
    case Command::DisplayLf: {
      const quest::DisplayFields f =
          *command == Command::Display ? quest::ReadDisplay(up) : quest::ReadDisplayLf(up);
      return std::string(*command == Command::Display ? "DISPLAY " : "DISPLAYLF ") +
             N(f.foreground) + " on " + N(f.background) + " \"" + f.text + "\"";
    }
    case Command::DisplayFile: return "DISPLAYFILE \"" + quest::ReadDisplayFile(up) + "\"";
    case Command::ListAnswer: return "LISTANSWER slot " + N(quest::ReadListAnswer(up));
    case Command::IfYes: {
      const quest::SlotIdFields f = quest::ReadIfYes(up);
      return "IFYES slot " + N(f.slot) + " id \"" + f.id + "\"";
    }
    case Command::Validate: {
      const quest::SlotLevelFields f = quest::ReadValidate(up);
      return "VALIDATE slot " + N(f.slot) + " level " + N(f.level);
    }
    case Command::OutputAnswer: {
      const quest::SlotTextFields f = quest::ReadOutputAnswer(up);
      return "OUTPUTANSWER slot " + N(f.slot) + " \"" + f.text + "\"";
    }
    // Commands without values, such as PAUSE or SPACE, are described by their word alone, so for
    // them the test proves only that the right command was written.
    default: return quest::FormWord(*command);
  }
}

struct RoundTrip {
  const char* name;
  // A reply that is typed out ends in \r, while a single-key answer has none. "2007\rY003\rYY" is
  // key 2, length 007, Y, slot 003 and two more Y, and gives length 7 and slot 3.
  std::string keys;          // the dialogue's key and the replies, to its end
  std::string confirmed;     // the values the dialogue showed and took, as the door reads them
  // Empty means that the checker must find nothing in the line.
  std::string finding = {};  // what the checker says of a value the maker takes on purpose
};
void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.name; }

// Must be defined above the table, which uses it while it is being built.
const std::string k76(76, 'w');

// Malformed replies either shrink to the number they begin with, as "12abc" gives 12, or are asked
// again. With "3-10\r12\r-1\r3\rNY" the -10 and the -1 are refused, so 12 on 3 remains, and N
// makes it steady. Background 8 and foreground -9 are accepted as typed, and there the checker's
// finding is expected.
const RoundTrip kTrips[] = {
    {"CapitalsOn", "1Y", "CAPITALS on"},
    {"CapitalsOff", "1N", "CAPITALS off"},
    {"AskShortest", "21\rY1\rYY", "ASK length 1 slot 1"},
    {"AskLongest", "276\rY20\rYY", "ASK length 76 slot 20"},
    {"AskLeadingZeros", "2007\rY003\rYY", "ASK length 7 slot 3"},
    {"AskBlanksAndLetters", "2 9\rY12abc\rYY", "ASK length 9 slot 12"},
    {"AskHexLength", "2$1F\rY5\rYY", "ASK length 31 slot 5"},
    {"ChangeColorPlain", "37\r0\rNY", "CHANGECOLOR 7 on 0 steady"},
    {"ChangeColorBright", "315\r7\rYY", "CHANGECOLOR 15 on 7 blinking"},
    {"ChangeColorWordIsBlack", "3red\rblue\rNY", "CHANGECOLOR 0 on 0 steady"},
    {"ChangeColorLeadingZero", "3014\r01\rNY", "CHANGECOLOR 14 on 1 steady"},
    {"ChangeColorBackground8", "37\r8\rNY", "CHANGECOLOR 7 on 8 steady",
     "background 8 is no background (0-7): the door shows 0, black"},
    {"ChangeColorForegroundMinus9", "3-9\r0\rNY", "CHANGECOLOR -9 on 0 steady",
     "foreground -9 is no colour (0-15): the door shows 7, light grey"},
    {"ChangeColorMinus10AskedAgain", "3-10\r12\r-1\r3\rNY", "CHANGECOLOR 12 on 3 steady"},
    {"DisplayText", "614\r1\rHello there\rY", "DISPLAY 14 on 1 \"HELLO THERE\""},
    {"DisplayLongestText", "67\r0\r" + k76 + "\rY",
     "DISPLAY 7 on 0 \"" + quest::UpperLine(k76) + "\""},
    {"DisplayTextWithBlankAtEnd", "615\r0\rName? \rY", "DISPLAY 15 on 0 \"NAME? \""},
    {"DisplayLfText", "73\r0\rHello\rY", "DISPLAYLF 3 on 0 \"HELLO\""},
    {"DisplayLfLeadingZero", "709\r00\rok\rY", "DISPLAYLF 9 on 0 \"OK\""},
    {"DisplayFile", "8logon\rY", "DISPLAYFILE \"LOGON\""},
    {"DisplayFileOfEight", "8WELCOMEB\rY", "DISPLAYFILE \"WELCOMEB\""},
    {"DisplayFileWithExtension", "8news.txt\rY", "DISPLAYFILE \"NEWS.TXT\""},
    {"ClearScreen", "4", "CLEARSCREEN"},
    {"BlankLine", "5", "BLANKLINE"},
    {"Space", "9", "SPACE"},
    {"Pause", "C", "PAUSE"},
    {"PostInfo", "E", "POSTINFO"},
    {"ListAnswer", "A7\rY", "LISTANSWER slot 7"},
    {"ListAnswerLeadingZero", "A07\rY", "LISTANSWER slot 7"},
    {"ListAnswerLetters", "A20abc\rY", "LISTANSWER slot 20"},
    {"OutputAnswer", "D3\rYour name:\rY", "OUTPUTANSWER slot 3 \"YOUR NAME:\""},
    {"OutputAnswerLongestLabel", "D012\r" + k76 + "\rY",
     "OUTPUTANSWER slot 12 \"" + quest::UpperLine(k76) + "\""},
    {"IfYes", "F5\rabc\rY", "IFYES slot 5 id \"ABC\""},
    {"IfYesLeadingZeros", "F015\rx\rY", "IFYES slot 15 id \"X\""},
    {"Validate", "G5\r10\rY", "VALIDATE slot 5 level 10"},
    {"ValidateSlot003", "G003\r12\rY", "VALIDATE slot 3 level 12"},
    {"ValidateSlotBlank3", "G 3\r 7\rY", "VALIDATE slot 3 level 7"},
    {"ValidateSlot12abc", "G12abc\r999\rY", "VALIDATE slot 12 level 999"},
    {"ValidateLevelAskedAgain", "G20\rtop\r1000\r1\rY", "VALIDATE slot 20 level 1"},
};

// The console fixture is already a GoogleTest fixture, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class RoundTripTest : public testsupport::MakerConsoleTest,
                      public ::testing::WithParamInterface<RoundTrip> {
 protected:
  // As a member it exists before the test body runs, so the maker's script lands in it and can be
  // read back afterwards.
  testsupport::TempDir dir_;
};

TEST_P(RoundTripTest, TheDoorReadsWhatWasConfirmed) {
  const RoundTrip& c = GetParam();
  // "abc", Enter and Y open the questionnaire, and "QN" ends the session after the dialogue under
  // test. A dialogue that took one key too many or too few would put these last keys out of step.
  console().QueueKeys("abc\rY" + c.keys + "QN");
  // Set to 0 only if RunMaker returns that, so leaving by any other way is caught below.
  int result = -1;
  ASSERT_EQ(testsupport::EndCode(exits(), [&] { result = maker::RunMaker(maker()); }), -1);
  ASSERT_EQ(result, 0);
  const std::string file = dir_.Read("QUESTABC.Q-A");
  const std::size_t end = file.find("\r\n");
  // Has to be an ASSERT: without a line end, substr would be called with npos and throw.
  ASSERT_NE(end, std::string::npos);
  ASSERT_EQ(file.substr(end), "\r\nQUIT\r\n") << "one line and QUIT";
  const std::string line = file.substr(0, end);

  // The messages are joined without a separator, so any finding beyond the expected one changes
  // the text and fails the comparison.
  std::string findings;
  for (const quest::Finding& f : quest::CheckLine(line)) findings += f.message;
  EXPECT_EQ(findings, c.finding) << line;
  EXPECT_EQ(DoorReads(line), c.confirmed) << line;
}

INSTANTIATE_TEST_SUITE_P(Maker, RoundTripTest, ::testing::ValuesIn(kTrips),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
