// The script checker: one small script per finding, with what the door reads from the line
// the finding is about, the findings as the sysop sees them, and what the door reads from the
// line the checker says to write instead.
#include "quest/check.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "quest/check_text.h"
#include "quest/script.h"

namespace {

using quest::Finding;
using quest::Severity;

// A folder in memory: scripts by name, other files by name, and the BBS's levels.
class MemoryFolder : public quest::ScriptFolder {
 public:
  // Lookups upper-case the name asked for but not the keys stored here. A key put in as
  // "Questa.q-a" would be listed by Scripts, yet Lines, Exists and Opens would not find it, so
  // tests must store upper-case names. The same holds for the three containers of file names
  // below.
  std::map<std::string, std::vector<std::string>> scripts;  // upper-case names
  std::set<std::string> files;                              // upper-case names
  std::set<std::string> directories;                        // there, but cannot be shown
  // Left unset, this stands for a BBS whose level files are not there. A test that wants level
  // findings has to fill it before it calls CheckScript.
  std::optional<quest::LevelTable> levels;
  // Bytes alone do not make a file exist: a name must be in `files` too, or Opens answers false
  // and its bytes are never scanned. The other way round is allowed, and a file without an entry
  // here is scanned as empty.
  std::map<std::string, std::string> contents;  // the bytes of files (upper-case names)

  // The result keeps two cases apart: no value means there is no such script, while an empty list
  // means a script that is there without any lines.
  std::optional<std::vector<std::string>> Lines(const std::string& name) const override {
    const auto found = scripts.find(quest::UpperLine(name));
    if (found == scripts.end()) return std::nullopt;
    return found->second;
  }
  std::vector<std::string> Scripts() const override {
    std::vector<std::string> names;
    for (const auto& [name, lines] : scripts) names.push_back(name);
    return names;
  }
  // Exists counts directories and Opens does not. That gap is how the checker can tell "is there
  // but cannot be shown" from "is not here": with LOGON.ANS in `directories`, Exists gives true
  // and Opens false.
  bool Exists(const std::string& name) const override {
    const std::string up = quest::UpperLine(name);
    return files.count(up) || directories.count(up) || scripts.count(up);
  }
  bool Opens(const std::string& name) const override {
    const std::string up = quest::UpperLine(name);
    return files.count(up) || scripts.count(up);
  }
  std::optional<quest::LevelTable> Levels() const override { return levels; }
  // Runs the same DisplayKeyWait scan that has its own test below, over the bytes held in memory.
  // The caller chooses `pausing`, since one file can wait in a pausing display and not in another:
  // 30 plain lines stop at the page prompt only when it is true.
  bool WaitsForKey(const std::string& name, bool pausing) const override {
    if (!Opens(name)) return false;
    const auto found = contents.find(quest::UpperLine(name));
    quest::DisplayKeyWait scan(pausing);
    if (found != contents.end()) scan.Feed(found->second);
    // End has to come before Waits: it tells the scan that the file is over, so that a last line
    // without a line end can still count. In a pausing file, 23 full lines and then "x" make the
    // 24th line, which prompts.
    scan.End();
    return scan.Waits();
  }
};

// What the door reads from a line: "ASK length=5 slot=0", "(skipped)" for no command.
std::string Reading(const std::string& line) {
  // The line number passed is a fixed 1 because nothing printed below uses it. Only the command
  // and the field values are wanted here.
  const quest::LineReading r = quest::ReadScriptLine(1, line);
  if (!r.command) return "(skipped)";
  // The word comes from the command's row in the table, not from the line. So "PAUSED" prints as
  // PAUSE and "capitals of" as CAPITALS, which shows what the line is run as, whatever was typed.
  std::string out(quest::BareWord(quest::WordRow(*r.command)));
  for (const quest::FieldReading& f : r.fields) {
    out += " " + std::string(f.field->name) + "=";
    // Text stands in quotes so that blanks can be seen: " OF" and "OF" are different readings of
    // the CAPITALS switch. Numbers stand bare, and a number field left blank shows as 0, as in
    // "LISTANSWER slot=0".
    out += quest::IsNumberKind(f.field->kind) ? std::to_string(f.value) : "\"" + f.text + "\"";
  }
  return out;
}

// The id T in an IFYES line leads to this name. The rows that chain back to the script under test,
// and QUESTA.Q-A in the tests below, depend on it.
const std::string kName = "QUESTT.Q-A";

// A row gives its fields in this order, without names. The last two may be left out; a row that
// needs files but no other scripts writes {} for other_scripts to reach the last one.
struct CheckCase {
  const char* name;
  std::vector<std::string> script;  // QUESTT.Q-A
  int line;                         // the line the findings are about
  std::string runs;                 // what the door reads from it
  std::string findings;             // as askmaker --check writes them
  // A null pointer says that the checker must offer no single line to write instead. Notes that
  // split a text into two lines do not count as such an offer, so those rows have a null pointer
  // here as well.
  const char* fixed_runs;           // what the door reads from the line to write instead
  std::map<std::string, std::vector<std::string>> other_scripts = {};
  std::set<std::string> files = {};
};
// GoogleTest finds this overload by the type of the parameter and prints the row's name in a
// failure. Without it the row would be dumped as raw bytes.
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

// The lines of a script that asks slot 1 and saves, for the rows about a single line.
std::vector<std::string> With(std::vector<std::string> lines) {
  // The added ASK fills slot 1, and the POSTINFO at the end saves it. Rows about one line thus do
  // not also draw the warnings about an unfilled slot or about answers that are never saved. The
  // price is that each line of the row moves down by one.
  lines.insert(lines.begin(), "ASK 20  1");
  lines.push_back("POSTINFO");
  return lines;
}

// Most rows turn on fixed columns. In "ASK 5  5" the second 5 stands in column 8, a separator, so
// the slot columns 9-11 are blank and give slot 0; one more blank after ASK moves it to column 9
// and gives slot 5. Numbers past 16 bits wrap: 40000 - 65536 = -25536. The order of the rows
// matters as well: OutputStaysAsItIs joins the output of all these scripts in turn, so adding,
// moving or editing a row changes its "table rows" fingerprint.
const CheckCase kCases[] = {
    // --- Columns -----------------------------------------------------------------------------
    {"SlotOneBlankShort", With({"ASK 5  5"}), 2, "ASK length=5 slot=0",
     "QUESTT.Q-A:2:8: warning: column 8 (between the length and the slot) is not read: \"5\" "
     "there is ignored\n"
     "QUESTT.Q-A:2:9: warning: the slot is read from columns 9-11, which are blank: slot 0, the "
     "answer is not kept\n"
     "QUESTT.Q-A:2:8: note: write it as: ASK  5  5\n",
     "ASK length=5 slot=5"},
    {"NumberWithMoreAfterIt", With({"ASK  5  3a"}), 2, "ASK length=5 slot=3",
     "QUESTT.Q-A:2:9: warning: columns 9-11 hold \"3A\", which is more than a number: the door "
     "reads slot 3\n"
     "QUESTT.Q-A:2:9: note: write it as: ASK  5  3\n",
     "ASK length=5 slot=3"},
    {"TextLosesLettersToTheSeparators",
     {"DISPLAY 3 0 HELLO"},
     1,
     "DISPLAY foreground=3 background=0 text=\"ELLO\"",
     "QUESTT.Q-A:1:11: warning: column 11 (between the foreground and the background) is not "
     "read: \"0\" there is ignored\n"
     "QUESTT.Q-A:1:12: warning: the background is read from column 12, which is blank: "
     "background 0, black\n"
     "QUESTT.Q-A:1:13: warning: column 13 (between the background and the text) is not read: "
     "\"H\" there is ignored\n"
     "QUESTT.Q-A:1:11: note: write it as: DISPLAY 3  0 HELLO\n",
     "DISPLAY foreground=3 background=0 text=\"HELLO\""},
    {"NeededFieldLeftBlank", With({"LISTANSWER"}), 2, "LISTANSWER slot=0",
     "QUESTT.Q-A:2:12: warning: the slot is read from columns 12-13, which are blank: slot 0, "
     "nothing is shown\n",
     nullptr},
    {"GetChoiceWithoutKeys",
     {"GETCHOICE"},
     1,
     "GETCHOICE keys=\"\"",
     "QUESTT.Q-A:1:11: warning: the keys are read from columns 11-12, which are blank: "
     "GETCHOICE waits until the inactivity time-out ends the call\n",
     nullptr},
    {"DisplayTextCutAfterColumn89",
     {"DISPLAY 7  0 " + std::string(70, 'A') + "BCDEFGHIJK"},
     1,
     "DISPLAY foreground=7 background=0 text=\"" + std::string(70, 'A') + "BCDEFG\"",
     "QUESTT.Q-A:1:14: warning: the text runs past column 89: the door shows columns 14-89 "
     "only, not \"HIJK\"\n"
     "QUESTT.Q-A:1:14: note: write it as two lines: DISPLAY 7  0 " +
         std::string(70, 'A') +
         "BCDEFG\n"
         "QUESTT.Q-A:1:14: note: and then: DISPLAY 7  0 HIJK\n",
     nullptr},
    {"DisplayLfTextCutAfterColumn91",
     {"DISPLAYLF 7  0 " + std::string(76, 'A') + "XY"},
     1,
     "DISPLAYLF foreground=7 background=0 text=\"" + std::string(76, 'A') + "\"",
     "QUESTT.Q-A:1:16: warning: the text runs past column 91: the door shows columns 16-91 "
     "only, not \"XY\"\n"
     "QUESTT.Q-A:1:16: note: write it as two lines: DISPLAY 7  0 " +
         std::string(76, 'A') +
         "\n"
         "QUESTT.Q-A:1:16: note: and then: DISPLAYLF 7  0 XY\n",
     nullptr},
    {"OutputAnswerLabelCutAfterColumn94", With({"OUTPUTANSWER 1    " + std::string(76, 'L') + "Z"}),
     2, "OUTPUTANSWER slot=1 label=\"" + std::string(76, 'L') + "\"",
     "QUESTT.Q-A:2:19: warning: the label runs past column 94: the door shows columns 19-94 "
     "only, not \"Z\"\n",
     nullptr},
    {"NumberRunsPastItsColumns", With({"VALIDATE 1  1000"}), 2, "VALIDATE slot=1 level=100",
     "QUESTT.Q-A:2:13: warning: the level runs past column 15: the door reads 100, not 1000\n",
     nullptr},
    {"FileNameOfMoreThanEight",
     {"DISPLAYFILE WELCOMEBACK"},
     1,
     "DISPLAYFILE file name=\"WELCOMEB\"",
     "QUESTT.Q-A:1:13: warning: the file name runs past column 20: the door reads \"WELCOMEB\", "
     "not \"WELCOMEBACK\"\n",
     nullptr,
     {},
     {"WELCOMEB.ASC"}},
    {"ScriptIdOfMoreThanThree",
     With({"IFYES 1  NEXT"}),
     2,
     "IFYES slot=1 id=\"NEX\"",
     "QUESTT.Q-A:2:10: warning: the id runs past column 12: the door chains to QUESTNEX.Q-A, "
     "not QUESTNEXT.Q-A\n",
     nullptr,
     {{"QUESTNEX.Q-A", {"QUIT"}}}},
    {"TextAfterACommandWithoutFields",
     {"QUIT NOW"},
     1,
     "QUIT",
     "QUESTT.Q-A:1:6: warning: columns 6-8 (after QUIT) are not read: \"NOW\" there is "
     "ignored\n"
     "QUESTT.Q-A:1:6: note: write it as: QUIT\n",
     "QUIT"},

    // --- Values ------------------------------------------------------------------------------
    {"SlotOutOfRange",
     {"ASK 10  21", "POSTINFO"},
     1,
     "ASK length=10 slot=21",
     "QUESTT.Q-A:1:9: warning: slot 21 is no answer slot (1-20): the answer is not kept\n",
     nullptr},
    {"LengthZero", With({"ASK  0  2"}), 2, "ASK length=0 slot=2",
     "QUESTT.Q-A:2:5: warning: length 0: the caller can type nothing: every key is refused "
     "with a bell\n",
     nullptr},
    {"LengthBeyondTheLine", With({"ASK 80  2"}), 2, "ASK length=80 slot=2",
     "QUESTT.Q-A:2:5: warning: length 80 is more than 76, the longest answer a caller's line "
     "holds: the answer can run past the end of the line\n"
     "QUESTT.Q-A:2:5: note: an answer of more than 76 characters can hold a line of 77 dashes or "
     "a heading like those that frame every block of the answer file, and readers of the file "
     "can take it for that framing\n",
     nullptr},
    {"LengthOfTheLineIsNoDanger", With({"ASK 76  2"}), 2, "ASK length=76 slot=2", "", nullptr},

    {"ColoursOutOfRange",
     {"CHANGECOLOR 16 8 N"},
     1,
     "CHANGECOLOR foreground=16 background=8 blink=\"N\"",
     "QUESTT.Q-A:1:13: warning: foreground 16 is no colour (0-15): the door shows 0, black\n"
     "QUESTT.Q-A:1:16: warning: background 8 is no background (0-7): the door shows 0, black\n",
     nullptr},
    {"NegativeForeground",
     {"DISPLAY -1 1 HI"},
     1,
     "DISPLAY foreground=-1 background=1 text=\"HI\"",
     "QUESTT.Q-A:1:9: warning: foreground -1 is no colour (0-15): the door shows 15, white\n",
     nullptr},
    {"BlinkNeitherYNorN",
     {"CHANGECOLOR 7  0 1"},
     1,
     "CHANGECOLOR foreground=7 background=0 blink=\"1\"",
     "QUESTT.Q-A:1:18: warning: the blink is read from column 18, \"1\": only Y there blinks, "
     "so the colour is steady\n",
     nullptr},
    {"CapitalsOffOneBlankTooMany",
     {"CAPITALS  OFF"},
     1,
     "CAPITALS switch=\" OF\"",
     "QUESTT.Q-A:1:10: warning: the switch is read from columns 10-12, \" OF\": only OFF exactly "
     "there turns capitals off, so this line turns them on\n"
     "QUESTT.Q-A:1:10: note: write it as: CAPITALS OFF\n",
     "CAPITALS switch=\"OFF\""},
    {"CapitalsOfMisspelt",
     {"capitals of"},
     1,
     "CAPITALS switch=\"OF\"",
     "QUESTT.Q-A:1:10: warning: the switch is read from columns 10-12, \"OF\": only OFF exactly "
     "there turns capitals off, so this line turns them on\n"
     "QUESTT.Q-A:1:10: note: write it as: CAPITALS OFF\n",
     "CAPITALS switch=\"OFF\""},
    {"LevelZero", With({"VALIDATE 1  0"}), 2, "VALIDATE slot=1 level=0",
     "QUESTT.Q-A:2:13: warning: level 0 (levels count from 1): no level of VALIDATE.DAT is "
     "named, and nothing changes\n",
     nullptr},

    // --- Words -------------------------------------------------------------------------------
    {"WordThatRunsOn",
     {"PAUSED"},
     1,
     "PAUSE",
     "QUESTT.Q-A:1:6: warning: \"PAUSED\" begins with the command word PAUSE, so the door runs "
     "this line as PAUSE\n"
     "QUESTT.Q-A:1:6: note: to keep it as a comment, begin the line with a blank\n",
     nullptr},
    {"CommandAfterLeadingBlanks", With({"  ASK 20  2"}), 2, "(skipped)",
     "QUESTT.Q-A:2:1: warning: the line begins with a blank, so the door skips it; from column "
     "1 it would be ASK\n"
     "QUESTT.Q-A:2:1: note: to run it, write it from column 1: ASK 20  2\n",
     "ASK length=20 slot=2"},
    {"MisspeltCommandWord",
     {"CLEARSCRN"},
     1,
     "(skipped)",
     "QUESTT.Q-A:1:1: warning: \"CLEARSCRN\" is no command word, so the door skips this line "
     "(CLEARSCREEN is)\n"
     "QUESTT.Q-A:1:1: note: write it as: CLEARSCREEN\n",
     "CLEARSCREEN"},
    {"MisspeltWordWithFields",
     {"Dispaly 14 0 Hello"},
     1,
     "(skipped)",
     "QUESTT.Q-A:1:1: warning: \"Dispaly\" is no command word, so the door skips this line "
     "(DISPLAY is)\n"
     "QUESTT.Q-A:1:1: note: write it as: DISPLAY 14 0 Hello\n",
     "DISPLAY foreground=14 background=0 text=\"HELLO\""},
    {"DisplayWithoutItsBlank",
     {"DISPLAY"},
     1,
     "(skipped)",
     "QUESTT.Q-A:1:1: warning: DISPLAY must be followed by a blank to be a command, so the door "
     "skips this line\n",
     nullptr},
    {"LinesAfterQuit",
     {"QUIT", " a comment", "PAUSE", "", "CLEARSCREEN"},
     3,
     "PAUSE",
     "QUESTT.Q-A:3:1: warning: lines 3-5 follow QUIT on line 1: the door never runs them\n",
     nullptr},

    // --- Files -------------------------------------------------------------------------------
    {"DisplayFileMissing",
     {"DISPLAYFILE logon"},
     1,
     "DISPLAYFILE file name=\"LOGON\"",
     "QUESTT.Q-A:1:13: warning: neither \"LOGON.ANS\" nor \"LOGON.ASC\" is here: every caller "
     "gets \"ShowFile Error: missing file: LOGON.ASC\"\n",
     nullptr},
    {"DisplayFileWithoutItsPlainForm",
     {"DISPLAYFILE LOGON"},
     1,
     "DISPLAYFILE file name=\"LOGON\"",
     "QUESTT.Q-A:1:13: warning: \"LOGON.ASC\" is not here: callers without ANSI get "
     "\"ShowFile Error: missing file: LOGON.ASC\"\n",
     nullptr,
     {},
     {"LOGON.ANS"}},
    {"DisplayFileWithADot",
     {"DISPLAYFILE NEWS.TXT"},
     1,
     "DISPLAYFILE file name=\"NEWS.TXT\"",
     "QUESTT.Q-A:1:13: warning: \"NEWS.TXT\" is not here: every caller gets \"ShowFile Error: "
     "missing file: NEWS.TXT\"\n",
     nullptr,
     {},
     {"NEWS.ASC"}},
    {"ChainToAScriptThatIsNotThere", With({"IFYES 1  XYZ"}), 2, "IFYES slot=1 id=\"XYZ\"",
     "QUESTT.Q-A:2:10: warning: \"QUESTXYZ.Q-A\" is not here: on a yes the door saves the "
     "answers, then finds no script to run and ends the call\n",
     nullptr},
    {"ChainBackToItself", With({"IFYES 1  T"}), 2, "IFYES slot=1 id=\"T\"",
     "QUESTT.Q-A:2:10: warning: the chain comes back here (QUESTT.Q-A -> QUESTT.Q-A): every yes "
     "runs the scripts again one level deeper, until the door stops it after 64 chained runs\n",
     nullptr},
    {"ChainBackThroughAnother",
     With({"IFYES 1  B"}),
     2,
     "IFYES slot=1 id=\"B\"",
     "QUESTT.Q-A:2:10: warning: the chain comes back here (QUESTT.Q-A -> QUESTB.Q-A -> "
     "QUESTT.Q-A): every yes runs the scripts again one level deeper, until the door stops it "
     "after 64 chained runs\n",
     nullptr,
     {{"QUESTB.Q-A", {"ASK 20  2", "IFYES 2  T"}}}},

    // --- Flow --------------------------------------------------------------------------------
    {"SlotShownBeforeItIsAsked",
     {"LISTANSWER 2", "ASK 20  2", "POSTINFO"},
     1,
     "LISTANSWER slot=2",
     "QUESTT.Q-A:1:12: warning: no ASK fills slot 2 before this line: the slot holds its unset "
     "value, a single blank\n",
     nullptr},
    {"SlotTestedThatNoScriptFills",
     {"VALIDATE 4  1"},
     1,
     "VALIDATE slot=4 level=1",
     "QUESTT.Q-A:1:10: warning: no ASK fills slot 4 before this line (nor in the scripts that "
     "chain here): the slot holds its unset value, a single blank\n",
     nullptr,
     {{"QUESTA.Q-A", {"ASK 20  3", "IFYES 3  T"}}}},
    {"AsksButNeverSaves",
     {"DISPLAY 7  0 NAME?", "ASK 20  1", "QUIT"},
     2,
     "ASK length=20 slot=1",
     "QUESTT.Q-A:2:1: warning: the answers are never saved: the script asks (slot 1 here) but "
     "has no POSTINFO and no IFYES line\n",
     nullptr},
    // --- Answer rules, choices and jumps ----------------------------------------------------
    {"JumpToAMissingLabel", With({"GOTO nowhere", "DISPLAY 7  0 X"}), 2, "GOTO label=\"NOWHERE\"",
     "QUESTT.Q-A:2:6: warning: no LABEL \"NOWHERE\" in this script: the door writes the local "
     "line \"No label NOWHERE in QUESTT.Q-A\" and goes on with the next line\n",
     nullptr},
    {"AnsweredToAMissingLabel", With({"ANSWERED nowhere"}), 2, "ANSWERED label=\"NOWHERE\"",
     "QUESTT.Q-A:2:10: warning: no LABEL \"NOWHERE\" in this script: the door writes the local "
     "line \"No label NOWHERE in QUESTT.Q-A\" and goes on with the next line\n",
     nullptr},
    {"AnsweredLoopsWithoutAKeyWait", With({"LABEL top", "ANSWERED top"}), 3,
     "ANSWERED label=\"TOP\"",
     "QUESTT.Q-A:3:1: warning: lines 2-3 can loop without a key wait (ASK, CHOOSE, GETCHOICE, "
     "PAUSE or POSTINFO) on the way: once this jump is taken, the door jumps on until it ends the "
     "call after 10000 jumps\n",
     nullptr},
    {"TallyOfNoSlot", With({"TALLY 21"}), 2, "TALLY slot=21",
     "QUESTT.Q-A:2:7: warning: slot 21 is no answer slot (1-20): nothing is shown\n", nullptr},
    {"TwoLabelsOfOneName",
     With({"LABEL top", "CHOOSE 1  YN", "LABEL top ", "WHENANSWER 1  top      Y"}), 4,
     "LABEL name=\"TOP\"",
     "QUESTT.Q-A:4:7: warning: LABEL \"TOP\" is on line 2 too: every jump goes to the first, on "
     "line 2\n",
     nullptr},
    {"RequireWithNoAskAfterIt",
     {"ASK 20  1", "POSTINFO", "REQUIRE 3"},
     3,
     "REQUIRE minimum length=3",
     "QUESTT.Q-A:3:1: warning: REQUIRE holds for the next ASK, but no ASK follows it: this line "
     "does nothing\n",
     nullptr},
    {"NumericTakenOverBeforeAnAsk",
     With({"NUMERIC 1      9", "CHOOSE 2  AB", "NUMERIC 1      5", "ASK  1  3"}), 2,
     "NUMERIC low=1 high=9",
     "QUESTT.Q-A:2:1: warning: NUMERIC holds for the next ASK, but the NUMERIC on line 4 comes "
     "before an ASK and takes its place: this line does nothing\n",
     nullptr},
    {"RulesNoAnswerOfTheAsksLengthPasses", With({"REQUIRE 9", "NUMERIC 100    999", "ASK  5  2"}),
     4, "ASK length=5 slot=2",
     "QUESTT.Q-A:4:1: warning: no answer of at most 5 characters passes the REQUIRE and NUMERIC "
     "before it: the door drops the rules and takes any answer\n",
     nullptr},
    {"NumericTooLongForItsAsk", With({"NUMERIC -999   -100", "ASK  3  2"}), 3,
     "ASK length=3 slot=2",
     "QUESTT.Q-A:3:1: warning: no answer of at most 3 characters passes the NUMERIC before it: "
     "the door drops the rules and takes any answer\n",
     nullptr},
    {"NumericPastSixteenBits", With({"NUMERIC 0      40000", "ASK  5  2"}), 2,
     "NUMERIC low=0 high=-25536",
     "QUESTT.Q-A:2:9: warning: low 0 is above high -25536: no value fits, so the door sets no "
     "rule and the next ASK takes any answer\n"
     "QUESTT.Q-A:2:16: warning: high 40000 is past the door's numbers (-32768 to 32767): it "
     "reads -25536\n",
     nullptr},
    {"NumericLowAboveHigh", With({"NUMERIC 10     5", "ASK  5  2"}), 2, "NUMERIC low=10 high=5",
     "QUESTT.Q-A:2:9: warning: low 10 is above high 5: no value fits, so the door sets no rule "
     "and the next ASK takes any answer\n",
     nullptr},
    {"NumericWrittenWithOneBlank", With({"NUMERIC 1 99", "ASK  2  2"}), 2, "NUMERIC low=1 high=0",
     "QUESTT.Q-A:2:9: warning: columns 9-14 hold \"1 99\", which is more than a number: the door "
     "reads low 1\n"
     "QUESTT.Q-A:2:9: warning: low 1 is above high 0: no value fits, so the door sets no rule "
     "and the next ASK takes any answer\n"
     "QUESTT.Q-A:2:16: warning: the high is read from columns 16-21, which are blank: high 0, so "
     "no value above 0 is taken\n"
     "QUESTT.Q-A:2:9: note: write it as: NUMERIC 1      99\n",
     "NUMERIC low=1 high=99"},
    {"ChooseWithNoKeys", With({"CHOOSE 2"}), 2, "CHOOSE slot=2 keys=\"\"",
     "QUESTT.Q-A:2:11: warning: the keys are read from columns 11-20, which are blank: CHOOSE "
     "waits until the inactivity time-out ends the call\n",
     nullptr},
    {"ChooseMisspelt", With({"CHOSE 2  YN"}), 2, "(skipped)",
     "QUESTT.Q-A:2:1: warning: \"CHOSE\" is no command word, so the door skips this line (CHOOSE "
     "is)\n"
     "QUESTT.Q-A:2:1: note: write it as: CHOOSE 2  YN\n",
     "CHOOSE slot=2 keys=\"YN\""},
    {"LoopThatNoKeyWaitBreaks", With({"LABEL top", "DISPLAY 7  0 X", "WHENANSWER 1  top      Y"}),
     4, "WHENANSWER slot=1 label=\"TOP\" text=\"Y\"",
     "QUESTT.Q-A:4:1: warning: lines 2-4 can loop without a key wait (ASK, CHOOSE, GETCHOICE, "
     "PAUSE or POSTINFO) on the way: once this jump is taken, the door jumps on until it ends the "
     "call after 10000 jumps\n",
     nullptr},
    {"LoopThroughAForwardJump",
     With({"GOTO ask", "LABEL top", "GOTO end", "LABEL ask", "CHOOSE 2  YN", "LABEL end",
           "GOTO top"}),
     8, "GOTO label=\"TOP\"",
     // The loop never lets the run reach POSTINFO either.
     "QUESTT.Q-A:1:1: warning: the answers are never saved: the script asks (slot 1 here) but "
     "has no POSTINFO and no IFYES line\n"
     "QUESTT.Q-A:8:1: warning: lines 3-8 can loop without a key wait (ASK, CHOOSE, GETCHOICE, "
     "PAUSE or POSTINFO) on the way: once this jump is taken, the door jumps on until it ends the "
     "call after 10000 jumps\n",
     nullptr},
};

// Holds no state of its own: each row becomes a separate test that builds its own folder, so no
// row can see the files of another.
class CheckTable : public ::testing::TestWithParam<CheckCase> {};

// Checks a row from three sides: what the door reads from the line, what the checker says about
// the whole script, and whether the line it proposes is read as the row expects. The first keeps
// the findings honest, since a message about "slot 0" must go with a reading of slot 0.
TEST_P(CheckTable, FindsWhatTheDoorDoes) {
  const CheckCase& c = GetParam();
  MemoryFolder folder;
  // The script is put in the folder under its own name as well as being passed to CheckScript. A
  // chain that leads back, such as IFYES 1  T, then meets a script that is there and not a missing
  // one.
  folder.scripts[kName] = c.script;
  for (const auto& [name, lines] : c.other_scripts) folder.scripts[name] = lines;
  folder.files = c.files;

  ASSERT_GE(c.line, 1);
  EXPECT_EQ(Reading(c.script[static_cast<std::size_t>(c.line - 1)]), c.runs);
  const quest::ScriptCheck check = quest::CheckScript(kName, c.script, folder);
  EXPECT_EQ(quest::FindingsText(kName, check), c.findings);

  // The line the checker says to write is read as meant, and is clean.
  std::string fixed;
  // Looks for the one replacement line among the notes. rfind with position 0 matches at the start
  // of the message only, so it serves as a starts-with test. "write it as two lines: " does not
  // begin with "write it as: ", and "to keep it as a comment" matches neither form, so both leave
  // the prefix empty and are passed over. If several notes matched, the last would win.
  for (const Finding& f : check.findings) {
    const std::string prefix = f.message.rfind("write it as: ", 0) == 0 ? "write it as: "
                               : f.message.rfind("to run it, write it from column 1: ", 0) == 0
                                   ? "to run it, write it from column 1: "
                                   : "";
    if (f.severity == Severity::kNote && !prefix.empty()) fixed = f.message.substr(prefix.size());
  }
  if (c.fixed_runs == nullptr) {
    // The row promises no proposal, so one that turns up fails here. A new note of this kind in
    // the checker needs its reading added to the row.
    EXPECT_EQ(fixed, "") << "no line to write instead";
  } else {
    // Stops here when there is no proposal. An empty line draws no finding from CheckLine, so the
    // last expectation below would hold for it without having tested anything.
    ASSERT_NE(fixed, "");
    EXPECT_EQ(Reading(fixed), c.fixed_runs);
    // CheckLine sees a single line, without the script around it or the folder. This shows that
    // the proposal has no finding of its own; missing files, labels or unfilled slots are outside
    // what it can tell.
    EXPECT_TRUE(quest::CheckLine(fixed).empty()) << fixed;
  }
}

// GoogleTest takes only letters, digits and underscores in such names, and they must be unique
// within the suite. The `name` of a new row has to keep to that.
INSTANTIATE_TEST_SUITE_P(Findings, CheckTable, ::testing::ValuesIn(kCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// FNV-1a, 64 bits: a fingerprint of a long output that does not change between builds.
uint64_t Fingerprint(const std::string& text) {
  uint64_t h = 0xcbf29ce484222325ULL;
  // The order, xor first and then multiply, is what makes this FNV-1a and not FNV-1. The bytes are
  // taken as unsigned char because a plain char of 80h or more may be negative and would then flip
  // the upper bits of h too, giving different results on different platforms. The product is meant
  // to wrap at 64 bits, which unsigned arithmetic guarantees. An empty text gives the start value
  // back.
  for (const unsigned char c : text) h = (h ^ c) * 0x100000001b3ULL;
  return h;
}

// A long script with lines of every kind: blocks with jumps forward and back, loops with and
// without a key wait (for every caller, or for ANSI callers only), chains there and back,
// rules that no ASK can pass or that no ASK follows, files that are missing and files that
// wait for one kind of caller, levels, lines with faults of their own, and lines after QUIT.
std::vector<std::string> LongScript(int blocks) {
  // Each kind of line has its own period, mostly different ones, so that the kinds meet in many
  // combinations as the blocks go by. There is no randomness: the same count gives the same
  // script, which the fingerprints need. The order of the statements matters as well, since it
  // decides which rule comes before which ASK in a block.
  std::vector<std::string> script;
  for (int b = 0; b < blocks; ++b) {
    const std::string n = std::to_string(b);
    // Keeps the slot within 1-20: block 0 uses slot 1, block 19 slot 20, and block 20 starts again
    // at 1.
    const int slot = 1 + b % 20;
    script.push_back(quest::FormLabel("B" + n));
    script.push_back("DISPLAY 11 0 Question " + n + "?");
    // Shows a slot before anything has filled it. The first ASK for slot 20 stands in block 39,
    // where 39 % 20 is 19 and 39 % 3 is 0.
    if (b == 0) script.push_back(quest::FormListAnswer(20));
    if (b % 7 == 4) {
      // A rule that the ASK after it cannot meet: a number from 1000 to 2000 needs four
      // characters, and the ASK takes two.
      script.push_back(quest::FormNumeric(1000, 2000));
      script.push_back(quest::FormAsk(2, slot));
    }
    if (b % 3 == 0) script.push_back(quest::FormAsk(20, slot));
    // The slot shown is that of the block seven further on, so early blocks show slots that are
    // still unset. Block 1 shows slot 9, which no block before 48 asks for.
    if (b % 5 == 1) script.push_back(quest::FormListAnswer(1 + (b + 7) % 20));
    if (b % 7 == 2) script.push_back(quest::FormRequire(4));
    if (b % 7 == 3) script.push_back("NUMERIC 10     5");
    // Together with the jump back to the same label further down, this makes loops that hang on
    // the file shown. Block 26 has no ASK and shows NOWAIT, whose .ANS form does not wait and
    // whose .ASC form does, so its loop lacks a key wait for ANSI callers only.
    if (b % 11 == 4) script.push_back(quest::FormDisplayFile(b % 2 ? "WAITS" : "NOWAIT"));
    if (b % 13 == 5) script.push_back(quest::FormDisplayFile("GONE"));
    if (b % 9 == 6) script.push_back(quest::FormIfYes(slot, b % 2 ? "A" : "Z"));
    // The levels run from 0 to 4 against a table of three. Level 0 names none, 1 and 2 are plain,
    // 3 gives 255 and so reaches the co-sysop level of 250, and 4 is not in the table. Blocks 75,
    // 41, 7, 58 and 24 are the first to use them, in that order.
    if (b % 17 == 7) script.push_back(quest::FormValidate(12, b % 5));
    // Jumps back to the start of its own block. Block 1 has no ASK, so this is a loop without a
    // key wait, while block 9 has one (9 % 3 is 0) and its loop waits.
    if (b % 8 == 1) script.push_back(quest::FormAnswered("B" + n));
    if (b % 4 == 1) {
      // Jumps two blocks back, from block 5 to B3 for example. Block 1 is held at B0, as it would
      // otherwise name a label B-1 that no block has.
      script.push_back(quest::FormWhenAnswer(slot, "B" + std::to_string(b > 2 ? b - 2 : 0), "Y"));
    }
    // Jumps three blocks ahead. Near the end the target can lie past the last block: with 300
    // blocks, block 298 names B301, which gives a jump to a missing label as well.
    if (b % 4 == 2) script.push_back(quest::FormWhenAnswer(slot, "B" + std::to_string(b + 3), "Y"));
    if (b % 6 == 3) script.push_back(quest::FormAnswered("NOWHERE"));
    if (b % 11 == 4) script.push_back(quest::FormAnswered("B" + n));
    // A second label of a name already taken: block 8 writes B4 again. The label it repeats is
    // always further up, so jumps to that name still go to the block it belongs to.
    if (b % 10 == 8) script.push_back(quest::FormLabel("B" + std::to_string(b / 2)));
    if (b % 8 == 5) script.push_back(" PAUSE");
    if (b % 12 == 9) script.push_back("PASUE");
    if (b % 19 == 10) script.push_back("ASK 300 " + std::to_string(slot));
    // Both colours are out of range, and the X stands in column 19, one past the column of the
    // blink. The line so has wrong values and a misplaced field at once.
    if (b % 23 == 11) script.push_back("CHANGECOLOR 19 9  X");
    // Written with single blanks although the fields have fixed columns: B1 begins in column 14,
    // one before the column where the labels of the table's WHENANSWER rows begin.
    if (b % 29 == 12) script.push_back("WHENANSWER 3 B1 Y");
    if (b % 31 == 13) script.push_back(quest::FormGoto("B" + std::to_string(b + 1)));
  }
  script.push_back("POSTINFO");
  // No ASK that can run follows this rule. The ASK in the last line comes after QUIT, and the
  // LABEL there repeats B1, whose first place is in block 1, so jumps to B1 do not reach it.
  script.push_back(quest::FormRequire(2));
  script.push_back("QUIT");
  script.push_back("DISPLAY 1  0 never shown");
  script.push_back("LABEL B1");
  script.push_back("ASK 10  2");
  return script;
}

// Everything the checker writes, for the table's scripts one by one and for long scripts,
// stays byte for byte as it is.
TEST(CheckScript, OutputStaysAsItIs) {
  // One folder serves all the scripts, with something for each kind of reference in LongScript:
  // QUESTA chains back to T, QUESTZ just quits, and GONE is left out on purpose. The table rows
  // are run against this folder too, without the other scripts and files that they name, so their
  // findings here can differ from those in the table.
  MemoryFolder folder;
  folder.scripts["QUESTA.Q-A"] = {"ASK 20  3", "IFYES 3  T"};
  folder.scripts["QUESTZ.Q-A"] = {"QUIT"};
  folder.files = {"WAITS.ASC", "NOWAIT.ASC", "NOWAIT.ANS"};
  // WAITS.ASC has a 01h and waits. NOWAIT waits in its .ASC form and not in its .ANS form, so the
  // same DISPLAYFILE breaks a loop for one kind of caller and not for the other.
  folder.contents["WAITS.ASC"] = "Press Enter\x01\r\n";
  folder.contents["NOWAIT.ASC"] = "\x01";
  folder.contents["NOWAIT.ANS"] = "\x1b[1mArt\r\n";
  folder.levels = quest::LevelTable{"VALIDATE.DAT", {10, 20, 255}, 250};
  auto output = [&](const std::vector<std::string>& script) {
    // Replaces the entry of the script before, so that a chain through QUESTA back to T meets the
    // script now being checked and not the last one.
    folder.scripts[kName] = script;
    const quest::ScriptCheck check = quest::CheckScript(kName, script, folder);
    // The findings, the explanation and the number of warnings go into one text. The "--" line
    // marks where the findings end, so that a line moving from one part to the other changes the
    // fingerprint too.
    return quest::FindingsText(kName, check) + "--\n" + quest::ExplainText(kName, script, check) +
           std::to_string(check.Warnings()) + "\n";
  };
  std::string rows;
  for (const CheckCase& c : kCases) rows += output(c.script);
  struct Pinned {
    const char* name;
    std::string text;
    uint64_t fingerprint;
  };
  // The fingerprints stand for the exact bytes, so a change of a single character in any message
  // shows here. A wanted change of the wording needs new numbers. The ULL suffix is needed because
  // two of them are too large for a signed 64-bit integer.
  const Pinned pinned[] = {
      {"table rows", rows, 12738978899324266499ULL},
      {"long, 300 blocks", output(LongScript(300)), 7766700256999612932ULL},
      {"long, 5000 blocks", output(LongScript(5000)), 11361857438626668556ULL},
  };
  for (const Pinned& p : pinned) {
    SCOPED_TRACE(p.name);
    // A fingerprint cannot say where two texts differ. The length is printed as a first hint of
    // whether text was added, lost or only altered.
    EXPECT_EQ(Fingerprint(p.text), p.fingerprint) << p.text.size() << " bytes";
  }
}
// Lines that look like commands only at a glance, and the forms the maker writes, are left
// alone.
TEST(CheckLine, QuietOnCommentsTextAndMadeLines) {
  // Each line is judged alone, so DISPLAYFILE LOGON needs no file here and WHENANSWER 12 TOP no
  // label. The lines the maker writes are here because a finding on one of them would mean that
  // maker and checker disagree about the columns.
  const char* lines[] = {
      " ASK the caller for a name",
      "  PAUSE here for a moment",
      "THANK YOU FOR CALLING",
      "Pasue for effect",  // close to PAUSE, but more than PAUSE takes
      "",
      "   ",
      "DISPLAY 15 0 ",     // a colour for the answer typed next
      "CHANGECOLOR 14 1",  // no blink
      "CAPITALS",          // on
      "DISPLAYLF 3  0 Hello",
      "ASK  1  5",
      "IFYES 5  abc",
      "VALIDATE 3  12",
      "OUTPUTANSWER 2    GAME:",
      "DISPLAYFILE LOGON",
      "GETCHOICE YN",
      "LISTANSWER 12",
      "REQUIRE 3",
      "NUMERIC 18     120",
      "NUMERIC -5     -1",
      "LABEL TOP",
      "WHENANSWER 12 TOP      ",
  };
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    std::vector<Finding> found = quest::CheckLine(line);
    // The messages are joined and compared with an empty text, so that a failure shows what was
    // said and not just that something was.
    std::string text;
    for (const Finding& f : found) text += f.message + "\n";
    EXPECT_EQ(text, "");
  }
}

// Chained scripts share the answers: a slot asked before the IFYES that chains here counts.
TEST(CheckScript, SlotsAskedByTheScriptThatChainsHere) {
  MemoryFolder folder;
  folder.scripts["QUESTA.Q-A"] = {"ASK 20  1", "ASK 20  2", "IFYES 2  T", "ASK 20  3"};
  folder.scripts["QUESTT.Q-A"] = {"LISTANSWER 1", "LISTANSWER 2", "LISTANSWER 3", "POSTINFO"};
  const quest::ScriptCheck check =
      quest::CheckScript("QUESTT.Q-A", folder.scripts["QUESTT.Q-A"], folder);
  EXPECT_EQ(quest::FindingsText("QUESTT.Q-A", check),
            "QUESTT.Q-A:3:12: warning: no ASK fills slot 3 before this line (nor in the scripts "
            "that chain here): the slot holds its unset value, a single blank\n");
}

// Blanks after a display file's name or a chained id are padding, as the door reads them.
TEST(CheckScript, BlanksAfterNamesArePadding) {
  // Only the names without blanks are in the folder. If the padding were kept, the checker would
  // look for a name with blanks before ".ASC" or ".Q-A" and report both as missing. LOGON has no
  // .ANS form either, which is no finding, since ANSI callers then get the .ASC.
  MemoryFolder folder;
  folder.scripts["QUESTAB.Q-A"] = {"QUIT"};
  folder.files = {"LOGON.ASC"};
  const std::vector<std::string> script = {"ASK  3  1", "DISPLAYFILE LOGON   ", "IFYES 1  AB ",
                                           "POSTINFO"};
  EXPECT_EQ(quest::FindingsText(kName, quest::CheckScript(kName, script, folder)), "");
}

// VALIDATE against the BBS's files, when they are there.
TEST(CheckScript, LevelsOfTheBbs) {
  MemoryFolder folder;
  const std::vector<std::string> script = {"ASK  3  1", "VALIDATE 1  2", "VALIDATE 1  3",
                                           "VALIDATE 1  5", "POSTINFO"};
  // Without the files nothing is known of the levels.
  EXPECT_EQ(quest::CheckScript(kName, script, folder).Warnings(), 0);
  // The four numbers are the SL of levels 1 to 4. Level 2 gives 20 and passes. Level 3 gives
  // exactly 90, which pins the limit: a level equal to that of the co-sysop is refused already,
  // not just one above it. Level 5 is past the end of the table.
  folder.levels = quest::LevelTable{"/bbs/data/VALIDATE.DAT", {10, 20, 90, 30}, 90};
  EXPECT_EQ(quest::FindingsText(kName, quest::CheckScript(kName, script, folder)),
            "QUESTT.Q-A:3:13: warning: level 3 gives SL 90, which reaches the co-sysop level 90 "
            "of STATUS.DAT: the door refuses it and ends the call\n"
            "QUESTT.Q-A:4:13: warning: /bbs/data/VALIDATE.DAT has no level 5 (it holds 4): the "
            "door changes nothing\n");
  folder.levels->co_sysop.reset();  // no STATUS.DAT
  // With no co-sysop level to compare with, the finding about level 3 goes away. The one about
  // level 5 stays, as it needs only the size of the table.
  EXPECT_EQ(quest::CheckScript(kName, script, folder).Warnings(), 1);
}

// A display file that is there as a folder cannot be shown.
TEST(CheckScript, DisplayFileThatIsAFolder) {
  // The .ASC file is there, so callers without ANSI are served and just the ANSI callers are
  // reported. It also pins that a folder named LOGON.ANS does not make the door fall back to the
  // .ASC form.
  MemoryFolder folder;
  folder.directories = {"LOGON.ANS"};
  folder.files = {"LOGON.ASC"};
  EXPECT_EQ(quest::FindingsText(kName, quest::CheckScript(kName, {"DISPLAYFILE LOGON"}, folder)),
            "QUESTT.Q-A:1:13: warning: \"LOGON.ANS\" is there but cannot be shown: ANSI callers "
            "get \"ShowFile Error: missing file: LOGON.ANS\"\n");
}

// Repeats one line `count` times; the default ends in CR LF. Other line ends are passed in where a
// test is about how they are counted.
std::string Lines(int count, const std::string& line = "x\r\n") {
  std::string text;
  for (int i = 0; i < count; ++i) text += line;
  return text;
}

// A display file waits for a key at a 01h, or at the page prompt of a file that pauses: the
// same bytes split anywhere say the same.
TEST(DisplayKeyWait, WaitsWhereTheDoorWaits) {
  struct Row {
    const char* name;
    std::string bytes;
    // Where the scan starts; 04h and 05h in the bytes can switch it on the way. A 01h waits
    // whatever it is.
    bool pausing;
    bool waits;
  } rows[] = {
      {"plain text", "WELCOME\r\n", true, false},
      {"01h waits for Enter, pausing or not", "ART\x01MORE", false, true},
      {"nothing after 1Ah counts", "ART\x1a\x01", false, false},
      {"the code after 06h is no command", "\x06\x01\x0b\x01", false, false},
      {"06h at a line end has no code", "\x06\r\n\x01", false, true},
      {"06h at the end of the file has no code", "\x06", false, false},
      {"the 24th line prompts", Lines(24), true, true},
      {"23 lines do not", Lines(23), true, false},
      {"a file that does not pause never prompts", Lines(100), false, false},
      {"the last line ends with the file", Lines(23) + "x", true, true},
      {"an empty 24th line does not prompt", Lines(23) + "\r\n" + Lines(23), true, false},
      {"the 48th line prompts then", Lines(23) + "\r\n" + Lines(24), true, true},
      {"CR, LF and CR LF each end one line", Lines(8, "x\r") + Lines(8, "x\n") + Lines(8), true,
       true},
      {"LF CR is two line ends", Lines(12, "x\n\r"), true, false},
      {"05h turns pauses off", "\x05" + Lines(48), true, false},
      {"04h turns them on again", "\x05" + Lines(30) + "\x04" + Lines(18), true, true},
      {"a 05h as an information code's character", "\x06\x05" + Lines(24), true, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    quest::DisplayKeyWait whole(r.pausing);
    whole.Feed(r.bytes);
    whole.End();
    EXPECT_EQ(whole.Waits(), r.waits);
    // A second scan is needed, because the first has already used up its line count and its end.
    // Feeding single bytes splits each pair that belongs together, such as CR LF or 06h and its
    // code, so the scan has to carry what it has half read from one Feed to the next.
    quest::DisplayKeyWait bytewise(r.pausing);
    // The view points at the loop variable and holds for this one call, so Feed must be done with
    // the bytes when it returns.
    for (char c : r.bytes) bytewise.Feed(std::string_view(&c, 1));
    bytewise.End();
    EXPECT_EQ(bytewise.Waits(), r.waits) << "fed a byte at a time";
  }
}

// A loop through DISPLAYFILE runs away only for the callers whose file (as the door picks it,
// .ANS for ANSI callers when it is there, else .ASC) waits for no key.
TEST(CheckScript, LoopThroughADisplayFileThatWaits) {
  // The message is kept in two halves because the words about which callers are meant go between
  // them. Where the loop runs away for everyone, the halves are joined directly.
  const std::string loop =
      "QUESTT.Q-A:3:1: warning: lines 1-3 can loop without a key wait (ASK, CHOOSE, GETCHOICE, "
      "PAUSE or POSTINFO) on the way";
  const std::string jumps =
      ": once this jump is taken, the door jumps on until it ends the call after 10000 jumps\n";
  // An empty `findings` means that whichever file a caller gets, it waits. In the row with
  // MENU.ASC alone, ANSI callers get that file as well, so one 01h is enough. In the last row both
  // files hold the same 30 lines, more than a page: the .ASC prompts and the .ANS does not, so the
  // checker must ask about them with a different `pausing`.
  struct Row {
    const char* name;
    std::map<std::string, std::string> files;
    std::string findings;
  } rows[] = {
      {"neither file waits", {{"MENU.ANS", "art"}, {"MENU.ASC", "text"}}, loop + jumps},
      {"the .ASC waits for Enter, no .ANS", {{"MENU.ASC", "text\x01"}}, ""},
      {"both wait", {{"MENU.ANS", "\x01"}, {"MENU.ASC", "\x01"}}, ""},
      {"only the .ANS waits",
       {{"MENU.ANS", "art\x01"}, {"MENU.ASC", "text"}},
       loop + " for callers without ANSI (the display file they get waits for no key)" + jumps},
      {"only the .ASC waits",
       {{"MENU.ANS", "art"}, {"MENU.ASC", "text\x01"}},
       loop + " for ANSI callers (the display file they get waits for no key)" + jumps},
      {"a long .ASC pages, a long .ANS does not",
       {{"MENU.ANS", Lines(30)}, {"MENU.ASC", Lines(30)}},
       loop + " for ANSI callers (the display file they get waits for no key)" + jumps},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // A new folder for each row, or a MENU.ANS left from the row before would change which file
    // the ANSI callers get.
    MemoryFolder folder;
    for (const auto& [name, bytes] : r.files) {
      // Both entries are needed: this one makes the file exist, and the next gives the bytes that
      // are scanned for a key wait.
      folder.files.insert(name);
      folder.contents[name] = bytes;
    }
    const std::vector<std::string> script = {"LABEL top", "DISPLAYFILE menu", "GOTO top"};
    EXPECT_EQ(quest::FindingsText(kName, quest::CheckScript(kName, script, folder)), r.findings);
  }
}

}  // namespace

namespace {

// The checker reads every field through the command table; the door reads them through its
// readers. On any line the two give the same values.
// A name as the door takes it: the blanks before it cut too.
std::string LeftCut(std::string text) {
  // For a text of blanks alone, or an empty one, find_first_not_of gives npos. The min turns that
  // into the length, so the whole text is erased and the result is empty.
  text.erase(0, std::min(text.find_first_not_of(' '), text.size()));
  return text;
}

// Builds 400 lines for each command word and compares field by field. The point is that the
// columns are written down twice, in the command table and in the readers, and a change to one of
// them must not go unnoticed. The fields are compared by position, so their order in the table is
// part of what is tested.
TEST(ReadScriptLine, AgreesWithTheDoorsReaders) {
  // A fixed seed gives the same lines in each run, so a failure can be repeated; SCOPED_TRACE
  // shows the line that caused it.
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    // Takes bits 16 to 30 and drops the lower ones, which repeat after short cycles in a generator
    // of this kind. With the lowest bits, `% alphabet.size()` would pick from a much poorer set of
    // lines.
    return (seed >> 16) & 0x7FFF;
  };
  // Chosen to reach the special cases often: blanks for empty fields, signs and digits for numbers
  // with more after them, O and F so that OFF can come up, Y and N for the blink, and lower-case
  // letters to test the change of case.
  const std::string alphabet = " 0123456789-+$AFYNOxz";
  for (const quest::CommandWord& row : quest::kCommandWords) {
    for (int n = 0; n < 400; ++n) {
      std::string line = row.word;
      // From 0 to 99 characters after the word, so some lines end before their first field and
      // others run past the last column of a text.
      const unsigned length = next() % 100;
      for (unsigned i = 0; i < length; ++i) line += alphabet[next() % alphabet.size()];
      SCOPED_TRACE(line);
      // The door's readers are given the line in upper case, while ReadScriptLine gets it as
      // written and has to do that step itself.
      const std::string up = quest::UpperLine(line);
      const quest::LineReading r = quest::ReadScriptLine(1, line);
      // Ends the test if the command differs, since the fields would then belong to another row
      // and comparing them by position would mean nothing.
      ASSERT_EQ(r.command, row.command);
      // at() throws when the table has fewer fields than a case below asks for, which fails the
      // test where plain indexing would read past the end.
      auto num = [&](std::size_t i) { return r.fields.at(i).value; };
      auto text = [&](std::size_t i) { return r.fields.at(i).text; };
      switch (row.command) {
        // The two sides are put the opposite way round: the table gives the three characters, the
        // door a yes or no. Anything but OFF exactly, blanks included, means on.
        case quest::Command::Capitals: EXPECT_EQ(text(0) != "OFF", quest::CapitalsOn(up)); break;
        case quest::Command::Ask:
          EXPECT_EQ(num(0), quest::ReadAsk(up).length);
          EXPECT_EQ(num(1), quest::ReadAsk(up).slot);
          break;
        case quest::Command::ChangeColor:
          EXPECT_EQ(num(0), quest::ReadChangeColor(up).foreground);
          EXPECT_EQ(num(1), quest::ReadChangeColor(up).background);
          EXPECT_EQ(text(2) == "Y", quest::ReadChangeColor(up).blink);
          break;
        case quest::Command::Display:
        case quest::Command::DisplayLf: {
          const quest::DisplayFields d = row.command == quest::Command::Display
                                             ? quest::ReadDisplay(up)
                                             : quest::ReadDisplayLf(up);
          EXPECT_EQ(num(0), d.foreground);
          EXPECT_EQ(num(1), d.background);
          EXPECT_EQ(text(2), d.text);
          break;
        }
        case quest::Command::DisplayFile: EXPECT_EQ(text(0), quest::ReadDisplayFile(up)); break;
        case quest::Command::GetChoice: EXPECT_EQ(text(0), quest::ReadGetChoice(up)); break;
        case quest::Command::ListAnswer: EXPECT_EQ(num(0), quest::ReadListAnswer(up)); break;
        case quest::Command::IfYes:
          EXPECT_EQ(num(0), quest::ReadIfYes(up).slot);
          EXPECT_EQ(text(1), quest::ReadIfYes(up).id);
          break;
        case quest::Command::Validate:
          EXPECT_EQ(num(0), quest::ReadValidate(up).slot);
          EXPECT_EQ(num(1), quest::ReadValidate(up).level);
          break;
        case quest::Command::OutputAnswer:
          EXPECT_EQ(num(0), quest::ReadOutputAnswer(up).slot);
          EXPECT_EQ(text(1), quest::ReadOutputAnswer(up).text);
          break;
        case quest::Command::Require: EXPECT_EQ(num(0), quest::ReadRequire(up)); break;
        case quest::Command::Numeric:
          EXPECT_EQ(num(0), quest::ReadNumeric(up).low);
          EXPECT_EQ(num(1), quest::ReadNumeric(up).high);
          break;
        case quest::Command::Choose: {
          EXPECT_EQ(num(0), quest::ReadChoose(up).slot);
          std::string keys = text(1);
          // The door drops the blanks between the keys, while the table gives the columns as they
          // stand. For "Y N" the field holds "Y N" and the door has "YN", so the blanks are taken
          // out before the comparison.
          std::erase(keys, ' ');
          EXPECT_EQ(keys, quest::ReadChoose(up).text);
          break;
        }
        // The table keeps the blanks before a label and the door cuts them, so this side is cut
        // too. The same goes for the labels of GOTO, WHENANSWER and ANSWERED.
        case quest::Command::Label: EXPECT_EQ(LeftCut(text(0)), quest::ReadLabel(up)); break;
        case quest::Command::Goto: EXPECT_EQ(LeftCut(text(0)), quest::ReadGoto(up)); break;
        case quest::Command::WhenAnswer:
          EXPECT_EQ(num(0), quest::ReadWhenAnswer(up).slot);
          EXPECT_EQ(LeftCut(text(1)), quest::ReadWhenAnswer(up).label);
          // Compared as it stands, unlike the label: blanks before the text of a WHENANSWER are
          // kept by both sides.
          EXPECT_EQ(text(2), quest::ReadWhenAnswer(up).text);
          break;
        case quest::Command::Answered: EXPECT_EQ(LeftCut(text(0)), quest::ReadAnswered(up)); break;
        case quest::Command::Tally: EXPECT_EQ(num(0), quest::ReadTally(up)); break;
        // For the commands that take no fields. A new command with fields that has no case of its
        // own fails here, as a reminder to compare it with its reader.
        default: EXPECT_TRUE(r.fields.empty()); break;
      }
    }
  }
}

}  // namespace
