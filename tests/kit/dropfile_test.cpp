/*
 * Checks how a drop file of twelve text lines becomes fields of the door's state record, and how
 * the run ends when the file or its directory cannot be used. Most tests start from one standard
 * file, change a line, write it to a temporary directory that is also the current one, and run the
 * reader inside EndCode, which gives -1 when the program was not ended. The record outlives each
 * read within a test, so loops reset it or plant a known value wherever a stale result could pass.
 * The last tests cover the text and file name helpers on their own.
 */
#include "kit/dropfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kit/doorstate.h"
#include "kit/exitcodes.h"
#include "platform/dos/exit.h"
#include "platform/dos/files.h"
#include "tests/support/drop_files.h"
#include "tests/support/kit_fixture.h"
#include "tests/support/test_support.h"

namespace {

// The lines of a drop file, 1 to 12, each followed by `end`.
std::string DropFile(const std::vector<std::string>& lines, const char* end = "\r\n") {
  return testsupport::DropText(lines, end);
}

std::vector<std::string> StandardLines() {
  return {"The Silver Mine", "JANE", "DOE", "COM2", "2400 BAUD,N,8,1", "0", "JOHN", "SMITH",
          "Springfield, IL", "1",    "20",  "45"};
}

// The kit fixture, with DoorState as start-up leaves it.
class DropFileTest : public testsupport::KitTest {
 protected:
  // The reset leaves MinutesLeft at 5, which the failure tests use as proof that nothing was
  // filled in.
  DropFileTest() { kit::ResetDoorState(lintel()); }
  // Reads `bytes` as dorinfo1.def from the current directory; returns the end code (-1: none).
  int Read(const std::string& bytes, const char* name = "dorinfo1.def") {
    dir_.Write(name, bytes);
    int code = EndCode([&] { kit::ReadDropFile(lintel(), '1', ""); });
    // Removed after each read because names match in any case: a leftover DORINFO1.DEF could be
    // found in place of the next dorinfo1.def.
    unlink(name);
    return code;
  }
  // Reads a standard file with line `n` replaced.
  int ReadWithLine(int n, const std::string& line) {
    // Here n counts from 1, as the lines of the file do, and must lie between 1 and 12.
    auto lines = StandardLines();
    lines[n - 1] = line;
    return Read(DropFile(lines));
  }
  testsupport::TempDir dir_;
};

TEST_F(DropFileTest, FillsEveryField) {
  ASSERT_EQ(Read(DropFile(StandardLines())), -1);
  const kit::DoorStateRecord& s = DoorState;
  EXPECT_EQ(s.BbsName, "THE SILVER MINE");
  EXPECT_FALSE(s.LocalMode);
  // Ports count from 0, so COM2 is stored as 1.
  EXPECT_EQ(s.ComPort, 1);
  EXPECT_EQ(s.BaudText, "2400 BAUD,N,8,1");
  EXPECT_EQ(s.UserFirstName, "JOHN");
  EXPECT_EQ(s.UserName, "John Smith");
  EXPECT_EQ(s.UserLocation, "Springfield, IL");
  EXPECT_EQ(s.GraphicsMode, 1);
  EXPECT_EQ(s.SecurityLevel, 20);
  EXPECT_EQ(s.MinutesLeft, 45);
}

TEST_F(DropFileTest, PortLine) {
  struct Row {
    const char* line;
    bool local;
    uint8_t port;
  };
  // The port name is looked for anywhere in the line, in capitals only, so "PORT COM3:" works and
  // "com2" means local. A line with none of COM0 to COM4 is local too. In the rows with two names,
  // the later and lower one decides: "COM4 COM0" is local.
  const Row rows[] = {
      {"COM0", true, 0},        {"COM1", false, 0},     {"COM2", false, 1},      {"COM3", false, 2},
      {"COM4", false, 3},       {"COM5", true, 0},      {"", true, 0},           {"com2", true, 0},
      {"PORT COM3:", false, 2}, {"COM4 COM0", true, 0}, {"COM2 COM1", false, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.line);
    // A local line does not write ComPort, so without this reset the row after COM4 would still
    // show port 3.
    kit::ResetDoorState(lintel());
    ASSERT_EQ(ReadWithLine(4, r.line), -1);
    EXPECT_EQ(DoorState.LocalMode, r.local);
    EXPECT_EQ(DoorState.ComPort, r.port);
  }
  // COM0 leaves the port a caller had before.
  DoorState.ComPort = 2;
  ASSERT_EQ(ReadWithLine(4, "COM0"), -1);
  EXPECT_EQ(DoorState.ComPort, 2);
}

TEST_F(DropFileTest, GraphicsLine) {
  // Just the exact text "0" gives mode 0. An empty line, a space beside the zero or a second zero
  // gives mode 1.
  const std::pair<const char*, uint8_t> rows[] = {{"0", 0},  {"1", 1},  {"2", 1}, {"", 1},
                                                  {" 0", 1}, {"0 ", 1}, {"00", 1}};
  for (const auto& [line, mode] : rows) {
    SCOPED_TRACE(std::string("\"") + line + "\"");
    ASSERT_EQ(ReadWithLine(10, line), -1);
    EXPECT_EQ(DoorState.GraphicsMode, mode);
  }
}

TEST_F(DropFileTest, NumericLines) {
  struct Row {
    const char* line;
    int16_t minutes;
    uint16_t security;
  };
  const Row rows[] = {
      {"30", 30, 30},
      {"30 ", 0, 0},
      {"abc", 0, 0},
      {" 30", 30, 30},
      {"   7", 7, 7},
      {"", 0, 0},
      {" ", 0, 0},
      {"3x", 0, 0},
      {"-1", -1, 0},
      {"-", 0, 0},
      {"+12", 12, 12},
      {"007", 7, 7},
      {"\t5", 0, 0},
      {"3 0", 0, 0},
      {"1e5", 0, 0},
      // Beyond the field: held at its nearest end (16 bits signed minutes, unsigned level).
      {"32767", 32767, 32767},
      {"32768", 32767, 32768},
      {"40000", 32767, 40000},
      {"65535", 32767, 65535},
      {"65536", 32767, 65535},
      {"99999", 32767, 65535},
      {"99999999999999999999", 32767, 65535},
      {"-32768", -32768, 0},
      {"-40000", -32768, 0},
      {"-99999999999999999999", -32768, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string("\"") + r.line + "\"");
    ASSERT_EQ(ReadWithLine(12, r.line), -1);
    EXPECT_EQ(DoorState.MinutesLeft, r.minutes);
    ASSERT_EQ(ReadWithLine(11, r.line), -1);
    EXPECT_EQ(DoorState.SecurityLevel, r.security);
  }
}

TEST_F(DropFileTest, NamesAndLongLines) {
  struct Row {
    const char* first;
    const char* last;
    const char* user;
  };
  // An empty last name leaves no space behind "John", while an empty first name keeps the joining
  // space, giving " Smith". A hyphen starts a new capital and an apostrophe does not.
  const Row rows[] = {
      {"JOHN", "SMITH", "John Smith"},
      {"JOHN", "", "John"},
      {"jOHN", "o'BRIEN-smith", "John O'brien-Smith"},
      {"", "SMITH", " Smith"},
      {"", "", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.first) + "/" + r.last);
    auto lines = StandardLines();
    lines[6] = r.first;
    lines[7] = r.last;
    ASSERT_EQ(Read(DropFile(lines)), -1);
    EXPECT_EQ(DoorState.UserName, r.user);
    EXPECT_EQ(DoorState.UserFirstName, r.first);
  }
  // Fields keep their widths; a line keeps its first 255 bytes and the next line is intact.
  auto lines = StandardLines();
  lines[0] = std::string(300, 'b');
  lines[6] = std::string(40, 'F');
  lines[7] = std::string(40, 'L');
  lines[8] = std::string(260, 'c');
  ASSERT_EQ(Read(DropFile(lines)), -1);
  EXPECT_EQ(DoorState.BbsName, std::string(255, 'B'));
  EXPECT_EQ(DoorState.UserFirstName, std::string(35, 'F'));
  // The full name holds 35 characters, so a 40-letter first name fills it and nothing of the last
  // name remains.
  EXPECT_EQ(DoorState.UserName, "F" + std::string(34, 'f'));
  EXPECT_EQ(DoorState.UserLocation, std::string(255, 'c'));
  EXPECT_EQ(DoorState.GraphicsMode, 1);
  EXPECT_EQ(DoorState.MinutesLeft, 45);
}

TEST_F(DropFileTest, ShortEmptyAndBinaryFiles) {
  {
    SCOPED_TRACE("five lines");
    auto lines = StandardLines();
    // Lines past the end of the file read as empty rather than as an error. They still overwrite
    // the fields, so text becomes empty, numbers become 0 and graphics becomes 1, just as an empty
    // line gives.
    lines.resize(5);
    ASSERT_EQ(Read(DropFile(lines)), -1);
    EXPECT_EQ(DoorState.BbsName, "THE SILVER MINE");
    EXPECT_EQ(DoorState.ComPort, 1);
    EXPECT_EQ(DoorState.UserName, "");
    EXPECT_EQ(DoorState.UserFirstName, "");
    EXPECT_EQ(DoorState.UserLocation, "");
    EXPECT_EQ(DoorState.GraphicsMode, 1);
    EXPECT_EQ(DoorState.SecurityLevel, 0);
    EXPECT_EQ(DoorState.MinutesLeft, 0);
  }
  {
    SCOPED_TRACE("empty");
    // Clears what the five-line case left behind, such as the BBS name and the remote port, so the
    // checks below see this read alone.
    kit::ResetDoorState(lintel());
    ASSERT_EQ(Read(""), -1);
    EXPECT_EQ(DoorState.BbsName, "");
    EXPECT_TRUE(DoorState.LocalMode);
    EXPECT_EQ(DoorState.GraphicsMode, 1);
    EXPECT_EQ(DoorState.MinutesLeft, 0);
  }
  {
    SCOPED_TRACE("binary");
    std::string bytes;
    // 7919 is odd, so each run of 256 steps yields every byte value once, line ends and control
    // codes included. The largest product, about 158 million, fits an int. For such input just the
    // field widths are checked.
    for (int i = 0; i < 20000; ++i) bytes += static_cast<char>((i * 7919) % 256);
    ASSERT_EQ(Read(bytes), -1);
    EXPECT_LE(DoorState.BbsName.size(), 255u);
    EXPECT_LE(DoorState.UserName.size(), 35u);
  }
  {
    SCOPED_TRACE("LF alone, 1Ah after line 3");
    std::string bytes = DropFile(StandardLines(), "\n");
    bytes.insert(bytes.find("COM2"), "\x1A");
    ASSERT_EQ(Read(bytes), -1);
    EXPECT_EQ(DoorState.BbsName, "THE SILVER MINE");
    EXPECT_EQ(DoorState.BaudText, "");
    EXPECT_EQ(DoorState.MinutesLeft, 0);
  }
}

TEST_F(DropFileTest, FoundWhateverTheCaseOfItsName) {
  for (const char* name : {"DORINFO1.DEF", "dorinfo1.def", "Dorinfo1.Def"}) {
    SCOPED_TRACE(name);
    // Differs from the 45 in the file, so a value left by the previous name cannot satisfy the
    // check.
    DoorState.MinutesLeft = 5;
    ASSERT_EQ(Read(DropFile(StandardLines(), "\n"), name), -1);
    EXPECT_EQ(DoorState.MinutesLeft, 45);
  }
}

TEST_F(DropFileTest, DirectoryArgument) {
  std::filesystem::create_directories("Bbs/Node1");
  dir_.Write("Bbs/Node1/DORINFO1.DEF", DropFile(StandardLines()));
  // Either kind of slash works, with or without one at the end, and each part of the path matches
  // in any case.
  for (const char* arg : {"bbs\\node1\\", "bbs\\node1", "Bbs/Node1/", "Bbs/Node1"}) {
    SCOPED_TRACE(arg);
    DoorState.MinutesLeft = 5;
    EXPECT_EQ(EndCode([&, arg] { kit::ReadDropFile(lintel(), '1', arg); }), -1);
    EXPECT_EQ(DoorState.MinutesLeft, 45);
    // The reader must leave the current directory as it was, since the next relative argument is
    // resolved from it.
    EXPECT_EQ(std::filesystem::current_path().string(), dir_.path());
  }
  std::string abs = dir_.path() + "/bbs/node1/";
  EXPECT_EQ(EndCode([&] { kit::ReadDropFile(lintel(), '1', abs); }), -1);
  // Just the final separator is turned into a slash: the inner backslash and the letter case come
  // back as given. A directory that does not exist gives no value instead of a path.
  EXPECT_EQ(kit::ProbeDir("bbs\\node1\\"), "bbs\\node1/");
  EXPECT_EQ(kit::ProbeDir("Bbs/"), "Bbs/");
  EXPECT_EQ(kit::ProbeDir("/"), "/");
  EXPECT_EQ(kit::ProbeDir("no-such-folder/"), std::nullopt);
}

TEST_F(DropFileTest, MissingFileAndBadDirectory) {
  struct Row {
    const char* name;
    const char* dir;
    bool drop_here;
    int code;
  };
  // The directory is checked before the file, and a given directory is the one place searched. A
  // drop file in the current directory therefore rescues neither "empty" nor "missing\\", and the
  // two cases end with different codes.
  const Row rows[] = {
      {"no drop file here", "", false, kit::kExitNoDropFile},
      {"no drop file in the directory", "empty", true, kit::kExitNoDropFile},
      {"a directory that cannot be entered wins", "missing\\", true, kit::kExitBadDirectory},
      {"a file is not a directory", "plain.txt", true, kit::kExitBadDirectory},
  };
  mkdir("empty", 0755);
  dir_.Write("plain.txt", "x");
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    if (r.drop_here) dir_.Write("dorinfo1.def", DropFile(StandardLines()));
    kit::ResetDoorState(lintel());
    platform::ExitInfo seen;
    // The handler copies the exit details while the program is ending. A false failure flag there
    // marks a deliberate exit code rather than a run-time failure.
    exits().SetHandler([&] { seen = exits().Current(); });
    std::string dir = r.dir;
    EXPECT_EQ(EndCode([&] { kit::ReadDropFile(lintel(), '1', dir); }), r.code);
    EXPECT_FALSE(seen.failure);
    EXPECT_EQ(DoorState.MinutesLeft, 5);  // nothing filled
    EXPECT_EQ(std::filesystem::current_path().string(), dir_.path());
    unlink("dorinfo1.def");
    // The handler refers to seen, which dies at the end of this pass, so it is removed first.
    exits().SetHandler(nullptr);
  }
}

// A drop file that exists but cannot be opened ends with the failure of the open, which
// carries a place; an exit code 5 of its own would not.
TEST_F(DropFileTest, ADropFileThatCannotBeOpenedIsARunTimeFailure) {
  struct Row {
    const char* name;
    int open_errno;  // 0: the drop file is a directory
    int code;
  };
  // The errno of the open is turned into the matching DOS error code: 5 for access denied, 33 for
  // a lock violation and 4 for too many open files.
  const Row rows[] = {
      {"access denied", EACCES, 5},
      {"locked by another program", EAGAIN, 33},
      {"too many open files", EMFILE, 4},
      {"a directory of that name", 0, 5},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    if (r.open_errno) {
      dir_.Write("DORINFO1.DEF", DropFile(StandardLines()));
      // The file is really written first, so the search finds it and the failure comes from the
      // open itself. Without the file the run would end with the code for a missing one.
      files().open_errno = r.open_errno;
    } else {
      // No errno is planted here: opening a directory has to fail by itself and still give 5.
      mkdir("DORINFO1.DEF", 0755);
    }
    platform::ExitInfo seen;
    exits().SetHandler([&] { seen = exits().Current(); });
    kit::ResetDoorState(lintel());
    EXPECT_EQ(EndCode([&] { kit::ReadDropFile(lintel(), '1', ""); }), r.code);
    EXPECT_TRUE(seen.failure);
    EXPECT_EQ(seen.code, r.code);
    // Segment and offset together name the place of the failure: the unit is known exactly, while
    // the offset just has to be non-zero.
    EXPECT_EQ(seen.segment, platform::unit::kDropFile);
    EXPECT_NE(seen.offset, 0);
    EXPECT_EQ(DoorState.MinutesLeft, 5);
    // Clears the planted errno, so that the directory row fails for its own reason.
    files().Reset();
    std::filesystem::remove_all("DORINFO1.DEF");
    exits().SetHandler(nullptr);
  }
}

TEST_F(DropFileTest, DropFilesOfRealBbsPackages) {
  std::string root = std::string(ASKWELL_TESTDATA) + "/dropfiles";
  if (!std::filesystem::exists(root)) GTEST_SKIP() << "no drop files";
  struct Row {
    const char* package;
    const char* bbs;
    const char* baud;
    int16_t minutes;
  };
  const Row rows[] = {
      {"synchronet", "EXAMPLE BBS", "38400 BAUD,N,8,1", 45},
      {"wwiv", "EXAMPLE BBS", "38400 BAUD,N,8,1", 44},
      {"envy", "EXAMPLE BBS", "115200 BAUD,N,8,1", 45},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.package);
    std::string dir = root + "/" + r.package;
    // A package without sample files is passed over, so a partial set of test data still checks
    // the rest.
    if (!std::filesystem::exists(dir)) continue;
    kit::ResetDoorState(lintel());
    ASSERT_EQ(EndCode([&] { kit::ReadDropFile(lintel(), '1', dir); }), -1);
    const kit::DoorStateRecord& s = DoorState;
    EXPECT_EQ(s.BbsName, r.bbs);
    // COM1 is stored as port 0, the same number a local session has after a reset, so this flag is
    // what tells the two apart.
    EXPECT_FALSE(s.LocalMode);
    EXPECT_EQ(s.ComPort, 0);
    EXPECT_EQ(s.BaudText, r.baud);
    EXPECT_EQ(s.UserFirstName, "JOHN");
    EXPECT_EQ(s.UserName, "John Smith");
    EXPECT_EQ(s.UserLocation, "NEW YORK, NY");
    EXPECT_EQ(s.GraphicsMode, 1);
    EXPECT_EQ(s.SecurityLevel, 20);
    EXPECT_EQ(s.MinutesLeft, r.minutes);
  }
}

TEST(TextOpsTest, ProperCase) {
  // Letters are lowered, then raised at the start and after a space or hyphen. A digit takes up
  // the starting place, so "3RD" becomes "3rd" and not "3Rd". Repeated and leading spaces are
  // kept.
  const std::pair<const char*, const char*> rows[] = {
      {"jOHN o'BRIEN-smith", "John O'brien-Smith"},
      {"McDONALD", "Mcdonald"},
      {"JOHN SMITH", "John Smith"},
      {"john  smith", "John  Smith"},
      {" leading", " Leading"},
      {"mary-jane-o'neil", "Mary-Jane-O'neil"},
      {"3RD ave", "3rd Ave"},
      {"\x8E"
       "DAM",
       "\x8E"
       "dam"},  // a letter above 7Fh is left alone, the rest follow
      {"a-", "A-"},
      {"-x", "-X"},
      {"", ""},
  };
  for (const auto& [in, out] : rows) {
    SCOPED_TRACE(in);
    EXPECT_EQ(kit::ProperCase(in), out);
  }
  // The result is cut to 255 characters, the limit of a DOS-style string with a length byte.
  EXPECT_EQ(kit::ProperCase(std::string(300, 'a')).size(), 255u);
}

TEST(TextOpsTest, UpperTextLowerLetterAndFileExists) {
  // Just a to z change: digits, punctuation and bytes above 7Fh come back as they were.
  EXPECT_EQ(kit::UpperText("abc xyz-09 \x84\xE1{}"), "ABC XYZ-09 \x84\xE1{}");
  EXPECT_EQ(kit::LowerLetter('A'), 'a');
  EXPECT_EQ(kit::LowerLetter('Z'), 'z');
  EXPECT_EQ(kit::LowerLetter('a'), 'a');
  // '@' and '[' sit directly before 'A' and after 'Z' in ASCII, so these two lines catch a range
  // that is one too wide at either end.
  EXPECT_EQ(kit::LowerLetter('@'), '@');
  EXPECT_EQ(kit::LowerLetter('['), '[');
  testsupport::TempDir dir;
  dir.Write("Welcome.Ans", "x");
  // The relative path lands in the temporary directory, because creating that object makes it the
  // current one.
  mkdir("Sub", 0755);
  EXPECT_TRUE(kit::FileExists("WELCOME.ANS"));
  EXPECT_TRUE(kit::FileExists("sub"));  // a directory counts
  EXPECT_FALSE(kit::FileExists("welcome.asc"));
  EXPECT_FALSE(kit::FileExists(""));
  // Linux paths longer than DOS's 79 characters are taken whole.
  std::string deep = "Sub/" + std::string(100, 'd');
  mkdir(deep.c_str(), 0755);
  dir.Write(deep + "/f.txt", "x");
  // The file was written as f.txt, so this also shows that case is ignored below a directory name
  // of 100 letters.
  EXPECT_TRUE(kit::FileExists(deep + "/F.TXT"));
  EXPECT_FALSE(kit::FileExists(deep + "/G.TXT"));
}

}  // namespace
