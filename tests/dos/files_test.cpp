#include "platform/dos/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/dos/dosinfo.h"
#include "platform/dos/fake_clock.h"
#include "tests/support/fault_files.h"
#include "tests/support/lock_holder.h"
#include "tests/support/test_support.h"

namespace {

using platform::DosError;

TEST(DosErrorTest, MapsPosixErrorsToDosNumbers) {
  struct Row {
    int posix;
    bool writing;
    int dos;
  };
  const Row rows[] = {
      {ENOENT, false, 2},  {ENOTDIR, false, 3}, {ENAMETOOLONG, false, 3}, {EMFILE, false, 4},
      {ENFILE, false, 4},  {EACCES, false, 5},  {EPERM, true, 5},         {EROFS, true, 5},
      {EISDIR, false, 5},  {EAGAIN, false, 33}, {EDEADLK, true, 33},      {ETXTBSY, false, 32},
      {ENOSPC, true, 101}, {EDQUOT, true, 101}, {EFBIG, true, 101},       {EBADF, false, 103},
      {EIO, false, 100},   {EIO, true, 101},    {EINVAL, false, 100},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE("errno " + std::to_string(r.posix) + (r.writing ? " writing" : " reading"));
    EXPECT_EQ(DosError(r.posix, r.writing), r.dos);
  }
}

TEST(ResolvePathTest, MatchesEachComponentExactlyElseWithoutCase) {
  testsupport::TempDir dir;
  mkdir("Bbs", 0755);
  mkdir("Bbs/Node1", 0755);
  dir.Write("Bbs/Node1/DORINFO1.DEF", "x");
  dir.Write("both", "lower");
  dir.Write("BOTH", "upper");
  struct Row {
    const char* name;
    const char* path;
  };
  const Row rows[] = {
      {"Bbs/Node1/DORINFO1.DEF", "Bbs/Node1/DORINFO1.DEF"},
      {"bbs\\node1\\dorinfo1.def", "Bbs/Node1/DORINFO1.DEF"},
      {"BBS/NODE1/Dorinfo1.Def", "Bbs/Node1/DORINFO1.DEF"},
      {"BBS\\", "Bbs/"},
      {"./bbs/../BBS/node1", "./Bbs/../Bbs/Node1"},
      // An exact name wins over a folded one; two folded candidates give the smaller.
      {"both", "both"},
      {"BOTH", "BOTH"},
      {"Both", "BOTH"},
      // Nothing matches: the name as written, with slashes, so creating it makes that name.
      {"bbs\\NEW\\File.TXT", "Bbs/NEW/File.TXT"},
      {"", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(platform::ResolvePath(r.name), r.path);
  }
  std::string abs = dir.path() + "/bbs/NODE1/dorinfo1.def";
  EXPECT_EQ(platform::ResolvePath(abs), dir.path() + "/Bbs/Node1/DORINFO1.DEF");
  EXPECT_TRUE(platform::EntryExists("bbs\\node1"));
  EXPECT_FALSE(platform::EntryExists("bbs\\node2"));
}

TEST(FollowLinksTest, EndsAtTheFileTheLinksName) {
  testsupport::TempDir dir;
  mkdir("shared", 0755);
  dir.Write("shared/QUESTA.Q-A", "x");
  symlink("shared/QUESTA.Q-A", "near");     // read from the link's folder
  symlink("QUESTA.Q-A", "shared/sibling");  // likewise, in a folder of its own
  symlink("sibling", "shared/chain");
  symlink((dir.path() + "/shared/QUESTA.Q-A").c_str(), "absolute");
  symlink("shared/GONE.Q-A", "dangling");
  symlink("loop2", "loop1");
  symlink("loop1", "loop2");
  struct Row {
    const char* path;
    std::string end;
  };
  const Row rows[] = {
      {"shared/QUESTA.Q-A", "shared/QUESTA.Q-A"},
      {"near", "shared/QUESTA.Q-A"},
      {"shared/sibling", "shared/QUESTA.Q-A"},
      {"shared/chain", "shared/QUESTA.Q-A"},
      {"absolute", dir.path() + "/shared/QUESTA.Q-A"},
      {"dangling", "shared/GONE.Q-A"},  // where a new file of that name would go
      {"missing", "missing"},
      {"loop1", "loop1"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.path);
    EXPECT_EQ(platform::FollowLinks(r.path), r.end);
  }
}

class FilesTest : public ::testing::Test {
 protected:
  testsupport::TempDir dir_;
  platform::PosixFiles posix_;
  testsupport::FaultFiles faults_;
};

TEST_F(FilesTest, OpenReportsDosNumbers) {
  mkdir("sub", 0755);
  platform::File file;
  EXPECT_EQ(posix_.Open("missing.txt", O_RDONLY, 0, &file).code(), 2);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(posix_.Open("nodir/file.txt", O_RDONLY, 0, &file).code(), 2);
  const platform::Status folder = posix_.Open("sub", O_RDONLY, 0, &file);
  EXPECT_EQ(folder.code(), 5);  // a directory is no file
  EXPECT_EQ(folder.posix_errno(), EISDIR);
  EXPECT_FALSE(file.IsOpen());

  dir_.Write("present.txt", "x");
  faults_.open_errno = EACCES;
  const platform::Status refused = faults_.Open("present.txt", O_RDONLY, 0, &file);
  EXPECT_EQ(refused.code(), 5);
  EXPECT_EQ(refused.posix_errno(), EACCES);
  faults_.Reset();
  ASSERT_EQ(faults_.Open("PRESENT.TXT", O_RDONLY, 0, &file).code(), 0);
  ASSERT_TRUE(file.IsOpen());
  EXPECT_TRUE(fcntl(file.fd(), F_GETFD) & FD_CLOEXEC);
}

// A failure names what was done and to which file: the name as it was resolved, and the path
// an open file was opened by.
TEST_F(FilesTest, AFailureNamesItsOperationAndPath) {
  mkdir("Node1", 0755);
  platform::File file;
  const platform::Status absent = posix_.Open("node1\\QUESTNEW.ASW", O_RDONLY, 0, &file);
  EXPECT_EQ(absent.code(), platform::kErrFileNotFound);
  EXPECT_EQ(absent.posix_errno(), ENOENT);
  EXPECT_EQ(absent.operation(), "open");
  EXPECT_EQ(absent.path(), "Node1/QUESTNEW.ASW");
  EXPECT_EQ(absent.Text(), "No such file or directory");

  dir_.Write("Node1/USER.LST", "x");
  ASSERT_TRUE(posix_.Open("node1/user.lst", O_RDONLY, 0, &file).ok());
  EXPECT_EQ(file.path(), "Node1/USER.LST");
  const platform::Status read_only = posix_.Write(file, "y");
  EXPECT_EQ(read_only.code(), platform::kErrFileNotOpen);
  EXPECT_EQ(read_only.posix_errno(), EBADF);
  EXPECT_EQ(read_only.operation(), "write");
  EXPECT_EQ(read_only.path(), "Node1/USER.LST");
}

// The File closes its descriptor when it goes, and a moved-from File is no longer open.
TEST_F(FilesTest, FileOwnsItsDescriptor) {
  dir_.Write("present.txt", "x");
  int fd = -1;
  {
    platform::File file;
    ASSERT_EQ(posix_.Open("present.txt", O_RDONLY, 0, &file).code(), 0);
    fd = file.fd();
    platform::File moved(std::move(file));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(moved.fd(), fd);
    EXPECT_GE(fcntl(fd, F_GETFD), 0);
  }
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);
  EXPECT_EQ(errno, EBADF);
}

TEST_F(FilesTest, WritesStopAtAFullDisk) {
  platform::File file;
  ASSERT_EQ(faults_.Open("out.txt", O_RDWR | O_CREAT | O_TRUNC, 0644, &file).code(), 0);
  EXPECT_EQ(faults_.Write(file, "hello ").code(), 0);
  faults_.disk_full_after = 3;
  EXPECT_EQ(faults_.Write(file, "world").code(), 101);
  EXPECT_EQ(faults_.Write(file, "!").code(), 101);
  // Over what the file holds a write needs no room; past its end it does.
  EXPECT_EQ(faults_.WriteAt(file, 0, "HELLO").code(), 0);
  EXPECT_EQ(faults_.WriteAt(file, 7, "OR!").code(), 101);
  EXPECT_EQ(dir_.Read("out.txt"), "HELLO wOR");
  faults_.Reset();
  EXPECT_EQ(faults_.Write(file, "").code(), 0);  // nothing to write is no failure
  EXPECT_EQ(faults_.Close(file).code(), 0);
  EXPECT_EQ(faults_.Write(file, "x").code(), 103);  // closed
  EXPECT_EQ(faults_.Close(file).code(), 103);
}

// A folder's entries are synced wherever the name points (any case, either slash, the root);
// a folder that is not there is a failure, not silence.
TEST_F(FilesTest, SyncsTheFolderOfAName) {
  mkdir("Node1", 0755);
  dir_.Write("Node1/QUESTT.ASW", "x");
  struct Row {
    std::string name;
    int result;
  } rows[] = {
      {"QUESTT.ASW", 0},
      {"node1\\questt.asw", 0},
      {"node1/not-yet.asw", 0},
      {dir_.path() + "/x", 0},
      {"/x", 0},
      {"nodir/QUESTT.ASW", 2},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(posix_.SyncFolder(r.name).code(), r.result);
  }
}

TEST_F(FilesTest, ReadsAtOffsetsAndTheirFaults) {
  dir_.Write("data.bin", "0123456789");
  platform::File file;
  ASSERT_EQ(faults_.Open("data.bin", O_RDWR, 0, &file).code(), 0);
  char buf[8] = {};
  std::size_t got = 99;
  EXPECT_EQ(faults_.ReadAt(file, 6, buf, sizeof buf, &got).code(), 0);
  EXPECT_EQ(std::string(buf, got), "6789");  // fewer only where the file ends
  faults_.read_error = platform::kErrDiskRead;
  EXPECT_EQ(faults_.ReadAt(file, 0, buf, sizeof buf, &got).code(), 100);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(faults_.Read(file, buf, sizeof buf, &got).code(), 100);
  faults_.Reset();
  EXPECT_EQ(faults_.Truncate(file, 4).code(), 0);
  platform::FileInfo info;
  ASSERT_EQ(faults_.Info(file, &info).code(), 0);
  EXPECT_EQ(info.size, 4);
  EXPECT_TRUE(info.regular);
  faults_.lock_held = true;
  int checks = 0;
  EXPECT_EQ(faults_.Lock(file, 0, 0, true, 1000, [&] { return ++checks > 0; }).code(), 33);
  EXPECT_EQ(checks, 1);
  faults_.Reset();
  EXPECT_EQ(faults_.Lock(file, 0, 0, true, 1000, nullptr).code(), 0);
  EXPECT_EQ(faults_.Unlock(file, 0, 0).code(), 0);
  faults_.close_error = platform::kErrDiskWrite;
  EXPECT_EQ(faults_.Close(file).code(), 101);
  EXPECT_FALSE(file.IsOpen());  // closed all the same
}

// A failure that no reader reports: what a ReadLine must overwrite.
platform::Status Stale() { return platform::Status(-1, 0, "stale", ""); }

// Reads every line of `bytes` with TextReader(max), joined by '|'.
std::string Lines(testsupport::TempDir& dir, std::string_view bytes, std::size_t max = 255) {
  dir.Write("t.txt", bytes);
  platform::PosixFiles files;
  platform::TextReader reader(files);
  EXPECT_EQ(reader.Open("T.TXT").code(), 0);
  std::string out;
  int guard = 0;
  while (!reader.AtEnd() && ++guard < 100000) {
    platform::Status error = Stale();
    out += reader.ReadLine(max, &error) + "|";
    EXPECT_EQ(error.code(), 0);
  }
  platform::Status error = Stale();
  EXPECT_EQ(reader.ReadLine(max, &error), "");  // past the end: empty lines
  EXPECT_EQ(error.code(), 0);
  return out;
}

TEST(TextReaderTest, LineRules) {
  testsupport::TempDir dir;
  struct Row {
    const char* name;
    std::string bytes;
    std::size_t max;
    std::string lines;
  };
  const Row rows[] = {
      {"CR LF", "one\r\ntwo\r\n", 255, "one|two|"},
      {"LF alone", "one\ntwo\n", 255, "one|two|"},
      {"CR alone", "one\rtwo\r", 255, "one|two|"},
      {"LF CR is two ends", "one\n\rtwo", 255, "one||two|"},
      {"empty lines", "\r\n\r\nx", 255, "||x|"},
      {"no end on the last line", "one\r\nlast", 255, "one|last|"},
      {"1Ah ends the file", "one\r\ntw\x1Ao\r\nthree\r\n", 255, "one|tw|"},
      {"1Ah at the start",
       "\x1A"
       "abc",
       255, ""},
      {"empty file", "", 255, ""},
      {"long line keeps its first bytes", "abcdefgh\r\nij\r\n", 3, "abc|ij|"},
      {"cut at a line end", "abc\r\n", 3, "abc|"},
      {"NUL and high bytes kept",
       std::string("a\0\xFF"
                   "b\n",
                   5),
       255,
       std::string("a\0\xFF"
                   "b|",
                   5)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(Lines(dir, r.bytes, r.max), r.lines);
  }
}

TEST(TextReaderTest, LinesAcrossTheBufferEdge) {
  testsupport::TempDir dir;
  // A CR as the last byte of one 4096-byte read and its LF as the first of the next.
  std::string first(4095, 'a');
  std::string bytes = first + "\r\nb\r\n" + std::string(5000, 'c') + "\r\nd";
  EXPECT_EQ(Lines(dir, bytes, 10000), first + "|b|" + std::string(5000, 'c') + "|d|");
  EXPECT_EQ(Lines(dir, bytes, 255), std::string(255, 'a') + "|b|" + std::string(255, 'c') + "|d|");
}

// Tell gives where each line starts, across the buffer's edge and past lines cut short; Seek
// goes back there in the file the reader opened, even once another file has the name.
TEST(TextReaderTest, SeekGoesBackInTheFileItOpened) {
  testsupport::TempDir dir;
  const std::vector<std::string> lines = {
      std::string(4095, 'a'), "b", std::string(5000, 'c'), "d", "", std::string(300, 'e'), "f"};
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  dir.Write("t.txt", bytes + "\x1A" + "after the end\r\n");
  platform::PosixFiles files;
  platform::TextReader reader(files);
  ASSERT_EQ(reader.Open("t.txt").code(), 0);
  std::vector<off_t> starts;
  std::vector<std::string> read;
  off_t at = 0;
  while (!reader.AtEnd() && read.size() < lines.size()) {
    EXPECT_EQ(reader.Tell(), at);
    starts.push_back(reader.Tell());
    platform::Status error = Stale();
    read.push_back(reader.ReadLine(255, &error));
    ASSERT_EQ(error.code(), 0);
    at += static_cast<off_t>(lines[read.size() - 1].size()) + 2;
  }
  ASSERT_EQ(read.size(), lines.size());
  EXPECT_TRUE(reader.AtEnd());
  const off_t end = reader.Tell();
  EXPECT_EQ(end, static_cast<off_t>(bytes.size()));

  dir.Write("new.txt", "another file\r\n");
  ASSERT_EQ(std::rename("new.txt", "t.txt"), 0);
  for (std::size_t i = starts.size(); i-- > 0;) {
    SCOPED_TRACE("line " + std::to_string(i + 1));
    ASSERT_EQ(reader.Seek(starts[i]).code(), 0);
    EXPECT_FALSE(reader.AtEnd());
    platform::Status error = Stale();
    EXPECT_EQ(reader.ReadLine(255, &error), read[i]);
    EXPECT_EQ(error.code(), 0);
    EXPECT_EQ(reader.Tell(), i + 1 < starts.size() ? starts[i + 1] : end);
  }
  ASSERT_EQ(reader.Seek(end).code(), 0);
  EXPECT_TRUE(reader.AtEnd()) << "the 1Ah still ends the file";
  reader.Close();
  EXPECT_EQ(reader.Seek(0).code(), 103);
}

// Only a regular file is opened, and the open never waits: a FIFO nobody writes to, a device
// and a socket are closed again unread; a folder or a missing name fails as Open does.
TEST(TextReaderTest, OpenRegularTakesOnlyARegularFile) {
  testsupport::TempDir dir;
  platform::PosixFiles files;
  dir.Write("plain.txt", "a\r\nb");
  ASSERT_EQ(mkfifo("fifo", 0644), 0);
  ASSERT_EQ(symlink("/dev/zero", "zero"), 0);
  ASSERT_EQ(symlink("plain.txt", "link"), 0);
  mkdir("folder", 0755);
  struct Row {
    const char* name;
    int result;
    bool regular;
  } rows[] = {
      {"PLAIN.TXT", 0, true}, {"link", 0, true},    {"fifo", 0, false},
      {"zero", 0, false},     {"folder", 5, false}, {"missing", 2, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    platform::TextReader reader(files);
    bool regular = !r.regular;
    EXPECT_EQ(reader.OpenRegular(r.name, &regular).code(), r.result);
    EXPECT_EQ(regular, r.regular);
    EXPECT_EQ(reader.IsOpen(), r.regular);
    if (r.regular) {
      platform::Status error = Stale();
      EXPECT_EQ(reader.ReadLine(255, &error), "a");
      EXPECT_EQ(reader.ReadLine(255, &error), "b");
      EXPECT_EQ(error.code(), 0);
    }
  }
}

TEST(TextReaderTest, OpenFailuresAndReadsOfAClosedReader) {
  testsupport::TempDir dir;
  platform::PosixFiles files;
  platform::TextReader reader(files);
  EXPECT_EQ(reader.Open("absent.txt").code(), 2);
  EXPECT_FALSE(reader.IsOpen());
  platform::Status error;
  EXPECT_EQ(reader.ReadLine(255, &error), "");
  EXPECT_EQ(error.code(), 103);
}

// A child process holds a lock on the first 10 bytes until it is told to let go.
class LockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(files_.Open("records.dat", O_RDWR | O_CREAT, 0644, &file_).code(), 0);
    ASSERT_EQ(files_.Write(file_, std::string(100, 'r')).code(), 0);
  }
  void TearDown() override { Release(); }
  // DOS's sharing retry on this file.
  platform::Status LockRetrying(off_t start, off_t length, bool exclusive) {
    return platform::LockRetrying(files_, clock_, file_, start, length, exclusive, retries_,
                                  delay_ms_);
  }
  platform::Status WaitForLock(off_t start, off_t length, bool exclusive, int64_t bound_ms,
                               const platform::LockWaitCheck& check) {
    return files_.Lock(file_, start, length, exclusive, bound_ms, check);
  }
  void HoldInChild(bool exclusive) {
    ASSERT_TRUE(holder_.Hold("records.dat", {.exclusive = exclusive, .length = 10}));
  }
  void Release() { holder_.Release(); }
  testsupport::TempDir dir_;
  platform::FakeClock clock_;
  platform::PosixFiles files_;
  platform::File file_;
  int retries_ = 8;
  int delay_ms_ = 100;
  testsupport::LockHolder holder_;
};

TEST_F(LockTest, HeldRegionIsRetriedThenFailed) {
  HoldInChild(true);
  retries_ = 3;
  delay_ms_ = 20;
  EXPECT_EQ(LockRetrying(0, 10, true).code(), 33);
  EXPECT_EQ(clock_.pauses, (std::vector<int>{20, 20, 20}));
  // Another region is free; a shared lock on it does not wait.
  clock_.pauses.clear();
  EXPECT_EQ(LockRetrying(10, 10, false).code(), 0);
  EXPECT_TRUE(clock_.pauses.empty());
  EXPECT_EQ(files_.Unlock(file_, 10, 10).code(), 0);
}

TEST_F(LockTest, RetrySucceedsOnceTheHolderLetsGo) {
  HoldInChild(true);
  retries_ = 8;
  delay_ms_ = 50;
  // The other node finishes its update during the door's second pause.
  clock_.After(60, [this] { Release(); });
  EXPECT_EQ(LockRetrying(0, 10, true).code(), 0);
  EXPECT_EQ(clock_.pauses, (std::vector<int>{50, 50}));
  EXPECT_EQ(files_.Unlock(file_, 0, 10).code(), 0);
}

TEST_F(LockTest, SharedLocksDoNotExcludeEachOther) {
  HoldInChild(false);
  EXPECT_EQ(LockRetrying(0, 10, false).code(), 0);
  EXPECT_TRUE(clock_.pauses.empty());
  retries_ = 0;
  delay_ms_ = 10;
  EXPECT_EQ(LockRetrying(0, 10, true).code(), 33);  // no retries: fails at once
  EXPECT_TRUE(clock_.pauses.empty());
}

// The wait blocks until the holder lets go and takes the lock then, running its check
// meanwhile; a free region is taken at once without a check.
TEST_F(LockTest, WaitTakesTheLockWhenTheHolderLetsGo) {
  HoldInChild(true);
  int checks = 0;
  std::thread other([this] {
    usleep(300000);
    Release();
  });
  EXPECT_EQ(WaitForLock(0, 10, true, 60000, [&] { return ++checks > 0; }).code(), 0);
  other.join();
  EXPECT_GE(checks, 1);
  EXPECT_EQ(files_.Unlock(file_, 0, 10).code(), 0);
  EXPECT_EQ(WaitForLock(10, 10, true, 60000,
                        [] {
                          ADD_FAILURE() << "no check is needed for a free region";
                          return true;
                        })
                .code(),
            0);
}

// A holder that stays ends the wait at the bound, the check having run about once a second;
// a check that says stop ends it at once. SIGALRM, which wakes the wait, is as it was.
TEST_F(LockTest, WaitEndsAtItsBoundOrWhenTheCheckSaysSo) {
  static int alarms = 0;
  struct sigaction mine {
  }, before{}, after{};
  mine.sa_handler = [](int) { ++alarms; };
  sigemptyset(&mine.sa_mask);
  sigaction(SIGALRM, &mine, &before);
  HoldInChild(true);
  int checks = 0;
  EXPECT_EQ(WaitForLock(0, 10, true, 1500, [&] { return ++checks > 0; }).code(), 33);
  EXPECT_GE(checks, 2);  // at the start and after a second
  checks = 0;
  EXPECT_EQ(WaitForLock(0, 10, true, 60000, [&] { return ++checks < 0; }).code(), 33);
  EXPECT_EQ(checks, 1);
  sigaction(SIGALRM, &before, &after);
  EXPECT_EQ(after.sa_handler, mine.sa_handler);
  EXPECT_EQ(alarms, 0);
}

TEST(DosInfoTest, VersionShareAndDirectories) {
  EXPECT_GE(platform::DosMajorVersion(), 3);
  EXPECT_EQ(platform::ShareInstallCheck(), 0xFF);
  testsupport::TempDir dir;
  mkdir("Doors", 0755);
  std::string start;
  ASSERT_EQ(platform::GetCurrentDir(&start).code(), 0);
  EXPECT_EQ(platform::ChangeDir("DOORS\\").code(), 0);
  std::string now;
  ASSERT_EQ(platform::GetCurrentDir(&now).code(), 0);
  EXPECT_EQ(now, start + "/Doors");
  EXPECT_EQ(platform::ChangeDir(start).code(), 0);
  EXPECT_EQ(platform::ChangeDir("nowhere").code(), 3);
  EXPECT_EQ(platform::ChangeDir("").code(), 3);
}

}  // namespace
