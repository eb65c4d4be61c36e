#include "kit/showfile.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kit/doorstate.h"
#include "kit/exitcodes.h"
#include "kit/fossillayer.h"
#include "kit/inputline.h"
#include "kit/statusline.h"
#include "kit/terminal_kind.h"
#include "kit/textout.h"
#include "kit/timekeys.h"
#include "tests/support/kit_fixture.h"

namespace {

using namespace std::string_literals;

const std::string kCyan = "\x1b[0;0;36;40m";
const std::string kMore = "More? (Y,n) ";
std::string Erase() {
  std::string out;
  for (int i = 0; i < 12; ++i) out += "\b \b";
  return out;
}
// The page prompt as an ANSI caller gets it: SetColor's sequence, then the text's own when
// the prompt's colour is not the one last applied by the text writer.
std::string Prompt(bool colour_changes) {
  return kCyan + (colour_changes ? kCyan : "") + kMore + Erase();
}

std::string Repeat(std::string_view line, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += line;
  return out;
}

class ShowFileTest : public testsupport::KitTest {
 protected:
  ShowFileTest() {
    SetTime(10, 0, 0);
    DoorState.LastMinuteStamp = 600;  // no minute tick during a display
    DoorState.MinutesLeft = 60;
  }
  // Writes `bytes` as `file` and shows `name` (by default the file's own name); returns what
  // the caller received.
  std::string Show(std::string_view file, std::string_view bytes, std::string_view name = {}) {
    dir_.Write(file, bytes);
    kit::ShowFile(lintel(), name.empty() ? file : name);
    return Sent();
  }
  testsupport::TempDir dir_;
};

TEST_F(ShowFileTest, ChoosesTheFileByExtensionAndGraphics) {
  const std::string ans = Repeat("ans\r\n", 24), asc = Repeat("asc\r\n", 24);
  struct Row {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    uint8_t graphics;
    const char* shown;
    std::string sent;
  } rows[] = {
      {"ANSI caller, both files: .ANS without pauses",
       {{"WELCOME.ANS", ans}, {"WELCOME.ASC", asc}},
       1,
       "welcome",
       ans},
      {"plain caller, both files: .ASC with pauses",
       {{"WELCOME.ANS", ans}, {"WELCOME.ASC", asc}},
       0,
       "WELCOME",
       asc + kMore + Erase()},
      {"ANSI caller, only .ASC: shown with pauses",
       {{"WELCOME.ASC", asc}},
       1,
       "WELCOME",
       asc + Prompt(true)},
      {"names found whatever their case on disk", {{"welcome.ans", ans}}, 1, "Welcome", ans},
      {"a name with a dot is used unchanged",
       {{"NEWS.TXT", asc}, {"NEWS.TXT.ANS", ans}},
       1,
       "news.txt",
       asc + Prompt(true)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    testsupport::TempDir dir;
    for (const auto& [file, bytes] : r.files) dir.Write(file, bytes);
    DoorState.GraphicsMode = r.graphics;
    DoorState.CurrentColor = {};
    fossil().incoming.clear();
    Type("\r");
    kit::ShowFile(lintel(), r.shown);
    EXPECT_EQ(Sent(), r.sent);
  }
}

TEST_F(ShowFileTest, MissingFileMessage) {
  ASSERT_TRUE(std::filesystem::create_directory("FOLDER.ASC"));
  struct Row {
    const char* name;
    const char* path;
  } rows[] = {
      {"nosuch", "NOSUCH.ASC"},
      {"nosuch.txt", "NOSUCH.TXT"},
      {"folder", "FOLDER.ASC"},  // a directory is no display file
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    DoorState.CurrentColor = {};
    kit::ShowFile(lintel(), r.name);
    EXPECT_EQ(Sent(),
              "\x1b[0;0;34;40mShowFile Error: missing file: \x1b[0;0;35;40m"s + r.path + "\r\n");
  }
}

// File bytes in, caller's bytes out. Keys are typed before the display starts.
TEST_F(ShowFileTest, ControlCharactersAndLineEnds) {
  struct Row {
    const char* name;
    std::string file;
    std::string keys;
    std::string sent;
  } rows[] = {
      {"02h 03h 04h 05h send nothing",
       "a\x02"
       "b\x03"
       "c\x04"
       "d\x05"
       "e\r\n",
       "", "abcde\r\n"},
      {"0Ch clears the screen",
       "a\x0c"
       "b\r\n",
       "", "a\x0c\x1b[2J\x1b[1;1Hb\r\n"},
      {"ESC [2J clears the screen", "a\x1b[2Jb\r\n", "", "a\x0c\x1b[2J\x1b[1;1Hb\r\n"},
      {"ESC [2J at the end of a line", "\x1b[2J\r\nx\r\n", "", "\x0c\x1b[2J\x1b[1;1H\r\nx\r\n"},
      {"other escapes are sent unchanged", "\x1b[0m\x1b[2Kx\x1b\r\n", "",
       "\x1b[0m\x1b[2Kx\x1b\r\n"},
      {"a broken ESC [2 at a line end is sent", "x\x1b[2\r\nJ\r\n", "", "x\x1b[2\r\nJ\r\n"},
      {"01h waits for Enter", "x\x01y\r\n", "ab\r", "xy\r\n"},
      {"1Ah ends the file",
       "ab\r\ncd\x1a"
       "ef\r\ngh\r\n",
       "", "ab\r\ncd\r\n"},
      {"LF alone ends a line", "a\nb\n\nc", "", "a\r\nb\r\n\r\nc\r\n"},
      {"CR alone ends a line", "a\rb\r\r\nc\r", "", "a\r\nb\r\n\r\nc\r\n"},
      {"an information code at a line end sends nothing", "x\x06\r\ny\x0b\n\x06", "",
       "x\r\ny\r\n\r\n"},
      {"an empty file sends nothing", "", "", ""},
      {"BEL and other bytes pass", "\x07\x7f\xb0\xdb\r\n", "", "\x07\x7f\xb0\xdb\r\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Type(r.keys);
    EXPECT_EQ(Show("CTRL.TXT", r.file), r.sent);
    EXPECT_TRUE(fossil().incoming.empty());
  }
}

TEST_F(ShowFileTest, OneSecondPauseAndClearedScreen) {
  console().Write("old text\r\n");
  Local();
  EXPECT_EQ(Show("P.TXT", "\x17\r\nnew\x0c\r\n"), "\r\nnew\x0c\x1b[2J\x1b[1;1H\r\n");
  EXPECT_EQ(clock().pauses, std::vector<int>{1000});
  EXPECT_EQ(screen().RowText(1), std::string(80, ' '));
  EXPECT_EQ(screen().CursorY(), 2);
  EXPECT_EQ(Local(), "\r\nnew\r\n");  // the clearing is done on the screen, not written
}

TEST_F(ShowFileTest, InformationCodes) {
  DoorState.UserName = "JOHN SMITH";
  DoorState.UserFirstName = "JOHN";
  DoorState.UserLocation = "NEW YORK, NY";
  DoorState.MinutesLeft = 45;
  struct Row {
    std::string code;
    std::string replacement;
    uint8_t graphics = 1;
    const char* baud = "2400 BAUD";
  } rows[] = {
      {"\x06"
       "A",
       "John Smith"},
      {"\x06"
       "B",
       "New York, Ny"},
      {"\x06"
       "C",
       "Hidden"},
      {"\x06"
       "W",
       "John"},
      {"\x06"
       "X",
       "YES"},
      {"\x06"
       "X",
       "NO", 0},
      {"\x06"
       "D",
       "N/A"},
      {"\x06"
       "a",
       "N/A"},
      {"\x06\x06", "N/A"},
      {"\x0b"
       "I",
       "10:00:00"},
      {"\x0b"
       "J",
       "01-01-91"},
      {"\x0b"
       "L",
       "0"},
      {"\x0b"
       "N",
       "0"},
      {"\x0b"
       "P",
       "0"},
      {"\x0b"
       "O",
       "45"},
      {"\x0b"
       "R",
       "2400"},
      {"\x0b"
       "R",
       "", 1, "38400"},
      {"\x0b"
       "W",
       "JOHN"},
      {"\x0b"
       "X",
       "YES"},
      {"\x0b"
       "X",
       "NO", 0},
      {"\x0b"
       "i",
       "N/A"},
      {"\x0b"
       "A",
       "N/A"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::PrintToString(r.code));
    DoorState.GraphicsMode = r.graphics;
    DoorState.BaudText = r.baud;
    EXPECT_EQ(Show("INFO.TXT", "[" + r.code + "]\r\n"), "[" + r.replacement + "]\r\n");
  }
}

// A replacement is at most 80 characters; the line end after it is never lost.
TEST_F(ShowFileTest, LongReplacementIsCutButKeepsTheLineEnd) {
  DoorState.UserLocation = std::string(100, 'x');
  EXPECT_EQ(Show("LONG.TXT",
                 "\x06"
                 "B\r\nz\r\n"),
            "X" + std::string(79, 'x') + "\r\nz\r\n");
}

// Lines "L01", "L02", ...; prompts are answered with Enter.
TEST_F(ShowFileTest, PausesEvery24Lines) {
  struct Row {
    const char* name;
    int lines;
    std::map<int, std::string> special;  // line number -> its file text
    std::set<int> prompts;               // lines after which the prompt comes
  } rows[] = {
      {"after 24 and 48", 50, {}, {24, 48}},
      {"not after an empty line 24", 50, {{24, ""}}, {48}},
      {"a line of control characters only counts", 24, {{24, "\x02"}}, {24}},
      {"05h stops pauses, 04h allows them again",
       72,
       {{1, "\x05L01"},
        {30,
         "L\x04"
         "30"}},
       {48, 72}},
      {"lines, empty ones too, count while pauses are stopped",
       50,
       {{1, "\x05L01"}, {10, ""}, {11, ""}, {30, "\x04L30"}},
       {48}},
      {"no prompt before line 24", 23, {}, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::string file, sent;
    bool first = true;
    for (int n = 1; n <= r.lines; ++n) {
      std::string label = "L" + std::string(n < 10 ? "0" : "") + std::to_string(n);
      auto it = r.special.find(n);
      std::string text = it == r.special.end() ? label : it->second;
      file += text + "\r\n";
      text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c < ' '; }),
                 text.end());
      sent += text + "\r\n";
      if (r.prompts.count(n)) {
        sent += Prompt(first);
        first = false;
      }
    }
    DoorState.CurrentColor = {};
    Type(Repeat("\r", static_cast<int>(r.prompts.size())));
    EXPECT_EQ(Show("PAGE.ASC", file), sent);
    EXPECT_TRUE(fossil().incoming.empty());
  }
}

TEST_F(ShowFileTest, KeysAtThePrompt) {
  const std::string file = Repeat("line\r\n", 25);
  struct Row {
    std::string keys;
    bool goes_on;
  } rows[] = {
      {"y", true},
      {"Y", true},
      {"\r", true},
      {"n", false},
      {"N", false},
      {"x q\x1b"
       "1\r",
       true},  // other keys are ignored and the prompt stays
      {"\x1b"
       "an",
       false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::PrintToString(r.keys));
    DoorState.CurrentColor = {};
    Type(r.keys);
    EXPECT_EQ(Show("KEYS.ASC", file),
              Repeat("line\r\n", 24) + Prompt(true) + (r.goes_on ? "line\r\n" : ""));
    EXPECT_TRUE(fossil().incoming.empty());
  }
}

// After a pause the file goes on in the prompt's colour; CurrentColor holds the prompt's
// triple, so the next prompt sends SetColor's sequence only.
TEST_F(ShowFileTest, PromptLeavesItsColourRecorded) {
  Type("\r");
  Show("C.ASC", Repeat("x\r\n", 24));
  EXPECT_EQ(DoorState.CurrentColor, (kit::ColorTriple{0, 3, 0}));
}

// The status line is drawn again after the file, which may have wiped the whole local screen.
TEST_F(ShowFileTest, StatusLineIsRedrawnAfterTheFile) {
  DoorState.StatusLineOn = true;
  DoorState.MinutesLeft = 42;
  Show("WIPE.TXT", "text\r\n\x1b[02J");  // the console clears all 25 rows on ESC [02J
  EXPECT_EQ(screen().RowText(25).substr(17, 13), "Time: 42 Mins");
}

// The file's text never stays in rows 24-25: whenever the cursor leaves row 23, rows 1-23
// scroll and the cursor goes back to row 23 at its column.
TEST_F(ShowFileTest, TextScrollsInsideRows1To23) {
  DoorState.StatusLineOn = true;
  std::string file;
  for (int n = 1; n <= 30; ++n) file += "row " + std::to_string(n) + "\r\n";
  file += std::string(200, '#') + "\r\n";  // wraps at column 80, twice
  file += "\x1b[25;5HXY\r\n";              // moved onto the status line by the file
  Show("ROWS.ANS", file, "rows");          // no pauses
  const std::string blank(80, ' ');
  const std::string hashes(80, '#');
  struct Row {
    int row;
    std::string text;
  } rows[] = {
      {17, "row 30" + std::string(74, ' ')},
      {18, hashes},
      {19, hashes},
      {20, std::string(40, '#') + std::string(40, ' ')},
      {21, blank},
      {22, "    XY" + std::string(74, ' ')},
      {23, blank},
  };
  for (const Row& r : rows) EXPECT_EQ(screen().RowText(r.row), r.text) << "row " << r.row;
  const std::string status24 = screen().RowText(24), status25 = screen().RowText(25);
  kit::DrawStatusLine(lintel());
  EXPECT_EQ(screen().RowText(24), status24);
  EXPECT_EQ(screen().RowText(25), status25);
  EXPECT_EQ(screen().CursorX(), 1);
  EXPECT_EQ(screen().CursorY(), 23);
}

// Numbered lines of about `size` bytes, some longer than a row; `colours`: each with a colour
// sequence and a move right.
std::string LongText(std::size_t size, bool colours) {
  std::string text;
  for (int i = 0; text.size() < size; ++i) {
    if (colours)
      text += "\x1b[1;" + std::to_string(31 + i % 7) + "m\x1b[" + std::to_string(i % 5) + "C";
    text +=
        "line " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 130), '.') + "\r\n";
  }
  return text;
}

// Buffered output and local mode write the echo in runs, and to a slow caller in whatever
// pieces the line takes; every cell, the cursor and the bytes sent stay what byte-by-byte
// output gives, wherever the cursor changes rows inside a run.
TEST_F(ShowFileTest, RunsShowAsByteByByte) {
  DoorState.StatusLineOn = true;
  std::string rows;
  for (int n = 1; n <= 30; ++n) rows += "row " + std::to_string(n) + "\r\n";
  struct Row {
    const char* name;
    std::string file;
    int rate = 37;  // of the slow caller, bytes a second: the echo is shown some 37 at a time
  } cases[] = {
      {"a run that wraps at column 80 on row 23", rows + std::string(250, '#') + "\r\n"},
      {"a run that ends exactly at column 80 on row 23", rows + std::string(80, '=') + "end\r\n"},
      {"sequences inside runs move the cursor onto the status line",
       rows + "ab\x1b[25;5Hcd\x1b[1;31mef\x1b[sgh\x1b[24;70Hijklmnopqrstu\x1b[uvw\x1b[3Bxy\r\n"},
      {"tabs, backspaces and bells near the right edge",
       rows + std::string(75, '-') + "\t\tz\b\b\x07q\r\n"},
      {"an ESC without [ and a sequence broken by a line feed", rows + std::string(78, '.') +
                                                                    "\x1b"
                                                                    "AB\x1b[1\ncd\x1b[12;ABC\r\n"},
      {"a sequence that wraps nothing and a code in the middle of a run",
       rows + std::string(79, '+') +
           "\x1b[0m\x06"
           "AZ" +
           std::string(100, '*') + "\r\n"},
      // Files of several runs, each sent as it was read.
      {"plain text of several runs", rows + LongText(150000, false), 20000},
      {"coloured text of several runs", rows + LongText(150000, true), 20000},
  };
  for (const Row& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.Write("RUNS.ANS", c.file);
    std::string sent[5];
    std::vector<uint8_t> cells[5];
    int x[5], y[5];
    // Byte by byte, buffered, local, a slow caller, and buffered with the text area scrolled
    // through the video adapter (retrace waits on) rather than kept by the console.
    for (int mode = 0; mode < 5; ++mode) {
      DoorState.OutputBuffered = mode == 1 || mode == 3 || mode == 4;
      DoorState.LocalMode = mode == 2;
      lintel().screen.SnowCheck = mode == 4 ? 1 : 0;
      platform::FakeSlowLine slow(clock(), c.rate);
      int waits = 0;
      slow.on_wait = [&] { ++waits; };
      if (mode == 3) lintel().line = &slow;
      screen().SetAttr(0x07);
      screen().ClearScreen();
      Sent();
      const int minutes = DoorState.MinutesLeft;
      kit::ShowFile(lintel(), "runs");
      if (mode == 3) {
        EXPECT_GT(waits, 10) << "the echo was shown in pieces";
        slow.WaitDrained(INT64_MAX);
        lintel().line = &fossil();
      }
      if (DoorState.MinutesLeft != minutes) {
        // A long file to a slow caller takes minutes of the call, which the status line shows.
        DoorState.MinutesLeft = minutes;
        kit::DrawStatusLine(lintel());
      }
      sent[mode] = mode == 3 ? slow.received : Sent();
      cells[mode].assign(screen().Memory(), screen().Memory() + platform::ScreenModel::kBytes);
      x[mode] = screen().CursorX();
      y[mode] = screen().CursorY();
    }
    EXPECT_EQ(sent[1], sent[0]);
    EXPECT_EQ(sent[2], "");
    EXPECT_EQ(sent[3], sent[0]);
    EXPECT_EQ(sent[4], sent[0]);
    for (int mode : {1, 2, 3, 4}) {
      SCOPED_TRACE(mode == 1   ? "buffered"
                   : mode == 2 ? "local"
                   : mode == 3 ? "a slow caller"
                               : "scrolled through the adapter");
      EXPECT_TRUE(cells[mode] == cells[0]);
      for (int r = 1; r <= 25 && cells[mode] != cells[0]; ++r) {
        std::string want, got;
        for (int col = 0; col < 160; ++col) {
          want.push_back(static_cast<char>(cells[0][(r - 1) * 160 + col]));
          got.push_back(static_cast<char>(cells[mode][(r - 1) * 160 + col]));
        }
        EXPECT_EQ(got, want) << "row " << r << " (character and attribute bytes)";
      }
      EXPECT_EQ(x[mode], x[0]);
      EXPECT_EQ(y[mode], y[0]);
    }
  }
}

// A file of numbered lines of about `size` bytes.
std::string Lines(std::size_t size) {
  std::string file;
  for (int i = 0; file.size() < size; ++i)
    file += "line " + std::to_string(i) + std::string(60, '.') + "\r\n";
  return file;
}

// With buffered output to a slow caller the sysop's screen shows the file as the caller
// receives it, never more than a second of the line's time ahead, and the display ends with
// the caller within that second of its end.
TEST_F(ShowFileTest, EchoFollowsASlowCaller) {
  DoorState.OutputBuffered = true;
  // A short file, and one of several runs sent as they were read.
  const struct {
    std::size_t size;
    uint64_t rate;
  } cases[] = {{8000, 1000}, {200000, 20000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    platform::FakeSlowLine slow(clock(), c.rate);
    lintel().line = &slow;
    const std::string file = Lines(c.size);
    dir_.Write("SLOW.ANS", file);
    Local();
    std::string shown;
    std::size_t ahead = 0;
    slow.on_wait = [&] {
      shown += Local();
      ahead = std::max(ahead, shown.size() - std::min(shown.size(), slow.received.size()));
    };
    const int64_t start = clock().Millis();
    kit::ShowFile(lintel(), "slow");
    shown += Local();
    lintel().line = &fossil();
    EXPECT_TRUE(shown == file) << "the sysop saw every byte in order";
    EXPECT_LE(ahead, c.rate) << "bytes shown before the caller had them";
    EXPECT_GE(slow.received.size() + c.rate, file.size())
        << "the display ended long before the caller had it";
    EXPECT_GE(clock().Millis() - start, static_cast<int64_t>(file.size() * 1000 / c.rate) - 1000);
  }
}

// Runs go to the line 256 KB at a time only once it is known to take that much within the
// echo's second, only from where they were read (text gathered from short events stays within
// 64 KB), and never to a UTF-8 caller, whose text is translated into a copy; the caller and the
// sysop get the same bytes either way, the sysop never further ahead than the line's second.
TEST_F(ShowFileTest, LongRunsOnlyOnALineFastEnough) {
  DoorState.OutputBuffered = true;
  const std::string art = LongText(1200000, true);
  // The same lines, each cut into events by a 02h, which stands for nothing.
  std::string pieces;
  for (char c : art) pieces += c == '\r' ? "\x02\r"s : std::string(1, c);
  constexpr std::size_t kShortRun = 65536 + 82, kLongRun = 262144 + 82;
  const struct {
    const char* name;
    uint64_t rate;
    kit::TerminalKind kind;
    const std::string& file;
    bool long_runs;
  } rows[] = {
      {"200 KB a second", 200000, kit::TerminalKind::kBbs, art, false},
      {"300 KB a second", 300000, kit::TerminalKind::kBbs, art, true},
      {"300 KB a second, text in short events", 300000, kit::TerminalKind::kBbs, pieces, false},
      {"50 MB a second to a UTF-8 caller", 50000000, kit::TerminalKind::kUtf8, art, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    dir_.Write("FAST.ANS", r.file);
    lintel().terminal.kind = r.kind;
    platform::FakeSlowLine line(clock(), r.rate);
    lintel().line = &line;
    Local();
    std::string shown;
    std::size_t ahead = 0;
    line.on_wait = [&] {
      shown += Local();
      ahead = std::max(ahead, shown.size() - std::min(shown.size(), line.received.size()));
    };
    kit::ShowFile(lintel(), "fast");
    shown += Local();
    line.WaitDrained(INT64_MAX);
    lintel().line = &fossil();
    EXPECT_TRUE(line.received == art) << "the caller got every byte in order";
    EXPECT_TRUE(shown == art) << "the sysop saw every byte in order";
    EXPECT_LE(ahead, r.rate) << "bytes shown before the caller had them";
    const std::size_t longest = *std::max_element(line.blocks.begin(), line.blocks.end());
    EXPECT_LE(longest, r.long_runs ? kLongRun : kShortRun);
    EXPECT_EQ(longest > kShortRun, r.long_runs) << "the longest block: " << longest;
  }
  lintel().terminal.kind = kit::TerminalKind::kBbs;
}

// A caller who reads slowly does not stop the clock during a display file: the time limit
// ends the call at the minute it runs out (12:02:00 here), buffered or not. A caller who reads
// fast enough never notices.
TEST_F(ShowFileTest, SlowReaderIsCutOffAtTheTimeLimit) {
  dir_.Write("LONG.ANS", Lines(20000));
  dir_.Write("SHORT.ANS", Lines(4000));
  const struct {
    bool buffered;
    uint64_t rate;
    const char* file;
    int end;
  } rows[] = {
      {false, 50, "long", kit::kExitTimeLimit},
      {true, 50, "long", kit::kExitTimeLimit},
      {false, 1000000, "short", -1},
      {true, 1000000, "long", -1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message()
                 << "buffered " << r.buffered << ", " << r.rate << " bytes a second");
    SetTime(12, 0, 30);
    DoorState.LastMinuteStamp = 12 * 60;
    DoorState.MinutesLeft = 2;
    DoorState.OutputBuffered = r.buffered;
    platform::FakeSlowLine slow(clock(), r.rate);
    lintel().line = &slow;
    const int64_t start = clock().Millis();
    EXPECT_EQ(EndCode([&] { kit::ShowFile(lintel(), r.file); }), r.end);
    lintel().line = &fossil();
    if (r.end == kit::kExitTimeLimit) {
      EXPECT_GE(clock().Millis() - start, 90000);
      EXPECT_LT(clock().Millis() - start, 91000) << "within a second of 12:02:00";
    } else {
      EXPECT_EQ(DoorState.MinutesLeft, 2);
    }
    Local();
  }
}

TEST_F(ShowFileTest, MissingFileDrawsTheStatusLineFirst) {
  DoorState.StatusLineOn = true;
  DoorState.MinutesLeft = 42;
  kit::ShowFile(lintel(), "nosuch");
  EXPECT_EQ(screen().RowText(25).substr(17, 13), "Time: 42 Mins");
}

TEST_F(ShowFileTest, LocalModeShowsOnlyLocally) {
  DoorState.LocalMode = true;
  EXPECT_EQ(Show("L.TXT",
                 "a\x07"
                 "b\x02\r\n"),
            "");
  EXPECT_EQ(Local(),
            "a\x07"
            "b\r\n");
}

TEST_F(ShowFileTest, LongLinesAreSentWhole) {
  const std::string line(3000, 'x');
  EXPECT_EQ(Show("WIDE.TXT", line + "\r\n" + line), line + "\r\n" + line + "\r\n");
  EXPECT_EQ(Local(), line + "\r\n" + line + "\r\n");
}

// Line ends, escapes and codes that straddle the 4096-byte read buffer.
TEST_F(ShowFileTest, SequencesAcrossTheReadBuffer) {
  DoorState.UserName = "ANN";
  struct Row {
    const char* name;
    std::string tail;
    std::string sent;
  } rows[] = {
      {"CR LF", "\r\nb\r\n", "\r\nb\r\n"},
      {"ESC [2J", "\x1b[2Jb\r\n", "\x0c\x1b[2J\x1b[1;1Hb\r\n"},
      {"ESC [0m", "\x1b[0mb\r\n", "\x1b[0mb\r\n"},
      {"information code",
       "\x06"
       "Ab\r\n",
       "Annb\r\n"},
      {"Ctrl-Z",
       "\x1a"
       "b\r\n",
       "\r\n"},
  };
  for (const Row& r : rows) {
    for (std::size_t before = 4092; before <= 4096; ++before) {
      SCOPED_TRACE(testing::Message() << r.name << " after " << before << " bytes");
      const std::string head(before, 'a');
      const std::string sent = Show("EDGE.TXT", head + r.tail);
      EXPECT_EQ(sent.substr(0, before), head);
      EXPECT_EQ(sent.substr(std::min(before, sent.size())), r.sent);
    }
  }
}

// Real display files: every byte before the first 1Ah reaches the caller, with only the
// line ends made CR LF and the display commands among the bytes carried out.
TEST_F(ShowFileTest, RealDisplayFiles) {
  const std::filesystem::path art = std::filesystem::path(ASKWELL_TESTDATA) / "ansi";
  if (!std::filesystem::is_directory(art)) GTEST_SKIP() << "no display files in the test data";
  int shown = 0;
  for (const auto& entry : std::filesystem::directory_iterator(art)) {
    std::string ext = entry.path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), ::toupper);
    if (ext != ".ANS" && ext != ".ASC" && ext != ".DIZ") continue;
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};

    std::string expected;
    const std::string body = bytes.substr(0, bytes.find('\x1a'));
    for (std::size_t i = 0; i < body.size(); ++i) {
      const char c = body[i];
      if (c == '\r' || c == '\n') {
        expected += "\r\n";
        if (c == '\r' && i + 1 < body.size() && body[i + 1] == '\n') ++i;
      } else if (c == '\x0c') {
        expected += "\x0c\x1b[2J\x1b[1;1H";
      } else if (c == '\x1b' && body.compare(i, 4, "\x1b[2J") == 0) {
        expected += "\x0c\x1b[2J\x1b[1;1H";
        i += 3;
      } else if (c == 0x01 || c == 0x06 || c == 0x0b) {
        FAIL() << "a file that waits for keys or holds information codes";
      } else if (c != 0x02 && c != 0x03 && c != 0x04 && c != 0x05 && c != 0x17) {
        expected += c;
      }
    }
    if (!body.empty() && body.back() != '\r' && body.back() != '\n') expected += "\r\n";

    // Shown as an ANSI file chosen by its extension, so without pauses.
    std::filesystem::remove("ART.ANS");
    std::filesystem::create_symlink(entry.path(), "ART.ANS");
    kit::ShowFile(lintel(), "art");
    EXPECT_EQ(Sent(), expected);
    ++shown;
  }
  EXPECT_GT(shown, 0);
}

}  // namespace
