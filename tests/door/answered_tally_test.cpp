// ANSWERED and TALLY: the door reading back its own answer file. Played through askwell1 as a
// BBS starts it, one call after another on the same folder, with the test as each caller.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "door/door.h"
#include "maker/answerfile.h"
#include "maker/labels.h"
#include "maker/report.h"
#include "platform/dos/files.h"
#include "tests/door/door_fixture.h"
#include "tests/door/door_run.h"
#include "tests/support/drop_files.h"
#include "tests/support/test_support.h"

namespace doortest {
namespace {

// Runs questionnaires whose scripts use ANSWERED and TALLY and checks what the caller sees. The
// first tests start the door anew for each call on one folder, so the answer file that POSTINFO
// saves in one call is what the next call reads. The fixture tests run script text directly, many
// of them against an answer file written beforehand, and compare the screen or the groups from
// door::TallyRows with expected rows. One test holds those groups against the maker's own tally of
// the same file.
const std::string kDash = std::string(77, '-') + "\r\n";

std::string Drop(const char* first, const char* last) {
  testsupport::Dorinfo d;
  d.first = first;
  d.last = last;
  return d.Text();
}

// One call of the door on `dir` by that caller.
DoorRun Call(const testsupport::TempDir& dir, const std::string& drop,
             std::vector<CallerStep> steps) {
  // The drop file is replaced on every call while the answer file stays, so each call can be
  // another caller on the same board.
  dir.Write("DORINFO1.DEF", drop);
  DoorRun run = RunDoor({dir.path(), {"T"}, "", std::move(steps)});
  // EXPECT, not ASSERT: googletest's fatal checks cannot be used in a function that returns a
  // value.
  EXPECT_FALSE(run.timed_out) << "the door did not end; caller got: "
                              << testing::PrintToString(run.caller);
  EXPECT_EQ(run.exit_code, 0);
  return run;
}

// A caller with a saved block jumps to "again" and meets QUIT before the question. Anyone else
// falls through to the welcome and goes on to "ask", where POSTINFO saves the block that the next
// call will find.
const std::string kOnce =
    "ANSWERED again\r\n"
    "DISPLAYLF 15 0 WELCOME, NEW CALLER\r\n"
    "GOTO ask\r\n"
    "LABEL again\r\n"
    "DISPLAYLF 15 0 YOU ALREADY ANSWERED\r\n"
    "QUIT\r\n"
    "LABEL ask\r\n"
    "DISPLAY 15 0 VOTE?\r\n"
    "ASK 10  1\r\n"
    "POSTINFO\r\n"
    "QUIT\r\n";

TEST(Answered, SendsACallerWhoAnsweredToTheLabelOnTheNextCall) {
  testsupport::TempDir dir;
  dir.Write("QUESTT.Q-A", kOnce);
  const DoorRun first = Call(dir, Drop("PAT", "QUILL"), {{"VOTE?", "yes\r"}, {"wanted? ", "Y"}});
  EXPECT_NE(first.caller.find("WELCOME, NEW CALLER"), std::string::npos) << first.caller;
  // The later calls depend on this block. The name is saved as Pat Quill though the drop file has
  // it in capitals.
  ASSERT_NE(dir.Read("QUESTT.ASW").find("Pat Quill Questionaire answers on "), std::string::npos);

  // The same caller, the name spelt otherwise by the BBS: sent on.
  const DoorRun again = Call(dir, Drop("pat", "quill"), {});
  EXPECT_NE(again.caller.find("YOU ALREADY ANSWERED"), std::string::npos) << again.caller;
  EXPECT_EQ(again.caller.find("WELCOME"), std::string::npos) << again.caller;

  // Another caller is new.
  const DoorRun other = Call(dir, Drop("ANN", "OTHER"), {{"VOTE?", "no\r"}, {"wanted? ", "Y"}});
  EXPECT_NE(other.caller.find("WELCOME, NEW CALLER"), std::string::npos) << other.caller;
  EXPECT_EQ(other.caller.find("ALREADY"), std::string::npos) << other.caller;
}

// The caller's screen as text: colour sequences dropped, CP437 kept.
std::string Plain(const std::string& sent) {
  std::string out;
  for (std::size_t i = 0; i < sent.size(); ++i) {
    if (sent[i] == '\x1b' && i + 1 < sent.size() && sent[i + 1] == '[') {
      // Skips the parameters up to the final byte, @ to ~; the outer loop's ++i then passes that
      // byte. A sequence cut off by the end of the text simply ends the loop.
      i += 2;
      while (i < sent.size() && !(sent[i] >= '@' && sent[i] <= '~')) ++i;
      continue;
    }
    out += sent[i];
  }
  return out;
}

// TALLY comes before POSTINFO, so the caller's own vote is not yet in the file and has to be
// counted from this call.
const std::string kVote =
    "DISPLAY 15 0 COLOUR?\r\n"
    "ASK 20  1\r\n"
    "TALLY 1\r\n"
    "POSTINFO\r\n"
    "QUIT\r\n";

std::string Bar(std::size_t blocks) { return std::string(blocks, '\xDB'); }

TEST(Tally, TheThirdVoterSeesAllThreeVotes) {
  testsupport::TempDir dir;
  dir.Write("QUESTT.Q-A", kVote);
  const DoorRun first = Call(dir, Drop("PAT", "QUILL"), {{"COLOUR?", "Red\r"}, {"wanted? ", "Y"}});
  EXPECT_NE(
      Plain(first.caller)
          .find("Answers so far: 1\r\n  Red                    " + Bar(40) + "     1 100% <\r\n"),
      std::string::npos)
      << testing::PrintToString(Plain(first.caller));
  Call(dir, Drop("ANN", "OTHER"), {{"COLOUR?", "blue\r"}, {"wanted? ", "Y"}});
  const DoorRun third = Call(dir, Drop("BO", "THIRD"), {{"COLOUR?", " RED \r"}, {"wanted? ", "Y"}});
  const std::string seen = Plain(third.caller);
  // The spaces and capitals of the third vote do not matter, and the row keeps the spelling that
  // came first, Red. Two votes of three are 67%. The bars are scaled to the largest group, so Red
  // has all 40 blocks and blue, with half as many votes, has 20. The < marks the caller's own
  // answer.
  EXPECT_NE(seen.find("Answers so far: 3\r\n"
                      "  Red                    " +
                      Bar(40) + "     2  67% <\r\n" + "  blue                   " + Bar(20) +
                      std::string(21, ' ') + "    1  33%\r\n"),
            std::string::npos)
      << testing::PrintToString(seen);
}

// The bars are CP437 blocks, sent as the caller's terminal needs them: as UTF-8 to a UTF-8
// caller, and the cut mark too.
TEST(Tally, BarsReachAUtf8CallerAsUtf8) {
  testsupport::TempDir dir;
  dir.Write("DORINFO1.DEF", Drop("PAT", "QUILL"));
  dir.Write("QUESTT.Q-A", "ASK 30  1\r\nTALLY 1\r\nQUIT\r\n");
  // The script has no POSTINFO and the folder no answer file, so the single row comes from the
  // answer just typed. The environment setting makes the caller a UTF-8 one.
  DoorLaunch launch{dir.path(),
                    {"T"},
                    "",
                    {{"", std::string(25, 'w') + "\r"}},
                    20000,
                    "",
                    {"ASKWELL_TERMINAL=utf8"}};
  const DoorRun run = RunDoor(launch);
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_code, 0);
  std::string bar;
  for (int i = 0; i < 40; ++i) bar += "\xe2\x96\x88";  // U+2588, CP437 DBh
  // The label has 22 columns: 21 of the 25 letters stay, and the cut mark, AFh in CP437, goes out
  // as C2 BB.
  EXPECT_NE(Plain(run.caller).find("  " + std::string(21, 'w') + "\xc2\xbb " + bar),
            std::string::npos)
      << testing::PrintToString(run.caller);
  EXPECT_EQ(run.caller.find('\xdb'), std::string::npos);
}

// The user name has to match the one in the block headings, as ANSWERED looks for the caller by
// it.
class AnsweredTest : public DoorTest {
 protected:
  AnsweredTest() { DoorState.UserName = "Pat Quill"; }
};

TEST_F(AnsweredTest, NoFileOrAnEmptyOneMeansNotAnswered) {
  const std::string script = "ANSWERED done\r\nDISPLAYLF 15 0 ASKED\r\nLABEL done\r\n";
  // The round without a file comes first, because the other one leaves an empty file behind.
  for (const bool empty_file : {false, true}) {
    SCOPED_TRACE(empty_file ? "empty file" : "no file");
    if (empty_file) dir().Write("QUESTT.ASW", "");
    // A script that runs off its end without QUIT gives -1; one that meets QUIT gives 0, as in
    // NoAnswersSaySo.
    EXPECT_EQ(RunScriptText(script), -1);
    EXPECT_NE(Sent().find("ASKED"), std::string::npos);
    EXPECT_EQ(Local().find("No label"), std::string::npos);
    if (!empty_file) {
      EXPECT_FALSE(std::filesystem::exists(dir().path() + "/QUESTT.ASW"));
    }
  }
}

// A save of another node that never lets go of the file ends the door with its run-time
// report once the stall bound has passed, as a save would; the file is left as it was.
TEST_F(AnsweredTest, ALockNeverLetGoIsARunTimeFailure) {
  const std::string file =
      kDash + "Pat Quill Questionaire answers on 02/06/91 at 14:05\r\n" + kDash + "red\r\n" + kDash;
  // There is one script for each command that reads the file. In the second, ASK takes the typed x
  // and it is TALLY that meets the lock.
  for (const char* script : {"ANSWERED done\r\nLABEL done\r\n", "ASK  9  1\r\nTALLY 1\r\n"}) {
    SCOPED_TRACE(script);
    ReportEnds();
    dir().Write("QUESTT.ASW", file);
    Type("x\r");
    files().lock_held = true;
    EXPECT_EQ(RunScriptText(script), platform::kErrLock);
    files().Reset();
    EXPECT_EQ(dir().Read("QUESTT.ASW"), file);
    EXPECT_NE(Local().find("Exitcode = 33\r\n"), std::string::npos);
  }
}

TEST_F(AnsweredTest, AMissingLabelIsToldAsGotoTellsIt) {
  // A heading with no answers under it is enough for ANSWERED to know the caller, so the jump is
  // tried. As the label is missing, the script goes on with the next line.
  dir().Write("QUESTT.ASW",
              kDash + "Pat Quill Questionaire answers on 02/06/91 at 14:05\r\n" + kDash + kDash);
  EXPECT_EQ(RunScriptText("ANSWERED nowhere\r\nDISPLAYLF 15 0 GOES ON\r\n"), -1);
  EXPECT_NE(Sent().find("GOES ON"), std::string::npos);
  EXPECT_NE(Local().find("No label NOWHERE in QUESTT.Q-A\r\n"), std::string::npos);
}

// Builds one block: a rule, the heading, a rule, the answers, a rule. Each answer has to bring its
// own CR LF, since the closing rule follows directly.
std::string Saved(const std::string& name, const std::string& answers) {
  return kDash + name + " Questionaire answers on 02/06/91 at 14:05\r\n" + kDash + answers + kDash;
}

// Two questions: slot 2, the vote, is the second answer of a block that fits them.
const std::string kTwoQuestions =
    "DISPLAY 15 0 NAME?\r\nASK 20  1\r\nDISPLAY 15 0 VOTE?\r\nASK 30  2\r\nTALLY 2\r\n";

struct TallyCase {
  const char* name;
  std::string file;               // QUESTT.ASW; empty: none
  std::string typed;              // the caller's answers
  std::vector<std::string> rows;  // answer count own|- others|-
};

class TallyTest : public DoorTest, public ::testing::WithParamInterface<TallyCase> {
 protected:
  TallyTest() { DoorState.UserName = "Pat Quill"; }
};
// googletest prints a case through this function, found by argument-dependent lookup, so it must
// stay in the namespace of TallyCase.
inline void PrintTo(const TallyCase& c, std::ostream* os) { *os << c.name; }

// Group i gets i % 3 + 1 votes, so 30 groups make ten each with one, two and three votes, 60
// blocks in all.
std::string Many(int groups) {
  std::string out;
  for (int i = 0; i < groups; ++i) {
    for (int n = 0; n <= i % 3; ++n)
      out += Saved("Ann Other", "ann\r\nvote " + std::to_string(i) + "\r\n");
  }
  return out;
}

// In OthersPastTheScreen the typed vote lifts "vote 0" from one vote to two. That makes 10 groups
// of three and 11 of two, 21 rows, and the nine groups of one share the 22nd row as (others).
// Equal counts stand in text order, so "vote 11" comes before "vote 2". An empty answer is a group
// too: the row " 1 -" has no text before its count.
const TallyCase kTallies[] = {
    {"OwnAnswerOnly", "", "pat\rgreen\r", {"green 1 own"}},
    {"BlocksThatDoNotFitAreNotCounted",
     Saved("A", "ann\r\nred\r\n") + Saved("B", "red\r\n") + Saved("C", "x\r\ny\r\nz\r\n"),
     "pat\rGreen\r",
     {"Green 1 own", "red 1 -"}},
    {"TrimmedAndCaseFolded",
     Saved("A", "ann\r\n RED\xFF\r\n") + Saved("B", "bo\r\nred\r\n") + Saved("C", "cy\r\n\r\n"),
     "pat\rRed \r",
     {"RED 3 own", " 1 -"}},
    {"TiesInTheOrderOfTheirText",
     Saved("A", "a\r\nzed\r\n") + Saved("B", "b\r\nAlf\r\n"),
     "pat\rmid\r",
     {"Alf 1 -", "mid 1 own", "zed 1 -"}},
    {"OthersPastTheScreen",
     Many(30),
     "pat\rvote 0\r",
     {"vote 11 3 -", "vote 14 3 -", "vote 17 3 -", "vote 2 3 -",  "vote 20 3 -",  "vote 23 3 -",
      "vote 26 3 -", "vote 29 3 -", "vote 5 3 -",  "vote 8 3 -",  "vote 0 2 own", "vote 1 2 -",
      "vote 10 2 -", "vote 13 2 -", "vote 16 2 -", "vote 19 2 -", "vote 22 2 -",  "vote 25 2 -",
      "vote 28 2 -", "vote 4 2 -",  "vote 7 2 -",  "(others) 9 -"}},
};

TEST_P(TallyTest, RowsCountTheSlotAsTheMakersTallyDoes) {
  const TallyCase& c = GetParam();
  if (!c.file.empty()) dir().Write("QUESTT.ASW", c.file);
  Type(c.typed);
  ASSERT_EQ(RunScriptText(kTwoQuestions), -1);
  std::vector<door::TallyRow> rows;
  // Asks for slot 2 with room for 22 rows; the heading line makes the 23 of the screen.
  door::TallyRows(door(), 2, 22, &rows);
  std::vector<std::string> got;
  for (const door::TallyRow& r : rows) {
    got.push_back((r.others ? "(others)" : r.answer) + " " + std::to_string(r.count) +
                  (r.own ? " own" : " -"));
  }
  EXPECT_EQ(got, c.rows);
  // Every row of the screen fits in 79 columns, and there are at most 23 of them.
  const std::string screen = Plain(Sent());
  const std::size_t start = screen.find("Answers so far");
  ASSERT_NE(start, std::string::npos) << screen;
  std::size_t lines = 0;
  // Counts lines from the heading to the end of all output, so TALLY has to be the script's last
  // command, or later lines would pass for rows.
  for (std::size_t at = start; at < screen.size(); ++lines) {
    const std::size_t end = screen.find("\r\n", at);
    ASSERT_NE(end, std::string::npos);
    EXPECT_LE(end - at, 79u) << screen.substr(at, end - at);
    at = end + 2;
  }
  EXPECT_EQ(lines, rows.size() + 1);
}

INSTANTIATE_TEST_SUITE_P(Tally, TallyTest, ::testing::ValuesIn(kTallies),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The door's rows are askmaker --tally's counts for the slot, group for group and in its order.
TEST_F(TallyTest, CountsAsAskmakerTallyCounts) {
  dir().Write("QUESTT.Q-A", kTwoQuestions + "POSTINFO\r\nQUIT\r\n");
  std::string file;
  // In CP437 80h and 87h are the capital and small C with cedilla, 9Ah and 81h the U with
  // diaeresis, so these votes group rightly only if case folding goes beyond A-Z.
  const char* const votes[][2] = {{"ann",
                                   "\x80"
                                   "a va"},
                                  {"bo",
                                   "\x87"
                                   "A VA"},
                                  {"cy", " red\xFF"},
                                  {"di", "Red"},
                                  {"ed", ""},
                                  {"fa", "blue"},
                                  {"gu", "zed"},
                                  {"ha", "Alf"},
                                  {"\x9A"
                                   "li",
                                   "\x81"
                                   "ber"},
                                  {"jo",
                                   "\x9A"
                                   "BER"}};
  for (const auto& v : votes) file += Saved("X", std::string(v[0]) + "\r\n" + v[1] + "\r\n");
  // Neither block has exactly the script's two answers, so both tallies have to leave them out.
  file += Saved("Y", "only one\r\n") + Saved("Z", "a\r\nb\r\nc\r\n");
  dir().Write("QUESTT.ASW", file);
  platform::PosixFiles disk;
  maker::Report report;
  report.questions = maker::ReadQuestions(
      "T", [&](const std::string& name) { return maker::ReadScriptFile(disk, name); });
  report.records = maker::ReadAnswerText(file).records;
  report.records_in_file = report.records.size();
  const std::string json = maker::TallyJson(report);
  for (int slot : {1, 2}) {
    SCOPED_TRACE("slot " + std::to_string(slot));
    std::vector<door::TallyRow> rows;
    door::TallyRows(door(), slot, 22, &rows);
    std::size_t total = 0;
    for (const door::TallyRow& r : rows) total += r.count;
    std::string counts;
    // The percentage is rounded to the nearest whole number in integers: 2 votes of 10 give (400 +
    // 10) / 20 = 20, and 2 of 3 would give 403 / 6 = 67. The division needs a total above 0, which
    // the votes in the file provide.
    for (const door::TallyRow& r : rows) {
      counts += std::string(counts.empty() ? "" : ", ") +
                "{\"answer\": " + maker::JsonString(maker::Utf8(r.answer)) +
                ", \"count\": " + std::to_string(r.count) +
                ", \"percent\": " + std::to_string((r.count * 200 + total) / (2 * total)) + "}";
    }
    EXPECT_NE(json.find("{\"slot\": " + std::to_string(slot) + ", \"question\": "),
              std::string::npos);
    EXPECT_NE(json.find("\"counts\": [" + counts + "]}"), std::string::npos) << json;
  }
}

TEST_F(TallyTest, WideAnswersAreCutToTheRow) {
  const std::string wide(30, 'W');
  dir().Write("QUESTT.ASW", Saved("A", "ann\r\n" + wide + "\r\n"));
  Type("pat\r" + wide + "\r");
  ASSERT_EQ(RunScriptText(kTwoQuestions), -1);
  EXPECT_NE(Plain(Sent()).find("Answers so far: 2\r\n  " + std::string(21, 'W') + "\xAF " +
                               Bar(40) + "     2 100% <\r\n"),
            std::string::npos)
      << testing::PrintToString(Plain(Sent()));
}

// Blocks that hold no answer for the slot, no blocks, no file: one line says so.
TEST_F(TallyTest, NoAnswersSaySo) {
  // QUIT ends the script ahead of its ASK, so the caller has no answer of his own to add to the
  // tally.
  const std::string script = "TALLY 1\r\nQUIT\r\nASK 20  1\r\n";
  // "-" stands for no file and has to come first, since the later rounds leave theirs in place.
  for (const char* file : {"-", "", "only a comment\r\n"}) {
    SCOPED_TRACE(file);
    if (std::string(file) != "-") dir().Write("QUESTT.ASW", file);
    EXPECT_EQ(RunScriptText(script), 0);
    EXPECT_NE(Plain(Sent()).find("No answers yet.\r\n"), std::string::npos) << Sent();
  }
}

// A save earlier in the call put the caller's answer in the file: it counts once.
TEST_F(TallyTest, AnAnswerSavedInThisCallCountsOnce) {
  Type("pat\rblue\rY");
  ASSERT_EQ(RunScriptText("ASK 20  1\r\nASK 20  2\r\nPOSTINFO\r\nTALLY 2\r\n"), -1);
  std::vector<door::TallyRow> rows;
  door::TallyRows(door(), 2, 22, &rows);
  ASSERT_EQ(rows.size(), 1u);
  // One, not two, although the same answer was typed in this call and is in the saved block as
  // well; the row still counts as the caller's own.
  EXPECT_EQ(rows[0].count, 1u);
  EXPECT_TRUE(rows[0].own);
}

}  // namespace
}  // namespace doortest
