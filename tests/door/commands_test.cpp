// Each script command's effect: the exact bytes the caller receives and the answer slots it
// leaves, for a remote ANSI caller whose colour starts as bright white on black.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "door/door.h"
#include "kit/doorstate.h"
#include "kit/terminal_kind.h"
#include "maker/answerfile.h"
#include "tests/door/door_fixture.h"

namespace {

struct CommandCase {
  const char* name;
  std::string script;                // lines end with CR LF
  std::string typed;                 // what the caller types, all queued at the start
  std::string sent;                  // every byte the caller receives
  std::map<int, std::string> slots;  // slots expected to hold these texts; the rest " "
  std::string local = "";            // keys typed at the local keyboard, queued at the start
};
// A case prints as its name in test listings.
inline void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

const std::string kSlotWhite = "\x1b[0;1;36;40m";  // colour 11, the answers' colour
const std::string kPause =
    "\x1b[0;1;33;40m[\x1b[0;1;37;40mPress any key to continue\x1b[0;1;33;40m]\r\n";
// A local extended key: 0, then its PC scan code.
std::string Extended(char scan) { return std::string(1, '\0') + scan; }
const std::string kUp = Extended(0x48), kLeft = Extended(0x4B), kRight = Extended(0x4D);
const std::string kHome = Extended(0x47), kPgDn = Extended(0x51);

const CommandCase kCases[] = {
    {"DisplayIsUpperCasedWithItsColours",
     "display 14 1 hello there\r\n",
     "",
     "\x1b[0;1;33;44mHELLO THERE",
     {}},
    {"DisplayWithEmptyTextSendsOnlyTheColour", "DISPLAY 12 0 \r\n", "", "\x1b[0;1;31;40m", {}},
    {"DisplayInTheCurrentColourSendsNoColour", "DISPLAY 15 0 SAME\r\n", "", "SAME", {}},
    {"DisplayTextIsCutAfterColumn89",
     "DISPLAY 15 0 " + std::string(80, 'A') + "\r\n",
     "",
     std::string(76, 'A'),
     {}},
    {"DisplayLfEndsTheLine", "DISPLAYLF 10 0 YES\r\n", "", "\x1b[0;1;32;40mYES\r\n", {}},
    {"BlankLineIsBlackOnBlack", "BLANKLINE\r\n", "", "\x1b[0;0;30;40m \r\n", {}},
    {"SpaceIsLightGrey", "SPACE\r\n", "", "\x1b[0;0;37;40m ", {}},
    // FF for a BBS terminal, ESC [2J and the home for a terminal that passes FF by, then the
    // command's own home.
    {"ClearScreenFormFeedThenHome", "CLEARSCREEN\r\n", "", "\x0c\x1b[2J\x1b[1;1H\x1b[1;1H", {}},
    {"ChangeColorIsSentAtOnceAndAskEchoesInIt",
     "CHANGECOLOR 14 1 Y\r\nASK  5  1\r\n",
     "ab\r",
     "\x1b[1;5;33;44mab\r\n",
     {{1, "ab"}}},
    {"ChangeColorWithoutBlinkColumn", "CHANGECOLOR 14 1\r\n", "", "\x1b[0;1;33;44m", {}},
    {"AskAfterBlankLineEchoesBlackOnBlack",
     "BLANKLINE\r\nASK  5  2\r\n",
     "hi\r",
     "\x1b[0;0;30;40m \r\nhi\r\n",
     {{2, "hi"}}},
    {"AskWithCapitalsOnUpperCasesLetters",
     "CAPITALS ON\r\nASK 10  20\r\n",
     "abc1\r",
     "ABC1\r\n",
     {{20, "ABC1"}}},
    {"CapitalsAloneTurnsItOn", "CAPITALS\r\nASK 10  1\r\n", "ab\r", "AB\r\n", {{1, "AB"}}},
    {"CapitalsOfficeTurnsItOff",
     "CAPITALS ON\r\nCAPITALS OFFICE\r\nASK 10  1\r\n",
     "ab\r",
     "ab\r\n",
     {{1, "ab"}}},
    {"AskEnterAloneStoresTheEmptyAnswer", "ASK 10  3\r\n", "\r", "\r\n", {{3, ""}}},
    {"AskWithoutLengthRefusesEveryCharacter", "ASK\r\n", "x\r", "\x07\r\n", {}},
    {"AskSlotZeroForgetsTheAnswer", "ASK 10  0\r\n", "zz\r", "zz\r\n", {}},
    {"AskSlot21ForgetsTheAnswer", "ASK 10  21\r\n", "zz\r", "zz\r\n", {}},
    {"ListAnswerShowsTheSlot",
     "ASK 10  4\r\nLISTANSWER 4\r\n",
     "yes\r",
     "yes\r\n" + kSlotWhite + "yes\r\n",
     {{4, "yes"}}},
    {"ListAnswerOfUnsetSlotSendsOneBlank", "LISTANSWER 3\r\n", "", kSlotWhite + " \r\n", {}},
    {"ListAnswerOfNoSlotSendsNothing", "LISTANSWER\r\nLISTANSWER 21\r\n", "", "", {}},
    {"OutputAnswerLabelThenSlot",
     "OUTPUTANSWER 1  - COLOUR:\r\n",
     "",
     "\x1b[0;0;36;40mCOLOUR: " + kSlotWhite + " \r\n",
     {}},
    {"OutputAnswerWithoutSlotLeavesTheLabel",
     "OUTPUTANSWER      LABEL\r\n",
     "",
     "\x1b[0;0;36;40mLABEL ",
     {}},
    {"PauseTakesOneKeyWithoutEcho", "PAUSE\r\n", "q", kPause, {}},
    {"GetChoiceWaitsForOneOfItsKeys", "GETCHOICE YN\r\nDISPLAY 15 0 OK\r\n", "xqn", "OK", {}},
    {"GetChoiceTakesLettersInEitherCase",
     "GETCHOICE AB\r\nGETCHOICE AB\r\nDISPLAY 15 0 OK\r\n",
     "bA",
     "OK",
     {}},
    // The sysop's arrows, Home and PgDn are keys but no characters, as a caller's escape
    // sequences are: no letter of their scan codes is a choice or typed text.
    {"LocalExtendedKeysAreNoChoice",
     "CHOOSE 1  GMQ\r\n",
     "",
     "G\r\n",
     {{1, "G"}},
     kRight + kHome + kPgDn + "g"},
    {"LocalExtendedKeysAreNoGetChoiceKey",
     "GETCHOICE HK\r\nDISPLAY 15 0 OK\r\n",
     "",
     "OK",
     {},
     kUp + kLeft + "k"},
    {"LocalExtendedKeysTypeNothingIntoAName",
     "ASK 20  1\r\n",
     "",
     "Alma\r\n",
     {{1, "Alma"}},
     "Al" + kUp + kLeft + kRight + "ma\r"},
    {"LocalExtendedKeyEndsAPauseWhole",
     "PAUSE\r\nASK 20  1\r\n",
     "",
     kPause + "x\r\n",
     {{1, "x"}},
     kUp + "x\r"},
};

// The fixture is built anew for each row, so colour, capitals and slots set by one script cannot
// leak into the next.
class CommandTest : public doortest::DoorTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CommandTest, SendsExactlyAndKeepsSlots) {
  const CommandCase& c = GetParam();
  Type(c.typed);
  LocalKeys(c.local);
  EXPECT_EQ(RunScriptText(c.script), -1);
  EXPECT_EQ(Sent(), c.sent);
  EXPECT_TRUE(fossil().incoming.empty()) << "keys left unread";
  EXPECT_FALSE(console().KeyPressed()) << "local keys left unread";
  for (int slot = 1; slot <= door::kSlots; ++slot) {
    SCOPED_TRACE("slot " + std::to_string(slot));
    auto it = c.slots.find(slot);
    EXPECT_EQ(door().AnswerSlots[slot].str(), it == c.slots.end() ? " " : it->second);
  }
}

// GoogleTest builds the test names from these, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Commands, CommandTest, ::testing::ValuesIn(kCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

using CommandEffectTest = doortest::DoorTest;

// The echo reaches the local screen as well; a BEL inside a line is sent but not echoed.
TEST_F(CommandEffectTest, EchoOfAnAnswerReachesTheLocalScreen) {
  Type("ok\r");
  EXPECT_EQ(RunScriptText("DISPLAY 14 0 NAME?\r\nASK  5  1\r\n"), -1);
  EXPECT_EQ(Sent(), "\x1b[0;1;33;40mNAME?ok\r\n");
  EXPECT_EQ(Local(), "\x1b[0;1;33;40mNAME?ok\r\n");
}

// A caller without ANSI gets the form feed alone, and the local screen is cleared all the same.
TEST_F(CommandEffectTest, ClearScreenForAPlainTextCallerIsAFormFeed) {
  DoorState.GraphicsMode = 0;
  console().Write("old text");
  EXPECT_EQ(RunScriptText("CLEARSCREEN\r\n"), -1);
  EXPECT_EQ(Sent(), "\x0c");
  EXPECT_EQ(screen().RowText(1), std::string(80, ' '));
}

// The second run overwrites the script file but uses the same Door, which is what holds the slots.
TEST_F(CommandEffectTest, AnswersSurviveFromOneRunToTheNext) {
  Type("first\r");
  EXPECT_EQ(RunScriptText("ASK 10  7\r\n"), -1);
  EXPECT_EQ(RunScriptText("LISTANSWER 7\r\n"), -1);
  EXPECT_EQ(Sent(), "first\r\n" + kSlotWhite + "first\r\n");
}

// The end is raised inside the run, so the result is exit code 0 and not -1, and the script file
// must be closed even on that path.
TEST_F(CommandEffectTest, QuitEndsTheDoorWithFarewellAndRunsNothingAfter) {
  EXPECT_EQ(RunScriptText("QUIT\r\nDISPLAY 14 0 NEVER\r\n"), 0);
  EXPECT_EQ(Sent(),
            "\r\n\r\n\x1b[0;0;36;40mNow back to \x1b[0;1;36;40mWillow Creek Bbs\r\n"
            "\x1b[0;0;37;40m\r\n");
  EXPECT_FALSE(door().Interp.ScriptFile.IsOpen());
}

TEST_F(CommandEffectTest, DisplayFileShowsTheFileFromTheWorkingDirectory) {
  dir().Write("NOTE.ASC", "Plain note\r\n");
  // Blanks after the name, up to the end of its columns or before a note, are padding.
  for (const char* line :
       {"displayfile note", "DISPLAYFILE NOTE    ", "DISPLAYFILE NOTE    the logo"}) {
    SCOPED_TRACE(line);
    EXPECT_EQ(RunScriptText(std::string(line) + "\r\n"), -1);
    EXPECT_EQ(Sent(), "Plain note\r\n");
  }
}

// A UTF-8 caller's no-break space is kept as FFh, which every screen shows as a blank: it
// counts as one for REQUIRE, and three of them are refused as three blanks are.
TEST_F(CommandEffectTest, RequireCountsNoBreakSpacesAsBlanks) {
  kit::SetTerminalKind(lintel(), kit::TerminalKind::kUtf8);
  Type("\xc2\xa0\xc2\xa0\xc2\xa0\rabc\r");
  EXPECT_EQ(RunScriptText("REQUIRE 3\r\nASK 20  1\r\n"), -1);
  const std::string erase3 = "\b \b\b \b\b \b";
  EXPECT_EQ(Sent(), "   \x07" + erase3 + "abc\r\n");
  EXPECT_EQ(Local(), "\xff\xff\xff" + erase3 + "abc\r\n");
  EXPECT_EQ(door().AnswerSlots[1].str(), "abc");
}

// An answer that is the answer file's own line of 77 dashes would let a caller close the
// block and forge one under another name: it is refused at Enter and typed again. Answers
// that only look like one (a heading, dashes of another count, a blank beside them) are
// kept as typed, and the file holds the caller's one block.
TEST_F(CommandEffectTest, AnswerThatIsTheAnswerFilesDashLineIsTypedAgain) {
  DoorState.UserName = "CALLER ONE";
  const std::string dash(77, '-');
  const std::string heading = "Sysop Questionaire answers on 12/25/26 at 10:00";
  std::string erase77;
  for (int i = 0; i < 77; ++i) erase77 += "\b \b";
  Type(dash + "\rone\r" + heading + "\r" + dash + "\r" + dash + "-\r" + dash.substr(1) + "\r " +
       dash + "\r" + dash + " \ry");
  EXPECT_EQ(RunScriptText("ASK 80  1\r\nASK 80  2\r\nREQUIRE 3\r\nASK 80  3\r\nASK 80  4\r\n"
                          "ASK 80  5\r\nASK 80  6\r\nPOSTINFO\r\n"),
            -1);
  const std::string sent = Sent();
  EXPECT_EQ(sent.substr(0, sent.find("\r\n\r\n")),
            dash + "\x07" + erase77 + "one\r\n" + heading + "\r\n" + dash + "\x07" + erase77 +
                dash + "-\r\n" + dash.substr(1) + "\r\n " + dash + "\r\n" + dash + " ");
  const std::vector<std::string> kept = {"one",          heading,    dash + "-",
                                         dash.substr(1), " " + dash, dash + " "};
  const maker::AnswerFileContents file = maker::ReadAnswerText(dir().Read("QUESTT.ASW"));
  EXPECT_TRUE(file.problems.empty());
  ASSERT_EQ(file.records.size(), 1u);
  EXPECT_EQ(file.records[0].name, "Caller One");
  EXPECT_EQ(file.records[0].answers, kept);
}

TEST_F(CommandEffectTest, TimeRunningOutEndsTheDoorInsideAsk) {
  // With no keys queued, ASK can end only through the clock. A single minute would already be used
  // up by the first time check.
  DoorState.MinutesLeft = 2;
  SetTime(10, 0, 30);
  EXPECT_EQ(RunScriptText("ASK  5  1\r\n"), 2);
}

}  // namespace
