// The line drivers against real peers: a socket pair handed over as fd:N, a TCP listener on
// loopback, a Unix listener, and a pseudo-terminal whose slave is given as a device path or
// as fd:N (the test holds the master, as the modem side would).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>

#include "platform/dos/clock.h"
#include "platform/dos/exit.h"
#include "platform/dos/fake_clock.h"
#include "platform/dos/settings.h"
#include "platform/dos/signals.h"
#include "platform/dos/stall.h"
#include "platform/fossil/fossil.h"
#include "tests/support/test_support.h"

namespace {

using platform::FossilDriver;

constexpr uint16_t kWaiting = 0x0100;
constexpr uint16_t kAllSent = 0x4000;
constexpr uint16_t kCarrier = 0x0080;

const std::string kIac = "\xff";

uint16_t Fossil(FossilDriver& line, uint8_t function, uint8_t al = 0) {
  platform::FossilRegisters regs;
  regs.ax = static_cast<uint16_t>(function << 8 | al);
  line.Call(regs);
  return regs.ax;
}

void Send(FossilDriver& line, std::string_view bytes) {
  for (char c : bytes) Fossil(line, 0x01, static_cast<uint8_t>(c));
}

// What the door receives, read the way the kit does (03h, then 02h), waiting on WaitFd;
// stops after `n` bytes, at a hang-up or after two seconds of silence.
std::string DoorReads(FossilDriver& line, size_t n) {
  std::string got;
  while (got.size() < n) {
    const uint16_t status = Fossil(line, 0x03);
    if (status & kWaiting) {
      got.push_back(static_cast<char>(Fossil(line, 0x02) & 0xFF));
      continue;
    }
    if (!(status & kCarrier)) break;
    pollfd p{line.WaitFd(), POLLIN, 0};
    if (poll(&p, 1, 2000) <= 0) break;
  }
  return got;
}

// What the peer receives: `n` bytes, or less after two seconds of silence.
std::string PeerReads(int fd, size_t n) {
  std::string got;
  while (got.size() < n) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 2000) <= 0) break;
    char buf[4096];
    const ssize_t r = read(fd, buf, std::min(sizeof buf, n - got.size()));
    if (r <= 0) break;
    got.append(buf, static_cast<size_t>(r));
  }
  return got;
}

// Takes whatever the peer's end holds right now.
void PeerTakesWhatIsThere(int fd) {
  char buf[4096];
  while (recv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {
  }
}

// Waits at most `ms` for a child to end; kills it when it does not. Its exit code, or -1.
int WaitChild(pid_t pid, int ms) {
  for (int i = 0; i < ms / 10; ++i) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    usleep(10000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

void PeerWrites(int fd, std::string_view bytes) {
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// One line under test and the test's end of it.
struct Line {
  std::string setting;
  int peer = -1;       // the test's end: the other socket, the accepted connection, the master
  int listener = -1;   // TCP and Unix: accepted from after the driver connected
  int inherited = -1;  // fd:N: the descriptor handed over
  int slave = -1;      // ptys: the slave, held by the test to look at its settings
  std::string dir;     // Unix: the socket's directory
  platform::ExitPath exits;  // what the driver registers its clean-up with
  std::unique_ptr<FossilDriver> driver;
  platform::Status opened;
  platform::RealClock real;
  platform::Clock* clock = &real;  // what the driver waits on
  platform::Settings settings;     // the door's, as an empty environment gives them

  Line() = default;
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;
  ~Line() {
    driver.reset();
    CloseFd(peer);
    CloseFd(listener);
    CloseFd(inherited);
    if (slave != inherited) CloseFd(slave);
    if (!dir.empty()) {
      unlink((dir + "/line").c_str());
      rmdir(dir.c_str());
    }
  }

  void Open() {
    driver = platform::OpenLineDriver(setting.c_str(), settings, *clock, exits, &opened);
    if (listener >= 0) peer = accept(listener, nullptr, nullptr);
  }
};

using LineMaker = std::function<void(Line&)>;

struct LineKind {
  const char* name;
  LineMaker make;
  bool pty = false;
};
// A case prints as its name in test listings.
inline void PrintTo(const LineKind& c, std::ostream* os) { *os << c.name; }

void SocketPairLine(Line& line) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  line.peer = sv[0];
  line.inherited = sv[1];
  line.setting = "fd:" + std::to_string(sv[1]);
}

void TcpLine(Line& line) {
  line.listener = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(line.listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(line.listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(line.listener, 1), 0);
  socklen_t len = sizeof addr;
  ASSERT_EQ(getsockname(line.listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  line.setting = "tcp:127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
}

void UnixLine(Line& line) {
  char tmpl[] = "/tmp/askwell-line-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  line.dir = tmpl;
  line.listener = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(line.listener, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string path = line.dir + "/line";
  std::strcpy(addr.sun_path, path.c_str());
  ASSERT_EQ(bind(line.listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(line.listener, 1), 0);
  line.setting = "unix:" + path;
}

void PtyDeviceLine(Line& line) {
  char name[128];
  ASSERT_EQ(openpty(&line.peer, &line.slave, name, nullptr, nullptr), 0);
  line.setting = name;
}

void PtyFdLine(Line& line) {
  ASSERT_EQ(openpty(&line.peer, &line.slave, nullptr, nullptr, nullptr), 0);
  line.inherited = line.slave;
  line.setting = "fd:" + std::to_string(line.slave);
}

class LineTest : public testing::TestWithParam<LineKind> {
 protected:
  void SetUp() override {
    platform::ClearSignalsForTest();
    GetParam().make(line_);
    if (HasFatalFailure()) return;
    line_.Open();
    ASSERT_GE(line_.peer, 0);
    ASSERT_EQ(platform::LineFailureText(line_.setting.c_str(), line_.opened), "");
  }
  Line line_;
};

TEST_P(LineTest, BytesPassBothWaysAndTelnetIsFiltered) {
  FossilDriver& line = *line_.driver;
  ASSERT_EQ(Fossil(line, 0x04), 0x1954);
  EXPECT_EQ(Fossil(line, 0x03), kAllSent | kCarrier);

  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  Send(line, all);
  EXPECT_TRUE(line.WaitDrained(line_.clock->Millis() + 2000));
  std::string want_out = all;
  want_out.back() = ' ';  // FF leaves as a blank
  EXPECT_EQ(PeerReads(line_.peer, 256), want_out);

  // Every byte but FF comes in as sent (0..254 holds a CR followed by 0Eh, which stays).
  const std::string typed = all.substr(0, 255) + "A\r\nB\r" + std::string(1, '\0') + "C\rD" + kIac +
                            kIac + kIac + "\xfb\x01" + kIac + "\xfa\x18" + std::string(1, '\0') +
                            "x" + kIac + "\xf0" + "E\x03";
  PeerWrites(line_.peer, typed);
  const std::string want_in = all.substr(0, 255) +
                              "A\rB\rC\rD\xff"
                              "E\x03";
  EXPECT_EQ(DoorReads(line, want_in.size()), want_in);
}

TEST_P(LineTest, LargeOutputArrivesWhole) {
  FossilDriver& line = *line_.driver;
  ASSERT_EQ(Fossil(line, 0x04), 0x1954);
  std::string text;
  for (int i = 0; i < 100000; ++i) text.push_back(static_cast<char>('a' + i % 26));
  // The peer reads while the door sends: the send buffer fills and is pushed out many times.
  std::string got;
  pid_t reader = fork();
  if (reader == 0) {
    got = PeerReads(line_.peer, text.size());
    _exit(got == text ? 0 : 1);
  }
  Send(line, text);
  line.Drain(5000);
  EXPECT_EQ(Fossil(line, 0x03) & (kAllSent | kCarrier), kAllSent | kCarrier);
  EXPECT_EQ(WaitChild(reader, 10000), 0) << "the peer got every byte in order";
}

// A block leaves exactly as the same bytes sent one by one with 01h: FF as a blank, in order,
// through many fillings of the send buffer, mixed with single bytes; also a block that finds
// nothing held and more than the line takes at once.
TEST_P(LineTest, BlockLeavesAsSingleBytesWould) {
  FossilDriver& line = *line_.driver;
  ASSERT_EQ(Fossil(line, 0x04), 0x1954);
  std::string block;
  for (int i = 0; i < 50000; ++i) block.push_back(static_cast<char>(i % 256));
  std::string large;
  for (int i = 0; i < 600000; ++i)
    large.push_back(static_cast<char>(i % 251 == 0 ? 0xFF : 'a' + i % 26));
  std::string want = "<" + block + ">" + large + ".";
  std::replace(want.begin(), want.end(), '\xff', ' ');
  pid_t reader = fork();
  if (reader == 0) {
    const std::string got = PeerReads(line_.peer, want.size());
    _exit(got == want ? 0 : 1);
  }
  Send(line, "<");
  line.SendBlock(reinterpret_cast<const uint8_t*>(block.data()), block.size());
  line.SendBlock(nullptr, 0);
  Send(line, ">");
  line.Drain(5000);
  line.SendBlock(reinterpret_cast<const uint8_t*>(large.data()), large.size());
  Send(line, ".");
  line.Drain(5000);
  EXPECT_EQ(Fossil(line, 0x03) & (kAllSent | kCarrier), kAllSent | kCarrier);
  EXPECT_EQ(WaitChild(reader, 10000), 0) << "the peer got every byte in order";
}

TEST_P(LineTest, HangUpIsSeenAtOnce) {
  FossilDriver& line = *line_.driver;
  ASSERT_EQ(Fossil(line, 0x04), 0x1954);
  const int wait_fd = line.WaitFd();
  ASSERT_GE(wait_fd, 0);
  CloseFd(line_.peer);
  pollfd p{wait_fd, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 1000), 1) << "the key wait wakes on the hang-up";
  EXPECT_EQ(Fossil(line, 0x03) & kCarrier, 0);
  EXPECT_EQ(line.WaitFd(), -1) << "no wait spins on a hung-up line";
  Send(line, "lost");
  EXPECT_EQ(Fossil(line, 0x03), kAllSent) << "down for good; nothing is held";
  EXPECT_FALSE(line.WaitDrained(line_.clock->Millis() + 1000));
}

TEST_P(LineTest, SignalledHangUpIsNoCarrier) {
  FossilDriver& line = *line_.driver;
  ASSERT_EQ(Fossil(line, 0x04), 0x1954);
  platform::InstallSignalWatch();
  raise(SIGHUP);
  EXPECT_EQ(Fossil(line, 0x03) & kCarrier, 0);
  EXPECT_EQ(line.WaitFd(), -1);
  platform::ClearSignalsForTest();
}

class LineTtyTest : public LineTest {};

TEST_P(LineTtyTest, TerminalIsRawForTheRun) {
  FossilDriver& line = *line_.driver;
  termios before{};
  ASSERT_EQ(tcgetattr(line_.slave, &before), 0);
  ASSERT_EQ(Fossil(line, 0x04), 0x1954);
  termios during{};
  ASSERT_EQ(tcgetattr(line_.slave, &during), 0);
  EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(during.c_cflag, before.c_cflag) << "speed, parity and modem control untouched";
  // Enter arrives as CR and Ctrl-C as a key; nothing is echoed back to the caller.
  PeerWrites(line_.peer, "\x03\r");
  EXPECT_EQ(DoorReads(line, 2), "\x03\r");
  pollfd p{line_.peer, POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 50), 0) << "no echo";
}

std::string KindName(const testing::TestParamInfo<LineKind>& info) { return info.param.name; }

const LineKind kKinds[] = {
    {"SocketPairAsFd", SocketPairLine},
    {"Tcp", TcpLine},
    {"Unix", UnixLine},
    {"PtyAsDevice", PtyDeviceLine, true},
    {"PtyAsFd", PtyFdLine, true},
};

INSTANTIATE_TEST_SUITE_P(Kinds, LineTest, testing::ValuesIn(kKinds), KindName);
INSTANTIATE_TEST_SUITE_P(Kinds, LineTtyTest, testing::Values(kKinds[3], kKinds[4]), KindName);

// Every way out leaves the line as it was given: terminal settings back, an inherited
// descriptor open with its flags as they were.
enum class WayOut { kDeinit, kDestroyed, kProgramEnd };
inline void PrintTo(WayOut w, std::ostream* os) {
  *os << (w == WayOut::kDeinit ? "deinit" : w == WayOut::kDestroyed ? "destroyed" : "program end");
}

class LineLeftAsGivenTest : public testing::TestWithParam<std::tuple<LineKind, WayOut>> {};

TEST_P(LineLeftAsGivenTest, SettingsAndDescriptorsPutBack) {
  const auto& [kind, way] = GetParam();
  Line line;
  kind.make(line);
  ASSERT_FALSE(HasFatalFailure());
  termios before{};
  if (kind.pty) {
    ASSERT_EQ(tcgetattr(line.slave, &before), 0);
  }
  const int flags_before = line.inherited >= 0 ? fcntl(line.inherited, F_GETFL) : 0;
  line.Open();
  ASSERT_EQ(Fossil(*line.driver, 0x04), 0x1954);
  Send(*line.driver, "bye\r\n");
  // The caller reads as a caller does, while the line is let go (05h waits until the caller
  // has everything).
  std::string got;
  std::thread caller([&] { got = PeerReads(line.peer, 5); });
  switch (way) {
    case WayOut::kDeinit: Fossil(*line.driver, 0x05); break;
    case WayOut::kDestroyed: line.driver.reset(); break;
    case WayOut::kProgramEnd:
      EXPECT_EQ(testsupport::EndCode(line.exits, [] { platform::Halt(3); }), 3);
      break;
  }
  caller.join();
  EXPECT_EQ(got, "bye\r\n") << "held output is not lost";
  if (kind.pty) {
    termios after{};
    ASSERT_EQ(tcgetattr(line.slave, &after), 0);
    EXPECT_TRUE(SameSettings(before, after));
  }
  if (line.inherited >= 0) {
    EXPECT_EQ(fcntl(line.inherited, F_GETFL), flags_before) << "open, no O_NONBLOCK left";
    // Still connected: the BBS can go on using it.
    PeerWrites(line.peer, "k\n");
    char c[2];
    EXPECT_GT(read(line.inherited, c, 2), 0);
  } else if (way == WayOut::kDeinit && !kind.pty) {
    EXPECT_EQ(PeerReads(line.peer, 1), "") << "a connection of the door's own is closed";
  }
}

std::string KindAndWayName(const testing::TestParamInfo<std::tuple<LineKind, WayOut>>& info) {
  static const char* const kWays[] = {"Deinit", "Destroyed", "ProgramEnd"};
  return std::string(std::get<0>(info.param).name) + "_" +
         kWays[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(Ways, LineLeftAsGivenTest,
                         testing::Combine(testing::ValuesIn(kKinds),
                                          testing::Values(WayOut::kDeinit, WayOut::kDestroyed,
                                                          WayOut::kProgramEnd)),
                         KindAndWayName);

// The drain check made before each byte with OUTBUFF unset: it pushes the byte without
// reading the line, but only for a short while after a status call read it, so that keys and
// a hang-up are still found by 03h that soon; a write that finds the caller gone says so.
TEST(LineQuickDrain, PushesWithoutReadingOnlySoonAfterAStatus) {
  platform::FakeClock fake;
  Line line;
  line.clock = &fake;
  SocketPairLine(line);
  line.Open();
  FossilDriver& driver = *line.driver;
  ASSERT_EQ(Fossil(driver, 0x04), 0x1954);
  EXPECT_FALSE(driver.QuickDrained()) << "no status has read the line yet";

  ASSERT_EQ(Fossil(driver, 0x03) & (kAllSent | kCarrier), kAllSent | kCarrier);
  Send(driver, "a");
  EXPECT_TRUE(driver.QuickDrained());
  EXPECT_EQ(PeerReads(line.peer, 1), "a");

  ASSERT_EQ(write(line.peer, "k", 1), 1);
  fake.Advance(49);
  Send(driver, "b");
  EXPECT_TRUE(driver.QuickDrained()) << "the key waits in the kernel for the next status";
  fake.Advance(1);
  EXPECT_FALSE(driver.QuickDrained()) << "the status is due: it reads what has arrived";
  EXPECT_EQ(Fossil(driver, 0x03) & kWaiting, kWaiting);
  EXPECT_EQ(PeerReads(line.peer, 1), "b");

  CloseFd(line.peer);
  Send(driver, "c");
  EXPECT_FALSE(driver.QuickDrained()) << "the write finds the caller gone";
  EXPECT_EQ(Fossil(driver, 0x03) & kCarrier, 0);
}

// A peer that stops reading: once the socket is full, a push that makes no progress for
// two minutes declares the line down. Progress (the peer reading a little) restarts the count.
TEST(LineStall, PeerThatStopsReadingTakesTheLineDown) {
  struct Row {
    const char* name;
    bool via_flush_hook;    // else: 01h finds its buffer full
    int64_t peer_reads_at;  // -1: never
    int64_t down_at;
  };
  const Row rows[] = {
      {"SendBufferFull", false, -1, 120000},
      {"FlushBeforeAWait", true, -1, 120000},
      // The peer reads at 100 s, inside a wait that runs to 120 s; the bound starts over
      // from the progress seen there.
      {"ProgressRestartsTheBound", true, 100000, 240000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    platform::FakeClock fake;
    fake.output_ready = false;
    Line line;
    line.clock = &fake;
    SocketPairLine(line);
    const int small = 4096;
    setsockopt(line.inherited, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    line.Open();
    FossilDriver& driver = *line.driver;
    ASSERT_EQ(Fossil(driver, 0x04), 0x1954);
    if (row.peer_reads_at >= 0) {
      fake.After(row.peer_reads_at, [&] { PeerTakesWhatIsThere(line.peer); });
    }
    const std::string chunk(512, 'x');
    size_t sent = 0;
    while ((Fossil(driver, 0x03) & kCarrier) && sent < (8u << 20)) {
      if (row.via_flush_hook && !(Fossil(driver, 0x03) & kAllSent)) {
        fake.hooks().RunFlush();
        continue;
      }
      Send(driver, chunk);
      sent += chunk.size();
    }
    EXPECT_EQ(Fossil(driver, 0x03) & kCarrier, 0);
    EXPECT_EQ(fake.Millis(), row.down_at);
  }
}

// A socket pair under the fake clock whose door end holds little, so that the driver's own
// buffer fills at once; the test's end is the caller.
struct SlowSocket {
  platform::FakeClock clock;
  Line line;
  SlowSocket() {
    clock.output_ready = false;
    line.clock = &clock;
    SocketPairLine(line);
    const int small = 4096;
    setsockopt(line.inherited, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    line.Open();
  }
  FossilDriver& driver() { return *line.driver; }
};

// Every wait for a slow line runs the driver's wait check at each minute boundary it passes
// (on the fake clock the minutes fall on whole multiples of 60 s), whichever way it waits, and
// a check that ends the program (the time limit) ends the wait.
TEST(LineWaitCheck, RunsEveryMinuteOfAWaitForTheLine) {
  const struct {
    const char* name;
    std::function<void(SlowSocket&)> wait;
  } ways[] = {
      {"SendBufferFull",
       [](SlowSocket& s) {
         s.driver().SendBlock(reinterpret_cast<const uint8_t*>(std::string(1 << 20, 'x').data()),
                              1 << 20);
       }},
      {"FlushBeforeAWait",
       [](SlowSocket& s) {
         Send(s.driver(), std::string(32768, 'x'));
         s.clock.hooks().RunFlush();
       }},
      {"Release",
       [](SlowSocket& s) {
         Send(s.driver(), std::string(32768, 'x'));
         Fossil(s.driver(), 0x05);
       }},
      {"UnbufferedDrainWait",
       [](SlowSocket& s) {
         Send(s.driver(), std::string(32768, 'x'));
         s.driver().WaitDrained(INT64_MAX);
       }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    SlowSocket slow;
    ASSERT_EQ(Fossil(slow.driver(), 0x04), 0x1954);
    std::vector<int64_t> checked_at;
    slow.driver().SetWaitCheck([&] {
      checked_at.push_back(slow.clock.Millis());
      if (slow.clock.Millis() >= 120000) platform::Halt(2);
    });
    EXPECT_EQ(testsupport::EndCode(slow.line.exits, [&] { way.wait(slow); }), 2);
    slow.driver().SetWaitCheck(nullptr);
    EXPECT_EQ(checked_at, (std::vector<int64_t>{0, 60000, 120000}))
        << "the first at the first wait";
    int flushes = 0;
    const int id = slow.clock.hooks().AddFlush([&] { ++flushes; });
    slow.clock.hooks().RunFlush();
    slow.clock.hooks().RemoveFlush(id);
    EXPECT_EQ(flushes, 1) << "flushing goes on after a flush hook ended the program";
  }
}

// The release (05h) lets the line go only once every byte has reached the caller, for as
// long as the line takes them: here 32 KB to a caller who reads 1 KB a second, far longer
// than the few seconds a release once gave. A caller who stops reading costs the stall bound,
// and the line is then down.
TEST(LineRelease, WaitsAsLongAsTheLineTakesOutput) {
  for (bool reads : {true, false}) {
    SCOPED_TRACE(reads ? "caller reads slowly" : "caller stops reading");
    SlowSocket slow;
    FossilDriver& driver = slow.driver();
    ASSERT_EQ(Fossil(driver, 0x04), 0x1954);
    std::string got;
    std::function<void()> read_some = [&] {
      char buf[1024];
      const ssize_t n = recv(slow.line.peer, buf, sizeof buf, MSG_DONTWAIT);
      if (n > 0) got.append(buf, static_cast<size_t>(n));
      slow.clock.After(1000, read_some);
    };
    if (reads) slow.clock.After(1000, read_some);
    const std::string text(32768, 'r');
    Send(driver, text);
    Fossil(driver, 0x05);
    if (reads) {
      EXPECT_EQ(got, text);
      EXPECT_GE(slow.clock.Millis(), 31000);
      EXPECT_TRUE(driver.WaitDelivered(slow.clock.Millis())) << "nothing lost";
    } else {
      EXPECT_EQ(slow.clock.Millis(), platform::kDefaultStallMs);
      EXPECT_FALSE(driver.WaitDelivered(slow.clock.Millis())) << "the line is down";
    }
  }
}

// The release waits for a caller who takes the last bytes piece by piece as they come only as
// long as that reading goes on: once the kernel's queue is seen to shrink in the quick looks
// before a wait, the next wait looks as quickly rather than sleeping twice as long. The caller
// here runs on the door's processor and reads one piece each time the door yields it.
TEST(LineRelease, ACallerReadingTheLastBytesPieceByPieceIsNotWaitedForLonger) {
  platform::FakeClock fake;
  Line line;
  line.clock = &fake;
  SocketPairLine(line);
  line.Open();
  FossilDriver& driver = *line.driver;
  ASSERT_EQ(Fossil(driver, 0x04), 0x1954);
  constexpr size_t kPiece = 64;
  constexpr int kPieces = 64;
  std::string text;
  for (int i = 0; i < kPieces; ++i) {
    const std::string piece(kPiece, static_cast<char>('a' + i % 26));
    driver.SendBlock(reinterpret_cast<const uint8_t*>(piece.data()), piece.size());
    text += piece;
  }
  cpu_set_t was;
  ASSERT_EQ(sched_getaffinity(0, sizeof was, &was), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(sched_getcpu(), &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  std::string got;
  std::thread caller([&] {
    sched_setaffinity(0, sizeof one, &one);
    char buf[kPiece];
    while (got.size() < text.size()) {
      const ssize_t n = read(line.peer, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
      sched_yield();
    }
  });
  const int64_t start = fake.Millis();
  const bool delivered = driver.WaitDelivered(start + platform::kDefaultStallMs);
  const int64_t waited = fake.Millis() - start;
  caller.join();
  sched_setaffinity(0, sizeof was, &was);
  EXPECT_TRUE(delivered);
  EXPECT_EQ(got, text);
  // Waits that double to the longest sleep while the reading goes on stand for seconds.
  EXPECT_LT(waited, 1000) << "ms the waits stood for";
}

// What the caller has not received counts the driver's buffer and the kernel's queue; the
// line's rate is what it took while it had something to take.
TEST(LineBacklog, CountsWhatTheKernelHoldsAndMeasuresTheRate) {
  platform::FakeClock fake;
  Line line;
  line.clock = &fake;
  SocketPairLine(line);
  line.Open();
  FossilDriver& driver = *line.driver;
  ASSERT_EQ(Fossil(driver, 0x04), 0x1954);
  EXPECT_EQ(driver.LineBacklog().held, 0u);
  const std::string text(8192, 'b');
  driver.SendBlock(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  FossilDriver::Backlog b = driver.LineBacklog();
  EXPECT_EQ(b.handed, 8192u);
  EXPECT_EQ(b.in_driver, 0u) << "the kernel took it all";
  EXPECT_GE(b.held, 8192u) << "but the caller has not read it";
  EXPECT_EQ(b.rate, 0u) << "not measured yet";
  fake.Advance(2000);
  EXPECT_EQ(PeerReads(line.peer, 8192), text);
  b = driver.LineBacklog();
  EXPECT_EQ(b.held, 0u);
  EXPECT_EQ(b.rate, 4096u) << "8 KB in 2 s";
}

// A hang-up signal that comes just before a wait for a full line begins (between the driver's
// last look at the signal flags and the wait) still ends the wait at once.
TEST(LineStall, HangUpSignalJustBeforeAWaitForAFullLineEndsIt) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  fcntl(sv[1], F_SETFL, O_NONBLOCK);
  const std::string block(65536, 'x');
  while (write(sv[1], block.data(), block.size()) > 0) {
  }
  platform::ClearSignalsForTest();
  platform::InstallSignalWatch();
  raise(SIGHUP);
  platform::RealClock clock;
  const int64_t start = clock.Millis();
  EXPECT_FALSE(clock.WaitOutput(sv[1], start + 3000));
  EXPECT_LT(clock.Millis() - start, 1000);
  EXPECT_TRUE(platform::HangupSignalled());
  platform::ClearSignalsForTest();
  close(sv[0]);
  close(sv[1]);
}

TEST(LineOpen, LinesThatCannotBeOpenedGiveNoDriverAndAReason) {
  const int read_only = open("/dev/null", O_RDONLY);
  const std::string ro = std::to_string(read_only);
  // A port on which nothing listens, and a descriptor number that is not open.
  int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  getsockname(probe, reinterpret_cast<sockaddr*>(&addr), &len);
  const std::string port = std::to_string(ntohs(addr.sin_port));
  const std::string closed_fd = std::to_string(probe);
  close(probe);
  testsupport::TempDir dir;

  // What the sysop is told, and what failed on what (the address or path, or the setting).
  struct Row {
    std::string setting, why, operation, path;
  };
  const Row rows[] = {
      {"none", "ASKWELL_LINE=none: no line is configured", "parse", "none"},
      {"fd:" + closed_fd,
       "ASKWELL_LINE=fd:" + closed_fd + ": descriptor " + closed_fd +
           " is not open: Bad file descriptor",
       "inherit", "descriptor " + closed_fd},
      {"fd:" + ro,
       "ASKWELL_LINE=fd:" + ro + ": descriptor " + ro + " is not open for reading and writing",
       "inherit", "descriptor " + ro},
      {"fd:3x", "ASKWELL_LINE=fd:3x: bad descriptor number \"3x\"", "parse", "fd:3x"},
      {"tcp:127.0.0.1:" + port,
       "ASKWELL_LINE=tcp:127.0.0.1:" + port + ": cannot connect: Connection refused", "connect",
       "127.0.0.1:" + port},
      {"tcp:127.0.0.1", "ASKWELL_LINE=tcp:127.0.0.1: expected tcp:HOST:PORT", "parse",
       "tcp:127.0.0.1"},
      {"tcp:127.0.0.1:99999", "ASKWELL_LINE=tcp:127.0.0.1:99999: bad port \"99999\"", "parse",
       "tcp:127.0.0.1:99999"},
      {"unix:" + dir.path() + "/absent",
       "ASKWELL_LINE=unix:" + dir.path() + "/absent: cannot connect: No such file or directory",
       "connect", dir.path() + "/absent"},
      {"/dev/askwell-absent",
       "ASKWELL_LINE=/dev/askwell-absent: cannot open: No such file or directory", "open",
       "/dev/askwell-absent"},
      {"COM1",
       "ASKWELL_LINE=COM1: unknown line (stdio, fd:N, tcp:HOST:PORT, unix:PATH, "
       "a /dev/ path or none)",
       "parse", "COM1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.setting);
    platform::Status opened(-1, 0, "stale", "");
    platform::RealClock clock;
    platform::ExitPath exits;
    auto driver = platform::OpenLineDriver(row.setting.c_str(), {}, clock, exits, &opened);
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(platform::LineFailureText(row.setting.c_str(), opened), row.why);
    EXPECT_EQ(opened.operation(), row.operation);
    EXPECT_EQ(opened.path(), row.path);
    EXPECT_NE(Fossil(*driver, 0x04), 0x1954);
    EXPECT_EQ(Fossil(*driver, 0x03) & (kCarrier | kWaiting), 0);
    EXPECT_EQ(driver->WaitFd(), -1);
  }
  close(read_only);
}

TEST(LineOpen, StdioIsTheDefault) {
  EXPECT_TRUE(platform::LineIsStdio(nullptr));
  EXPECT_TRUE(platform::LineIsStdio(""));
  EXPECT_TRUE(platform::LineIsStdio("stdio"));
  for (const char* other : {"fd:0", "none", "STDIO", " stdio", "/dev/tty"}) {
    SCOPED_TRACE(other);
    EXPECT_FALSE(platform::LineIsStdio(other));
  }
}

// The door on its own standard input and output: a child process echoes what it receives
// until it gets a 'q' (then it releases the line and ends with 0) or the line goes down
// (then it ends with 3).
int EchoOnStdio(int in, int out) {
  dup2(in, 0);
  dup2(out, 1);
  platform::RealClock clock;
  platform::ExitPath exits;
  auto line = platform::OpenLineDriver(nullptr, {}, clock, exits, nullptr);
  if (Fossil(*line, 0x04) != 0x1954) return 2;
  Send(*line, "ready");
  while (Fossil(*line, 0x03) & kCarrier) {
    const uint8_t c = static_cast<uint8_t>(Fossil(*line, 0x02));
    if (c == 'q') {
      Fossil(*line, 0x05);
      return 0;
    }
    Fossil(*line, 0x01, c);
    line->WaitDrained(clock.Millis() + 2000);
  }
  return 3;
}

TEST(LineStdio, EchoOnAPseudoTerminalAndSettingsPutBack) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios before{};
  ASSERT_EQ(tcgetattr(slave, &before), 0);
  pid_t child = fork();
  if (child == 0) {
    close(master);
    _exit(EchoOnStdio(slave, slave));
  }
  EXPECT_EQ(PeerReads(master, 5), "ready");
  PeerWrites(master, "hi\r\n\x03" + kIac + "\xfd\x01" + "!");
  EXPECT_EQ(PeerReads(master, 5), "hi\r\x03!");
  PeerWrites(master, "q");
  EXPECT_EQ(WaitChild(child, 10000), 0);
  termios after{};
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_TRUE(SameSettings(before, after));
  close(master);
  close(slave);
}

TEST(LineStdio, EchoOnPipesAndEndOfInputIsAHangUp) {
  int to_door[2], from_door[2];
  ASSERT_EQ(pipe(to_door), 0);
  ASSERT_EQ(pipe(from_door), 0);
  pid_t child = fork();
  if (child == 0) {
    close(to_door[1]);
    close(from_door[0]);
    _exit(EchoOnStdio(to_door[0], from_door[1]));
  }
  close(to_door[0]);
  close(from_door[1]);
  EXPECT_EQ(PeerReads(from_door[0], 5), "ready");
  PeerWrites(to_door[1], std::string("ok\r", 3) + std::string(1, '\0') + "\xff\xff");
  EXPECT_EQ(PeerReads(from_door[0], 4), "ok\r ");
  close(to_door[1]);
  EXPECT_EQ(WaitChild(child, 10000), 3) << "the door saw the line go down";
  close(from_door[0]);
}

}  // namespace
