/*
 * Drives the questionnaire maker through its simulated console and checks the script it leaves on
 * disk, the text on the screen and the exit code. Most tests queue a string of keys, run
 * maker::RunMaker to its end and then read the file back; DialogueTest instead calls single
 * dialogues on a script it opened itself. Keys are queued before the run, and a string that is too
 * short ends the run with code 100, which several tests use to freeze the screen at a chosen
 * question. Tests that loop over a table call Fresh() before a row's run, and those that make file
 * calls fail set that through files() and reset it after the run.
 */
#include "maker/maker.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "maker/dialogues.h"
#include "maker/makerio.h"
#include "platform/console/console.h"
#include "platform/dos/files.h"
#include "tests/support/maker_fixture.h"
#include "tests/support/test_support.h"

namespace {

// Strips spaces at the end only, so that a screen row can be compared with text written without
// padding. Leading spaces stay because they count: the listing sets its line numbers to the right,
// as in "    2: CLEARSCREEN".
std::string Rtrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Builds long key strings from a menu key that needs no further reply: Repeat("4", 23) confirms 23
// CLEARSCREEN lines. An n of zero or less gives an empty string.
std::string Repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Names the script "abc" and confirms it: the keys every run starts with.
constexpr const char* kNameAbc = "abc\rY";

// Fixture for whole runs of the maker in a folder of their own. DialogueTest and ListingTest build
// on it.
class MakerTest : public testsupport::MakerConsoleTest {
 protected:
  // Runs the maker on these keys. Returns the run's result (0) or, when it ended the
  // program, the exit code; running out of keys ends it with 100.
  int Run(std::string_view keys) {
    // All replies have to be in the queue before the run starts, since the run does not come back
    // here until it is over.
    console().QueueKeys(keys);
    int result = -1;
    // EndCode gives -1 when the maker returned by itself, and then the maker's own result counts.
    // If the program was ended instead, the assignment inside the lambda did not happen and result
    // is still -1, so the exit code is handed on.
    int code = testsupport::EndCode(exits(), [&] { result = maker::RunMaker(maker()); });
    return code == -1 ? result : code;
  }
  std::string Row(int row) { return Rtrim(console().Screen().RowText(row)); }
  // Reads the script under the one name that kNameAbc leads to. Tests that type another name read
  // their file through dir_ directly.
  std::string Script() { return dir_.Read("QUESTABC.Q-A"); }
  // The names in the working directory, sorted.
  std::vector<std::string> Entries() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(".")) {
      names.push_back(e.path().filename().string());
    }
    // A directory iterator gives names in no fixed order, so they are sorted to compare with a
    // plain list.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Tests name the same files both through dir_ and by bare relative paths, so this folder has to
  // be the working directory while a test runs. As a member it exists before SetUp, which lets
  // DialogueTest create its script there.
  testsupport::TempDir dir_;
};

TEST_F(MakerTest, QuitAtTheFirstMenuLeavesOnlyQuit) {
  // Q leaves the menu and N declines to see the file. The menu's prompt is on row 16 and four line
  // ends follow the word Quit, which puts the question on row 20.
  EXPECT_EQ(Run(std::string(kNameAbc) + "QN"), 0);
  EXPECT_EQ(Script(), "QUIT\r\n");
  EXPECT_EQ(Row(20), "Want to see the file?");
  EXPECT_EQ(Row(22), "All done");
}

// Each row goes through one dialogue, with refused and repeated replies mixed in. In "ask asked
// again", lengths 77, 0 and x are refused, 76 is taken but answered N, and 30 is confirmed; slots
// 21 and 0 are refused, 12 is answered N, then given again and confirmed, and the last Y accepts
// the whole line. That leaves "ASK 30  12". A length is set to the right of its two columns ("ASK
// 5"), while slots and colours start at the left of theirs ("DISPLAY 7  0").
TEST_F(MakerTest, EachDialogueWritesItsLine) {
  struct Case {
    const char* name;
    std::string keys;  // after the name, up to the menu's return
    std::string line;  // "" when nothing is written
  } rows[] = {
      {"capitals on", "1Y", "CAPITALS ON"},
      {"capitals off", "1N", "CAPITALS OFF"},
      {"ask", "25\rY3\rYY", "ASK  5  3"},
      {"ask 1 in 5", "21\rY5\rYY", "ASK  1  5"},
      {"ask asked again", "277\r0\rx\r76\rN30\rY21\r0\r12\rN12\rYY", "ASK 30  12"},
      {"ask dropped", "29\rY12\rYN", ""},
      {"changecolor blink", "316\r14\r9\r1\rYY", "CHANGECOLOR 14 1 Y"},
      {"changecolor again", "37\r0\rNN7\r0\rNY", "CHANGECOLOR 7  0 N"},
      {"changecolor words", "3red\r8\rNY", "CHANGECOLOR 0  8 N"},
      {"display", "612\r1\rHello there\rY", "DISPLAY 12 1 Hello there"},
      {"display long", "67\r0\r" + std::string(100, 'x') + "\rY",
       "DISPLAY 7  0 " + std::string(100, 'x')},
      {"displaylf", "73\r0\rHello\rY", "DISPLAYLF 3  0 Hello"},
      {"displaylf again", "71\r0\rOne\rN2\r0\rTwo\rY", "DISPLAYLF 2  0 Two"},
      {"clearscreen", "4", "CLEARSCREEN"},
      {"blankline", "5", "BLANKLINE"},
      {"space", "9", "SPACE"},
      {"pause", "C", "PAUSE"},
      {"pause lower case", "c", "PAUSE"},
      {"postinfo", "E", "POSTINFO"},
      {"displayfile", "8logon\rNLOGON\rY", "DISPLAYFILE LOGON"},
      {"listanswer", "A0\r21\r07\rY", "LISTANSWER 7"},
      {"listanswer again", "A3\rN4\rY", "LISTANSWER 4"},
      {"ifyes", "F5\r\rabcd\rabc\rY", "IFYES 5  abc"},
      {"ifyes again", "F5\rabc\rN12\rxyz\rY", "IFYES 12 xyz"},
      {"validate", "G5\r10\rY", "VALIDATE 5  10"},
      {"validate 05", "G05\r10\rY", "VALIDATE 5  10"},
      {"validate again", "Gx\r21\r5\r10\rN3\r12\rY", "VALIDATE 3  12"},
      {"outputanswer", "D21\r3\rYour name:\rY", "OUTPUTANSWER 3    Your name:"},
      {"outputanswer again", "D3\rA\rN12\rCity\rY", "OUTPUTANSWER 12   City"},
      {"getchoice", "0", ""},
      {"quit entry", "B", ""},
      {"other keys ignored", "xZ!4", "CLEARSCREEN"},
      // An extended key (PgDn: 0 and scan code 51h, "Q") is no menu choice.
      {"extended key", std::string("\0Q", 2) + "4", "CLEARSCREEN"},
  };
  for (const Case& r : rows) {
    SCOPED_TRACE(r.name);
    Fresh();
    // QN after the row's keys ends the run normally, because the script gets its name and its QUIT
    // line only then. A row with a key too few or too many would be out of step with the
    // questions, so the exit code is checked first, and a failure there stops the remaining rows
    // too.
    ASSERT_EQ(Run(kNameAbc + r.keys + "QN"), 0);
    // An empty line stands for a dialogue that was dropped or has nothing to write; the script
    // must then hold the QUIT and no blank line in its place.
    EXPECT_EQ(Script(), r.line.empty() ? "QUIT\r\n" : r.line + "\r\nQUIT\r\n");
  }
}

// A number the dialogue confirmed is written so that the door reads that number back: a slot
// reply with more characters than its columns, a level the door could not read whole, a
// colour whose minus sign would push the next field out of its column and a display file
// name longer than the door reads are asked for again, as any refused reply is.
TEST_F(MakerTest, ConfirmedValuesLandInTheDoorsColumns) {
  // The limits follow from the widths. A foreground has two columns, so -9 fits and -10 does not;
  // a background has one, so -1 is already too wide. For slots it is the number that is written,
  // not the reply: "003" becomes 3 and "12abc" becomes 12. A level is stricter: abc, 1000, 0 and
  // 10x are all asked again before " 7" is taken as 7. A display file name may have eight
  // characters, so WELCOMEBA is refused and WELCOMEB taken.
  struct Case {
    const char* name;
    std::string keys;  // after the name, up to the menu's return
    std::string line;
  } rows[] = {
      {"validate slot 003", "G003\r10\rY", "VALIDATE 3  10"},
      {"validate slot blank 3", "G 3\r10\rY", "VALIDATE 3  10"},
      {"validate slot 12abc", "G12abc\r10\rY", "VALIDATE 12 10"},
      {"validate level asked again", "G5\rabc\r1000\r0\r10x\r 7\rY", "VALIDATE 5  7"},
      {"validate level 999", "G20\r999\rY", "VALIDATE 20 999"},
      {"foreground -10 asked again", "3-10\r14\r1\rNY", "CHANGECOLOR 14 1 N"},
      {"foreground -9 taken", "3-9\r1\rNY", "CHANGECOLOR -9 1 N"},
      {"background -1 asked again", "37\r-1\r0\rNY", "CHANGECOLOR 7  0 N"},
      {"display foreground -12 asked again", "6-12\r3\r0\rHi\rY", "DISPLAY 3  0 Hi"},
      {"displaylf background -3 asked again", "73\r-3\r2\rHi\rY", "DISPLAYLF 3  2 Hi"},
      {"displayfile of nine asked again", "8WELCOMEBA\rWELCOMEB\rY", "DISPLAYFILE WELCOMEB"},
  };
  for (const Case& r : rows) {
    SCOPED_TRACE(r.name);
    Fresh();
    ASSERT_EQ(Run(kNameAbc + r.keys + "QN"), 0);
    EXPECT_EQ(Script(), r.line + "\r\nQUIT\r\n");
  }
}

// Five menu choices give four lines: the 0 between CLEARSCREEN and SPACE prints its message and
// must leave no trace in the script.
TEST_F(MakerTest, LinesFollowInTheOrderConfirmed) {
  EXPECT_EQ(Run(std::string(kNameAbc) + "1Y4"
                                        "0"
                                        "9"
                                        "E"
                                        "QN"),
            0);
  EXPECT_EQ(Script(), "CAPITALS ON\r\nCLEARSCREEN\r\nSPACE\r\nPOSTINFO\r\nQUIT\r\n");
}

// An empty reply is a valid name and gives QUEST.Q-A. In the last row "abcd" is refused for its
// fourth letter, "ab" is taken but answered N, and "x-1" is confirmed and put in capitals.
TEST_F(MakerTest, NamingAsksAgainAndConfirms) {
  struct Case {
    const char* keys;
    const char* file;
  } rows[] = {
      {"abc\rY", "QUESTABC.Q-A"}, {"\rY", "QUEST.Q-A"}, {"abcd\rab\rNx-1\rY", "QUESTX-1.Q-A"}};
  for (const Case& r : rows) {
    SCOPED_TRACE(r.keys);
    Fresh();
    ASSERT_EQ(Run(std::string(r.keys) + "QN"), 0);
    EXPECT_EQ(maker().file_name, r.file);
    EXPECT_EQ(dir_.Read(r.file), "QUIT\r\n");
  }
}

// The second reply is "abc", yet row 4 must end in "abcd": the three new letters are typed over
// the first three of the refused reply, and its d stays on the screen.
TEST_F(MakerTest, NameScreen) {
  // Keys run out at the confirmation question.
  EXPECT_EQ(Run("abcd\rabc\r"), 100);
  EXPECT_EQ(Row(1), "Welcome to the Askwell Questionairre, Questionairre maker.");
  // The prompt comes back at row 4, over the refused reply.
  EXPECT_EQ(Row(4), "Please enter up to 3 letters/numbers for the Questionairre filename: abcd");
  EXPECT_EQ(Row(5), "");
  // The name was typed in small letters; the question already shows it in the capitals the file
  // will have.
  EXPECT_EQ(Row(6), "The filename will be QUESTABC.Q-A, is this what you wanted?");
}

// A script of the same name stays whole until the run ends normally, and is replaced then
// (keeping its permissions); the new lines are written beside it meanwhile.
TEST_F(MakerTest, ExistingScriptIsReplacedOnlyAtTheEnd) {
  // Inside this test Row means this struct and hides the fixture's Row(int), so screen rows cannot
  // be read here by that name.
  struct Row {
    const char* name;
    std::string keys;
    int code;
    const char* left;
  } rows[] = {{"keys run out at the menu", kNameAbc, 100, "OLD LINE\r\n"},
              {"keys run out in a dialogue", std::string(kNameAbc) + "1Y2", 100, "OLD LINE\r\n"},
              {"a normal end", std::string(kNameAbc) + "1YQN", 0, "CAPITALS ON\r\nQUIT\r\n"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Fresh();
    // The old script has its name in small letters while the maker works with QUESTABC.Q-A. The
    // maker has to find it whatever its case and put the new script under the existing name, or
    // two scripts would be left side by side.
    dir_.Write("questabc.q-a", "OLD LINE\r\n");
    // A mode unlike the 0644 that new files commonly get, so that a replacement made without
    // copying the old permissions would show.
    ASSERT_EQ(chmod("questabc.q-a", 0640), 0);
    // The second row has CAPITALS ON confirmed before the keys run out in the ASK dialogue; even a
    // confirmed line must not reach the old script when the run is cut short.
    EXPECT_EQ(Run(r.keys), r.code);
    EXPECT_EQ(dir_.Read("questabc.q-a"), r.left);
    // The new lines are written to a file named after the script with ".new-" and the process
    // number added. The maker runs inside the test's own process, so getpid() gives the same
    // number here.
    EXPECT_FALSE(platform::EntryExists("QUESTABC.Q-A.new-" + std::to_string(getpid())));
    // The whole folder is compared as well, which also catches a leftover under some other name or
    // a second script in capitals.
    EXPECT_EQ(Entries(), std::vector<std::string>{"questabc.q-a"});
    struct stat st {};
    ASSERT_EQ(stat("questabc.q-a", &st), 0);
    // The mask drops the file type bits that st_mode also holds, leaving the permissions alone.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
  }
}

// A script that is a symbolic link (nodes sharing one script) is written through the link: the
// new file is made beside the file it links to and takes that file's place; the link stays.
TEST_F(MakerTest, LinkedScriptWrittenThroughTheLink) {
  std::filesystem::create_directory("shared");
  dir_.Write("shared/QUESTABC.Q-A", "OLD LINE\r\n");
  ASSERT_EQ(chmod("shared/QUESTABC.Q-A", 0640), 0);
  // The link has its name in small letters and its target in capitals, so the lookup that ignores
  // case and the following of the link are both at work in this run.
  std::filesystem::create_symlink("shared/QUESTABC.Q-A", "questabc.q-a");
  EXPECT_EQ(Run(std::string(kNameAbc) + "1YQN"), 0);
  ASSERT_TRUE(std::filesystem::is_symlink("questabc.q-a"));
  // Putting the new file in place under the link's own name would have turned the link into a
  // plain file and left the shared script with its old line. The link must be there still, with
  // its target text unchanged.
  EXPECT_EQ(std::filesystem::read_symlink("questabc.q-a"), "shared/QUESTABC.Q-A");
  EXPECT_EQ(dir_.Read("shared/QUESTABC.Q-A"), "CAPITALS ON\r\nQUIT\r\n");
  struct stat st {};
  ASSERT_EQ(stat("shared/QUESTABC.Q-A", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // Nothing but the link and the folder may remain here: the new file belongs in shared, next to
  // the file it replaces.
  EXPECT_EQ(Entries(), (std::vector<std::string>{"questabc.q-a", "shared"}));
  EXPECT_EQ(std::filesystem::directory_iterator("shared")->path().filename(), "QUESTABC.Q-A");
}

TEST_F(MakerTest, MenuScreen) {
  // With no key after the name the run stops at the menu's question, so the first menu is still on
  // the screen. The comparison ends at row 16, the prompt, and leaves out what the ended run
  // prints after it.
  EXPECT_EQ(Run(kNameAbc), 100);
  const char* want[] = {
      "Filename to be created when finished - ABC",
      "",
      "The QUIT command will automatically be added as the last command in the",
      "questionairre because I assume most sysops don't want the user trapped",
      "in the questionairre with no way out! <grin>",
      "",
      "The following commands are available:",
      "",
      "1. CAPITALS              2. ASK                   3. CHANGECOLOR",
      "4. CLEARSCREEN           5. BLANKLINE             6. DISPLAY",
      "7. DISPLAYLF             8. DISPLAYFILE           9. SPACE",
      "0. GETCHOICE             A. LISTANSWER            B. QUIT",
      "C. PAUSE                 D. OUTPUTANSWER          E. POSTINFO",
      "F. IFYES                 G. VALIDATE",
      "",
      "Which would you like to add? (\"Q\" to Quit)",
  };
  for (int i = 0; i < 16; ++i) {
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(Row(i + 1), want[i]);
  }
}

// Searches the character stream and not the screen, because 0 and B lead back to the menu and
// their messages need not be on the screen at the end. Each expected text begins with the end of
// the prompt, which also shows that the menu key itself is not echoed.
TEST_F(MakerTest, MessagesOfTheKeysWithoutDialogue) {
  ASSERT_EQ(Run(std::string(kNameAbc) + "0BQN"), 0);
  std::string stream = console().TakeStream();
  EXPECT_NE(stream.find("(\"Q\" to Quit) Sorry not implemented as of yet\r\n\r\n"),
            std::string::npos);
  EXPECT_NE(stream.find("(\"Q\" to Quit) Quit command\r\n\r\nYou don't need this one.. it's "
                        "added automatically by the program\r\n\r\n"),
            std::string::npos);
  EXPECT_NE(stream.find("(\"Q\" to Quit) Quit\r\n\r\n\r\n\r\nWant to see the file?"),
            std::string::npos);
}

// A dialogue called on its own, on a fresh screen and an open script file.
class DialogueTest : public MakerTest {
 protected:
  // Does the part of RunMaker that a dialogue relies on: the failure report is installed and a
  // script is open to take the line. The base SetUp comes first, as the maker it prepares is used
  // right after.
  void SetUp() override {
    MakerTest::SetUp();
    maker::InstallFailureReport(maker());
    maker::CreateScript(maker(), "QUESTABC.Q-A");
  }
  // The character stream of one dialogue on these keys.
  std::string Dialogue(char key, std::string_view keys) {
    platform::Console& con = console();
    con.QueueKeys(keys);
    // Throws away what was printed before, so that the text returned at the end is the dialogue's
    // alone.
    con.TakeStream();
    maker::CommandDialogue(maker(), key);
    // Closes the script so that a test can read it back. One call therefore uses up one open
    // script, and a test that wants a second dialogue has to call CreateScript again.
    maker::CloseScript(maker());
    return con.TakeStream();
  }
};

// Compares the full text of a dialogue, line ends included. Replies that end with Enter are echoed
// as typed, so LISTANSWER asks about "#07" although the line it writes says 7, while a Y or N
// leaves no letter behind. The backslashes in "QUEST?\?\?" keep two question marks and a bracket
// from being read as a trigraph by compilers that still know them.
TEST_F(DialogueTest, TextsOfTheDialogues) {
  struct Case {
    char key;
    std::string keys;
    std::string want;
  } rows[] = {
      {'1', "N",
       "Make Upper case\r\n\r\nDo you want ALL text following this entry in Uppercase? \r\n"},
      {'4', "", "Clearscreen\r\n\r\nAdding command to questionairre file\r\n\r\n"},
      {'5', "", "Blankline\r\n\r\nAdding command to questionairre file\r\n\r\n"},
      {'9', "", "Add a space\r\n\r\nAdding command to questionairre file\r\n\r\n"},
      {'C', "", "PAUSE\r\n\r\nAdding command to questionairre file\r\n\r\n"},
      {'E', "",
       "POSTINFO\r\n\r\nAdd users answers to the answer file\r\n\r\n"
       "Command added to questionairre file.\r\n\r\n"},
      {'8', "logon\rY",
       "DISPLAYFILE\r\n\r\nWhich .ANS, .ASC file would you like displayed?\r\n"
       "(without the extension..ie LOGON would display LOGON.ANS/ASC)\r\n: logon\r\n\r\n"
       "logon.ANS/ASC\r\n\r\nIs this what you wanted? \r\n\r\n\r\n"},
      {'A', "0\r07\rY",
       "LISTANSWER\r\n\r\nShows variables saved with ASK command (just what was inputted)\r\n"
       "If you don't have that variable defined when it is displayed it will\r\n"
       "gibberish.  The program is only going to do what you tell it to do.\r\n\r\n"
       "Enter the variable number to display (1-20) 0\r\n"
       "Enter the variable number to display (1-20) 07\r\n\r\n\r\n"
       "You want variable #07 displayed, right? \r\n\r\n\r\n"},
      {'F', "5\r\rabc\rY",
       "Goto another questionairre\r\n\r\n"
       "Quits current questionairre if answer to variable is \"Yes\"\r\n"
       "and goes to another after saving info from present questionaire\r\n\r\n"
       "Enter the variable number to check for YES answer (1-20) 5\r\n\r\n\r\n"
       "Enter the 3 letter textfilename to load if variable answer is YES (QUEST?\?\?)\r\n"
       ": \r\n"
       "Enter the 3 letter textfilename to load if variable answer is YES (QUEST?\?\?)\r\n"
       ": abc\r\n\r\n"
       "You want YES answers to variable #5 to load Questionairre\r\n"
       "QUESTabc.Q-A, right? \r\n\r\n\r\n\r\n"},
      {'G', "0\r5\r10\rY",
       "Validate User\r\n\r\n"
       "Validates the user to the level you indicate by reading your\r\n"
       "VALIDATE.DAT and giving the user the SL and DSL you indicated\r\n\r\n"
       "Enter the variable number to check for a yes answer (1-20) 0"
       "Enter the variable number to check for a yes answer (1-20) 5\r\n\r\n"
       "What level in your VALIDATE.DAT should the person be validate to? 10"
       "You want to validate the user to 10 if the answer to 5 is yes? \r\n\r\n\r\n\r\n"},
      {'G', "7\r1000\r12\rY",
       "Validate User\r\n\r\n"
       "Validates the user to the level you indicate by reading your\r\n"
       "VALIDATE.DAT and giving the user the SL and DSL you indicated\r\n\r\n"
       "Enter the variable number to check for a yes answer (1-20) 7\r\n\r\n"
       "What level in your VALIDATE.DAT should the person be validate to? 1000"
       "What level in your VALIDATE.DAT should the person be validate to? 12"
       "You want to validate the user to 12 if the answer to 7 is yes? \r\n\r\n\r\n\r\n"},
      {'8', "NEWSLETTER\rNEWS\rY",
       "DISPLAYFILE\r\n\r\nWhich .ANS, .ASC file would you like displayed?\r\n"
       "(without the extension..ie LOGON would display LOGON.ANS/ASC)\r\n: NEWSLETTER\r\n\r\n"
       "Which .ANS, .ASC file would you like displayed?\r\n"
       "(without the extension..ie LOGON would display LOGON.ANS/ASC)\r\n: NEWS\r\n\r\n"
       "NEWS.ANS/ASC\r\n\r\nIs this what you wanted? \r\n\r\n\r\n"},
      {'D', "3\rName:\rY",
       "Show an answer\r\n\r\nShows your text and then a variable saved with ASK command\r\n\r\n"
       "Enter the variable number to show (1-20) 3\r\n\r\n"
       "Write the text to show in front of the answer\r\n: Name:\r\n\r\n"
       "Name: <variable #3>\r\n\r\nIs this what you wanted? \r\n\r\n\r\n"},
  };
  for (const Case& r : rows) {
    SCOPED_TRACE(std::string(1, r.key));
    Fresh();
    // Dialogue() closes the script at its end, so each row needs a newly opened one. For the first
    // row this comes on top of the one SetUp made.
    maker::CreateScript(maker(), "QUESTABC.Q-A");
    EXPECT_EQ(Dialogue(r.key, r.keys), r.want);
  }
}

TEST_F(DialogueTest, AskScreen) {
  // The length 0 is refused, so the question stands on the screen twice, at rows 3 and 5. The test
  // needs the screen left behind; of the stream it asks just that something was printed.
  ASSERT_EQ(Dialogue('2', "0\r5\rY3\rYY").empty(), false);
  const char* want[] = {
      "ASK for answer",
      "",
      "How much space would you like to give for an answer (76 charactors max).",
      ": 0",
      "How much space would you like to give for an answer (76 charactors max).",
      ": 5",
      "",
      "You want to allow 5 charactors:",
      "5",
      "Is this what you wanted?",
      "Which variable number would you like the users answer stored as? (1-20)? 3",
      "",
      "You want to the answer saved as variable #3",
      "",
      "Is this what you wanted?",
      "You want to allow 5 charactors for the answer and store the answer as",
      "variable #3, Do I have it right?",
      "",
  };
  for (int i = 0; i < 18; ++i) {
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(Row(i + 1), want[i]);
  }
  // No QUIT line here: a dialogue writes its own command, and the QUIT belongs to the end of a
  // whole run.
  EXPECT_EQ(Script(), "ASK  5  3\r\n");
}

TEST_F(DialogueTest, ColourLists) {
  // Keys run out at the first question.
  EXPECT_EQ(testsupport::EndCode(exits(), [&] { maker::CommandDialogue(maker(), '3'); }), 100);
  const char* want[] = {
      "Change colors",
      "",
      "Here's your choices:",
      "",
      "Foreground colors:",
      "",
      "0. Black            1. Dark Blue        2. Dark Green       3. Dark Cyan",
      "4. Dark Red         5. Dark Magenta     6. Dark Brown       7. Light Grey",
      "8. Dark Grey        9. Light Blue       10.Light Green      11.Light Cyan",
      "12.Light Red        13.Light Magenta    14.Yellow           15.White",
      "",
      "Background Colors:",
      "",
      "0. Black            1. Dark Blue        2. Dark Green       3. Dark Cyan",
      "4. Dark Red         5. Dark Magenta     6. Dark Brown       7. Light Grey",
      "",
      "",
      "Note anything other than number input defaults to black",
      "",
      "Which foreground color would you like?",
  };
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(Row(i + 1), want[i]);
  }
  // Each entry in its own colour (0 as dark grey), on black.
  struct Cell {
    int col, row;
    // A text attribute has the foreground in its low four bits and the background above them: 0x0E
    // is 14, yellow, on 0. Entries are 20 columns wide and start at columns 1, 21, 41 and 61.
    // Entry 0 is the exception to its own colour, as black on black could not be seen.
    uint8_t attr;
  } cells[] = {{1, 7, 0x08},   {21, 7, 0x01},  {41, 10, 0x0E},
               {61, 10, 0x0F}, {61, 15, 0x07}, {1, 14, 0x08}};
  const platform::ScreenModel& screen = console().Screen();
  for (const Cell& c : cells) {
    SCOPED_TRACE(std::to_string(c.col) + "," + std::to_string(c.row));
    EXPECT_EQ(screen.At(c.col, c.row).attr, c.attr);
  }
}

TEST_F(DialogueTest, ColourSampleBlinks) {
  // Foreground 14, background 1, and Y to the blink question, which leaves the confirmation
  // without a key.
  console().QueueKeys("14\r1\rY");  // keys run out at the confirmation
  EXPECT_EQ(testsupport::EndCode(exits(), [&] { maker::CommandDialogue(maker(), '3'); }), 100);
  const platform::ScreenModel& screen = console().Screen();
  int row = 0;
  for (int r = 1; r <= 25; ++r) {
    if (Rtrim(screen.RowText(r)) == "This is a test of what you said") row = r;
  }
  // Row numbers begin at 1, so 0 means the sample was not found. The test has to stop there, since
  // the checks below count rows from it.
  ASSERT_NE(row, 0);
  // 0x9E is made of 0x80 for blinking, 0x10 for background 1 and 0x0E for foreground 14.
  EXPECT_EQ(screen.At(1, row).attr, 0x9E);  // yellow on blue, blinking
  EXPECT_EQ(Rtrim(screen.RowText(row - 1)), "");
  EXPECT_EQ(Rtrim(screen.RowText(row - 2)), "Want it to blink?");
  EXPECT_EQ(Rtrim(screen.RowText(row + 2)), "Is this what you wanted?");
  // After the sample the screen has to be back at light grey on black without blinking, or the
  // question would carry on in the colours being tried.
  EXPECT_EQ(screen.At(1, row + 2).attr, 0x07);
}

TEST_F(DialogueTest, DisplayTextShownInItsColours) {
  // The returned stream is not needed: this test looks at the screen and at the line written.
  Dialogue('6', "12\r1\rHello there\rY");
  const platform::ScreenModel& screen = console().Screen();
  int row = 0;
  for (int r = 1; r <= 25; ++r) {
    // The loop goes on after a match, so the lowest matching row wins. That is the text as the
    // door would show it, below the row where it was typed.
    if (Rtrim(screen.RowText(r)) == "Hello there") row = r;
  }
  ASSERT_NE(row, 0);
  // 0x1C is background 1 in the upper half and foreground 12 in the lower, the two numbers just
  // given.
  EXPECT_EQ(screen.At(1, row).attr, 0x1C);
  EXPECT_EQ(Rtrim(screen.RowText(row - 2)),
            "Write the text you want to display (without a linefeed)");
  EXPECT_EQ(Script(), "DISPLAY 12 1 Hello there\r\n");
}

// Adds nothing to MakerTest; it groups the tests of the listing shown at the end of a run under a
// name of their own.
class ListingTest : public MakerTest {};

TEST_F(ListingTest, PausesAfterLine23AndErasesThePrompt) {
  // 23 commands and QUIT; keys run out at the pause.
  EXPECT_EQ(Run(kNameAbc + Repeat("4", 23) + "QY"), 100);
  // The message of the ended run scrolled the screen by one row.
  EXPECT_EQ(Row(1), "    2: CLEARSCREEN");
  EXPECT_EQ(Row(22), "   23: CLEARSCREEN");
  EXPECT_EQ(Row(23), "Paused, hit a key");
  EXPECT_EQ(Row(24), "Stopped by error 100 (disk read error)");

  Fresh();
  // Of the last two keys, x answers the pause and z the any-key prompt at the end.
  ASSERT_EQ(Run(kNameAbc + Repeat("4", 23) + "QYxz"), 0);
  std::string stream = console().TakeStream();
  std::string erase = std::string(17, '\b') + std::string(17, ' ') + std::string(17, '\b');
  EXPECT_NE(stream.find("   23: CLEARSCREEN\r\nPaused, hit a key" + erase + "   24: QUIT\r\n"),
            std::string::npos);
}

TEST_F(ListingTest, AnyKeyPromptOnRow23) {
  // Keys run out at the any-key prompt.
  EXPECT_EQ(Run(kNameAbc + Repeat("4", 23) + "QYx"), 100);
  const platform::ScreenModel& screen = console().Screen();
  // The prompt is put on row 23 whatever is there. "   23: CLEARSCREEN" ends in column 18, so the
  // listed line stays readable in front of the prompt, which starts in column 28.
  EXPECT_EQ(Row(23), "   23: CLEARSCREEN         Press any key to continue");
  EXPECT_EQ(screen.At(28, 23).attr, 0x0F);
  EXPECT_EQ(Row(22), "   22: CLEARSCREEN");
  EXPECT_EQ(Row(24), "Stopped by error 100 (disk read error)");
}

TEST_F(ListingTest, AtMostThirtyPauses) {
  // 713 lines: pauses after 23, 46, ..., 690, none after 713. One key for each of the 30
  // pauses and one for the any-key prompt; a 31st pause would run the keys out.
  ASSERT_EQ(Run(kNameAbc + Repeat("9", 712) + "QY" + Repeat("x", 30) + "z"), 0);
  // The pauses are counted in the stream, since each is erased from the screen once it is
  // answered.
  std::string stream = console().TakeStream();
  int pauses = 0;
  for (std::size_t at = stream.find("Paused, hit a key"); at != std::string::npos;
       at = stream.find("Paused, hit a key", at + 1)) {
    ++pauses;
  }
  EXPECT_EQ(pauses, 30);
  // The last line has to be listed too: after the thirtieth pause the listing runs on to the end
  // and is not cut off.
  EXPECT_NE(stream.find("  713: QUIT\r\n"), std::string::npos);
  EXPECT_NE(stream.find("    5: SPACE\r\n"), std::string::npos);
}

// File failures: the number is shown and is the exit code; no QUIT line follows.
TEST_F(MakerTest, ScriptThatCannotBeCreated) {
  // In the first row the name "a/b" has the permitted three characters but puts the script in a
  // folder QUESTA that does not exist, a refusal by the real file system. Its want of 0 means that
  // the number is worked out below from ENOENT, and its message is completed with that number. The
  // second row has the failure injected through open_errno.
  struct Case {
    const char* name;
    std::string keys;
    int open_errno;  // 0: the file system's own refusal
    int want;
    const char* message;
  } rows[] = {
      {"missing directory", "a/b\rY", 0, 0, "Cannot create QUESTA/B.Q-A: error "},
      {"read-only", kNameAbc, EACCES, platform::kErrAccessDenied,
       "Cannot create QUESTABC.Q-A: error 5 (access denied)"},
  };
  for (const Case& r : rows) {
    SCOPED_TRACE(r.name);
    Fresh();
    files().open_errno = r.open_errno;
    int code = Run(r.keys + "1YQN");
    // Reset before the checks, so that the injected failure does not reach the next row.
    files().Reset();
    int want = r.want ? r.want : platform::DosError(ENOENT);
    EXPECT_EQ(code, want);
    std::string message = r.message;
    if (!r.want) message += std::to_string(want) + " (" + maker::ErrorText(want) + ")";
    // The name was confirmed on row 6 and the message follows on row 7: the script is created
    // before the menu is shown, and the keys after the name go unused.
    EXPECT_EQ(Row(7), message);
  }
}

TEST_F(MakerTest, ReadOnlyScriptOnDisk) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  dir_.Write("QUESTABC.Q-A", "KEEP\r\n");
  // Replacing a file by renaming another over it needs write permission on the folder, not on the
  // file. The folder is writable here, so the refusal has to come from the maker looking at the
  // script's own permissions.
  ASSERT_EQ(chmod("QUESTABC.Q-A", 0444), 0);
  EXPECT_EQ(Run(std::string(kNameAbc) + "QN"), platform::kErrAccessDenied);
  EXPECT_EQ(Row(7), "Cannot create QUESTABC.Q-A: error 5 (access denied)");
  EXPECT_EQ(Script(), "KEEP\r\n");
}

// A write that fails ends the maker with its number; the new lines go, and a script that was
// there is as it was.
TEST_F(MakerTest, FullDisk) {
  struct Case {
    // The number of bytes the disk still takes. "CAPITALS ON" and its line end make exactly 13, so
    // with 13 the first line fits and what comes after it fails, while with 0 nothing can be
    // written at all.
    long room;
    const char* old;  // nullptr: no script before the run
  } rows[] = {{0, nullptr}, {13, nullptr}, {13, "OLD LINE\r\n"}};
  for (const Case& r : rows) {
    SCOPED_TRACE(std::to_string(r.room) + (r.old ? " over an old script" : ""));
    Fresh();
    // Rows differ in whether a script was there before, so one left by an earlier row has to go
    // first. Removing a file that does not exist is no error.
    std::filesystem::remove("QUESTABC.Q-A");
    if (r.old) dir_.Write("QUESTABC.Q-A", r.old);
    files().disk_full_after = r.room;
    EXPECT_EQ(Run(std::string(kNameAbc) + "1YQN"), platform::kErrDiskWrite);
    files().Reset();
    const std::vector<std::string> left =
        r.old ? std::vector<std::string>{"QUESTABC.Q-A"} : std::vector<std::string>{};
    // Without an old script the folder must be empty: neither a half-written script nor the file
    // used for writing may stay.
    EXPECT_EQ(Entries(), left);
    if (r.old) {
      EXPECT_EQ(Script(), r.old);
    }
    std::string stream = console().TakeStream();
    EXPECT_NE(stream.find("Cannot write QUESTABC.Q-A: error 101 (disk write error)\r\n"),
              std::string::npos);
    // The closing message belongs to a normal end and must not follow a failed write.
    EXPECT_EQ(stream.find("All done"), std::string::npos);
  }
}

}  // namespace
