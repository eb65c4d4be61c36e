/*
 * Checks how drop files of four formats are found, read into the kit's door state and turned into
 * a communication line. Most tests take a well-formed sample, change one line, write it to a
 * temporary folder and run the reader on a freshly reset record, then compare the fields. Others
 * check which file wins when several are present, the UTF-8 to CP437 conversion, and descriptors
 * opened for the purpose. The last two tests read sample files from the test data folder, one of
 * them through to the status line and a display file, and are skipped when none is there.
 */
#include "kit/dropformats.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "kit/dropfile.h"
#include "kit/exitcodes.h"
#include "kit/lintel.h"
#include "kit/showfile.h"
#include "kit/statusline.h"
#include "platform/dos/exit.h"
#include "platform/dos/fake_clock.h"
#include "tests/support/drop_files.h"
#include "tests/support/kit_fixture.h"
#include "tests/support/test_support.h"

namespace {

// Callers pass "\n" or "\r" as the end to show that the reader accepts either of them as well as
// the default CR LF.
std::string Lines(const std::vector<std::string>& lines, const char* end = "\r\n") {
  return testsupport::DropText(lines, end);
}

std::vector<std::string> Door32() {
  return {"2", "5", "38400", "Example BBS", "7", "John Smith", "Johnny", "20", "45", "1", "1"};
}

std::vector<std::string> DoorSys() {
  std::vector<std::string> l(52, "0");
  l[0] = "COM1:";
  l[1] = "38400";
  l[3] = "2";
  l[9] = "JOHN SMITH";
  l[10] = "New York, NY";
  l[13] = "SECRET";
  l[14] = "20";
  l[17] = "2700";
  l[18] = "45";
  l[19] = "GR";
  l[35] = "Johnny";
  return l;
}

std::vector<std::string> Bbsdev() {
  return {"1.0",
          "socket",
          "5",
          "Johnny",
          "7",
          "80",
          "24",
          "Y",
          "N",
          "",
          "1991-01-01T12:45:30Z",
          "IBM437",
          "en-US",
          "Soft 1.0",
          "Example BBS",
          "Jane Doe",
          "30",
          "3",
          "N"};
}

class DropFormatTest : public testsupport::KitTest {
 protected:
  DropFormatTest() {
    kit::ResetDoorState(lintel());
    // The value is copied into a string because setenv below may invalidate the pointer getenv
    // returned. The separate flag tells an unset TZ from one set to an empty text.
    old_tz_ = std::getenv("TZ") ? std::getenv("TZ") : "";
    had_tz_ = std::getenv("TZ") != nullptr;
    setenv("TZ", "UTC", 1);
    tzset();
    clock().Set(1991, 1, 1, 12, 0, 0);
  }
  ~DropFormatTest() override {
    if (had_tz_) {
      setenv("TZ", old_tz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    // The C library keeps its own copy of the zone, so it has to be told to read TZ again after
    // the variable is restored.
    tzset();
  }
  // Writes `bytes` as `name` and reads the drop file of `where` (empty: this folder); returns
  // the end code (-1: none) and removes the file.
  int Read(const std::string& name, const std::string& bytes, const std::string& where = "") {
    dir_.Write(name, bytes);
    // Resetting first keeps fields set by an earlier row from passing for values read from this
    // file.
    kit::ResetDoorState(lintel());
    const int code = EndCode([&] { kit::ReadDropFile(lintel(), '1', where); });
    // A file left behind could win the search in a later row, since the formats are tried in a
    // fixed order.
    std::filesystem::remove(name);
    return code;
  }
  testsupport::TempDir dir_;
  std::string old_tz_;
  bool had_tz_ = false;
};

// What a program the door starts gets besides UserName: the name as the file writes it (its
// bytes and case), the node's number and the file's path.
TEST_F(DropFormatTest, KeepsTheNameAsWrittenTheNodeAndThePath) {
  std::vector<std::string> bbsdev = Bbsdev();
  // The spaces at both ends are dropped while the UTF-8 bytes stay untouched. UserName differs
  // here: it holds the CP437 form, with 81h for the u-umlaut.
  bbsdev[3] = " J\xC3\xBCrgen m\xC3\xBCller ";
  struct Row {
    const char* name;
    std::string bytes;
    const char* drop_name;
    // The number comes from inside the file. The DORINFO1.DEF row expects -1, although its name
    // contains a 1.
    long node;
  } rows[] = {
      {"door32.sys", Lines(Door32()), "John Smith", 1},
      {"DOOR.SYS", Lines(DoorSys(), "\n"), "JOHN SMITH", 2},
      {"BBSDEV.DRP", Lines(bbsdev), "J\xC3\xBCrgen m\xC3\xBCller", 3},
      {"DORINFO1.DEF", testsupport::Dorinfo{}.Text(), "PAT QUILL", -1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_EQ(Read(r.name, r.bytes), -1);
    EXPECT_EQ(DoorState.DropUserName, r.drop_name);
    EXPECT_EQ(DoorState.NodeNumber, r.node);
    const std::string& path = DoorState.DropFilePath;
    // Without this check a path shorter than the name would make the subtraction below wrap
    // around, and substr would throw instead of reporting a failed comparison.
    ASSERT_GE(path.size(), std::strlen(r.name));
    EXPECT_EQ(path.substr(path.size() - std::strlen(r.name)), r.name);
  }
}

// The formats do not carry the same details: DOOR.SYS leaves the BBS name empty, DOOR32.SYS the
// location, and BBSDEV.DRP both the location and the baud text. The BBS name is stored in
// capitals, and the full name is recased while the first name keeps the file's case, so "JOHN
// SMITH" gives "John Smith" but "JOHN".
TEST_F(DropFormatTest, EachFormatFillsTheCallersDetails) {
  struct Row {
    const char* name;
    std::string bytes;
    const char* bbs;
    const char* user;
    const char* first;
    const char* location;
    const char* baud;
    uint16_t security;
    int16_t minutes;
    char node;
    kit::DropFormat format;
  };
  const Row rows[] = {
      {"door32.sys", Lines(Door32()), "EXAMPLE BBS", "John Smith", "John", "", "38400 BAUD", 20, 45,
       '1', kit::DropFormat::kDoor32},
      {"DOOR.SYS", Lines(DoorSys(), "\n"), "", "John Smith", "JOHN", "New York, NY", "38400 BAUD",
       20, 45, '2', kit::DropFormat::kDoorSys},
      {"BBSDEV.DRP", Lines(Bbsdev()), "EXAMPLE BBS", "Johnny", "Johnny", "", "", 30, 45, '3',
       kit::DropFormat::kBbsdev},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_EQ(Read(r.name, r.bytes), -1);
    const kit::DoorStateRecord& s = DoorState;
    EXPECT_EQ(s.DropFileFormat, r.format);
    EXPECT_EQ(s.BbsName, r.bbs);
    EXPECT_EQ(s.UserName, r.user);
    EXPECT_EQ(s.UserFirstName, r.first);
    EXPECT_EQ(s.UserLocation, r.location);
    EXPECT_EQ(s.BaudText, r.baud);
    EXPECT_EQ(s.SecurityLevel, r.security);
    EXPECT_EQ(s.MinutesLeft, r.minutes);
    EXPECT_EQ(s.NodeChar, r.node);
    EXPECT_EQ(s.GraphicsMode, 1);
    EXPECT_FALSE(s.LocalMode);
  }
}

TEST_F(DropFormatTest, Door32Lines) {
  struct Row {
    int line;
    const char* text;
    bool local;
    // 0 or an empty line means local, 1 serial and 2 a socket, while the unlisted 7 is taken as
    // stdio. Surrounding spaces do not count.
    kit::DropLineKind kind;
    // Text that is no number gives -1, the same as a written -1. 99999999999 stops at 2147483647,
    // the largest 32-bit int, instead of wrapping.
    int handle;
    // "0" and "ascii" turn graphics off. "ANSI", "4" and an empty line leave them on.
    uint8_t graphics;
    // The value is held to the 16-bit range, so 99999 becomes 32767 and -99999 becomes -32768.
    // "3x" counts as 0, not as 3.
    int16_t minutes;
    const char* user;
  };
  using K = kit::DropLineKind;
  const Row rows[] = {
      {1, "0", true, K::kLocal, 5, 1, 45, "John Smith"},
      {1, " 1 ", false, K::kSerial, 5, 1, 45, "John Smith"},
      {1, "7", false, K::kStdio, 5, 1, 45, "John Smith"},
      {1, "", true, K::kLocal, 5, 1, 45, "John Smith"},
      {2, "-1", false, K::kSocket, -1, 1, 45, "John Smith"},
      {2, "x", false, K::kSocket, -1, 1, 45, "John Smith"},
      {2, "99999999999", false, K::kSocket, 2147483647, 1, 45, "John Smith"},
      {6, "", false, K::kSocket, 5, 1, 45, "Johnny"},
      {6, "  MADONNA ", false, K::kSocket, 5, 1, 45, "Madonna"},
      {6, "jOHN o'BRIEN-smith jr", false, K::kSocket, 5, 1, 45, "John O'brien-Smith Jr"},
      {9, " 30 ", false, K::kSocket, 5, 1, 30, "John Smith"},
      {9, "99999", false, K::kSocket, 5, 1, 32767, "John Smith"},
      {9, "-99999", false, K::kSocket, 5, 1, -32768, "John Smith"},
      {9, "3x", false, K::kSocket, 5, 1, 0, "John Smith"},
      {10, "0", false, K::kSocket, 5, 0, 45, "John Smith"},
      {10, "ascii", false, K::kSocket, 5, 0, 45, "John Smith"},
      {10, "ANSI", false, K::kSocket, 5, 1, 45, "John Smith"},
      {10, "4", false, K::kSocket, 5, 1, 45, "John Smith"},
      {10, "", false, K::kSocket, 5, 1, 45, "John Smith"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.line) + ": \"" + r.text + "\"");
    auto lines = Door32();
    // One line is replaced in a fresh sample per row, so a changed field can be traced to that
    // line alone.
    lines[static_cast<std::size_t>(r.line - 1)] = r.text;
    ASSERT_EQ(Read("door32.sys", Lines(lines)), -1);
    EXPECT_EQ(DoorState.LocalMode, r.local);
    EXPECT_EQ(DoorState.DropLine, r.kind);
    EXPECT_EQ(DoorState.DropHandle, r.handle);
    EXPECT_EQ(DoorState.GraphicsMode, r.graphics);
    EXPECT_EQ(DoorState.MinutesLeft, r.minutes);
    EXPECT_EQ(DoorState.UserName, r.user);
  }
}

TEST_F(DropFormatTest, DoorSysLines) {
  struct Row {
    int line;
    const char* text;
    bool local;
    // Ports count from 0, so COM2 gives 1 and com4: gives 3. COM5: also gives 0 but stays remote,
    // which means that port 0 does not by itself tell a local caller; LocalMode does.
    uint8_t port;
    // "NG" and "7E" turn graphics off, while "RIP" counts as graphics just as the sample's "GR"
    // does.
    uint8_t graphics;
    const char* user;
  };
  const Row rows[] = {
      {1, "COM0:", true, 0, 1, "John Smith"},  {1, "COM2", false, 1, 1, "John Smith"},
      {1, "com4:", false, 3, 1, "John Smith"}, {1, "COM5:", false, 0, 1, "John Smith"},
      {1, "LOCAL", true, 0, 1, "John Smith"},  {1, "", true, 0, 1, "John Smith"},
      {20, "NG", false, 0, 0, "John Smith"},   {20, "7E", false, 0, 0, "John Smith"},
      {20, "RIP", false, 0, 1, "John Smith"},  {10, "", false, 0, 1, "Johnny"},
      {10, "cher", false, 0, 1, "Cher"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.line) + ": \"" + r.text + "\"");
    auto lines = DoorSys();
    lines[static_cast<std::size_t>(r.line - 1)] = r.text;
    ASSERT_EQ(Read("door.sys", Lines(lines)), -1);
    EXPECT_EQ(DoorState.LocalMode, r.local);
    EXPECT_EQ(DoorState.ComPort, r.port);
    EXPECT_EQ(DoorState.GraphicsMode, r.graphics);
    EXPECT_EQ(DoorState.UserName, r.user);
  }
  for (int stop : {20, 31}) {
    SCOPED_TRACE("stops after line " + std::to_string(stop));
    auto lines = DoorSys();
    lines.resize(static_cast<std::size_t>(stop));
    ASSERT_EQ(Read("door.sys", Lines(lines, "\r")), -1);
    EXPECT_EQ(DoorState.UserName, "John Smith");
    EXPECT_EQ(DoorState.MinutesLeft, 45);
    EXPECT_EQ(DoorState.GraphicsMode, 1);
  }
}

// The password on line 14 is passed over: no byte of it is kept in the record.
TEST_F(DropFormatTest, DoorSysPasswordIsNeverKept) {
  auto lines = DoorSys();
  lines[13] = "HUNTER2SECRET";
  ASSERT_EQ(Read("door.sys", Lines(lines)), -1);
  const auto* bytes = reinterpret_cast<const char*>(&DoorState);
  // Searching the raw bytes finds text stored inside the record itself. Text reached through a
  // pointer would not show up, so the main text fields are also searched through their strings
  // below.
  const std::string record(bytes, sizeof DoorState);
  EXPECT_EQ(record.find("HUNTER2"), std::string::npos);
  for (const std::string& field : {DoorState.UserName.str(), DoorState.UserLocation.str(),
                                   DoorState.BaudText.str(), DoorState.BbsName.str()}) {
    EXPECT_EQ(field.find("HUNTER2"), std::string::npos);
  }
}

TEST_F(DropFormatTest, BbsdevLines) {
  struct Row {
    int line;
    const char* text;
    // Expiry less the clock's 12:00:00, in whole minutes: 12:00:59 gives 0 and 11:59:00 gives -1.
    // An empty line means no limit and gives 32767, which is also where the year 2100 stops, while
    // unreadable text gives 0.
    int16_t minutes;
    // Words stand for levels in either case: "sysop" is 255 and "COSYSOP" 254. A number above the
    // 16-bit range stops at 65535.
    uint16_t security;
    // The name is converted to CP437 before it is stored. A character with no CP437 form becomes a
    // single '?' however many bytes it takes, so the three-byte snowman gives one mark.
    const char* user;
    uint8_t graphics;
  };
  const Row rows[] = {
      {11, "", 32767, 30, "Johnny", 1},
      {11, "1991-01-01T12:00:59Z", 0, 30, "Johnny", 1},
      {11, "1991-01-01T11:59:00Z", -1, 30, "Johnny", 1},
      {11, "2100-01-01T00:00:00Z", 32767, 30, "Johnny", 1},
      {11, "tomorrow", 0, 30, "Johnny", 1},
      {17, "sysop", 45, 255, "Johnny", 1},
      {17, "COSYSOP", 45, 254, "Johnny", 1},
      {17, "99999", 45, 65535, "Johnny", 1},
      {4, "J\xC3\xBCrgen m\xC3\xBCller", 45, 30, "J\x81rgen M\x81ller", 1},
      {4, "\xE2\x98\x83 snow\xE6\x97\xA5", 45, 30, "? Snow?", 1},
      {4, "bad\xC3", 45, 30, "Bad?", 1},
      {8, "N", 45, 30, "Johnny", 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.line) + ": \"" + r.text + "\"");
    auto lines = Bbsdev();
    lines[static_cast<std::size_t>(r.line - 1)] = r.text;
    ASSERT_EQ(Read("bbsdev.drp", Lines(lines)), -1);
    EXPECT_EQ(DoorState.MinutesLeft, r.minutes);
    EXPECT_EQ(DoorState.SecurityLevel, r.security);
    EXPECT_EQ(DoorState.UserName, r.user);
    EXPECT_EQ(DoorState.GraphicsMode, r.graphics);
    EXPECT_EQ(DoorState.CharacterSet, "IBM437");
  }
  // The converter alone changes no letter's case: "caf" stays small. The accented e becomes 82h,
  // the no-break space FFh and the double-line corner C9h.
  EXPECT_EQ(kit::Utf8ToCp437("caf\xC3\xA9 \xC2\xA0\xE2\x95\x94"), "caf\x82 \xFF\xC9");
}

// A name that is not UTF-8 keeps its length in '?': every byte of a malformed stretch is one,
// and an overlong form of a letter is no letter.
TEST(DropFormatText, MalformedUtf8IsOneMarkPerByte) {
  struct Row {
    const char* name;
    std::string utf8;
    std::string cp437;
  } rows[] = {
      {"an overlong e-acute", "J\xE0\x83\xA9", "J???"},
      {"a surrogate", "J\xED\xA0\x80", "J???"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", "????"},
      {"F5h and its followers", "\xF5\x80\x80\x80", "????"},
      {"FFh and its followers", "\xFF\x80\x80", "???"},
      {"C0h and its follower", "\xC0\xA9", "??"},
      {"cut short, then a letter", "\xE2\x95x", "?x"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(kit::Utf8ToCp437(r.utf8), r.cp437);
  }
}

TEST_F(DropFormatTest, ShortBinaryAndHugeFiles) {
  struct Row {
    const char* name;
    std::string bytes;
  };
  std::string binary;
  // 7919 is odd, so the product modulo 256 passes through all 256 byte values in each run of 256
  // steps, including NUL, CR and LF. The content is the same on each run, and the largest product,
  // about 158 million, fits an int.
  for (int i = 0; i < 20000; ++i) binary += static_cast<char>((i * 7919) % 256);
  // Sixty lines of 5000 digits put oversized text and oversized numbers on each line the reader
  // may use.
  const std::string huge = Lines(std::vector<std::string>(60, std::string(5000, '9')));
  const Row rows[] = {
      {"door32.sys", ""},   {"door32.sys", "2\r\n5\r\n"}, {"door32.sys", binary},
      {"door32.sys", huge}, {"door.sys", "COM1:\n"},      {"door.sys", binary},
      {"door.sys", huge},   {"bbsdev.drp", "1.0\r\n"},    {"bbsdev.drp", binary},
      {"bbsdev.drp", huge},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.name) + " of " + std::to_string(r.bytes.size()) + " bytes");
    // Even an empty file must not end the program: missing lines leave usable values behind. The
    // checks below hold the names to 35 and 255 characters and require a node character.
    ASSERT_EQ(Read(r.name, r.bytes), -1);
    EXPECT_LE(DoorState.UserName.size(), 35u);
    EXPECT_LE(DoorState.BbsName.size(), 255u);
    EXPECT_NE(DoorState.NodeChar, '\0');
  }
}

TEST_F(DropFormatTest, WhichFileIsTaken) {
  struct Row {
    const char* what;
    // Each file gets the same DOOR32.SYS text whatever its name, so the format found depends on
    // the name alone.
    std::vector<const char*> files;
    const char* where;
    // Points BBSDEV_DRP at elsewhere.drp, a name the folder search would not match, so that row
    // can succeed only through the setting.
    bool bbsdev_env;
    int code;
    // The format and node are compared only in rows that expect -1; the failing rows check the end
    // code and the message.
    kit::DropFormat format;
    // A DORINFO file takes its node from its own name, so DORINFOB.DEF gives 'B' and DORINFO4.DEF
    // gives '4' although the call asks for '1'.
    char node;
  };
  using F = kit::DropFormat;
  // Together the rows fix the order: the asked-for node's DORINFO, a lone DORINFO of another node,
  // DOOR32.SYS, BBSDEV.DRP, then DOOR.SYS. Two DORINFO files of other nodes are ambiguous and both
  // are passed over. Names match in either case, and a file named in the argument beats others
  // beside it.
  const Row rows[] = {
      {"DORINFO1.DEF first",
       {"DORINFO1.DEF", "door32.sys", "door.sys"},
       "",
       false,
       -1,
       F::kDorinfo,
       '1'},
      {"the only DORINFOn.DEF", {"dorinfo2.def", "door32.sys"}, "", false, -1, F::kDorinfo, '2'},
      {"a letter node", {"DORINFOB.DEF"}, "", false, -1, F::kDorinfo, 'B'},
      {"two DORINFOn.DEF: neither",
       {"dorinfo2.def", "dorinfo3.def", "DOOR.SYS"},
       "",
       false,
       -1,
       F::kDoorSys,
       '1'},
      {"DOOR32.SYS before BBSDEV.DRP",
       {"BBSDEV.DRP", "Door32.Sys", "door.sys"},
       "",
       false,
       -1,
       F::kDoor32,
       '1'},
      {"BBSDEV.DRP before DOOR.SYS", {"bbsdev.drp", "door.sys"}, "", false, -1, F::kBbsdev, '1'},
      {"BBSDEV_DRP before DOOR.SYS", {"elsewhere.drp", "door.sys"}, "", true, -1, F::kBbsdev, '1'},
      {"DOOR.SYS last", {"door.sys"}, "", false, -1, F::kDoorSys, '1'},
      {"a folder argument", {"node/door32.sys"}, "node", false, -1, F::kDoor32, '1'},
      {"a file argument",
       {"node/DOOR.SYS", "node/door32.sys"},
       "node/DOOR.SYS",
       false,
       -1,
       F::kDoorSys,
       '1'},
      {"another node's DORINFO",
       {"node/dorinfo1.def", "node/DORINFO4.DEF"},
       "node/DORINFO4.DEF",
       false,
       -1,
       F::kDorinfo,
       '4'},
      {"none", {"door.txt"}, "", false, kit::kExitNoDropFile, F::kDorinfo, '1'},
      {"a folder that cannot be entered",
       {"door32.sys"},
       "missing",
       false,
       kit::kExitBadDirectory,
       F::kDorinfo,
       '1'},
      {"another file argument",
       {"node/notes.txt", "door32.sys"},
       "node/notes.txt",
       false,
       kit::kExitBadDirectory,
       F::kDorinfo,
       '1'},
  };
  // Several rows put files in this folder. The folder "missing" is deliberately not created, so
  // entering it fails.
  std::filesystem::create_directory("node");
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    for (const char* f : r.files) dir_.Write(f, Lines(Door32()));
    lintel().settings =
        r.bbsdev_env ? testsupport::SettingsFrom({{"BBSDEV_DRP", dir_.path() + "/elsewhere.drp"}})
                     : testsupport::SettingsFrom({});
    kit::ResetDoorState(lintel());
    // Rows that succeed expect an empty message, so the text of an earlier failure must not
    // remain.
    lintel().startup_failure.clear();
    const std::string where = r.where;
    EXPECT_EQ(EndCode([&] { kit::ReadDropFile(lintel(), '1', where); }), r.code);
    if (r.code == -1) {
      EXPECT_EQ(DoorState.DropFileFormat, r.format);
      EXPECT_EQ(DoorState.NodeChar, r.node);
      EXPECT_EQ(lintel().startup_failure, "");
    } else if (r.code == kit::kExitNoDropFile) {
      EXPECT_EQ(lintel().startup_failure,
                "no DORINFO1.DEF, DOOR32.SYS, BBSDEV.DRP or DOOR.SYS in " + dir_.path());
    } else {
      EXPECT_EQ(lintel().startup_failure, std::string("cannot enter the folder ") + r.where);
    }
    for (const char* f : r.files) std::filesystem::remove(f);
  }
}

TEST(NodeCharTest, NumbersAsOneCharacter) {
  // 0 to 9 show as digits and 10 to 35 as letters, since 10 + 25 = 35 is 'Z'. Larger numbers show
  // as '*', and a negative one gives the second argument.
  const std::pair<long, char> rows[] = {{0, '0'},  {1, '1'},  {9, '9'},   {10, 'A'},
                                        {35, 'Z'}, {36, '*'}, {255, '*'}, {-1, '1'}};
  for (auto [node, shown] : rows) EXPECT_EQ(kit::NodeCharOf(node, '1'), shown) << node;
}

// The line a DOOR32.SYS or BBSDEV.DRP names, with descriptors this test holds open.
TEST(DropFileLineTest, TheLineTheDropFileNames) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  // The slave end is a real terminal, which the serial rows need. The pipe serves as a descriptor
  // that is open but is neither a socket nor a terminal.
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  // Duplicating and closing yields a number that was valid a moment ago and is now free. Opening
  // another descriptor after this point could reuse it and spoil the "not open" row.
  int closed = dup(pipe_fds[0]);
  close(closed);
  const int sock = pair[0];
  using K = kit::DropLineKind;
  struct Row {
    const char* what;
    kit::DropFormat format;
    K kind;
    int handle;
    // A non-empty setting overrides the line of the drop file. nullptr and an empty text both
    // leave the drop file in charge.
    const char* setting;
    std::string line;
    // What LocalMode must be after the call. An open socket makes a "local" caller remote in both
    // formats, but only BBSDEV.DRP gets a line from it; DOOR32.SYS gets an empty one. A DORINFO
    // keeps its LocalMode even when the setting names a line.
    bool local;
  };
  const std::string fd_sock = "fd:" + std::to_string(sock);
  const Row rows[] = {
      {"a socket", kit::DropFormat::kDoor32, K::kSocket, sock, nullptr, fd_sock, false},
      {"handle -1", kit::DropFormat::kDoor32, K::kSocket, -1, nullptr, "", false},
      {"not open", kit::DropFormat::kDoor32, K::kSocket, closed, nullptr, "", false},
      {"not a socket", kit::DropFormat::kBbsdev, K::kSocket, pipe_fds[0], nullptr, "", false},
      {"local", kit::DropFormat::kDoor32, K::kLocal, 0, nullptr, "", true},
      {"comm type 0 with a socket", kit::DropFormat::kDoor32, K::kLocal, sock, nullptr, "", false},
      {"local with a socket", kit::DropFormat::kBbsdev, K::kLocal, sock, nullptr, fd_sock, false},
      {"a serial tty", kit::DropFormat::kBbsdev, K::kSerial, slave, nullptr,
       "/dev/fd/" + std::to_string(slave), false},
      {"a serial pipe", kit::DropFormat::kDoor32, K::kSerial, pipe_fds[0], nullptr, "", false},
      {"stdio", kit::DropFormat::kBbsdev, K::kStdio, -1, nullptr, "", false},
      {"ASKWELL_LINE wins", kit::DropFormat::kDoor32, K::kSocket, sock, "stdio", "stdio", false},
      {"ASKWELL_LINE makes it remote", kit::DropFormat::kDoor32, K::kLocal, 0, "fd:7", "fd:7",
       false},
      {"empty ASKWELL_LINE is unset", kit::DropFormat::kDoor32, K::kSocket, sock, "", fd_sock,
       false},
      {"DORINFO as today", kit::DropFormat::kDorinfo, K::kUnsaid, -1, "fd:7", "fd:7", true},
      {"DORINFO unset", kit::DropFormat::kDorinfo, K::kUnsaid, -1, nullptr, "", true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    kit::DoorStateRecord s;
    s.DropFileFormat = r.format;
    s.DropLine = r.kind;
    s.DropHandle = r.handle;
    // Sets the state DropFileLine starts from; the call can clear LocalMode, as the rows with a
    // socket or a setting show.
    s.LocalMode = r.kind == K::kLocal || r.format == kit::DropFormat::kDorinfo;
    EXPECT_EQ(kit::DropFileLine(s, r.setting), r.line);
    EXPECT_EQ(s.LocalMode, r.local);
  }
  for (int fd : {pair[0], pair[1], pipe_fds[0], pipe_fds[1], master, slave}) close(fd);
}

// Every drop file the BBS packages write, through the reader.
TEST_F(DropFormatTest, DropFilesOfRealBbsPackages) {
  const std::string root = std::string(ASKWELL_TESTDATA) + "/newdropfiles";
  if (!std::filesystem::exists(root)) GTEST_SKIP() << "no test data at " << root;
  struct Row {
    const char* file;
    const char* user;
    const char* location;
    uint16_t security;
    // 2640 in one row is 44 * 60, that is 44 minutes written as seconds, and it is expected
    // unconverted.
    int16_t minutes;
    kit::DropLineKind kind;
    // Handle 5 beside a local kind still leaves LocalMode true here, because the reader only
    // records the handle. Testing the descriptor is left to DropFileLine. The DOOR.SYS rows expect
    // -1.
    int handle;
    bool local;
  };
  using K = kit::DropLineKind;
  const Row rows[] = {
      {"synchronet/DOOR.SYS", "Johnny", "New York, NY", 20, 45, K::kUnsaid, -1, false},
      // The writer puts seconds on the minutes line; the door takes the line as it is.
      {"wwiv/door32.sys", "John Smith", "", 20, 2640, K::kLocal, 5, true},
      {"envy/door32.sys", "John Smith", "", 20, 45, K::kLocal, 5, true},
      {"envy/door.sys", "John Smith", "New York, NY", 20, 45, K::kUnsaid, -1, false},
      {"magicka/door32.sys", "John Smith", "", 20, 45, K::kSocket, 5, false},
      {"magicka/door.sys", "John Smith", "New York, NY", 20, 45, K::kUnsaid, -1, false},
      {"enigma/door32.sys", "John Smith", "", 30, 546, K::kLocal, 0, true},
      {"enigma/BBSDEV.DRP", "Johnny", "", 30, 32767, K::kStdio, -1, false},
  };
  int seen = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.file);
    const std::string path = root + "/" + r.file;
    // Sample files that are absent are passed over, so a partial set still tests what it has. The
    // count lets the test report a skip instead of passing without having checked anything.
    if (!std::filesystem::exists(path)) continue;
    ++seen;
    kit::ResetDoorState(lintel());
    ASSERT_EQ(EndCode([&] { kit::ReadDropFile(lintel(), '1', path); }), -1);
    EXPECT_EQ(DoorState.UserName, r.user);
    EXPECT_EQ(DoorState.UserLocation, r.location);
    EXPECT_EQ(DoorState.SecurityLevel, r.security);
    EXPECT_EQ(DoorState.MinutesLeft, r.minutes);
    EXPECT_EQ(DoorState.DropLine, r.kind);
    EXPECT_EQ(DoorState.DropHandle, r.handle);
    EXPECT_EQ(DoorState.LocalMode, r.local);
    EXPECT_EQ(DoorState.GraphicsMode, 1);
    EXPECT_EQ(DoorState.NodeChar, '1');
  }
  if (seen == 0) GTEST_SKIP() << "none of the drop files is in " << root;
}

}  // namespace

namespace {

// Every drop file of the test data, as the caller and the sysop see it: the status line and
// the information codes of a display file.
TEST_F(DropFormatTest, RealDropFilesThroughTheStatusLineAndInformationCodes) {
  const std::string root = ASKWELL_TESTDATA;
  if (!std::filesystem::exists(root + "/dropfiles") &&
      !std::filesystem::exists(root + "/newdropfiles")) {
    GTEST_SKIP() << "no drop files in " << root;
  }
  struct Row {
    const char* where;  // under the test data
    // The location is recased for display: the record's "New York, NY" shows as "New York, Ny". An
    // empty location or baud leaves its gap, as in "Johnny of  at  baud".
    const char* row24;  // the status line's first row, up to its node
    char node;
    const char* row25;  // security and time
    // Seven texts in the order of the codes in the display file, split by bars. The third and
    // fourth are both first names, the recased one and the one as the file gives it, hence
    // "John|JOHN" for a name written in capitals.
    const char* codes;  // the information codes' text
  };
  const Row rows[] = {
      {"dropfiles/synchronet", "John Smith of New York, Ny at 38400 baud", '1',
       "Security: 20     Time: 45 Mins", "John Smith|New York, Ny|John|JOHN|45|38400|YES"},
      {"dropfiles/wwiv", "John Smith of New York, Ny at 38400 baud", '1',
       "Security: 20     Time: 44 Mins", "John Smith|New York, Ny|John|JOHN|44|38400|YES"},
      {"dropfiles/envy", "John Smith of New York, Ny at 115200 baud", '1',
       "Security: 20     Time: 45 Mins", "John Smith|New York, Ny|John|JOHN|45|115200|YES"},
      {"newdropfiles/synchronet/DOOR.SYS", "Johnny of New York, Ny at 38400 baud", '1',
       "Security: 20     Time: 45 Mins", "Johnny|New York, Ny|Johnny|Johnny|45|38400|YES"},
      {"newdropfiles/wwiv/door32.sys", "John Smith of  at 38400 baud", '1',
       "Security: 20     Time: 2640 Mins", "John Smith||John|John|2640|38400|YES"},
      {"newdropfiles/envy/door32.sys", "John Smith of  at 38400 baud", '1',
       "Security: 20     Time: 45 Mins", "John Smith||John|John|45|38400|YES"},
      {"newdropfiles/envy/door.sys", "John Smith of New York, Ny at 38400 baud", '1',
       "Security: 20     Time: 45 Mins", "John Smith|New York, Ny|John|John|45|38400|YES"},
      {"newdropfiles/magicka/door32.sys", "John Smith of  at 38400 baud", '1',
       "Security: 20     Time: 45 Mins", "John Smith||John|John|45|38400|YES"},
      {"newdropfiles/magicka/door.sys", "John Smith of New York, Ny at 38400 baud", '1',
       "Security: 20     Time: 45 Mins", "John Smith|New York, Ny|John|John|45|38400|YES"},
      {"newdropfiles/enigma/door32.sys", "John Smith of  at 115200 baud", '1',
       "Security: 30     Time: 546 Mins", "John Smith||John|John|546|115200|YES"},
      {"newdropfiles/enigma/BBSDEV.DRP", "Johnny of  at  baud", '1',
       "Security: 30     Time: 32767 Mins", "Johnny||Johnny|Johnny|32767||YES"},
  };
  // The literal is broken after each control byte because a hex escape swallows the hex digits
  // that follow: "\x06A" would be read as one number, not as 06h and the letter A.
  const std::string codes =
      "\x06"
      "A|\x06"
      "B|\x06"
      "W|\x0B"
      "W|\x0B"
      "O|\x0B"
      "R|\x06"
      "X";
  // ShowFile is given "INFO" without an extension. Writing the same bytes under both names makes
  // the result independent of which one it picks.
  dir_.Write("INFO.ANS", codes);
  dir_.Write("INFO.ASC", codes);
  int seen = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.where);
    const std::string path = root + "/" + r.where;
    if (!std::filesystem::exists(path)) continue;
    ++seen;
    kit::ResetDoorState(lintel());
    ASSERT_EQ(EndCode([&] { kit::ReadDropFile(lintel(), '1', path); }), -1);
    kit::DrawStatusLine(lintel());
    std::string row24(80, ' '), row25(80, ' ');
    row24.replace(0, std::string(r.row24).size(), r.row24);
    row24.replace(69, 8, std::string("[Line ") + r.node + "]");
    row25.replace(0, std::string(r.row25).size(), r.row25);
    row25.replace(42, 6, "[ANSI]");
    EXPECT_EQ(screen().RowText(24), row24);
    EXPECT_EQ(screen().RowText(25), row25);
    // The caller is on line for the display (the samples differ in what they say of it).
    DoorState.LocalMode = false;
    // The stamp is the minute of the day, 12 * 60 + 0 = 720 at noon. Setting it to the present
    // minute keeps the time left at the file's value until the codes print it.
    DoorState.LastMinuteStamp =
        static_cast<uint16_t>(clock().Now().hour * 60 + clock().Now().minute);
    // Takes and drops what was sent so far, so that the next call returns only what ShowFile
    // sends.
    Sent();
    kit::ShowFile(lintel(), "INFO");
    // The display file has no line end of its own; the closing CR LF is added by ShowFile.
    EXPECT_EQ(Sent(), std::string(r.codes) + "\r\n");
  }
  if (seen == 0) GTEST_SKIP() << "none of the drop files is in " << root;
}

}  // namespace
