// The console object: its library operations, the maker's line editing, key reading and the
// ends of a keyboard, and where the character stream goes.
#include "platform/console/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "platform/dos/clock.h"
#include "platform/dos/exit.h"
#include "platform/dos/fake_clock.h"
#include "platform/dos/settings.h"
#include "platform/dos/signals.h"
#include "platform/fossil/fossil.h"
#include "tests/support/test_support.h"

namespace platform {
namespace {

// A console for tests (shown nowhere, queued keys, its stream kept) on the real clock, or on a
// fake one; Fresh() gives a new one.
class ConsoleTest : public testing::Test {
 protected:
  ConsoleTest() {
    ClearSignalsForTest();
    Fresh();
  }
  ~ConsoleTest() override {
    con_.reset();
    ClearSignalsForTest();
  }
  Console& con() { return *con_; }
  // A new console, on `clock` (the real one when none is given), with a new exit path.
  void Fresh(Clock* clock = nullptr) {
    con_.reset();
    exits_.reset();
    clock_ = clock != nullptr ? clock : &real_;
    exits_.emplace();
    con_.emplace(*clock_, *exits_, Console::ForTest{});
  }
  Clock& clock() { return *clock_; }
  ExitPath& exits() { return *exits_; }
  RealClock real_;
  Clock* clock_ = &real_;
  std::optional<ExitPath> exits_;
  std::optional<Console> con_;
};

// A pipe whose ends close with the object.
struct Pipe {
  Pipe() { EXPECT_EQ(pipe2(fd, O_CLOEXEC), 0); }
  ~Pipe() { CloseWrite(), CloseRead(); }
  void Send(std::string_view bytes) {
    ASSERT_EQ(write(fd[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void CloseWrite() {
    if (fd[1] >= 0) close(fd[1]);
    fd[1] = -1;
  }
  void CloseRead() {
    if (fd[0] >= 0) close(fd[0]);
    fd[0] = -1;
  }
  std::string Drain() {
    std::string out;
    char buf[512];
    pollfd p{fd[0], POLLIN, 0};
    while (poll(&p, 1, 0) > 0) {
      ssize_t n = read(fd[0], buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }
  int fd[2] = {-1, -1};
};

TEST_F(ConsoleTest, LibraryColoursAndCursor) {
  struct Row {
    const char* name;
    void (*apply)(Console&);
    uint8_t attr;
  } rows[] = {
      {"colour keeps the background", [](Console& c) { c.TextBackground(1), c.TextColor(14); },
       0x1E},
      {"colour plus 128 blinks", [](Console& c) { c.TextColor(4 + 128); }, 0x84},
      {"a new colour drops the blink", [](Console& c) { c.TextColor(4 + 128), c.TextColor(2); },
       0x02},
      {"background keeps colour and blink",
       [](Console& c) { c.TextColor(12 + 128), c.TextBackground(7); }, 0xFC},
      {"background takes 0-7 only", [](Console& c) { c.TextBackground(9); }, 0x17},
      {"whole attribute", [](Console& c) { c.TextAttr(0x70); }, 0x70},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Fresh();
    r.apply(con());
    EXPECT_EQ(con().Screen().Attr(), r.attr);
  }
  Fresh();
  con().Write("hello world");
  con().GotoXY(6, 1);
  con().TextBackground(4);
  con().ClrEol();
  EXPECT_EQ(con().Screen().RowText(1), "hello" + std::string(75, ' '));
  EXPECT_EQ(con().Screen().At(80, 1), (Cell{' ', 0x47}));
  EXPECT_EQ(con().WhereX(), 6);
  con().GotoXY(81, 3);  // off the screen: ignored
  con().GotoXY(3, 0);
  EXPECT_EQ(con().WhereX(), 6);
  EXPECT_EQ(con().WhereY(), 1);
  con().GotoXY(80, 25);
  EXPECT_EQ(con().WhereX(), 80);
  EXPECT_EQ(con().WhereY(), 25);
  con().ClrScr();
  EXPECT_EQ(con().WhereY(), 1);
  EXPECT_EQ(con().Screen().At(40, 12), (Cell{' ', 0x47}));
  // The library operations are not part of the character stream.
  EXPECT_EQ(con().TakeStream(), "hello world");
}

TEST_F(ConsoleTest, ReadLineEditing) {
  struct Row {
    const char* name;
    std::string keys;
    int max;
    std::string line, echo;
  } rows[] = {
      {"Enter ends, not echoed", "abc\r", 126, "abc", "abc"},
      {"Backspace removes one", "ab\bc\r", 126, "ac", "ab\b \bc"},
      {"Backspace on nothing does nothing", "\b\bx\r", 126, "x", "x"},
      {"Esc removes the whole line",
       "abc\x1b"
       "de\r",
       126, "de", "abc\b \b\b \b\b \bde"},
      {"Esc on nothing does nothing", "\x1bq\r", 126, "q", "q"},
      {"extended keys give no text",
       std::string("a\0\x48"
                   "b\0\x53\r",
                   7),
       126, "ab", "ab"},
      {"other control keys give no text",
       "a\t\x01"
       "b\r",
       126, "ab", "ab"},
      {"keys past the most are ignored", "abcd\bx\r", 3, "abx", "abc\b \bx"},
      {"CP437 letters are text", "\x81\x94\r", 126, "\x81\x94", "\x81\x94"},
      {"an empty line", "\r", 126, "", ""},
      {"LF ends a line too", "ab\n", 126, "ab", "ab"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Fresh();
    con().QueueKeys(r.keys);
    EXPECT_EQ(con().ReadLine(r.max), r.line);
    EXPECT_EQ(con().TakeStream(), r.echo);
    EXPECT_FALSE(con().KeyPressed());
  }
}

TEST_F(ConsoleTest, ReadLineHoldsAtMost126) {
  con().QueueKeys(std::string(130, 'x') + "\r");
  EXPECT_EQ(con().ReadLine(), std::string(126, 'x'));
}

TEST_F(ConsoleTest, ReadLineTakesCrLfAsOneLineEnd) {
  con().QueueKeys("ab\r\ncd\r\n\r");
  EXPECT_EQ(con().ReadLine(), "ab");
  EXPECT_EQ(con().ReadLine(), "cd");
  EXPECT_EQ(con().ReadLine(), "");
  EXPECT_FALSE(con().KeyPressed());
}

TEST_F(ConsoleTest, TestKeyboardThatRunsOutEndsTheProgram) {
  con().QueueKeys("k");
  EXPECT_TRUE(con().KeyPressed());
  EXPECT_EQ(con().ReadKey(), 'k');
  EXPECT_FALSE(con().KeyPressed());
  EXPECT_EQ(con().KeyboardFd(), -1);
  EXPECT_EQ(testsupport::EndCode(exits(), [&] { con().ReadKey(); }), 100);
  EXPECT_TRUE(exits().Current().failure);
  EXPECT_EQ(exits().Current().segment, unit::kConsole);
  EXPECT_EQ(testsupport::EndCode(exits(), [&] { con().ReadLine(); }), 100);
}

TEST_F(ConsoleTest, StreamKeyboardGivesBytesAsTheyAreUntilItsEnd) {
  Pipe keys;
  con().KeyboardFromStream(keys.fd[0], false);
  EXPECT_EQ(con().KeyboardFd(), keys.fd[0]);
  EXPECT_FALSE(con().KeyPressed());
  keys.Send("\x1b[A\x7f\x03");
  keys.CloseWrite();
  std::string got;
  for (int i = 0; i < 5; ++i) got.push_back(static_cast<char>(con().ReadKey()));
  EXPECT_EQ(got, "\x1b[A\x7f\x03");
  EXPECT_FALSE(con().KeyPressed());
  EXPECT_EQ(con().KeyboardFd(), -1);
  EXPECT_EQ(testsupport::EndCode(exits(), [&] { con().ReadKey(); }), 100);
}

TEST_F(ConsoleTest, ReadKeyBlocksInTheClockUntilAKeyComes) {
  FakeClock fake;
  Fresh(&fake);
  Pipe keys;
  con().KeyboardFromStream(keys.fd[0], false);
  fake.After(90000, [&] { keys.Send("z"); });
  EXPECT_EQ(con().ReadKey(), 'z');
  EXPECT_EQ(fake.Millis(), 90000);
  EXPECT_LE(fake.waits, 2);
  Fresh();
}

TEST_F(ConsoleTest, BreakKeyEndsWith255) {
  struct Row {
    const char* name;
    bool break_key;
    int want;  // exit code, or -1 for the key read
  } rows[] = {{"break key on", true, 255}, {"break key off: Ctrl-C is a key", false, -1}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Pipe keys;
    con().KeyboardFromStream(keys.fd[0], r.break_key);
    keys.Send("a\x03");
    EXPECT_EQ(con().ReadKey(), 'a');
    int key = 0;
    EXPECT_EQ(testsupport::EndCode(exits(), [&] { key = con().ReadKey(); }), r.want);
    if (r.want < 0) {
      EXPECT_EQ(key, 3);
    }
    con().NoKeyboard();
  }
}

TEST_F(ConsoleTest, SignalsWhileWaitingForAKey) {
  InstallSignalWatch();
  struct Row {
    const char* name;
    int sig;
    bool break_key, end_on_hangup;
    int want;
  } rows[] = {
      {"SIGINT with the break key", SIGINT, true, false, 255},
      {"SIGHUP for the maker", SIGHUP, false, true, 255},
      {"SIGTERM for the maker", SIGTERM, false, true, 255},
      {"SIGHUP for the door: the key still comes", SIGHUP, true, false, -1},
      {"SIGINT without the break key", SIGINT, false, true, -1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ClearSignalsForTest();
    Pipe keys;
    con().KeyboardFromStream(keys.fd[0], r.break_key);
    con().EndOnHangupSignal(r.end_on_hangup);
    raise(r.sig);
    keys.Send("y");
    int key = 0;
    EXPECT_EQ(testsupport::EndCode(exits(), [&] { key = con().ReadKey(); }), r.want);
    if (r.want < 0) {
      EXPECT_EQ(key, 'y');
    }
    con().NoKeyboard();
  }
  ClearSignalsForTest();
}

TEST_F(ConsoleTest, StreamDisplayGetsTheCharacterStreamByteForByte) {
  Pipe out;
  con().ShowAsStream(out.fd[1]);
  EXPECT_FALSE(con().ShownOnTerminal());
  con().Write("ab\x1b[31mc\a");
  con().GotoXY(1, 5);  // the library's operations stay in the model
  con().ClrEol();
  con().TextColor(3);
  con().WriteLine("line");
  EXPECT_EQ(out.Drain(), "");  // held until a flush
  clock().hooks().RunFlush();
  EXPECT_EQ(out.Drain(), "ab\x1b[31mc\aline\r\n");
  EXPECT_EQ(con().Screen().RowText(5).substr(0, 4), "line");
  EXPECT_EQ(con().Screen().At(1, 5).attr, 0x03);
  // The exit path writes out what is still held.
  con().Write("bye");
  EXPECT_EQ(testsupport::EndCode(exits(), [] { Halt(0); }), 0);
  EXPECT_EQ(out.Drain(), "bye");
}

TEST_F(ConsoleTest, AStreamOnTheNullDeviceIsShownNowhere) {
  const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(null_fd, 0);
  Pipe out;
  for (const bool through_show_on : {false, true}) {
    SCOPED_TRACE(through_show_on ? "ShowOn" : "ShowAsStream");
    con().ShowAsStream(out.fd[1]);
    EXPECT_FALSE(con().ShownNowhere());
    if (through_show_on) {
      con().ShowOn(null_fd);
    } else {
      con().ShowAsStream(null_fd);
    }
    EXPECT_TRUE(con().ShownNowhere());
    con().Write("text");
    EXPECT_EQ(con().Screen().RowText(1).substr(0, 4), "text");  // the model goes on
    con().ClrScr();
  }
  // Another character device is a stream as before.
  const int zero_fd = open("/dev/zero", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(zero_fd, 0);
  con().ShowAsStream(zero_fd);
  EXPECT_FALSE(con().ShownNowhere());
  con().ShowNowhere();
  close(zero_fd);
  close(null_fd);
}

long long RealMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

// A pipe whose reader never reads: the stream is given up after a second without progress
// (the write that finds it so returns then, not never), is said to be so once, and costs
// nothing afterwards. A signal ends the wait for it at once.
TEST_F(ConsoleTest, AStreamNobodyReadsIsGivenUpAfterASecond) {
  InstallSignalWatch();
  struct Row {
    const char* name;
    bool signal;
  } rows[] = {{"a stall", false}, {"a terminate signal during the stall", true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Fresh();
    ClearSignalsForTest();
    Pipe out, notice;
    con().ShowAsStream(out.fd[1]);
    con().NoticeTo(notice.fd[1]);
    const std::string line(79, 'x');
    const long long start = RealMs();
    long long waited = 0;
    int lines = 0;
    for (; lines < 40000 && !con().DisplayGivenUp(); ++lines) {
      if (r.signal && lines == 100) raise(SIGTERM);  // before the pipe is full
      const long long before = RealMs();
      con().WriteLine(line);
      waited = std::max(waited, RealMs() - before);
    }
    const long long took = RealMs() - start;
    if (r.signal) {
      EXPECT_LT(waited, 500);  // no write waits once the signal has come
      EXPECT_LT(took, 1000);
    } else {
      EXPECT_TRUE(con().DisplayGivenUp());
      EXPECT_GE(took, 900);
      EXPECT_LT(took, 5000);
      EXPECT_EQ(notice.Drain(),
                "The local screen took no output for a second: nothing more is written to it.\n");
      const long long after = RealMs();
      for (int i = 0; i < 20000; ++i) con().WriteLine(line);
      clock().hooks().RunFlush();
      EXPECT_LT(RealMs() - after, 500);
      EXPECT_EQ(notice.Drain(), "");
    }
    // Every byte the pipe took is the stream's, in order, from its start.
    const std::string got = out.Drain();
    ASSERT_GT(got.size(), 0u);
    EXPECT_EQ(got.substr(0, 81), line + "\r\n");
  }
  ClearSignalsForTest();
}

// Held stream bytes are written out while text keeps coming, at least every half second of
// the program's clock, and while the program waits for a slow line: a log is never far behind.
TEST_F(ConsoleTest, AStreamIsWrittenOutWithoutWaitingForAWait) {
  {
    FakeClock fake;
    Fresh(&fake);
    Pipe out;
    con().ShowAsStream(out.fd[1]);
    con().Write("a");
    fake.Advance(600);
    con().Write("b");
    EXPECT_EQ(out.Drain(), "ab");
    con().Write("c");
    EXPECT_EQ(out.Drain(), "");  // held until the next write-out
    Fresh();
  }
  Pipe out, line;
  con().ShowAsStream(out.fd[1]);
  con().Write("waiting");
  // A line that takes nothing: the output wait ends for its hooks before its deadline.
  int fill = 1 << 20;
  fcntl(line.fd[1], F_SETFL, O_NONBLOCK);
  while (write(line.fd[1], &fill, sizeof fill) > 0) {
  }
  const long long start = RealMs();
  while (RealMs() - start < 2000 && !clock().WaitOutput(line.fd[1], clock().Millis() + 2000)) {
    if (out.Drain() == "waiting") break;
  }
  EXPECT_LT(RealMs() - start, 1500);
}

// A pseudo-terminal: the console gets the slave, the test holds the master.
class PtyTest : public ConsoleTest {
 protected:
  PtyTest() {
    EXPECT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(tcgetattr(slave_, &before_), 0);
  }
  ~PtyTest() override {
    Fresh();
    close(slave_);
    close(master_);
  }
  termios Now() {
    termios t{};
    EXPECT_EQ(tcgetattr(slave_, &t), 0);
    return t;
  }
  void ExpectAsBefore() {
    termios t = Now();
    EXPECT_EQ(t.c_iflag, before_.c_iflag);
    EXPECT_EQ(t.c_oflag, before_.c_oflag);
    EXPECT_EQ(t.c_cflag, before_.c_cflag);
    EXPECT_EQ(t.c_lflag, before_.c_lflag);
    EXPECT_EQ(0, memcmp(t.c_cc, before_.c_cc, sizeof t.c_cc));
  }
  void Type(std::string_view bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // What the console sent to the terminal, read until it ends with `end` or a second passed.
  std::string Shown(std::string_view end) {
    std::string out;
    char buf[8192];
    while (!out.ends_with(end)) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 1000) <= 0) break;
      ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }
  int master_ = -1, slave_ = -1;
  termios before_{};
};

TEST_F(PtyTest, RawWhileReadingAndRestoredAfter) {
  con().KeyboardFromTerminal(slave_, true);
  termios raw = Now();
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(raw.c_iflag & (ICRNL | IXON | INLCR | IGNCR), 0u);
  EXPECT_EQ(raw.c_cc[VMIN], 1);
  con().Restore();
  ExpectAsBefore();
  con().Restore();  // twice is harmless
  ExpectAsBefore();
}

TEST_F(PtyTest, KeysFromTheTerminal) {
  con().KeyboardFromTerminal(slave_, true);
  Type("\r\x7f\x1b[B\x1bOP");
  std::string got;
  for (int i = 0; i < 6; ++i) got.push_back(static_cast<char>(con().ReadKey()));
  EXPECT_EQ(got, std::string("\r\b\0\x50\0\x3B", 6));
  Type("\x1b");  // nothing follows: Esc
  EXPECT_EQ(con().ReadKey(), 0x1B);
  Type("\x1b");
  while (!con().KeyPressed()) {
  }
  EXPECT_EQ(con().ReadKey(), 0x1B);
}

TEST_F(PtyTest, ExitPathsRestoreTheTerminal) {
  struct Row {
    const char* name;
    void (*end)(Console&, int master);
    int code;
  } rows[] = {
      {"Ctrl-C typed", [](Console& c, int m) { (void)!write(m, "\x03", 1), c.ReadKey(); }, 255},
      {"halt", [](Console&, int) { Halt(3); }, 3},
      {"run-time failure", [](Console&, int) { RunError(101, unit::kFiles); }, 101},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Fresh();
    con().KeyboardFromTerminal(slave_, true);
    EXPECT_NE(Now().c_lflag & ICANON, before_.c_lflag & ICANON);
    EXPECT_EQ(testsupport::EndCode(exits(), [&] { r.end(con(), master_); }), r.code);
    ExpectAsBefore();
  }
}

// A local call: the console's keyboard and the caller's line are one terminal, each switching
// it to its own raw mode. Whichever ends first, and in whatever order the two let go, the
// terminal ends as it was found, not as the other had set it.
TEST_F(PtyTest, KeyboardAndLineOnOneTerminalGiveItBackAsFound) {
  struct Row {
    const char* name;
    void (*end)(Console&, int master);
    int code;
  } rows[] = {
      {"Ctrl-C typed", [](Console& c, int m) { (void)!write(m, "\x03", 1), c.ReadKey(); }, 255},
      {"halt", [](Console&, int) { Halt(1); }, 1},
      {"run-time failure", [](Console&, int) { RunError(100, unit::kConsole); }, 100},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Fresh();
    con().KeyboardFromTerminal(slave_, true);
    const std::string setting = "fd:" + std::to_string(slave_);
    std::unique_ptr<FossilDriver> line =
        OpenLineDriver(setting.c_str(), {}, clock(), exits(), nullptr);
    FossilRegisters regs;
    regs.ax = 0x0400;
    line->Call(regs);
    ASSERT_EQ(regs.ax, kFossilAnswer);
    EXPECT_EQ(Now().c_oflag & OPOST, 0u);  // the line's raw mode is on
    EXPECT_EQ(testsupport::EndCode(exits(), [&] { r.end(con(), master_); }), r.code);
    ExpectAsBefore();
    line.reset();
    ExpectAsBefore();
  }
}

// A terminal nobody reads never holds the program: what it does not take in a second is
// dropped, and once it takes output again it gets the whole screen anew.
TEST_F(PtyTest, AStuckTerminalIsDrawnAnewWhenItTakesOutputAgain) {
  con().ShowOnTerminal(slave_);
  const long long start = RealMs();
  long long worst = 0;
  for (int i = 0; RealMs() - start < 1500; ++i) {
    const long long before = RealMs();
    con().Write(std::string(70, static_cast<char>('A' + i % 26)) + "\r\n");
    clock().hooks().RunFlush();
    worst = std::max(worst, RealMs() - before);
  }
  EXPECT_LT(worst, 200);
  con().Write("LAST");
  clock().hooks().RunFlush();
  // The reader comes back: everything still queued in the terminal, then a full repaint.
  std::string got;
  char buf[65536];
  for (int i = 0; i < 200 && got.find("LAST") == std::string::npos; ++i) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, 10) > 0) {
      const ssize_t n = read(master_, buf, sizeof buf);
      if (n > 0) got.append(buf, static_cast<size_t>(n));
    }
    clock().hooks().RunFlush();
  }
  const size_t repaint = got.rfind("\x1b[0m\x1b[H\x1b[2J");
  ASSERT_NE(repaint, std::string::npos);
  EXPECT_GT(repaint, 0u);  // not the first paint
  EXPECT_NE(got.find("LAST", repaint), std::string::npos);
}

TEST_F(PtyTest, HungUpTerminalHasNoMoreKeys) {
  con().KeyboardFromTerminal(slave_, false);
  close(master_);
  master_ = -1;
  EXPECT_FALSE(con().KeyPressed());
  EXPECT_EQ(con().KeyboardFd(), -1);
  EXPECT_EQ(testsupport::EndCode(exits(), [&] { con().ReadKey(); }), 100);
  master_ = open("/dev/null", O_RDONLY);  // something for the destructor to close
}

TEST_F(PtyTest, TerminalDisplayMirrorsTheModelAndIsLeftUsable) {
  con().ShowOnTerminal(slave_);
  EXPECT_TRUE(con().ShownOnTerminal());
  con().Write("Hi");
  clock().hooks().RunFlush();
  std::string first = Shown("\x1b[1;3H");
  EXPECT_EQ(first.rfind("\x1b[0m\x1b[H\x1b[2J\x1b[1;1H\x1b[0;37;40mHi", 0), 0u)
      << first.substr(0, 40);
  EXPECT_EQ(first.substr(first.size() - 6), "\x1b[1;3H");
  // Then only what changed: a direct cell write and the cursor.
  con().Screen().Put(10, 24, Cell{'S', 0x70});
  con().Write("!");
  clock().hooks().RunFlush();
  EXPECT_EQ(Shown("\x1b[1;4H"), "\x1b[1;3H\x1b[0;37;40m!\x1b[24;10H\x1b[0;30;47mS\x1b[1;4H");
  con().Restore();
  // Given back on a fresh line below the last text (the cell on row 24).
  EXPECT_EQ(Shown("\x1b[?25h"), "\x1b[0m\x1b[25;1H\x1b[?25h");
  // The screen is not taken back: no alternate screen, nothing cleared at the end.
  EXPECT_EQ(con().Screen().RowText(1).substr(0, 3), "Hi!");
}

}  // namespace
}  // namespace platform
