// What askmaker --check says of a slip, tried on the door itself: the script as written does
// what the finding says, and the line the checker says to write does what was meant.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "door/door.h"
#include "quest/check.h"
#include "tests/door/door_fixture.h"

namespace {

struct ClaimCase {
  const char* name;
  std::string slip;    // the line as written
  std::string fixed;   // the line the checker says to write
  std::string before;  // lines run before it
  std::string after;   // lines run after it
  const char* typed;   // what the caller types
  int slot;            // the slot to look at afterwards (0: look at what was sent)
  std::string with_slip;
  std::string with_fix;
};
void PrintTo(const ClaimCase& c, std::ostream* os) { *os << c.name; }

const ClaimCase kClaims[] = {
    {"AskOneBlankShortKeepsNothing", "ASK 5  5", "ASK  5  5", "", "", "hi\r", 5, " ", "hi"},
    {"CapitalsOffOneBlankTooManyTurnsThemOn", "CAPITALS  OFF", "CAPITALS OFF", "CAPITALS ON\r\n",
     "ASK  5  1\r\n", "hi\r", 1, "HI", "hi"},
    {"DisplayWithOneBlankShortLosesALetter", "DISPLAY 3 0 HELLO", "DISPLAY 3  0 HELLO", "", "", "",
     0, "ELLO", "HELLO"},
    {"LeadingBlankSkipsTheAsk", "  ASK  5  3", "ASK  5  3", "", "", "hi\r", 3, " ", "hi"},
    {"MisspeltWordIsSkipped", "DISPALY 7  0 HI", "DISPLAY 7  0 HI", "", "", "", 0, "", "HI"},
};

class ClaimTest : public doortest::DoorTest, public ::testing::WithParamInterface<ClaimCase> {
 protected:
  // Runs the script around `line`; returns the slot's text, or the text sent without its
  // colour sequences when no slot is asked for.
  std::string Run(const ClaimCase& c, const std::string& line) {
    door::ResetAnswers(door());
    Type(c.typed);
    EXPECT_EQ(RunScriptText(c.before + line + "\r\n" + c.after), -1);
    std::string sent = Sent();
    if (c.slot != 0) return door().AnswerSlots[static_cast<std::size_t>(c.slot)].str();
    std::string text;
    for (std::size_t i = 0; i < sent.size(); ++i) {
      if (sent[i] == '\x1b') {
        while (i < sent.size() && sent[i] != 'm') ++i;
        continue;
      }
      text += sent[i];
    }
    return text;
  }
};

TEST_P(ClaimTest, TheDoorDoesWhatTheFindingSays) {
  const ClaimCase& c = GetParam();
  // The checker flags the line and says to write the fixed one.
  std::string note;
  for (const quest::Finding& f : quest::CheckLine(c.slip)) {
    if (f.severity == quest::Severity::kNote) note = f.message;
  }
  EXPECT_NE(note.find(c.fixed), std::string::npos) << note;
  EXPECT_TRUE(quest::CheckLine(c.fixed).empty());

  EXPECT_EQ(Run(c, c.slip), c.with_slip);
  EXPECT_EQ(Run(c, c.fixed), c.with_fix);
}

INSTANTIATE_TEST_SUITE_P(Check, ClaimTest, ::testing::ValuesIn(kClaims),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
