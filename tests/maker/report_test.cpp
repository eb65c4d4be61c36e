// askmaker's tools on files in a folder: the exact text, CSV and JSON of answer files, the
// tally, the filters and the command line's refusals.
#include "maker/report.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include "maker/answerfile.h"
#include "maker/labels.h"
#include "maker/tools.h"
#include "platform/dos/files.h"
#include "quest/answer_format.h"
#include "tests/support/test_support.h"

namespace {

// Frames each block and closes it. The globals here are built from top to bottom, so those made
// with Block, such as the case tables, have to stay below this one.
const std::string kDash(77, '-');

// The spelling "Questionaire" is part of the text the reader matches, so it has to stay as it is.
// The date is MM/DD/YY: "02/06/91" comes out of the exports as 1991-02-06.
std::string Heading(std::string_view name, std::string_view date, std::string_view time) {
  return std::string(name) + " Questionaire answers on " + std::string(date) + " at " +
         std::string(time);
}

std::string Block(const std::string& heading, const std::vector<std::string>& answers) {
  std::string out = kDash + "\r\n" + heading + "\r\n" + kDash + "\r\n";
  for (const std::string& a : answers) out += a + "\r\n";
  return out + kDash + "\r\n";
}

// What one run of the tool leaves behind. The code starts at -1, which none of the tests expect,
// so a run that did not set it would show.
struct ToolRun {
  int code = -1;
  std::string out, err;
};

// Runs the tool in this process and captures both streams. No folder is passed, just the
// questionnaire id in args, so a test has to set up its TempDir before it calls this and keep it
// until the call returns.
ToolRun RunTool(const std::vector<std::string>& args) {
  platform::PosixFiles files;
  std::ostringstream out, err;
  ToolRun run;
  run.code = maker::ToolMain(files, args, out, err, {});
  run.out = out.str();
  run.err = err.str();
  return run;
}

using Files = std::map<std::string, std::string>;

// The bytes go in as given, so a case can hold CP437 letters, 1Ah marks and blocks cut off
// halfway.
void WriteFiles(const testsupport::TempDir& dir, const Files& files) {
  for (const auto& [name, bytes] : files) dir.Write(name, bytes);
}

// Three questions, whose slots are the last numbers of the ASK lines. The label of a slot is the
// text displayed ahead of its ASK, here "NAME?", "AGE:" and "ANY COMMENTS?"; SPACE, POSTINFO and
// QUIT add nothing to the labels.
const std::string kScriptT =
    "DISPLAY 11 0 NAME?\r\nSPACE\r\nASK 20  1\r\nDISPLAY 11 0 AGE:\r\nASK  3  2\r\n"
    "DISPLAYLF 11 0 ANY COMMENTS?\r\nASK 60  3\r\nPOSTINFO\r\nQUIT\r\n";
// A yes in slot 2 goes on to QUESTB, whose question has slot 3. The two scripts together therefore
// have three questions, and a caller who answers N leaves just two answers.
const std::string kChainT =
    "DISPLAY 11 0 NAME?\r\nASK 20  1\r\nDISPLAY 11 0 MORE (Y/N)?\r\nASK  1  2\r\n"
    "IFYES 2  B\r\nPOSTINFO\r\nQUIT\r\n";
// Two DISPLAY lines make one label: "CITY," and " STATE:", the second with its extra blank kept,
// give "CITY, STATE:". The line PART TWO above them stays out of it. The comma inside the label
// also makes its CSV header field need quotes.
const std::string kChainB =
    "DISPLAYLF 14 0 PART TWO\r\nDISPLAY 11 0 CITY,\r\nDISPLAY 11 0  STATE:\r\nASK 30  3\r\n"
    "POSTINFO\r\nQUIT\r\n";

// The usual heading for cases where caller and time do not matter. Several blocks may share it,
// since without --latest each block counts as a record of its own.
const std::string kAnn = Heading("Ann Lee", "02/06/91", "14:05");
const std::string kBob = Heading("Bob", "02/06/91", "14:05");
// The text export prints this above a block whose answers are fewer than the script's questions.
// An answer has no slot in the file, so with two answers to three questions there is no telling
// which question went without, and the answers are numbered instead.
const std::string kNumbered =
    "(not labelled: 2 answers to 3 questions; which were left unset is unknown)";

// One folder and what each format must make of it. err and code hold for all three formats; their
// defaults stand for a file read without trouble, so just the damaged file sets them.
struct ExportCase {
  const char* name;
  Files files;  // QUESTT.ASW and the scripts
  std::string text, csv, json;
  std::string err = "";
  int code = 0;
};
// GoogleTest finds this by the argument's type, so it has to stay in the same namespace as
// ExportCase. It prints the name in place of a dump of the whole struct.
void PrintTo(const ExportCase& c, std::ostream* os) { *os << c.name; }

// Rules the expected texts pin down: CSV doubles a quote inside a quoted field; numbered columns
// follow the labelled ones, so a row fills one group and leaves the other empty; "line" is where a
// block starts, so after blocks of three and two answers the third is at 8 + 6 = 14. The text
// format adds a colon to a label that does not end in one or in a question mark, as in "slot 3:
// c". A 1Ah between blocks takes no line of its own, and text after the last one is dropped
// without a message. A block cut off at the end gives no record, a message and code 1.
const ExportCase kExportCases[] = {
    {"OneCallLabelled",
     {{"QUESTT.Q-A", kScriptT},
      {"QUESTT.ASW", Block(Heading("Pat O\"Neil, Jr", "02/06/91", "14:05"),
                           {"Pat", "34", "Nice board, \"really\""})}},
     "QUESTT.ASW: 1 record\n"
     "Questions from QUESTT.Q-A\n"
     "\n"
     "Pat O\"Neil, Jr, 1991-02-06 14:05\n"
     "  NAME? Pat\n"
     "  AGE: 34\n"
     "  ANY COMMENTS? Nice board, \"really\"\n",
     "name,date,NAME?,AGE:,ANY COMMENTS?\r\n"
     "\"Pat O\"\"Neil, Jr\",1991-02-06 14:05,Pat,34,\"Nice board, \"\"really\"\"\"\r\n",
     "[\n"
     "  {\"line\": 1, \"name\": \"Pat O\\\"Neil, Jr\", \"date\": \"1991-02-06 14:05\", "
     "\"labelled\": true, \"answers\": [{\"slot\": 1, \"question\": \"NAME?\", \"answer\": "
     "\"Pat\"}, {\"slot\": 2, \"question\": \"AGE:\", \"answer\": \"34\"}, {\"slot\": 3, "
     "\"question\": \"ANY COMMENTS?\", \"answer\": \"Nice board, \\\"really\\\"\"}]}\n"
     "]\n"},
    {"UnsetAndEmptyAnswersAroundTheYear2000",
     {{"QUESTT.Q-A", kScriptT},
      {"QUESTT.ASW", Block(kAnn, {"Ann", "", "ok"}) +
                         Block(Heading("Bob", "12/31/99", "23:59"), {"Bob", "x"}) +
                         Block(Heading("", "01/01/00", "00:00"), {})}},
     "QUESTT.ASW: 3 records\n"
     "Questions from QUESTT.Q-A\n"
     "\n"
     "Ann Lee, 1991-02-06 14:05\n"
     "  NAME? Ann\n"
     "  AGE:\n"
     "  ANY COMMENTS? ok\n"
     "\n"
     "Bob, 1999-12-31 23:59\n"
     "  " +
         kNumbered +
         "\n"
         "  answer 1: Bob\n"
         "  answer 2: x\n"
         "\n"
         "(no name), 2000-01-01 00:00\n"
         "  (no answers)\n",
     "name,date,NAME?,AGE:,ANY COMMENTS?,answer 1,answer 2\r\n"
     "Ann Lee,1991-02-06 14:05,Ann,,ok,,\r\n"
     "Bob,1999-12-31 23:59,,,,Bob,x\r\n"
     ",2000-01-01 00:00,,,,,\r\n",
     "[\n"
     "  {\"line\": 1, \"name\": \"Ann Lee\", \"date\": \"1991-02-06 14:05\", \"labelled\": true, "
     "\"answers\": [{\"slot\": 1, \"question\": \"NAME?\", \"answer\": \"Ann\"}, {\"slot\": 2, "
     "\"question\": \"AGE:\", \"answer\": \"\"}, {\"slot\": 3, \"question\": \"ANY COMMENTS?\", "
     "\"answer\": \"ok\"}]},\n"
     "  {\"line\": 8, \"name\": \"Bob\", \"date\": \"1999-12-31 23:59\", \"labelled\": false, "
     "\"answers\": [{\"slot\": null, \"question\": null, \"answer\": \"Bob\"}, {\"slot\": null, "
     "\"question\": null, \"answer\": \"x\"}]},\n"
     "  {\"line\": 14, \"name\": \"\", \"date\": \"2000-01-01 00:00\", \"labelled\": false, "
     "\"answers\": []}\n"
     "]\n"},
    // IFYES saves before it chains, so one caller who says yes leaves two blocks.
    {"ChainedSavesIntoOneFile",
     {{"QUESTT.Q-A", kChainT},
      {"QUESTB.Q-A", kChainB},
      {"QUESTT.ASW",
       Block(Heading("Ann Lee", "02/06/91", "10:00"), {"Ann", "Y"}) +
           Block(Heading("Ann Lee", "02/06/91", "10:01"), {"Ann", "Y", "Boston, MA"}) +
           Block(Heading("Bob", "02/06/91", "10:05"), {"Bob", "N"})}},
     "QUESTT.ASW: 3 records\n"
     "Questions from QUESTT.Q-A, QUESTB.Q-A\n"
     "\n"
     "Ann Lee, 1991-02-06 10:00\n"
     "  " +
         kNumbered +
         "\n"
         "  answer 1: Ann\n"
         "  answer 2: Y\n"
         "\n"
         "Ann Lee, 1991-02-06 10:01\n"
         "  NAME? Ann\n"
         "  MORE (Y/N)? Y\n"
         "  CITY, STATE: Boston, MA\n"
         "\n"
         "Bob, 1991-02-06 10:05\n"
         "  " +
         kNumbered +
         "\n"
         "  answer 1: Bob\n"
         "  answer 2: N\n",
     "name,date,NAME?,MORE (Y/N)?,\"CITY, STATE:\",answer 1,answer 2\r\n"
     "Ann Lee,1991-02-06 10:00,,,,Ann,Y\r\n"
     "Ann Lee,1991-02-06 10:01,Ann,Y,\"Boston, MA\",,\r\n"
     "Bob,1991-02-06 10:05,,,,Bob,N\r\n",
     "[\n"
     "  {\"line\": 1, \"name\": \"Ann Lee\", \"date\": \"1991-02-06 10:00\", \"labelled\": false, "
     "\"answers\": [{\"slot\": null, \"question\": null, \"answer\": \"Ann\"}, {\"slot\": null, "
     "\"question\": null, \"answer\": \"Y\"}]},\n"
     "  {\"line\": 7, \"name\": \"Ann Lee\", \"date\": \"1991-02-06 10:01\", \"labelled\": true, "
     "\"answers\": [{\"slot\": 1, \"question\": \"NAME?\", \"answer\": \"Ann\"}, {\"slot\": 2, "
     "\"question\": \"MORE (Y/N)?\", \"answer\": \"Y\"}, {\"slot\": 3, \"question\": "
     "\"CITY, STATE:\", \"answer\": \"Boston, MA\"}]},\n"
     "  {\"line\": 14, \"name\": \"Bob\", \"date\": \"1991-02-06 10:05\", \"labelled\": false, "
     "\"answers\": [{\"slot\": null, \"question\": null, \"answer\": \"Bob\"}, {\"slot\": null, "
     "\"question\": null, \"answer\": \"N\"}]}\n"
     "]\n"},
    {"NoScript",
     {{"QUESTT.ASW", Block(kAnn, {"a", "b"}) + Block(kBob, {"c"})}},
     "QUESTT.ASW: 2 records\n"
     "No script QUESTT.Q-A: the answers are numbered, not labelled\n"
     "\n"
     "Ann Lee, 1991-02-06 14:05\n"
     "  answer 1: a\n"
     "  answer 2: b\n"
     "\n"
     "Bob, 1991-02-06 14:05\n"
     "  answer 1: c\n",
     "name,date,answer 1,answer 2\r\n"
     "Ann Lee,1991-02-06 14:05,a,b\r\n"
     "Bob,1991-02-06 14:05,c,\r\n",
     "[\n"
     "  {\"line\": 1, \"name\": \"Ann Lee\", \"date\": \"1991-02-06 14:05\", \"labelled\": false, "
     "\"answers\": [{\"slot\": null, \"question\": null, \"answer\": \"a\"}, {\"slot\": null, "
     "\"question\": null, \"answer\": \"b\"}]},\n"
     "  {\"line\": 7, \"name\": \"Bob\", \"date\": \"1991-02-06 14:05\", \"labelled\": false, "
     "\"answers\": [{\"slot\": null, \"question\": null, \"answer\": \"c\"}]}\n"
     "]\n"},
    {"SamePromptForTwoSlots",
     {{"QUESTT.Q-A",
       "DISPLAY 11 0 NAME?\r\nASK 20  1\r\nDISPLAY 11 0 NAME?\r\nASK 20  2\r\n"
       "ASK 20  3\r\n"},
      {"QUESTT.ASW", Block(kAnn, {"a", "b", "c"})}},
     "QUESTT.ASW: 1 record\n"
     "Questions from QUESTT.Q-A\n"
     "\n"
     "Ann Lee, 1991-02-06 14:05\n"
     "  NAME? (slot 1): a\n"
     "  NAME? (slot 2): b\n"
     "  slot 3: c\n",
     "name,date,NAME? (slot 1),NAME? (slot 2),slot 3\r\n"
     "Ann Lee,1991-02-06 14:05,a,b,c\r\n",
     "[\n"
     "  {\"line\": 1, \"name\": \"Ann Lee\", \"date\": \"1991-02-06 14:05\", \"labelled\": true, "
     "\"answers\": [{\"slot\": 1, \"question\": \"NAME?\", \"answer\": \"a\"}, {\"slot\": 2, "
     "\"question\": \"NAME?\", \"answer\": \"b\"}, {\"slot\": 3, \"question\": \"slot 3\", "
     "\"answer\": \"c\"}]}\n"
     "]\n"},
    {"TruncatedLastBlock",
     {{"QUESTT.Q-A", kScriptT},
      {"QUESTT.ASW",
       Block(kAnn, {"Ann", "34", "ok"}) + kDash + "\r\n" + kBob + "\r\n" + kDash + "\r\nBob\r\n4"}},
     "QUESTT.ASW: 1 record\n"
     "Questions from QUESTT.Q-A\n"
     "\n"
     "Ann Lee, 1991-02-06 14:05\n"
     "  NAME? Ann\n"
     "  AGE: 34\n"
     "  ANY COMMENTS? ok\n",
     "name,date,NAME?,AGE:,ANY COMMENTS?\r\n"
     "Ann Lee,1991-02-06 14:05,Ann,34,ok\r\n",
     "[\n"
     "  {\"line\": 1, \"name\": \"Ann Lee\", \"date\": \"1991-02-06 14:05\", \"labelled\": true, "
     "\"answers\": [{\"slot\": 1, \"question\": \"NAME?\", \"answer\": \"Ann\"}, {\"slot\": 2, "
     "\"question\": \"AGE:\", \"answer\": \"34\"}, {\"slot\": 3, \"question\": \"ANY COMMENTS?\", "
     "\"answer\": \"ok\"}]}\n"
     "]\n",
     "askmaker: QUESTT.ASW:8: answer block cut off: the file ends before its closing line (a "
     "save may be in progress)\n",
     1},
    {"MarkInTheMiddle",
     {{"QUESTT.ASW", Block(kAnn, {"a"}) + "\x1A" + Block(kBob, {"b"}) + "\x1A" + "left over"}},
     "QUESTT.ASW: 2 records\n"
     "No script QUESTT.Q-A: the answers are numbered, not labelled\n"
     "\n"
     "Ann Lee, 1991-02-06 14:05\n"
     "  answer 1: a\n"
     "\n"
     "Bob, 1991-02-06 14:05\n"
     "  answer 1: b\n",
     "name,date,answer 1\r\n"
     "Ann Lee,1991-02-06 14:05,a\r\n"
     "Bob,1991-02-06 14:05,b\r\n",
     "[\n"
     "  {\"line\": 1, \"name\": \"Ann Lee\", \"date\": \"1991-02-06 14:05\", \"labelled\": false, "
     "\"answers\": [{\"slot\": null, \"question\": null, \"answer\": \"a\"}]},\n"
     "  {\"line\": 6, \"name\": \"Bob\", \"date\": \"1991-02-06 14:05\", \"labelled\": false, "
     "\"answers\": [{\"slot\": null, \"question\": null, \"answer\": \"b\"}]}\n"
     "]\n"},
    // Letters, box drawing and the control bytes a caller can type (BEL, LF) come out as the
    // characters the PC shows for them.
    {"Cp437Letters",
     {{"QUESTT.Q-A",
       "DISPLAY 11 0 \x84"
       "RGER\xA8\r\nASK 20  1\r\nDISPLAY 11 0 ART:\r\nASK 20  2\r\n"},
      {"QUESTT.ASW", Block(Heading("J\x81rgen M\x81ller", "02/06/91", "14:05"),
                           {"Caf\x82 \xAB", "\xC9\xCD\xBB\x07 and\nthen"})}},
     "QUESTT.ASW: 1 record\n"
     "Questions from QUESTT.Q-A\n"
     "\n"
     "J\u00fcrgen M\u00fcller, 1991-02-06 14:05\n"
     "  \u00e4RGER\u00bf: Caf\u00e9 \u00bd\n"
     "  ART: \u2554\u2550\u2557\u2022 and\u25d9then\n",
     "name,date,\u00e4RGER\u00bf,ART:\r\n"
     "J\u00fcrgen M\u00fcller,1991-02-06 14:05,Caf\u00e9 \u00bd,"
     "\u2554\u2550\u2557\u2022 and\u25d9then\r\n",
     "[\n"
     "  {\"line\": 1, \"name\": \"J\u00fcrgen M\u00fcller\", \"date\": \"1991-02-06 14:05\", "
     "\"labelled\": true, \"answers\": [{\"slot\": 1, \"question\": \"\u00e4RGER\u00bf\", "
     "\"answer\": \"Caf\u00e9 \u00bd\"}, {\"slot\": 2, \"question\": \"ART:\", \"answer\": "
     "\"\u2554\u2550\u2557\u2022 and\u25d9then\"}]}\n"
     "]\n"},
};

// Holds no state: each case makes its own folder in the test body.
class ExportTest : public ::testing::TestWithParam<ExportCase> {};

// The three formats are read from one set of files, so they can differ in layout but not in the
// records they show, the messages or the exit code.
TEST_P(ExportTest, TextCsvAndJson) {
  const ExportCase& c = GetParam();
  testsupport::TempDir dir;
  WriteFiles(dir, c.files);
  // Pairs each --format value with its expected output, so the loop below treats the formats
  // alike.
  const std::pair<const char*, std::string> formats[] = {
      {"text", c.text}, {"csv", c.csv}, {"json", c.json}};
  for (const auto& [format, expected] : formats) {
    // Names the format in a failure; without it the three passes of the loop would look the same.
    SCOPED_TRACE(format);
    const ToolRun run = RunTool({"--answers", "T", "--format", format});
    EXPECT_EQ(run.out, expected);
    // Problems in the file go to the error stream, which keeps the CSV and JSON on standard output
    // fit for another program even when a block was cut off.
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.code, c.code);
  }
  // Text is the default.
  EXPECT_EQ(RunTool({"--answers", "T"}).out, c.text);
}

// The case's name becomes the end of the test's name in place of an index. GoogleTest wants these
// names unique and made of letters and digits, so a new case needs a name with no blanks or
// dashes.
INSTANTIATE_TEST_SUITE_P(Answers, ExportTest, ::testing::ValuesIn(kExportCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The blocks lie on both sides of the year 2000, so the filter has to compare full years: by its
// two digits alone, 01/01/00 would sort before 12/31/99.
TEST(Answers, FiltersByDateAndName) {
  testsupport::TempDir dir;
  // The 81h in the second name is the CP437 byte for u with an umlaut. The option below gives the
  // letter in UTF-8 and as a capital, so a match needs both the conversion and the case folding.
  dir.Write("QUESTT.ASW", Block(Heading("Ann Lee", "12/30/99", "10:00"), {"a"}) +
                              Block(Heading("J\x81rgen", "12/31/99", "10:00"), {"b"}) +
                              Block(Heading("Leann", "01/01/00", "10:00"), {"c"}));
  // The options are added to a CSV export. The day given to --since is itself included: 1999-12-31
  // keeps the block of that date. An option's value may follow it as its own argument or after an
  // equals sign. Two filters together keep what passes both: "ann" matches Ann Lee and Leann, and
  // the date then leaves Leann.
  struct Case {
    std::vector<std::string> options;
    std::string rows;  // the CSV after the header
  } cases[] = {
      {{},
       "Ann Lee,1999-12-30 10:00,a\r\nJ\u00fcrgen,1999-12-31 10:00,b\r\n"
       "Leann,2000-01-01 10:00,c\r\n"},
      {{"--since", "1999-12-31"}, "J\u00fcrgen,1999-12-31 10:00,b\r\nLeann,2000-01-01 10:00,c\r\n"},
      {{"--since=2000-01-02"}, ""},
      // Any part of the name, letters in either case, accented ones included.
      {{"--name", "ANN"}, "Ann Lee,1999-12-30 10:00,a\r\nLeann,2000-01-01 10:00,c\r\n"},
      {{"--name", "J\u00dcR"}, "J\u00fcrgen,1999-12-31 10:00,b\r\n"},
      {{"--name", "ann", "--since", "2000-01-01"}, "Leann,2000-01-01 10:00,c\r\n"},
      {{"--name", "x"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.options));
    // CSV is used since one record is one row, which lets a case list just the rows it expects.
    std::vector<std::string> args = {"--answers", "T", "--format", "csv"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolRun run = RunTool(args);
    // With no record shown there is no answer to number.
    EXPECT_EQ(run.out, (c.rows.empty() ? "name,date\r\n" : "name,date,answer 1\r\n") + c.rows);
    // A filter that matches nothing is not a failure: the header alone comes out, with code 0.
    EXPECT_EQ(run.code, 0);
  }
  // The text format names both counts once a filter has left records out, so a short list is not
  // taken for the whole file.
  EXPECT_EQ(RunTool({"--answers", "T", "--name", "leann"}).out,
            "QUESTT.ASW: 1 of 3 records\n"
            "No script QUESTT.Q-A: the answers are numbered, not labelled\n"
            "\n"
            "Leann, 2000-01-01 10:00\n"
            "  answer 1: c\n");
}

// A caller who took the questionnaire again: --latest shows the newest block only, the
// names compared without regard to case or blanks at the ends; the file keeps every block.
TEST(Answers, LatestKeepsEachCallersNewestBlock) {
  // Newest means last in the file, not latest by date: the caller's last block is dated
  // 1999-12-31, earlier than the one of 2000-01-02 before it, and still wins.
  testsupport::TempDir dir;
  const std::string file = Block(Heading("Ann Lee", "12/30/99", "10:00"), {"red"}) +
                           Block(Heading("Bo Ek", "12/30/99", "11:00"), {"blue"}) +
                           Block(Heading("ann lee ", "01/02/00", "09:00"), {"green"}) +
                           Block(Heading("Cy", "01/03/00", "09:00"), {"red"}) +
                           Block(Heading("ANN LEE", "12/31/99", "10:00"), {"blue"});
  dir.Write("QUESTT.ASW", file);
  // The older blocks go before the other filters are applied. With --since 2000-01-01 Ann's block
  // of 2000-01-02 does not come back, though her newest is too old to show. The count "1 of 5
  // records" is still of the whole file. The tally sees one answer from each caller: blue from Bo
  // Ek and ANN LEE, red from Cy, so 2 of 3 is 67% and 1 of 3 is 33%.
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"--answers", "T", "--format", "csv", "--latest"},
       "name,date,answer 1\r\nBo Ek,1999-12-30 11:00,blue\r\nCy,2000-01-03 09:00,red\r\n"
       "ANN LEE,1999-12-31 10:00,blue\r\n"},
      {{"--answers", "T", "--format", "csv", "--latest", "--since", "2000-01-01"},
       "name,date,answer 1\r\nCy,2000-01-03 09:00,red\r\n"},
      {{"--answers", "T", "--format", "csv", "--name", "ann", "--latest"},
       "name,date,answer 1\r\nANN LEE,1999-12-31 10:00,blue\r\n"},
      {{"--answers", "T", "--format", "json", "--latest", "--name", "bo"},
       "[\n  {\"line\": 6, \"name\": \"Bo Ek\", \"date\": \"1999-12-30 11:00\", \"labelled\": "
       "false, \"answers\": [{\"slot\": null, \"question\": null, \"answer\": \"blue\"}]}\n]\n"},
      {{"--answers", "T", "--latest", "--name", "cy"},
       "QUESTT.ASW: 1 of 5 records\n"
       "No script QUESTT.Q-A: the answers are numbered, not labelled\n\nCy, 2000-01-03 09:00\n"
       "  answer 1: red\n"},
      {{"--tally", "T", "--format", "json", "--latest"},
       "[\n  {\"slot\": null, \"question\": \"answer 1\", \"answers\": 3, \"distinct\": 2, "
       "\"mostly_distinct\": false, \"counts\": [{\"answer\": \"blue\", \"count\": 2, "
       "\"percent\": 67}, {\"answer\": \"red\", \"count\": 1, \"percent\": 33}]}\n]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const ToolRun run = RunTool(c.args);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.code, 0);
  }
  // The blocks are left out of the report, not out of the file, so the bytes must be the same
  // after all these runs.
  EXPECT_EQ(dir.Read("QUESTT.ASW"), file);
  // The option is a plain switch. Giving it a value is a wrong command line rather than something
  // to ignore.
  EXPECT_EQ(RunTool({"--tally", "T", "--latest=yes"}).code, 64);
}

// An export made while the door appends a block reads the blocks before it and names the one
// being added as cut off, wherever the file ends in it.
TEST(Answers, ExportDuringASaveNamesTheLastBlockCutOff) {
  const std::string saved = Block(kAnn, {"a"});
  // The opening dashes and the heading, both complete. Most cases below add to this to move the
  // point where the file ends further into the block.
  const std::string started = kDash + "\r\n" + kBob + "\r\n";
  // The ends are chosen around the lines of dashes, since a partial line of dashes can be taken
  // for something else. The last case stops one dash short of the full 77: it must not pass for
  // the closing line, and what came before it must not be shown as a record.
  const std::pair<const char*, std::string> cases[] = {
      {"in its first line of dashes", kDash.substr(0, 40)},
      {"after its heading", started},
      {"in the line of dashes after its heading", started + kDash.substr(0, 1)},
      {"in its answers", started + kDash + "\r\nb\r\nc"},
      {"in its closing line", started + kDash + "\r\nb\r\n" + kDash.substr(0, 76)},
  };
  for (const auto& [where, being_written] : cases) {
    SCOPED_TRACE(where);
    testsupport::TempDir dir;
    dir.Write("QUESTT.ASW", saved + being_written);
    // CSV would give the unfinished block a row of its own if it were accepted, so the exact
    // output below also proves that none of its answers came through.
    const ToolRun run = RunTool({"--answers", "T", "--format", "csv"});
    EXPECT_EQ(run.out, "name,date,answer 1\r\nAnn Lee,1991-02-06 14:05,a\r\n");
    EXPECT_EQ(run.err,
              "askmaker: QUESTT.ASW:6: answer block cut off: the file ends before its closing "
              "line (a save may be in progress)\n");
    // Code 1 says the output was written but something in the file was left out, unlike 2 for a
    // file that cannot be read.
    EXPECT_EQ(run.code, 1);
  }
}

// What a caller typed to forge a block (a line of dashes, a heading, a line of dashes) as the
// door saves it once it refuses the line of dashes as an answer: the caller's own block only.
TEST(Answers, HeadingTypedAsAnAnswerStaysTheCallersAnswer) {
  // A heading counts when it stands between two lines of dashes. The same words between ordinary
  // answers are just text.
  testsupport::TempDir dir;
  // The blocks before and after Eve's show that the reader keeps its place: a false start inside
  // her block would also disturb the answers of her neighbours.
  dir.Write("QUESTT.ASW", Block(kAnn, {"a", "b", "c"}) +
                              Block(Heading("Eve", "01/02/27", "22:10"),
                                    {"x", "Sysop Questionaire answers on 12/25/26 at 10:00", "y"}) +
                              Block(kBob, {"d", "e", "f"}));
  const ToolRun run = RunTool({"--answers", "T", "--format", "csv"});
  // Three callers with three answers each give three rows. The name Sysop appears inside Eve's
  // second answer and not in the name column, and the year 27 is read as 2027.
  EXPECT_EQ(run.out,
            "name,date,answer 1,answer 2,answer 3\r\n"
            "Ann Lee,1991-02-06 14:05,a,b,c\r\n"
            "Eve,2027-01-02 22:10,x,Sysop Questionaire answers on 12/25/26 at 10:00,y\r\n"
            "Bob,1991-02-06 14:05,d,e,f\r\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.code, 0);
}

// Each message names the argument at fault and the run ends with nothing on standard output, so a
// redirected export does not receive a half-made report.
TEST(Answers, CommandLineRefusals) {
  testsupport::TempDir dir;
  // An empty file is enough for id T to exist. The refusals for T thus come from the command line
  // itself, and the last check below can expect a header with no rows.
  dir.Write("QUESTT.ASW", "");
  // Things the cases fix beyond the wording: an option takes another option after it as a missing
  // value, not as the id; an unknown option given as --bogus=1 is named without its value; a date
  // in the right form but with month 13 is refused like one in the wrong form; and the formats
  // differ by tool, csv for --answers and html for --tally.
  struct Case {
    std::vector<std::string> args;
    std::string err;
    int code = maker::kToolUsage;  // a wrong command line, unless the file cannot be read
  } cases[] = {
      {{"--foo"}, "askmaker: unknown option --foo (try --help)\n"},
      {{"foo"}, "askmaker: unexpected argument foo (try --help)\n"},
      {{"--answers"}, "askmaker: --answers needs a questionnaire id (try --help)\n"},
      {{"--tally", "--format", "json"},
       "askmaker: --tally needs a questionnaire id (try --help)\n"},
      {{"--answers", "T", "--format", "xml"},
       "askmaker: --answers --format takes text, csv or json, not xml (try --help)\n"},
      {{"--tally", "T", "--format=csv"},
       "askmaker: --tally --format takes text, json or html, not csv (try --help)\n"},
      {{"--answers", "T", "--since", "2026-13-01"},
       "askmaker: --since takes a date as YYYY-MM-DD, not 2026-13-01 (try --help)\n"},
      {{"--answers", "T", "--since", "1/2/26"},
       "askmaker: --since takes a date as YYYY-MM-DD, not 1/2/26 (try --help)\n"},
      {{"--answers", "T", "--name"}, "askmaker: --name needs a value (try --help)\n"},
      {{"--answers", "T", "--bogus"}, "askmaker: unknown option --bogus (try --help)\n"},
      {{"--answers", "T", "--bogus=1"}, "askmaker: unknown option --bogus (try --help)\n"},
      {{"--answers", "T", "extra"}, "askmaker: unexpected argument extra (try --help)\n"},
      {{"--edit"}, "askmaker: --edit needs a questionnaire id, and nothing more (try --help)\n"},
      {{"--edit", "T", "more"},
       "askmaker: --edit needs a questionnaire id, and nothing more (try --help)\n"},
      {{"--check", "--verbose"}, "askmaker: unknown option --verbose (try --help)\n"},
      {{"--answers", "NONE"}, "askmaker: cannot read QUESTNONE.ASW: file not found\n", 2},
      {{"--tally", "NONE", "--format", "json"},
       "askmaker: cannot read QUESTNONE.ASW: file not found\n",
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const ToolRun run = RunTool(c.args);
    EXPECT_EQ(run.code, c.code);
    // Holds for the unreadable file too: an export of a questionnaire that is not there prints no
    // empty header or brackets.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
  }
  // The id is found whatever the case of the file's name.
  EXPECT_EQ(RunTool({"--answers", "t", "--format", "csv"}).out, "name,date\r\n");
}

// --help tells a wrong command line's code apart from the others.
TEST(Answers, HelpNamesTheExitCodes) {
  // Help that was asked for goes to standard output with code 0, unlike the hint to try --help,
  // which comes with an error.
  const ToolRun run = RunTool({"--help"});
  EXPECT_EQ(run.code, 0);
  // The searched text includes a line break of the help screen, so wrapping that paragraph anew
  // makes this fail even when the words are the same.
  EXPECT_NE(run.out.find("2 a file cannot be\nread or written, 64 the command line is wrong"),
            std::string::npos)
      << run.out;
}

// Output that cannot be written (a full disk under a redirection) is a failure, not success.
TEST(Answers, OutputThatCannotBeWrittenFails) {
  // A stream buffer with no room of its own passes each character to overflow, and the end-of-file
  // value it returns makes the stream go bad at the first write.
  struct FullDisk : std::streambuf {
    int overflow(int) override { return traits_type::eof(); }
  } full;
  testsupport::TempDir dir;
  dir.Write("QUESTT.ASW", Block(kAnn, {"a"}));
  // Both tools are run, as each writes a report of its own and either could lose the error.
  for (const char* tool : {"--answers", "--tally"}) {
    SCOPED_TRACE(tool);
    platform::PosixFiles files;
    // RunTool cannot serve here, since it writes into a string stream, where a write does not fail
    // like this. The messages still go to a stream that works.
    std::ostream out(&full);
    std::ostringstream err;
    // The same code as for a file that cannot be read. Code 0 would let a script go on with a
    // cut-off report.
    EXPECT_EQ(maker::ToolMain(files, {tool, "T"}, out, err, {}), 2);
    EXPECT_EQ(err.str(), "askmaker: cannot write the output\n");
  }
}

// --- Tally ---------------------------------------------------------------------------------

std::string Bar(int blocks) {
  // One full block for each step, then blanks up to 40 columns. The padding counts blocks and not
  // bytes, since a block is three bytes in UTF-8 but one column. The count has to be from 0 to 40:
  // a larger one would make the length of the padding wrap round.
  std::string out;
  for (int i = 0; i < blocks; ++i) out += "\u2588";
  return out + std::string(40 - blocks, ' ');
}

// One group's row: the answer padded to 24 columns, the bar, the count and the share.
std::string Row(const std::string& answer, std::size_t answer_columns, int blocks,
                const std::string& count_and_share) {
  // The columns are passed in because the size of the string counts bytes: "New York" with a
  // no-break space is nine bytes but eight columns. They may be at most 24, or the subtraction
  // wraps.
  return "  " + answer + std::string(24 - answer_columns, ' ') + " " + Bar(blocks) + " " +
         count_and_share + "\n";
}

// Has no fields for errors or exit code: each of these files reads without trouble, and the test
// expects an empty error stream and code 0.
struct TallyCase {
  const char* name;
  Files files;
  std::string text, json;
};
// Prints the name alone, as for ExportCase. Without an overload for this type GoogleTest would
// fall back on its general printer.
void PrintTo(const TallyCase& c, std::ostream* os) { *os << c.name; }

// A question with few possible answers and one with free text, so the grouping by case and blanks
// is tried on both.
const std::string kVote =
    "DISPLAY 11 0 VOTE (Y/N)?\r\nASK  1  1\r\nDISPLAY 11 0 WHY?\r\nASK 40  2\r\n";

// Answers are grouped without regard to case or blanks at the ends and sorted by count, then by
// folded text. The longest bar is 40 blocks and the others are scaled to it: with counts 3, 2 and
// 1, 2/3 of 40 gives 27 and 1/3 gives 13. The first row is spelled out in full so that the table
// does not rest on Bar and Row alone. An empty answer is a group too and counts towards the
// shares. The cut to five groups is for the text; the JSON still lists all seven. Rounded shares
// need not add up to 100: there they make 25 + 6 x 13 = 103.
const TallyCase kTallyCases[] = {
    {"YesNoVote",
     {{"QUESTT.Q-A", kVote},
      {"QUESTT.ASW", Block(kAnn, {"Y", "fun"}) + Block(kAnn, {"y", " fun "}) +
                         Block(kAnn, {"N", "Fun"}) + Block(kAnn, {"Y", ""}) +
                         Block(kAnn, {"n", "cost"})}},
     "Tally of QUESTT.ASW: 5 records\n"
     "Questions from QUESTT.Q-A\n"
     "\n"
     "VOTE (Y/N)?  (5 answers)\n"
     "  Y                        "
     "\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588"
     "\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588"
     "\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588     3  60%\n" +
         Row("N", 1, 27, "    2  40%") +
         "\n"
         "WHY?  (5 answers)\n" +
         Row("fun", 3, 40, "    3  60%") + Row("(empty)", 7, 13, "    1  20%") +
         Row("cost", 4, 13, "    1  20%"),
     "[\n"
     "  {\"slot\": 1, \"question\": \"VOTE (Y/N)?\", \"answers\": 5, \"distinct\": 2, "
     "\"mostly_distinct\": false, \"counts\": [{\"answer\": \"Y\", \"count\": 3, \"percent\": "
     "60}, {\"answer\": \"N\", \"count\": 2, \"percent\": 40}]},\n"
     "  {\"slot\": 2, \"question\": \"WHY?\", \"answers\": 5, \"distinct\": 3, "
     "\"mostly_distinct\": false, \"counts\": [{\"answer\": \"fun\", \"count\": 3, \"percent\": "
     "60}, {\"answer\": \"\", \"count\": 1, \"percent\": 20}, {\"answer\": \"cost\", \"count\": "
     "1, \"percent\": 20}]}\n"
     "]\n"},
    // Seven different names among eight answers: the five most common only, ties in the
    // order of their folded text, shares of 12.5% rounded up.
    {"MostlyDistinctAnswers",
     {{"QUESTT.Q-A", "DISPLAY 11 0 HANDLE:\r\nASK 20  1\r\n"},
      {"QUESTT.ASW", Block(kAnn, {"gus"}) + Block(kAnn, {"Flo"}) + Block(kAnn, {"ed"}) +
                         Block(kAnn, {"Di"}) + Block(kAnn, {"Cy"}) +
                         Block(kAnn, {"\x8F"
                                      "sa"}) +
                         Block(kAnn, {"Ann"}) + Block(kAnn, {"ANN"})}},
     "Tally of QUESTT.ASW: 8 records\n"
     "Questions from QUESTT.Q-A\n"
     "\n"
     "HANDLE:  (8 answers)\n"
     "  7 different answers; the five most common:\n" +
         Row("Ann", 3, 40, "    2  25%") + Row("Cy", 2, 20, "    1  13%") +
         Row("Di", 2, 20, "    1  13%") + Row("ed", 2, 20, "    1  13%") +
         Row("Flo", 3, 20, "    1  13%") + "  ... and 2 more\n",
     "[\n"
     "  {\"slot\": 1, \"question\": \"HANDLE:\", \"answers\": 8, \"distinct\": 7, "
     "\"mostly_distinct\": true, \"counts\": [{\"answer\": \"Ann\", \"count\": 2, \"percent\": "
     "25}, {\"answer\": \"Cy\", \"count\": 1, \"percent\": 13}, {\"answer\": \"Di\", \"count\": "
     "1, \"percent\": 13}, {\"answer\": \"ed\", \"count\": 1, \"percent\": 13}, {\"answer\": "
     "\"Flo\", \"count\": 1, \"percent\": 13}, {\"answer\": \"gus\", \"count\": 1, \"percent\": "
     "13}, {\"answer\": \"\u00c5sa\", \"count\": 1, \"percent\": 13}]}\n"
     "]\n"},
    // Records that do not fit are tallied by position, and a question nobody could be
    // credited with an answer says so.
    {"RecordsThatDoNotFit",
     {{"QUESTT.Q-A", kVote}, {"QUESTT.ASW", Block(kAnn, {"Y"}) + Block(kBob, {"n"})}},
     "Tally of QUESTT.ASW: 2 records\n"
     "Questions from QUESTT.Q-A\n"
     "2 records not labelled (see --answers): tallied by position as answer 1, ...\n"
     "\n"
     "VOTE (Y/N)?  (0 answers)\n"
     "  no answers\n"
     "\n"
     "WHY?  (0 answers)\n"
     "  no answers\n"
     "\n"
     "answer 1  (2 answers)\n" +
         Row("n", 1, 40, "    1  50%") + Row("Y", 1, 40, "    1  50%"),
     "[\n"
     "  {\"slot\": 1, \"question\": \"VOTE (Y/N)?\", \"answers\": 0, \"distinct\": 0, "
     "\"mostly_distinct\": false, \"counts\": []},\n"
     "  {\"slot\": 2, \"question\": \"WHY?\", \"answers\": 0, \"distinct\": 0, "
     "\"mostly_distinct\": false, \"counts\": []},\n"
     "  {\"slot\": null, \"question\": \"answer 1\", \"answers\": 2, \"distinct\": 2, "
     "\"mostly_distinct\": false, \"counts\": [{\"answer\": \"n\", \"count\": 1, \"percent\": "
     "50}, {\"answer\": \"Y\", \"count\": 1, \"percent\": 50}]}\n"
     "]\n"},
    // A UTF-8 caller's no-break space is stored as FFh: a blank to trim like any other.
    {"NoBreakSpaceIsABlank",
     {{"QUESTT.Q-A", "DISPLAY 11 0 CITY?\r\nASK 20  1\r\n"},
      {"QUESTT.ASW", Block(kAnn, {"\xFFRome\xFF"}) + Block(kAnn, {"rome"}) +
                         Block(kAnn, {" \xFF ROME \xFF"}) + Block(kAnn, {"\xFF\xFF"}) +
                         Block(kAnn, {"New\xFFYork"})}},
     "Tally of QUESTT.ASW: 5 records\n"
     "Questions from QUESTT.Q-A\n"
     "\n"
     "CITY?  (5 answers)\n" +
         Row("Rome", 4, 40, "    3  60%") + Row("(empty)", 7, 13, "    1  20%") +
         Row("New\u00a0York", 8, 13, "    1  20%"),
     "[\n"
     "  {\"slot\": 1, \"question\": \"CITY?\", \"answers\": 5, \"distinct\": 3, "
     "\"mostly_distinct\": false, \"counts\": [{\"answer\": \"Rome\", \"count\": 3, "
     "\"percent\": 60}, {\"answer\": \"\", \"count\": 1, \"percent\": 20}, {\"answer\": "
     "\"New\u00a0York\", \"count\": 1, \"percent\": 20}]}\n"
     "]\n"},
    {"EmptyFile",
     {{"QUESTT.ASW", ""}},
     "Tally of QUESTT.ASW: 0 records\n"
     "No script QUESTT.Q-A: the answers are numbered, not labelled\n",
     "[]\n"},
};

// A fixture of its own, so that the tally cases are listed apart from the export cases.
class TallyTest : public ::testing::TestWithParam<TallyCase> {};

// Reads one folder twice, so text and JSON have to agree on groups, counts and shares.
TEST_P(TallyTest, TextAndJson) {
  const TallyCase& c = GetParam();
  testsupport::TempDir dir;
  WriteFiles(dir, c.files);
  // No format is given: text is the default here as it is for --answers.
  const ToolRun text = RunTool({"--tally", "T"});
  EXPECT_EQ(text.out, c.text);
  EXPECT_EQ(text.err, "");
  EXPECT_EQ(text.code, 0);
  const ToolRun json = RunTool({"--tally", "T", "--format", "json"});
  EXPECT_EQ(json.out, c.json);
  EXPECT_EQ(json.code, 0);
}

// A name after the slash lets one case be run alone by a filter. It has to be unique within the
// table.
INSTANTIATE_TEST_SUITE_P(Tally, TallyTest, ::testing::ValuesIn(kTallyCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The tally trims FFh as a blank; the export shows every answer as it is stored.
TEST(Tally, AnswersExportKeepsTheNoBreakSpaces) {
  // The FFh bytes come out as U+00A0, and the ordinary blank in the second answer stays where it
  // was. Trimming belongs to the grouping of the tally and must not move into the reader, which
  // both tools use.
  testsupport::TempDir dir;
  dir.Write("QUESTT.ASW", Block(kAnn, {"\xFFRome\xFF", " \xFF"}));
  EXPECT_EQ(RunTool({"--answers", "T", "--format", "csv"}).out,
            "name,date,answer 1,answer 2\r\nAnn Lee,1991-02-06 14:05,\u00a0Rome\u00a0, \u00a0\r\n");
}

// Counts the bytes that start a character by skipping the UTF-8 continuation bytes, those of the
// form 10xxxxxx. The ellipsis E2 80 A6 counts as one. That equals columns as long as each
// character is one column wide, as those in this test are.
std::size_t Columns(std::string_view utf8) {
  std::size_t n = 0;
  for (char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

TEST(Tally, LongQuestionsAndAnswersFitEightyColumns) {
  testsupport::TempDir dir;
  // Long enough that the question and its count cannot share a line of 80 columns uncut.
  const std::string prompt(76, 'Q');
  dir.Write("QUESTT.Q-A", "DISPLAY 11 0 " + prompt + "\r\nASK 99  1\r\n");
  // B1h turns into a shade character of three bytes in UTF-8. A cut made by bytes would come at
  // the wrong column or split a character, which plain letters would not reveal.
  dir.Write("QUESTT.ASW", Block(kAnn, {std::string(60, '\xB1')}) + Block(kAnn, {"short"}) +
                              Block(kAnn, {"short"}));
  const ToolRun run = RunTool({"--tally", "T"});
  std::istringstream lines(run.out);
  // Goes through the whole report, so headings and bars are held to the limit along with the two
  // lines that are cut.
  for (std::string line; std::getline(lines, line);) {
    SCOPED_TRACE(line);
    EXPECT_LE(Columns(line), 80u);
  }
  // The limit alone would also be met by cutting too much. The exact fit is 66 letters, the
  // ellipsis and the 13 columns of "  (3 answers)", which makes 80.
  EXPECT_NE(run.out.find("\n" + std::string(66, 'Q') + "\u2026  (3 answers)\n"), std::string::npos)
      << run.out;
  // An answer has 24 columns: 23 characters and the ellipsis. The blank searched for after it is
  // the gap before the bar.
  std::string cut;
  for (int i = 0; i < 23; ++i) cut += "\u2592";
  EXPECT_NE(run.out.find("\n  " + cut + "\u2026 "), std::string::npos) << run.out;
}

// --- Tally as a web page ----------------------------------------------------------------

struct PageBar {
  // The values stay strings just as the page holds them, entities included, so the tests compare
  // the escaping and the rounding as written.
  std::string label;
  std::string count, percent, width;
};

// The text of `page` from `at` that runs from just after `open` to just before `close`, and
// where the scan goes on; empty and npos when either is missing.
std::pair<std::string, std::size_t> Between(const std::string& page, std::size_t at,
                                            const std::string& open, const std::string& close) {
  // With open "a=\"" and close "\"", the text a="12" b read from 0 gives "12" and position 6, just
  // behind the closing quote.
  const std::size_t from = page.find(open, at);
  // Starting a search at npos finds nothing, so once one piece is missing, the calls that go on
  // from its position return empty as well and need no check of their own.
  if (from == std::string::npos) return {"", std::string::npos};
  const std::size_t to = page.find(close, from + open.size());
  if (to == std::string::npos) return {"", std::string::npos};
  return {page.substr(from + open.size(), to - from - open.size()), to + close.size()};
}

// The bars of each chart, in page order: the label, the count and share, the bar's width.
std::vector<std::vector<PageBar>> Charts(const std::string& page) {
  // Reads the page by plain text search, so it leans on the order in which the page writes the
  // parts of a bar: count, share, label, rectangle. If that order changes, this has to change with
  // it.
  std::vector<std::vector<PageBar>> charts;
  // Each pass starts behind the closing tag of the chart before, and the scan ends when no further
  // whole chart is found.
  for (auto svg = Between(page, 0, "<svg ", "</svg>"); svg.second != std::string::npos;
       svg = Between(page, svg.second, "<svg ", "</svg>")) {
    const std::string& body = svg.first;
    std::vector<PageBar> bars;
    // Going on from at + 1 is enough to step past the tag just found. The search stays inside this
    // chart's own text, so bars are not mixed between questions.
    for (std::size_t at = body.find("<g class=\"bar\""); at != std::string::npos;
         at = body.find("<g class=\"bar\"", at + 1)) {
      PageBar bar;
      // Each search starts where the one before it ended, which ties the five values to the same
      // bar.
      auto count = Between(body, at, "data-count=\"", "\"");
      auto percent = Between(body, count.second, "data-percent=\"", "\"");
      auto label = Between(body, percent.second, "text-anchor=\"end\">", "</text>");
      auto rect = Between(body, label.second, "<rect ", ">");
      // Looks inside the rectangle's tag alone. The blank in front of width keeps an attribute
      // that merely ends in that word, such as stroke-width, from matching.
      auto width = Between(rect.first, 0, " width=\"", "\"");
      bars.push_back({label.first, count.first, percent.first, width.first});
    }
    // A chart without bars is kept as an empty list, so the number of charts still tells how many
    // the page has.
    charts.push_back(bars);
  }
  return charts;
}

TEST(TallyPage, SameNumbersAsTheTextEscapedAndSelfContained) {
  testsupport::TempDir dir;
  // Holds the five characters that matter in HTML text and attributes: less-than, greater-than,
  // double quote, ampersand and apostrophe. Left as it is, it would put a live script element in
  // the page.
  const std::string markup = "<script>\"x\"&'y'</script>";
  // A caller on a second day, so that the page has a span of dates to show and --since has
  // something to separate.
  const std::string kCy = Heading("Cy", "02/07/91", "09:00");
  dir.Write("QUESTT.Q-A", kVote);
  // The first question gets Y, y and Y, N and n, and one 8Fh, the capital A with a ring: 3, 2 and
  // 1 of 6. The second gets fun three times in two spellings, the markup twice and one empty
  // answer, so both charts have the same shape with different labels.
  dir.Write("QUESTT.ASW", Block(kAnn, {"Y", markup}) + Block(kBob, {"y", "fun"}) +
                              Block(kAnn, {"N", "Fun"}) + Block(kCy, {"\x8F", ""}) +
                              Block(kAnn, {"n", "fun"}) + Block(kBob, {"Y", markup}));
  const ToolRun run = RunTool({"--tally", "T", "--format", "html"});
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.err, "");
  const std::string& page = run.out;
  // With 0 as its last place to look, rfind tests for a match at the very start and does not
  // search the rest of the page.
  EXPECT_EQ(page.rfind("<!DOCTYPE html>\n", 0), 0u);
  EXPECT_NE(page.find("<meta charset=\"utf-8\">"), std::string::npos);
  EXPECT_NE(page.find("<h1>Questionnaire T</h1>"), std::string::npos);
  EXPECT_NE(page.find("6 saves from 1991-02-06 to 1991-02-07"), std::string::npos);
  EXPECT_NE(page.find("<h2>VOTE (Y/N)? <span class=\"count\">(6 answers)</span></h2>"),
            std::string::npos);
  // The page must work as a single file with no other to load. The search covers the whole text,
  // so even a namespace address on an svg element would fail it, and so would the markup above if
  // it came through unescaped.
  for (const char* outside : {"<script", "src=", "href=", "url(", "@import", "http"}) {
    EXPECT_EQ(page.find(outside), std::string::npos) << outside;
  }
  const std::string escaped = "&lt;script&gt;&quot;x&quot;&amp;&#39;y&#39;&lt;/script&gt;";
  // With the bracket before and the closing tag after it, the match is a whole chart label and not
  // a piece of some other text.
  EXPECT_NE(page.find(">" + escaped + "</text>"), std::string::npos) << page;

  // The fields are in the order of PageBar, to be compared one by one.
  struct Want {
    const char* label;
    const char* count;
    const char* percent;
    const char* width;
  };
  // The most common answer gets the full width of 400 and the others their part of it: 2 of 3 is
  // 266.7 and 1 of 3 is 133.3. The shares are of all 6 answers: 50, 33 and 17. The table keeps a
  // pointer into escaped, which therefore has to outlive it.
  const std::vector<std::vector<Want>> want = {
      {{"Y", "3", "50", "400.0"}, {"N", "2", "33", "266.7"}, {"\u00c5", "1", "17", "133.3"}},
      {{"fun", "3", "50", "400.0"},
       {escaped.c_str(), "2", "33", "266.7"},
       {"(empty)", "1", "17", "133.3"}},
  };
  const std::vector<std::vector<PageBar>> charts = Charts(page);
  // Stops the test here when the number of charts is wrong, since the loop below indexes by the
  // expected number. The check on the bars of each chart does the same.
  ASSERT_EQ(charts.size(), want.size()) << page;
  for (std::size_t c = 0; c < want.size(); ++c) {
    ASSERT_EQ(charts[c].size(), want[c].size()) << "chart " << c;
    for (std::size_t b = 0; b < want[c].size(); ++b) {
      SCOPED_TRACE("chart " + std::to_string(c) + ", bar " + std::to_string(b));
      EXPECT_EQ(charts[c][b].label, want[c][b].label);
      EXPECT_EQ(charts[c][b].count, want[c][b].count);
      EXPECT_EQ(charts[c][b].percent, want[c][b].percent);
      EXPECT_EQ(charts[c][b].width, want[c][b].width);
    }
  }

  // The filters of the other formats: Bob's two saves only.
  const ToolRun bob = RunTool({"--tally", "T", "--format=html", "--name", "BOB"});
  // When the saves left all fall on one day, the page names that day once rather than as a span.
  // The name matches without regard to case here too.
  EXPECT_NE(bob.out.find("2 saves on 1991-02-06"), std::string::npos) << bob.out;
  const ToolRun since = RunTool({"--tally", "T", "--format", "html", "--since", "1991-02-07"});
  // A single save is written in the singular.
  EXPECT_NE(since.out.find("1 save on 1991-02-07"), std::string::npos) << since.out;
}

TEST(TallyPage, MostlyDistinctAnswersShowTheFiveMostCommon) {
  testsupport::TempDir dir;
  dir.Write("QUESTT.Q-A", "DISPLAY 11 0 HANDLE:\r\nASK 20  1\r\n");
  std::string answers;
  // Eight answers in six groups: ed and Ed are one, Ann and ANN another. The order is mixed, so
  // the sorting cannot come from the file.
  for (const char* a : {"gus", "Flo", "ed", "Di", "Cy", "Ed", "Ann", "ANN"}) {
    answers += Block(kAnn, {a});
  }
  dir.Write("QUESTT.ASW", answers);
  const ToolRun run = RunTool({"--tally", "T", "--format", "html"});
  EXPECT_NE(run.out.find("<p class=\"note\">6 different answers; the five most common:</p>"),
            std::string::npos)
      << run.out;
  // Six groups less the five shown leave one, gus, the last of the single answers by its text.
  EXPECT_NE(run.out.find("<p class=\"more\">\u2026 and 1 more</p>"), std::string::npos);
  const std::vector<std::vector<PageBar>> charts = Charts(run.out);
  // The labels below are taken from the first chart, so its absence has to end the test.
  ASSERT_EQ(charts.size(), 1u);
  std::vector<std::string> labels;
  for (const PageBar& b : charts[0]) labels.push_back(b.label + " " + b.count);
  // The two groups of two come first, in alphabetical order, then the single ones. The tie is
  // broken on folded text, which puts Ann before ed, and each group shows the spelling that came
  // first here.
  EXPECT_EQ(labels, (std::vector<std::string>{"Ann 2", "ed 2", "Cy 1", "Di 1", "Flo 1"}));
}

// --- Pieces --------------------------------------------------------------------------------

TEST(Report, CsvFieldsAndJsonStrings) {
  struct Case {
    std::string text, csv, json;
  } cases[] = {
      {"", "", "\"\""},
      {"plain text", "plain text", "\"plain text\""},
      {"a,b", "\"a,b\"", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\"", "\"say \\\"hi\\\"\""},
      {"two\r\nlines", "\"two\r\nlines\"", "\"two\\r\\nlines\""},
      {"lf\nonly", "\"lf\nonly\"", "\"lf\\nonly\""},
      {"back\\slash", "back\\slash", "\"back\\\\slash\""},
      {"\t\b\f\x01\x1f", "\t\b\f\x01\x1f", "\"\\t\\b\\f\\u0001\\u001f\""},
      {"caf\u00e9 \u2588", "caf\u00e9 \u2588", "\"caf\u00e9 \u2588\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(maker::CsvField(c.text), c.csv);
    EXPECT_EQ(maker::JsonString(c.text), c.json);
  }
}

TEST(Report, Cp437AsUtf8AndFoldedCase) {
  // The length is given because the text holds a zero byte, where a plain literal would end. That
  // byte comes out as a blank, and the other control bytes as the characters the PC shows for
  // them.
  EXPECT_EQ(maker::Utf8(std::string("A\0\x01\x07\x0A\x1A\x7F", 7)),
            "A \u263A\u2022\u25D9\u2192\u2302");
  // Letters from the upper half in both cases, and FFh, which becomes the no-break space.
  EXPECT_EQ(maker::Utf8("\x80\x87\x8E\x84\x90\x82\xA5\xA4\xE1\xFF"),
            "\u00C7\u00E7\u00C4\u00E4\u00C9\u00E9\u00D1\u00F1\u00DF\u00A0");
  // In this range a capital and its small letter lie 20h apart, but the multiplication sign sits
  // among the capitals and is no letter: adding 20h would turn it into the division sign. The
  // sharp s is already small and stays.
  EXPECT_EQ(
      maker::FoldCase("ABC xyz \u00C7\u00C4\u00C9\u00D1\u00D6\u00DC\u00C6\u00C5 \u00D7 \u00DF"),
      "abc xyz \u00E7\u00E4\u00E9\u00F1\u00F6\u00FC\u00E6\u00E5 \u00D7 \u00DF");
}

}  // namespace

// --- Reading record by record ----------------------------------------------------------------

namespace {

// The reports of a whole file held in memory: ReadAnswerText, the filters and --latest over
// its records, and the report functions of a Report. The tools read the file record by
// record; they must write these very bytes.
ToolRun WholeFileReport(const std::vector<std::string>& args) {
  // Expects the arguments as the test below builds them: the tool, the id, then options with each
  // value as an argument of its own. It does no checking, so an option it does not know would be
  // taken for --name, and a value missing at the end would read past the list.
  const bool tally = args[0] == "--tally";
  const std::string answer_file = "QUEST" + args[1] + ".ASW";
  std::string format = "text", since, name;
  bool latest = false;
  // Starts behind the tool and the id.
  for (std::size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "--latest") {
      latest = true;
    } else {
      (args[i] == "--format" ? format : args[i] == "--since" ? since : name) = args[i + 1];
      // Steps over the value just taken, so that it is not read as an option.
      ++i;
    }
  }
  platform::PosixFiles files;
  std::string bytes;
  // A size of npos asks for the whole file. EXPECT and not ASSERT, because ASSERT returns from the
  // function without a value and this one has to return a ToolRun.
  EXPECT_EQ(platform::ReadFileStart(files, answer_file, std::string::npos, &bytes).code(), 0);
  maker::AnswerFileContents contents = maker::ReadAnswerText(bytes);
  ToolRun run;
  // All problems are listed, whatever the filters leave out, because they belong to the file and
  // not to the records shown.
  for (const maker::BlockProblem& p : contents.problems) {
    run.err += "askmaker: " + answer_file + ":" + std::to_string(p.line) + ": " + p.what + "\n";
  }
  maker::Report report;
  report.answer_file = answer_file;
  report.script_file = "QUEST" + args[1] + ".Q-A";
  // Gets a function and not a text, because a script can chain to others whose names are known
  // only once it has been read.
  report.questions = maker::ReadQuestions(args[1], [&files](const std::string& file_name) {
    return maker::ReadScriptFile(files, file_name);
  });
  // Has to be taken before the filters move the records out: it is the second number in "1 of 5
  // records".
  report.records_in_file = contents.records.size();
  // The keys of the callers met so far, which, as the loop runs from the end, are those with a
  // newer block.
  std::set<std::string> later;
  // Testing before the decrement lets an unsigned index run down to 0 and stop; an empty list is
  // not entered at all.
  for (std::size_t i = contents.records.size(); i-- > 0;) {
    maker::AnswerRecord& r = contents.records[i];
    // Comes before the other filters, so a caller whose newest block is too old to show still has
    // the older ones dropped. Without --latest nothing is inserted and no block is skipped here.
    if (latest && !later.insert(quest::CallerKey(r.name)).second) continue;
    // Year, month and day stand in that order with fixed widths, so comparing the strings compares
    // the dates. An equal day is kept.
    if (!since.empty() && maker::IsoDate(r) < since) continue;
    // Both sides are folded as UTF-8: the stored name is converted from CP437 first, while the
    // option already comes as UTF-8.
    if (!name.empty() &&
        maker::FoldCase(maker::Utf8(r.name)).find(maker::FoldCase(name)) == std::string::npos) {
      continue;
    }
    // Inserting at the front undoes the backward walk, so the report is in file order. The record
    // is moved, so nothing may read r after this.
    report.records.insert(report.records.begin(), std::move(r));
  }
  // The tool takes csv for answers alone and html for tallies alone, so these two need no look at
  // which tool it is.
  if (format == "csv") {
    run.out = maker::AnswersCsv(report);
  } else if (format == "json") {
    run.out = tally ? maker::TallyJson(report) : maker::AnswersJson(report);
  } else if (format == "html") {
    run.out = maker::TallyHtml(report);
  } else {
    run.out = tally ? maker::TallyText(report) : maker::AnswersText(report);
  }
  // One problem anywhere in the file is enough for code 1, even when every record shown is whole.
  run.code = contents.problems.empty() ? 0 : 1;
  return run;
}

}  // namespace

TEST(Answers, RecordByRecordWritesWhatTheWholeFileGives) {
  // The same caller as kAnn once case and the blank at the end are ignored, so --latest has an
  // older block to drop.
  const std::string ann2 = Heading("ANN LEE ", "03/01/91", "08:00");
  const std::string cy = Heading("Cy", "01/15/92", "23:59");
  // Against a script of three questions there are blocks that fit, one with too few answers and
  // one with too many. The answers also differ just in case and blanks, such as fine, Fine and
  // FINE, so the tally has groups to merge across records.
  const std::string answers = Block(kAnn, {"Ann", "42", "fine"}) + Block(kBob, {"Bob", "7"}) +
                              Block(cy, {"Cy", "  42 ", "Fine", "one too many"}) +
                              Block(ann2, {"ann", "43", ""}) +
                              Block(Heading("Dee", "02/06/91", "14:05"), {"Dee", "x\xFF", "FINE"});
  // One answer more than the 20 a block may have.
  std::string over;
  for (int i = 0; i < 21; ++i) over += "a\r\n";
  // Each entry is a folder of its own: answers with and without a script, an empty file, then
  // files that test where the reader finds the ends of blocks and lines.
  const Files kFiles[] = {
      {{"QUESTT.ASW", answers}, {"QUESTT.Q-A", kScriptT}},
      {{"QUESTT.ASW", answers}},
      {{"QUESTT.ASW", ""}, {"QUESTT.Q-A", kScriptT}},
      // Damaged: text between blocks, a block cut off by the next, more than 20 answers, no
      // such date, a mark with blocks and then text behind it, and a save in progress.
      {{"QUESTT.ASW", "left by an editor\r\n" + Block(kAnn, {"a", "b", "c"}) + kDash + "\r\n" +
                          kBob + "\r\n" + kDash + "\r\nhalf\r\n" + Block(cy, {"c"}) + kDash +
                          "\r\n" + kAnn + "\r\n" + kDash + "\r\n" + over + kDash + "\r\n" +
                          Block(Heading("Eve", "02/30/91", "10:00"), {"e"}) + "\x1A\r\n" +
                          Block(ann2, {"z"}) + Block(kBob, {"b", "", "y"}) + kDash + "\r\n" +
                          Heading("Fay", "02/06/91", "1")},
       {"QUESTT.Q-A", kScriptT}},
      {{"QUESTT.ASW",
        Block(kAnn, {"a"}) + "\x1A" + "text after the mark\r\n" + Block(kBob, {"b"})}},
      // LF lines, an LF kept in a CR answer.
      {{"QUESTT.ASW", kDash + "\n" + kAnn + "\n" + kDash + "\nred\n" + kDash + "\n" +
                          Block(kBob, {"two\nlines", "x", "y"})},
       {"QUESTT.Q-A", kScriptT}},
  };
  // The filters alone and together. "E" matches several callers in either case, and a date in 2030
  // leaves no record, so the reports are also compared when there is nothing to show.
  const std::vector<std::vector<std::string>> kOptions = {
      {},
      {"--latest"},
      {"--since", "1991-03-01"},
      {"--name", "ann"},
      {"--latest", "--name", "E"},
      {"--latest", "--since", "1992-01-01"},
      {"--since", "2030-01-01"},
  };
  // The six pairs the command line accepts; --answers has no html and --tally no csv.
  const std::vector<std::pair<std::string, std::string>> kReports = {
      {"--answers", "text"}, {"--answers", "csv"}, {"--answers", "json"},
      {"--tally", "text"},   {"--tally", "json"},  {"--tally", "html"},
  };
  // 6 folders, 7 sets of options and 6 reports make 252 comparisons. The files are written once
  // for each folder, as neither way of reading changes them.
  for (std::size_t f = 0; f < std::size(kFiles); ++f) {
    testsupport::TempDir dir;
    WriteFiles(dir, kFiles[f]);
    for (const std::vector<std::string>& options : kOptions) {
      for (const auto& [tool, format] : kReports) {
        std::vector<std::string> args = {tool, "T", "--format", format};
        args.insert(args.end(), options.begin(), options.end());
        // The folder is given by its index, since its contents would be too long to print; the
        // arguments name the rest.
        SCOPED_TRACE("file " + std::to_string(f) + ": " + testing::PrintToString(args));
        const ToolRun expected = WholeFileReport(args);
        const ToolRun run = RunTool(args);
        // Compared in full and not by pieces, so a difference in order, count or a single line
        // break shows. The messages and the code below must agree as well, which covers the line
        // numbers given for damaged blocks.
        EXPECT_EQ(run.out, expected.out);
        EXPECT_EQ(run.err, expected.err);
        EXPECT_EQ(run.code, expected.code);
      }
    }
  }
}
