// askmaker --edit: the script as the editor holds it (lines kept byte for byte, one QUIT at
// the end), and the editor on the console: its screens, inserting through the maker's own
// dialogues, deleting, moving, saving, and leaving the script as it was.
#include "maker/editor.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "platform/console/console.h"
#include "platform/dos/files.h"
#include "tests/support/maker_fixture.h"
#include "tests/support/test_support.h"

namespace {

using maker::EditedScript;

std::string Rtrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

TEST(EditedScript, LinesKeptByteForByteAndOneQuitAtTheEnd) {
  struct Case {
    const char* name;
    std::string file;
    std::size_t lines;  // as the editor holds them, without the QUIT at the end
    std::string saved;
  } rows[] = {
      {"made by the maker", "CLEARSCREEN\r\nASK  5  3\r\nQUIT\r\n", 2,
       "CLEARSCREEN\r\nASK  5  3\r\nQUIT\r\n"},
      {"line ends of every kind", " a comment\nDISPLAY 7  0 Hi\rPAUSE\r\nQUIT\n", 3,
       " a comment\nDISPLAY 7  0 Hi\rPAUSE\r\nQUIT\r\n"},
      {"no QUIT at the end", "PAUSE\r\n", 1, "PAUSE\r\nQUIT\r\n"},
      {"last line without a line end", "PAUSE", 1, "PAUSE\r\nQUIT\r\n"},
      {"quit in lower case and blank lines after it", "PAUSE\r\nquit \r\n\r\n  \r\n", 1,
       "PAUSE\r\nQUIT\r\n"},
      {"a QUIT before the end is the sysop's", "QUIT\r\nPAUSE\r\n", 2, "QUIT\r\nPAUSE\r\nQUIT\r\n"},
      {"QUITTING is not the QUIT at the end", "QUITTING\r\n", 1, "QUITTING\r\nQUIT\r\n"},
      {"a long line whole", std::string(300, 'x') + "\r\nQUIT\r\n", 1,
       std::string(300, 'x') + "\r\nQUIT\r\n"},
      {"bytes of every value", "\x01\xB0\xFF\t text\r\n", 1, "\x01\xB0\xFF\t text\r\nQUIT\r\n"},
      // The door reads nothing after a Ctrl-Z; the QUIT must come before any.
      {"ctrl-z ends the script", "PAUSE\r\n\x1aQUIT\r\n", 1, "PAUSE\r\nQUIT\r\n"},
      {"empty file", "", 0, "QUIT\r\n"},
  };
  for (const Case& r : rows) {
    SCOPED_TRACE(r.name);
    const EditedScript script = EditedScript::FromBytes(r.file);
    EXPECT_EQ(script.size(), r.lines);
    EXPECT_EQ(script.Bytes(), r.saved);
    EXPECT_FALSE(script.changed());
  }
}

TEST(EditedScript, InsertDeleteMove) {
  EditedScript script = EditedScript::FromBytes("A\nB\nC\nQUIT\n");
  auto texts = [&] {
    std::string out;
    for (const EditedScript::Line& l : script.lines()) out += l.text;
    return out;
  };
  script.Insert(0, "X");
  EXPECT_EQ(texts(), "XABC");
  EXPECT_TRUE(script.changed());
  script.Insert(4, "Y");  // at the end, before the QUIT
  EXPECT_EQ(texts(), "XABCY");
  script.Delete(1);
  EXPECT_EQ(texts(), "XBCY");
  script.Move(0, 4);  // the first before the QUIT
  EXPECT_EQ(texts(), "BCYX");
  script.Move(3, 0);
  EXPECT_EQ(texts(), "XBCY");
  script.Move(1, 2);  // before the line after it: stays
  EXPECT_EQ(texts(), "XBCY");
  script.Move(2, 1);
  EXPECT_EQ(texts(), "XCBY");
  EXPECT_EQ(script.Bytes(), "X\r\nC\nB\nY\r\nQUIT\r\n");
}

class EditorTest : public testsupport::MakerConsoleTest {
 protected:
  // Runs the editor on QUEST{id}.Q-A with these keys: its result, or the exit code it ended
  // the program with (100 when the keys run out).
  int Edit(std::string_view keys, const std::string& id = "ED") {
    console().QueueKeys(keys);
    int result = -1;
    std::ostringstream err;
    const int code =
        testsupport::EndCode(exits(), [&] { result = maker::RunEditor(maker(), id, err); });
    err_ = err.str();
    return code == -1 ? result : code;
  }
  // Runs the editor on `keys`; once it has read them all and waits for the next, `meanwhile`
  // runs (another program at work while the sysop looks at the screen), and the editor goes
  // on with `then`.
  int EditMeanwhile(std::string_view keys, const std::function<void()>& meanwhile,
                    std::string_view then) {
    int pipe_fds[2];
    EXPECT_EQ(pipe(pipe_fds), 0);
    console().KeyboardFromStream(pipe_fds[0], false);
    clock().After(0, [&] {
      meanwhile();
      console().QueueKeys(then);
      close(pipe_fds[1]);  // after those, the keys run out as in Edit
    });
    const int code = Edit(keys);
    console().NoKeyboard();
    close(pipe_fds[0]);
    return code;
  }
  std::string Row(int row) { return Rtrim(console().Screen().RowText(row)); }
  bool NewFileLeft(const std::string& folder = ".") const {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (entry.path().filename().string().find(".new-") != std::string::npos) return true;
    }
    return false;
  }

  testsupport::TempDir dir_;
  std::string err_;
};

const std::string kScript = " the survey\nDISPLAY 7  0 Name?\nASK 20  1\nPOSTINFO\nQUIT\n";

TEST_F(EditorTest, ShowsTheLinesThenItsMenu) {
  dir_.Write("QUESTED.Q-A", kScript);
  // Keys run out at the any-key prompt, then at the menu.
  EXPECT_EQ(Edit(""), 100);
  EXPECT_EQ(Row(1), "Editing QUESTED.Q-A");
  EXPECT_EQ(Row(3), "    1:  the survey");
  EXPECT_EQ(Row(6), "    4: POSTINFO");
  EXPECT_EQ(Row(7), "    5: QUIT");
  EXPECT_EQ(Row(23), "                           Press any key to continue");

  Fresh();
  EXPECT_EQ(Edit("x"), 100);
  const char* want[] = {
      "Editing QUESTED.Q-A: 4 lines, then QUIT on line 5",
      "",
      "I. Insert a command      D. Delete a line         M. Move a line",
      "L. List the script       S. Save and leave        Q. Leave without saving",
      "",
      "Which would you like?",
  };
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(Row(i + 1), want[i]);
  }
}

TEST_F(EditorTest, InsertsThroughTheMakersDialogues) {
  dir_.Write("QUESTED.Q-A", kScript);
  // Insert before line 3 (after a number out of range): the ASK dialogue, length 10 in slot
  // 2; then a CLEARSCREEN at the end, before the QUIT, now line 6.
  EXPECT_EQ(Edit("x"
                 "I9\r3\r"
                 "210\rY2\rYY"
                 "I6\r4"
                 "S"),
            0);
  EXPECT_EQ(dir_.Read("QUESTED.Q-A"),
            " the survey\nDISPLAY 7  0 Name?\nASK 10  2\r\nASK 20  1\nPOSTINFO\nCLEARSCREEN\r\n"
            "QUIT\r\n");
  EXPECT_FALSE(NewFileLeft());
}

TEST_F(EditorTest, TheInsertingMenuIsTheMakersMenu) {
  dir_.Write("QUESTED.Q-A", kScript);
  EXPECT_EQ(Edit("xI2\r"), 100);  // keys run out at the command menu
  EXPECT_EQ(Row(1), "Inserting before line 2 of QUESTED.Q-A");
  EXPECT_EQ(Row(3), "The QUIT command will automatically be added as the last command in the");
  EXPECT_EQ(Row(9), "1. CAPITALS              2. ASK                   3. CHANGECOLOR");
  EXPECT_EQ(Row(14), "F. IFYES                 G. VALIDATE");
  EXPECT_EQ(Row(16), "Which would you like to add? (\"Q\" to Quit)");
}

// N turns the inserting menu to its second page, where each newer command has its dialogue;
// out-of-range or ill-formed replies are asked again, and every line is in the door's columns.
TEST_F(EditorTest, SecondPageInsertsRulesChoicesAndJumps) {
  dir_.Write("QUESTED.Q-A", kScript);
  EXPECT_EQ(Edit("xI1\rN"), 100);  // keys run out at the second page
  EXPECT_EQ(Row(9), "H. REQUIRE               I. NUMERIC               J. CHOOSE");
  EXPECT_EQ(Row(10), "K. LABEL                 L. GOTO                  M. WHENANSWER");
  EXPECT_EQ(Row(11), "O. ANSWERED              P. TALLY");
  EXPECT_EQ(Row(12), "N. The first commands");
  EXPECT_EQ(Row(13), "Which would you like to add? (\"Q\" to Quit)");

  dir_.Write("QUESTED.Q-A", kScript);
  EXPECT_EQ(Edit("x"
                 "I1\rNNNH0\r77\r3\rY"
                 "I2\rNI1x\r40000\r18\r17\r120\rY"
                 "I3\rNJ\ryny\r0\r4\rY"
                 "I4\rNK\rtoo long a\rtop\rY"
                 "I5\rNLtop\rY"
                 "I6\rNM4\r n \rtop\rY"
                 "I7\rNOtwo words\rdone\rNdone\rY"
                 "I8\rNP21\r0\r7\rY"
                 "S"),
            0);
  EXPECT_EQ(dir_.Read("QUESTED.Q-A"),
            "REQUIRE 3\r\nNUMERIC 18     120\r\nCHOOSE 4  YN\r\nLABEL TOP\r\nGOTO TOP\r\n"
            "WHENANSWER 4  TOP      n\r\nANSWERED DONE\r\nTALLY 7\r\n"
            " the survey\nDISPLAY 7  0 Name?\nASK 20  1\nPOSTINFO\nQUIT\r\n");
}

TEST_F(EditorTest, NothingInsertedWhenTheDialogueIsDroppedOrLeft) {
  dir_.Write("QUESTED.Q-A", kScript);
  // 0 and B give their messages and the menu again; Q leaves it; an ASK answered N at
  // "Do I have it right?" confirms nothing.
  EXPECT_EQ(Edit("xI1\r0BQ"
                 "I1\r25\rY3\rYN"
                 "x"),
            100);
  EXPECT_EQ(Row(3), "Nothing inserted.");
  EXPECT_EQ(Row(1), "Editing QUESTED.Q-A: 4 lines, then QUIT on line 5");
}

TEST_F(EditorTest, DeletesAndMoves) {
  dir_.Write("QUESTED.Q-A", kScript);
  // Line 1 deleted (after a refusal); then line 3 (POSTINFO) moved before line 1; the
  // numbers out of range are asked again.
  EXPECT_EQ(Edit("x"
                 "D1\rN"
                 "D9\r1\rY"
                 "M3\r7\r1\r"
                 "x"),
            100);
  EXPECT_EQ(Row(3), "Line 3 is now line 1.");
  Fresh();
  EXPECT_EQ(Edit("x"
                 "D1\rY"
                 "M3\r1\r"
                 "S"),
            0);
  EXPECT_EQ(dir_.Read("QUESTED.Q-A"), "POSTINFO\nDISPLAY 7  0 Name?\nASK 20  1\nQUIT\r\n");
}

TEST_F(EditorTest, LeavingWithoutSavingLeavesTheScript) {
  dir_.Write("QUESTED.Q-A", kScript);
  EXPECT_EQ(Edit("xQ"), 0);  // no change: no question
  EXPECT_EQ(dir_.Read("QUESTED.Q-A"), kScript);
  Fresh();
  EXPECT_EQ(Edit("xD1\rYQNQY"), 0);  // asked, refused, asked again, left
  EXPECT_EQ(dir_.Read("QUESTED.Q-A"), kScript);
  EXPECT_FALSE(NewFileLeft());
}

TEST_F(EditorTest, AnyOtherEndLeavesTheScript) {
  dir_.Write("QUESTED.Q-A", kScript);
  // Edits made, then the keys run out (as the break key or a hang-up ends the run).
  EXPECT_EQ(Edit("xD1\rYI1\r5"), 100);
  EXPECT_EQ(dir_.Read("QUESTED.Q-A"), kScript);
  EXPECT_FALSE(NewFileLeft());
  // A full disk while saving: the script stays as it was.
  Fresh();
  files().disk_full_after = 10;
  EXPECT_EQ(Edit("xD1\rYS"), platform::kErrDiskWrite);
  files().Reset();
  EXPECT_EQ(dir_.Read("QUESTED.Q-A"), kScript);
  EXPECT_FALSE(NewFileLeft());
}

TEST_F(EditorTest, ScriptThatCannotBeEdited) {
  EXPECT_EQ(Edit(""), 2);
  EXPECT_EQ(err_, "askmaker: cannot read QUESTED.Q-A: file not found\n");
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  dir_.Write("QUESTED.Q-A", kScript);
  ASSERT_EQ(chmod("QUESTED.Q-A", 0444), 0);
  EXPECT_EQ(Edit(""), 2);
  EXPECT_EQ(err_, "askmaker: cannot write QUESTED.Q-A: access denied\n");
  // The script writable, its folder not.
  ASSERT_EQ(chmod("QUESTED.Q-A", 0644), 0);
  ASSERT_EQ(chmod(".", 0555), 0);
  const int code = Edit("");
  chmod(".", 0755);
  EXPECT_EQ(code, 2);
  EXPECT_EQ(err_,
            "askmaker: cannot write QUESTED.Q-A: cannot create a file in its folder: access "
            "denied\n");
}

// Saving makes a new file in the script's folder: a folder that takes none is said before the
// first screen, not after the edits.
TEST_F(EditorTest, FolderThatTakesNoNewFile) {
  dir_.Write("QUESTED.Q-A", kScript);
  files().create_errno = EACCES;
  EXPECT_EQ(Edit("xD1\rYS"), 2);
  files().Reset();
  EXPECT_EQ(err_,
            "askmaker: cannot write QUESTED.Q-A: cannot create a file in its folder: access "
            "denied\n");
  EXPECT_EQ(console().TakeStream(), "");
  EXPECT_EQ(dir_.Read("QUESTED.Q-A"), kScript);
  EXPECT_FALSE(NewFileLeft());

  // For a script shared through a link, the folder is its target's.
  std::filesystem::create_directory("shared");
  dir_.Write("shared/QUESTSH.Q-A", kScript);
  std::filesystem::create_symlink("shared/QUESTSH.Q-A", "QUESTSH.Q-A");
  Fresh();
  files().create_errno = EROFS;
  EXPECT_EQ(Edit("xS", "SH"), 2);
  files().Reset();
  EXPECT_EQ(err_,
            "askmaker: cannot write QUESTSH.Q-A: cannot create a file in the folder of "
            "shared/QUESTSH.Q-A, which it links to: access denied\n");
}

// Another program changes the script while it is edited: S says so and asks; N keeps the
// editor open with the edits and the other program's file as it left it, Y saves over it.
// A file rewritten with the very bytes read is no change.
TEST_F(EditorTest, ScriptChangedWhileEdited) {
  const std::string seven =
      "CLEARSCREEN\r\nPAUSE\r\nSPACE\r\nBLANKLINE\r\nPAUSE\r\n"
      "POSTINFO\r\nQUIT\r\n";
  std::string same_size = kScript;
  same_size[13] = '3';  // DISPLAY 3  0 Name?
  auto rewrite = [](const std::string& bytes) {
    return [bytes] { std::ofstream("QUESTED.Q-A", std::ios::binary | std::ios::trunc) << bytes; };
  };
  const char* changed =
      "QUESTED.Q-A was changed by another program while it was being edited.\r\n"
      "Save your version in its place? ";
  const char* removed =
      "QUESTED.Q-A was removed by another program while it was being edited.\r\n"
      "Save your version in its place? ";
  struct Case {
    const char* name;
    std::function<void()> meanwhile;
    std::string left;      // the script after S N
    const char* question;  // nullptr: none, saved at once
  } rows[] = {
      {"replaced by another file",
       [&] {
         dir_.Write("other.tmp", seven);
         std::filesystem::rename("other.tmp", "QUESTED.Q-A");
       },
       seven, changed},
      // Which file it is counts too: another program's copy may differ in its permissions.
      {"replaced by a copy of the same bytes",
       [&] {
         dir_.Write("other.tmp", kScript);
         std::filesystem::rename("other.tmp", "QUESTED.Q-A");
       },
       kScript, changed},
      {"rewritten in place", rewrite(seven), seven, changed},
      {"rewritten in place, same size", rewrite(same_size), same_size, changed},
      {"removed", [] { std::filesystem::remove("QUESTED.Q-A"); }, "", removed},
      {"rewritten with the same bytes", rewrite(kScript), "", nullptr},
  };
  const std::string mine = "DISPLAY 7  0 Name?\nASK 20  1\nPOSTINFO\nQUIT\r\n";
  for (const Case& r : rows) {
    SCOPED_TRACE(r.name);
    Fresh();
    dir_.Write("QUESTED.Q-A", kScript);
    // Line 1 deleted, then the other program at work; S asked and refused: the menu again.
    EXPECT_EQ(EditMeanwhile("xD1\rY", r.meanwhile, "SN"), r.question ? 100 : 0);
    const std::string stream = console().TakeStream();
    if (r.question == nullptr) {
      EXPECT_EQ(dir_.Read("QUESTED.Q-A"), mine);
      EXPECT_EQ(stream.find("another program"), std::string::npos);
      continue;
    }
    EXPECT_NE(stream.find(r.question), std::string::npos);
    EXPECT_EQ(Row(1), "Editing QUESTED.Q-A: 3 lines, then QUIT on line 4");
    EXPECT_EQ(Row(3), "Nothing saved.");
    EXPECT_EQ(std::filesystem::exists("QUESTED.Q-A"), !r.left.empty());
    if (!r.left.empty()) {
      EXPECT_EQ(dir_.Read("QUESTED.Q-A"), r.left);
    }
    EXPECT_FALSE(NewFileLeft());

    // The same, then S again, asked again and saved.
    Fresh();
    dir_.Write("QUESTED.Q-A", kScript);
    EXPECT_EQ(EditMeanwhile("xD1\rY", r.meanwhile, "SNSY"), 0);
    EXPECT_EQ(dir_.Read("QUESTED.Q-A"), mine);
  }
}

// A script that is a symbolic link (nodes sharing one script) is saved through the link: the
// file it links to takes the new lines, written beside it, and the link stays.
TEST_F(EditorTest, LinkedScriptSavedThroughTheLink) {
  std::filesystem::create_directories("shared/deeper");
  struct Case {
    const char* name;
    const char* target;  // what QUESTED.Q-A links to
    const char* file;    // the file at the end of the links
  } rows[] = {
      {"a link into another folder", "shared/QUESTED.Q-A", "shared/QUESTED.Q-A"},
      {"a link to a link", "shared/LINK.Q-A", "shared/deeper/QUESTED.Q-A"},
  };
  std::filesystem::create_symlink("deeper/QUESTED.Q-A", "shared/LINK.Q-A");
  for (const Case& r : rows) {
    SCOPED_TRACE(r.name);
    Fresh();
    std::filesystem::remove("QUESTED.Q-A");
    dir_.Write(r.file, kScript);
    ASSERT_EQ(chmod(r.file, 0640), 0);
    std::filesystem::create_symlink(r.target, "QUESTED.Q-A");
    EXPECT_EQ(Edit("xD1\rYS"), 0);
    ASSERT_TRUE(std::filesystem::is_symlink("QUESTED.Q-A"));
    EXPECT_EQ(std::filesystem::read_symlink("QUESTED.Q-A"), r.target);
    EXPECT_EQ(dir_.Read(r.file), "DISPLAY 7  0 Name?\nASK 20  1\nPOSTINFO\nQUIT\r\n");
    struct stat st {};
    ASSERT_EQ(stat(r.file, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_FALSE(NewFileLeft());
    EXPECT_FALSE(NewFileLeft("shared"));
    EXPECT_FALSE(NewFileLeft("shared/deeper"));
  }
}

TEST_F(EditorTest, FoundWhateverTheCaseOfItsName) {
  dir_.Write("quested.q-a", "PAUSE\r\n");
  EXPECT_EQ(Edit("xI2\r9S", "ed"), 0);
  EXPECT_EQ(dir_.Read("quested.q-a"), "PAUSE\r\nSPACE\r\nQUIT\r\n");
}

}  // namespace
