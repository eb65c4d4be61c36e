// askmaker --check on the disk: which scripts it reads, what it finds around them (display
// files, chained scripts, the BBS's level files, names in any case), its text and exit codes.
#include "maker/check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "maker/tools.h"
#include "platform/dos/files.h"
#include "quest/bbsfiles.h"
#include "tests/support/test_support.h"

namespace {

// The two streams are kept apart because the tests hold findings to standard output and failures
// to standard error.
struct ToolRun {
  int code = -1;
  std::string out;
  std::string err;
};

// Runs the tool inside the test process with --check put before the given arguments, so Check({})
// is a bare --check and Check({"--explain", "T"}) is --check --explain T. Relative names are taken
// from the current folder.
ToolRun Check(std::vector<std::string> args) {
  args.insert(args.begin(), "--check");
  platform::PosixFiles files;
  std::ostringstream out, err;
  ToolRun run;
  run.code = maker::ToolMain(files, args, out, err, {});
  run.out = out.str();
  run.err = err.str();
  return run;
}

class CheckToolTest : public ::testing::Test {
 protected:
  // GoogleTest makes a new fixture object for each test, so no test sees the scripts another one
  // wrote. The tests name files relative to this folder, both to the tool and to mkdir, and so
  // count on its being the current one.
  testsupport::TempDir dir_;
};

TEST(CheckExamples, EveryScriptInExamplesChecksClean) {
  const std::string examples = std::string(ASKWELL_SOURCE_DIR) + "/examples";
  int scripts = 0;
  for (const auto& entry : std::filesystem::directory_iterator(examples)) {
    const std::string name = entry.path().filename().string();
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // name begins with QUEST. The case must match here, though the tool itself also takes
    // questa.q-a.
    if (name.rfind("QUEST", 0) != 0 || entry.path().extension() != ".Q-A") continue;
    SCOPED_TRACE(name);
    const ToolRun run = Check({entry.path().string()});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out, "1 script checked: nothing found\n");
    EXPECT_EQ(run.err, "");
    ++scripts;
  }
  // A wrong or emptied folder would run the loop without a single check and pass, so at least one
  // script must have been seen.
  EXPECT_GE(scripts, 1);
}

// In "ASK 5  5" the second 5 stands in column 8, between the length in columns 5-7 and the slot in
// 9-11. One blank more before the first 5 moves it to column 9. QUESTC.TXT holds a line that would
// be warned about, so its absence from the output shows it was not read.
TEST_F(CheckToolTest, EveryScriptOfTheFolderWhenNoneIsNamed) {
  dir_.Write("questa.q-a", "ASK 5  5\r\nPOSTINFO\r\n");
  dir_.Write("QUESTB.Q-A", "PAUSE\r\n");
  dir_.Write("QUESTC.TXT", "PAUSED\r\n");  // no script
  ToolRun run = Check({});
  EXPECT_EQ(run.out,
            "questa.q-a:1:8: warning: column 8 (between the length and the slot) is not read: "
            "\"5\" there is ignored\n"
            "questa.q-a:1:9: warning: the slot is read from columns 9-11, which are blank: slot 0, "
            "the answer is not kept\n"
            "questa.q-a:1:8: note: write it as: ASK  5  5\n"
            "2 scripts checked: 2 warnings\n");
  EXPECT_EQ(run.err, "");
  // Warnings give 1 however many there are, a clean run gives 0, and a script that is absent or
  // unreadable gives 2. Notes are not counted in the closing line.
  EXPECT_EQ(run.code, 1);

  // The script is written again just as the note advised, and nothing may be found any more.
  dir_.Write("questa.q-a", "ASK  5  5\r\nPOSTINFO\r\n");
  run = Check({});
  EXPECT_EQ(run.out, "2 scripts checked: nothing found\n");
  EXPECT_EQ(run.code, 0);
}

TEST_F(CheckToolTest, NoScriptHere) {
  const ToolRun run = Check({});
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "askmaker: no script QUEST*.Q-A in this folder\n");
  EXPECT_EQ(run.code, 2);
}

TEST_F(CheckToolTest, IdsAndFiles) {
  ASSERT_EQ(mkdir("sub", 0755), 0);
  dir_.Write("sub/QUESTX.Q-A", "PAUSED\r\n");
  dir_.Write("questdem.q-a", "PAUSE\r\n");
  dir_.Write("plain", "CLEARSCREEN\r\n");
  // An id names QUEST{id}.Q-A here, found whatever its case; a path, or a name that is a
  // file, names that file.
  ToolRun run = Check({"dem", "sub/QUESTX.Q-A", "plain"});
  // Only the script with a finding is named. The clean ones show in the count alone.
  EXPECT_EQ(run.out,
            "sub/QUESTX.Q-A:1:6: warning: \"PAUSED\" begins with the command word PAUSE, so the "
            "door runs this line as PAUSE\n"
            "sub/QUESTX.Q-A:1:6: note: to keep it as a comment, begin the line with a blank\n"
            "3 scripts checked: 1 warning\n");
  EXPECT_EQ(run.code, 1);

  // A script that cannot be read is told on standard error; the others are still checked.
  run = Check({"ZZ", "dem", "sub"});
  // The id is spelled out as the file name that was looked for, while "sub", being a folder, is
  // named as given. Neither counts as checked, and the failure decides the exit code although the
  // remaining script is clean.
  EXPECT_EQ(run.err,
            "askmaker: cannot read QUESTZZ.Q-A: file not found\n"
            "askmaker: cannot read sub: access denied\n");
  EXPECT_EQ(run.out, "1 script checked: nothing found\n");
  EXPECT_EQ(run.code, 2);

  run = Check({"--verbose"});
  EXPECT_EQ(run.err, "askmaker: unknown option --verbose (try --help)\n");
  EXPECT_EQ(run.code, maker::kToolUsage);
}

TEST_F(CheckToolTest, FilesAroundTheScriptInAnyCase) {
  ASSERT_EQ(mkdir("door", 0755), 0);
  ASSERT_EQ(mkdir("door/data", 0755), 0);
  // Only two lines should be warned about: news has no .ASC file, and level 3 is too high. The
  // script, its display files and the chained script are written in differing case on purpose, so
  // a lookup by exact case would add warnings.
  dir_.Write("door/QUESTT.Q-A",
             "DISPLAYFILE logon\r\nDISPLAYFILE news\r\nASK  3  1\r\nIFYES 1  nxt\r\n"
             "VALIDATE 1  2\r\nVALIDATE 1  3\r\n");
  dir_.Write("door/Logon.Ans", "art");
  dir_.Write("door/LOGON.asc", "text");
  dir_.Write("door/news.ans", "art");
  dir_.Write("door/questnxt.q-a", "QUIT\r\n");
  // askwell.cfg names the level file's folder from the door's folder, with a backslash.
  dir_.Write("door/ASKWELL.CFG", "data\r\ndata\r\n");
  // Level n is the record at (n - 1) * kLevelRecord, so levels 1, 2 and 3 get SL 10, 50 and 100.
  // With the co-sysop level set to 100 below, level 2 passes and level 3 is refused: reaching the
  // limit is enough.
  std::string levels(3 * quest::kLevelRecord, '\0');
  levels[quest::kLevelSlAt] = 10;
  levels[quest::kLevelRecord + quest::kLevelSlAt] = 50;
  levels[2 * quest::kLevelRecord + quest::kLevelSlAt] = 100;
  dir_.Write("door/data/Validate.Dat", levels);
  std::string status(quest::kStatusRecord, '\0');
  status[quest::kCoSysopAt] = 100;
  dir_.Write("door/Status.Dat", status);

  // The script is named from outside its folder, so the files around it must be looked for beside
  // it and not in the current folder.
  const ToolRun run = Check({"door/QUESTT.Q-A"});
  EXPECT_EQ(run.out,
            "door/QUESTT.Q-A:2:13: warning: \"NEWS.ASC\" is not here: callers without ANSI get "
            "\"ShowFile Error: missing file: NEWS.ASC\"\n"
            "door/QUESTT.Q-A:6:13: warning: level 3 gives SL 100, which reaches the co-sysop "
            "level 100 of STATUS.DAT: the door refuses it and ends the call\n"
            "1 script checked: 2 warnings\n");
  EXPECT_EQ(run.code, 1);
}

// A loop through a display file is told by what the file on the disk holds: a wait for Enter
// far into it breaks the loop. A FIFO is no display file and is never opened to wait for a
// writer; the loop through it runs away.
TEST_F(CheckToolTest, DisplayFilesOnALoopAsTheyAreOnTheDisk) {
  dir_.Write("QUESTT.Q-A", "LABEL top\r\nDISPLAYFILE menu\r\nGOTO top\r\n");
  // Past the first piece read, and a 1Ah mark before it would hide it.
  dir_.Write("Menu.Asc", std::string(70000, 'm') + "\x01");
  ToolRun run = Check({"T"});
  EXPECT_EQ(run.out, "1 script checked: nothing found\n");
  EXPECT_EQ(run.code, 0);

  // The same wait byte now stands behind a 1Ah mark, where the display ends before reaching it, so
  // the loop has no wait left and is reported.
  dir_.Write("Menu.Asc", std::string(70000, 'm') + "\x1a\x01");
  run = Check({"T"});
  EXPECT_NE(run.out.find("QUESTT.Q-A:3:1: warning: lines 1-3 can loop without a key wait"),
            std::string::npos)
      << run.out;

  dir_.Write("QUESTT.Q-A", "LABEL top\r\nDISPLAYFILE pipe\r\nGOTO top\r\n");
  // The test stops if the FIFO cannot be made, because with no file there at all the tool would
  // print the same text and the test would prove nothing.
  ASSERT_EQ(mkfifo("PIPE.ASC", 0644), 0);
  run = Check({"T"});
  EXPECT_EQ(run.out,
            "QUESTT.Q-A:2:13: warning: neither \"PIPE.ANS\" nor \"PIPE.ASC\" is here: every caller "
            "gets \"ShowFile Error: missing file: PIPE.ASC\"\n"
            "QUESTT.Q-A:3:1: warning: lines 1-3 can loop without a key wait (ASK, CHOOSE, "
            "GETCHOICE, PAUSE or POSTINFO) on the way: once this jump is taken, the door jumps on "
            "until it ends the call after 10000 jumps\n"
            "1 script checked: 2 warnings\n");
  EXPECT_EQ(run.code, 1);
}

TEST_F(CheckToolTest, ExplainShowsEveryLineAsTheDoorReadsIt) {
  // Both findings are planned: two blanks before OFF put " OF" in columns 10-12, and PAUSE follows
  // QUIT. Since capitals therefore stay on, the text Name? is shown as NAME?. BYE.ASC and
  // QUESTNXT.Q-A are written so that no warning about absent files joins in.
  dir_.Write(
      "QUESTT.Q-A",
      " greeting\r\nCAPITALS  OFF\r\nDISPLAY 14 1 Name?\r\nASK 20  1\r\n"
      "CHANGECOLOR 7  0 Y\r\nDISPLAYFILE BYE\r\nIFYES 1  NXT\r\nPOSTINFO\r\nQUIT\r\nPAUSE\r\n");
  dir_.Write("BYE.ASC", "bye");
  dir_.Write("QUESTNXT.Q-A", "QUIT\r\n");
  const ToolRun run = Check({"--explain", "T"});
  // Each finding follows the explanation of its own line, so the order of the whole text is
  // checked and not just its parts.
  EXPECT_EQ(run.out,
            "QUESTT.Q-A:1:  greeting\n"
            "    no command: the door skips this line\n"
            "QUESTT.Q-A:2: CAPITALS  OFF\n"
            "    CAPITALS    columns 1-8\n"
            "    switch      columns 10-12  \" OF\"    capitals on\n"
            "QUESTT.Q-A:2:10: warning: the switch is read from columns 10-12, \" OF\": only OFF "
            "exactly there turns capitals off, so this line turns them on\n"
            "QUESTT.Q-A:2:10: note: write it as: CAPITALS OFF\n"
            "QUESTT.Q-A:3: DISPLAY 14 1 Name?\n"
            "    DISPLAY     columns 1-8\n"
            "    foreground  columns 9-10   \"14\"     14 (yellow)\n"
            "    background  column 12      \"1\"      1 (blue)\n"
            "    text        columns 14-89  \"NAME?\"\n"
            "QUESTT.Q-A:4: ASK 20  1\n"
            "    ASK         columns 1-3\n"
            "    length      columns 5-7    \"20 \"    20\n"
            "    slot        columns 9-11   \"1\"      1\n"
            "QUESTT.Q-A:5: CHANGECOLOR 7  0 Y\n"
            "    CHANGECOLOR columns 1-11\n"
            "    foreground  columns 13-14  \"7 \"     7 (light grey)\n"
            "    background  column 16      \"0\"      0 (black)\n"
            "    blink       column 18      \"Y\"      blinks\n"
            "QUESTT.Q-A:6: DISPLAYFILE BYE\n"
            "    DISPLAYFILE columns 1-11\n"
            "    file name   columns 13-20  \"BYE\"    BYE.ANS for ANSI callers when it is there, "
            "else BYE.ASC\n"
            "QUESTT.Q-A:7: IFYES 1  NXT\n"
            "    IFYES       columns 1-5\n"
            "    slot        columns 7-8    \"1 \"     1\n"
            "    id          columns 10-12  \"NXT\"    QUESTNXT.Q-A\n"
            "QUESTT.Q-A:8: POSTINFO\n"
            "    POSTINFO    columns 1-8\n"
            "QUESTT.Q-A:9: QUIT\n"
            "    QUIT        columns 1-4\n"
            "QUESTT.Q-A:10: PAUSE\n"
            "    PAUSE       columns 1-5\n"
            "    after QUIT: the door never reads this line\n"
            "QUESTT.Q-A:10:1: warning: this line follows QUIT on line 9: the door never runs it\n"
            "1 script checked: 2 warnings\n");
  EXPECT_EQ(run.code, 1);
}

// Bytes of the script that are no printable ASCII are shown as the PC shows them, so nothing
// of a script reaches the terminal as a control character.
TEST_F(CheckToolTest, ScriptBytesShownAsTheirGlyphs) {
  dir_.Write("QUESTT.Q-A", std::string("QUIT\x1b[2J\r\n", 9));
  const ToolRun run = Check({"T"});
  // The escape byte must be nowhere in the output, and the check after this one makes sure it was
  // replaced by its arrow glyph and not just dropped. Column 5 is where it stands, right after
  // QUIT.
  EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
  EXPECT_NE(run.out.find("QUESTT.Q-A:1:5: warning: \"QUIT\u2190[2J\" begins with the command "
                         "word QUIT"),
            std::string::npos)
      << run.out;
}

}  // namespace
