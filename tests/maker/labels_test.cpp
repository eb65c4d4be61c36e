// The questions read from scripts: the slots their ASK lines fill and the prompts before them.
#include "maker/labels.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "platform/dos/files.h"
#include "tests/support/test_support.h"

namespace {

using Scripts = std::map<std::string, std::vector<std::string>>;

// "scripts ... | missing ... | slot=label ..." for the questions read from `scripts`.
std::string Describe(const Scripts& scripts, std::string_view id) {
  std::vector<std::string> asked;
  // Serves the scripts from memory. A name absent from the map gives nullopt, which is how
  // ReadQuestions learns that a script is missing; the lookup is exact, so the names it builds
  // must match the keys in case too.
  const maker::ScriptSource source =
      [&](const std::string& name) -> std::optional<std::vector<std::string>> {
    asked.push_back(name);
    const auto found = scripts.find(name);
    if (found == scripts.end()) return std::nullopt;
    return found->second;
  };
  const std::optional<maker::ScriptQuestions> q = maker::ReadQuestions(id, source);
  // No result means the first script was absent. An absent chained script still gives a result and
  // is listed in q->missing.
  if (!q) return "none";
  std::string out = "scripts";
  for (const std::string& s : q->scripts) out += " " + s;
  if (!q->missing.empty()) {
    out += " | missing";
    for (const std::string& s : q->missing) out += " " + s;
  }
  // Printed in the order ReadQuestions gives them; sorting here would hide a wrong order from
  // SlotsInSlotOrder.
  for (int slot : q->slots) {
    out += " | " + std::to_string(slot) + "=" + maker::QuestionLabel(*q, slot);
  }
  return out;
}

// One case compares the whole string from Describe, so it fixes the script order, the missing
// names, the slots and the labels together.
struct LabelCase {
  const char* name;
  Scripts scripts;
  std::string expected;
};
// googletest finds this overload through the argument's type; without it a failure report would
// show the struct's raw bytes.
void PrintTo(const LabelCase& c, std::ostream* os) { *os << c.name; }

// The cases run with the id T, so reading starts at QUESTT.Q-A, and IFYES 1  B brings in
// QUESTB.Q-A. A slot with no prompt is labelled by its number: in ShownAnswersEndTheLine,
// LISTANSWER 1 drops YOU SAID and slot 2 reads "slot 2", while OUTPUTANSWER 0 names no valid slot
// and leaves STAYS for slot 4. The slot $2 is hexadecimal and sorts as 2, before 9. An IFYES
// without a name looks for QUEST.Q-A.
const LabelCase kLabelCases[] = {
    // A kept choice is a question like an ASK; a jump can lead past QUIT.
    {"ChoiceLabelledLikeAnAsk",
     {{"QUESTT.Q-A",
       {"DISPLAY 15 0 NAME?", "ASK 20  1", "DISPLAY 11 0 PLAY AGAIN (Y/N)?", "CHOOSE 2  YN",
        "WHENANSWER 2  more     N", "QUIT", "LABEL more", "DISPLAYLF 15 0 GAME?", "ASK 20  3"}}},
     "scripts QUESTT.Q-A | 1=NAME? | 2=PLAY AGAIN (Y/N)? | 3=GAME?"},
    {"PromptOnTheAsksLine",
     {{"QUESTT.Q-A",
       {"CLEARSCREEN", "DISPLAYLF 14 1 A FEW QUESTIONS", "BLANKLINE",
        "DISPLAY 11 0 YOUR HANDLE:", "SPACE", "DISPLAY 15 0 ", "ASK 20  1",
        "DISPLAY 10 0 FAVOURITE", "DISPLAY 10 0  GAME?", "CHANGECOLOR 14 1 N", "ASK 30  2"}}},
     "scripts QUESTT.Q-A | 1=YOUR HANDLE: | 2=FAVOURITE GAME?"},
    {"PromptOnTheLineAbove",
     {{"QUESTT.Q-A",
       {"DISPLAYLF 14 0 HEADING", "DISPLAYLF 11 0 WHAT IS YOUR NAME?  ", "ASK 20  1",
        "DISPLAYLF 11 0 CITY?", "BLANKLINE", "ASK 20  2"}}},
     "scripts QUESTT.Q-A | 1=WHAT IS YOUR NAME? | 2=CITY?"},
    // The caller sees every text in capitals; lower-case script lines are commands too.
    {"LowerCaseLinesShownInCapitals",
     {{"QUESTT.Q-A", {"display 11 0 your name?", "ask 20  1"}}},
     "scripts QUESTT.Q-A | 1=YOUR NAME?"},
    {"PromptsDoNotCarryPastAnAsk",
     {{"QUESTT.Q-A", {"DISPLAY 11 0 NAME?", "ASK 20  1", "ASK 20  2", "CLEARSCREEN", "ASK 20  3"}}},
     "scripts QUESTT.Q-A | 1=NAME? | 2=slot 2 | 3=slot 3"},
    {"ShownAnswersEndTheLine",
     {{"QUESTT.Q-A",
       {"DISPLAY 11 0 NAME?", "ASK 20  1", "DISPLAY 11 0 YOU SAID", "LISTANSWER 1", "ASK 20  2",
        "DISPLAY 11 0 LABEL", "OUTPUTANSWER 1   NAME", "ASK 20  3", "DISPLAY 11 0 STAYS",
        "OUTPUTANSWER 0   NOSLOT", "ASK 20  4"}}},
     "scripts QUESTT.Q-A | 1=NAME? | 2=slot 2 | 3=slot 3 | 4=STAYS"},
    {"SlotsOutsideOneToTwentyAreNone",
     {{"QUESTT.Q-A",
       {"DISPLAY 11 0 A", "ASK 20  0", "DISPLAY 11 0 B", "ASK 20  21", "DISPLAY 11 0 C", "ASK 20",
        "DISPLAY 11 0 D", "ASK 20  20"}}},
     "scripts QUESTT.Q-A | 20=D"},
    {"LinesAfterQuitNeverRun",
     {{"QUESTT.Q-A", {"DISPLAY 11 0 A", "ASK 20  2", "QUIT", "DISPLAY 11 0 B", "ASK 20  1"}}},
     "scripts QUESTT.Q-A | 2=A"},
    {"OneSlotAskedTwice",
     {{"QUESTT.Q-A",
       {"DISPLAY 11 0 NAME?", "ASK 20  1", "DISPLAY 11 0 NAME?", "ASK 20  1", "DISPLAY 11 0 AGAIN?",
        "ASK 20  1"}}},
     "scripts QUESTT.Q-A | 1=NAME? / AGAIN?"},
    {"SlotsInSlotOrder",
     {{"QUESTT.Q-A", {"DISPLAY 11 0 C", "ASK 20  9", "DISPLAY 11 0 A", "ASK 20  $2"}}},
     "scripts QUESTT.Q-A | 2=A | 9=C"},
    {"ChainedScriptsCountBothWays",
     {{"QUESTT.Q-A",
       {"DISPLAY 11 0 MORE?", "ASK  1  1", "IFYES 1  B", "DISPLAY 11 0 WHY NOT?", "ASK 40  2",
        "POSTINFO"}},
      {"QUESTB.Q-A", {"DISPLAY 11 0 CITY:", "ASK 20  3", "IFYES 3  C", "QUIT"}},
      {"QUESTC.Q-A", {"DISPLAY 11 0 ZIP:", "ASK 20  4"}}},
     "scripts QUESTT.Q-A QUESTB.Q-A QUESTC.Q-A | 1=MORE? | 2=WHY NOT? | 3=CITY: | 4=ZIP:"},
    {"ChainsThatLoopAreReadOnce",
     {{"QUESTT.Q-A", {"DISPLAY 11 0 A", "ASK 20  1", "IFYES 1  T", "IFYES 1  B"}},
      {"QUESTB.Q-A", {"DISPLAY 11 0 B", "ASK 20  2", "IFYES 2  T", "IFYES 2  B"}}},
     "scripts QUESTT.Q-A QUESTB.Q-A | 1=A | 2=B"},
    {"MissingChainedScript",
     {{"QUESTT.Q-A", {"DISPLAY 11 0 A", "ASK 20  1", "IFYES 1  NO", "IFYES 1"}}},
     "scripts QUESTT.Q-A | missing QUESTNO.Q-A QUEST.Q-A | 1=A"},
    {"NoScript", {}, "none"},
};

class ReadQuestionsTest : public ::testing::TestWithParam<LabelCase> {};

TEST_P(ReadQuestionsTest, SlotsAndLabels) {
  EXPECT_EQ(Describe(GetParam().scripts, "T"), GetParam().expected);
}

// googletest wants these names unique and made of letters, digits and underscores, so a new case
// name may hold no blank or hyphen.
INSTANTIATE_TEST_SUITE_P(Labels, ReadQuestionsTest, ::testing::ValuesIn(kLabelCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Scripts are read as the door reads them: CR LF lines, 1Ah ending the file, names found
// whatever their case, the id as the sysop typed it.
TEST(Labels, ScriptFilesReadAsTheDoorReadsThem) {
  testsupport::TempDir dir;
  // The literal is split after \x1A because a hex escape takes all hex digits that follow, and the
  // D of DISPLAY is one. The question for slot 2 lies behind the end mark, so the slots below must
  // be 1 and 3.
  dir.Write("questdem.q-a",
            "DISPLAY 11 0 Name?\r\nASK 20  1\r\nIFYES 1  b\r\n\x1A"
            "DISPLAY 11 0 X\r\nASK 20  2\r\n");
  dir.Write("QUESTB.Q-A", "DISPLAY 11 0 City?\r\nASK 20  3\r\n");
  platform::PosixFiles files;
  const maker::ScriptSource from_disk = [&files](const std::string& file_name) {
    return maker::ReadScriptFile(files, file_name);
  };
  const std::optional<maker::ScriptQuestions> q = maker::ReadQuestions("Dem", from_disk);
  ASSERT_TRUE(q);
  // The first name keeps the id as typed, Dem, though the file on disk is questdem.q-a; the
  // chained name comes out as QUESTB from a lower-case b in the IFYES line.
  EXPECT_EQ(q->scripts, (std::vector<std::string>{"QUESTDem.Q-A", "QUESTB.Q-A"}));
  EXPECT_EQ(q->slots, (std::vector<int>{1, 3}));
  EXPECT_EQ(maker::QuestionLabel(*q, 1), "NAME?");
  EXPECT_EQ(maker::QuestionLabel(*q, 3), "CITY?");
  EXPECT_FALSE(maker::ReadQuestions("NONE", from_disk));
}

TEST(Labels, AnswersFitOnlyWhenEverySlotIsThere) {
  maker::ScriptQuestions q;
  q.slots = {1, 4, 7};
  // The count is compared with the number of slots, not with the highest slot: three slots fit 3
  // although the last is 7, and one too few or too many is refused.
  EXPECT_FALSE(maker::LabelsFit(q, 2));
  EXPECT_TRUE(maker::LabelsFit(q, 3));
  EXPECT_FALSE(maker::LabelsFit(q, 4));
  EXPECT_TRUE(maker::LabelsFit(maker::ScriptQuestions{}, 0));
}

}  // namespace
