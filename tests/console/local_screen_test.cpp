// The door's local screen as a real process has it: a local screen that stops taking output
// never holds the caller or ignores a signal; the local screen never reaches the caller, even
// when every standard descriptor is the caller's socket; a named console that cannot be opened
// is said so; a console log keeps up while a long display file goes out; and a local call ends
// when its terminal does.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "tests/console/door_process.h"
#include "tests/support/drop_files.h"

namespace {

using consoletest::Converse;
using consoletest::Heard;
using consoletest::NowMs;
using consoletest::Pair;
using consoletest::Pipe;
using consoletest::Spawn;
using consoletest::Talk;

// A signal or a hang-up is answered within a second on a quiet machine; the bound is wider so
// that a loaded test machine does not fail the test. The time taken is printed.
constexpr long long kReactionBoundMs = 2500;

constexpr char kMiddle[] = "THE MIDDLE OF THE FILE";

// A long ANSI display file (shown without page prompts), then a question and the save.
void PutLongRun(const faults::RunDir& dir) {
  dir.Write("DORINFO1.DEF", faults::kDemoDrop);
  std::string art;
  for (int row = 0; art.size() < 300000; ++row) {
    art += "\x1b[1;3" + std::to_string(row % 8) + "m" + std::string(70, 'A' + row % 26) + "\r\n";
    if (row == 1000) art += kMiddle + std::string("\r\n");
  }
  dir.Write("BIG.ANS", art);
  dir.Write("QUESTT.Q-A",
            "DISPLAYFILE BIG\r\nDISPLAY 3  0 NAME? \r\nASK 20  1\r\nPOSTINFO\r\nQUIT\r\n");
}

const std::vector<doortest::CallerStep> kLongRunCaller = {{"NAME? ", "Tester\r"},
                                                          {"Is this what you wanted? ", "Y"}};

enum class Stuck { kStandardError, kFifo, kPty };

struct StuckCase {
  const char* name;
  Stuck stuck;
  bool terminate;  // SIGTERM while the local screen is stuck, instead of a run to the end
};
void PrintTo(const StuckCase& c, std::ostream* os) { *os << c.name; }

class StuckScreenTest : public testing::TestWithParam<StuckCase> {};

TEST_P(StuckScreenTest, NeverHoldsTheCaller) {
  const StuckCase& c = GetParam();
  faults::RunDir dir;
  PutLongRun(dir);
  Pair line;
  Pipe unread, errors;
  int master = -1, slave = -1, fifo_reader = -1;
  Spawn s;
  s.dir = dir.path();
  s.args = {"T"};
  s.env = {"OUTBUFF=ON"};
  switch (c.stuck) {
    case Stuck::kStandardError:  // a caller on stdio: the local screen is standard error
      s.fd[0] = s.fd[1] = line.fd[1];
      s.fd[2] = unread.fd[1];
      break;
    case Stuck::kFifo: {
      const std::string fifo = dir.At("console.fifo");
      ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
      fifo_reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // never read
      ASSERT_GE(fifo_reader, 0);
      s.env.push_back("ASKWELL_CONSOLE=" + fifo);
      s.env.push_back("ASKWELL_LINE=fd:3");
      s.fd[3] = line.fd[1];
      s.fd[2] = errors.fd[1];
      break;
    }
    case Stuck::kPty:
      ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);  // never read
      {
        // Full before the door starts: its first frame finds no room.
        const int own = open(ttyname(slave), O_WRONLY | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(own, 0);
        const std::string fill(4096, 'f');
        while (write(own, fill.data(), fill.size()) > 0) {
        }
        close(own);
      }
      s.env.push_back(std::string("ASKWELL_CONSOLE=") + ttyname(slave));
      s.env.push_back("ASKWELL_LINE=fd:3");
      s.fd[3] = line.fd[1];
      s.fd[2] = errors.fd[1];
      break;
  }
  const pid_t pid = consoletest::SpawnDoor(s);
  line.CloseDoorEnd();
  errors.CloseWriteEnd();
  Talk t;
  t.caller = line.fd[0];
  t.others = {errors.fd[0]};
  long long signalled_at = 0;
  if (c.terminate) {
    // Some 80 KB into the display file: the local screen has taken all it will, and the door
    // waits for it to take more.
    t.wait_for = kMiddle;
  } else {
    t.steps = kLongRunCaller;
  }
  Heard h = Converse(t);
  ASSERT_FALSE(h.timed_out) << "the caller got " << h.caller.size() << " bytes";
  if (c.terminate) {
    kill(pid, SIGTERM);
    signalled_at = NowMs();
  }
  bool killed = false;
  const int code = consoletest::WaitDoor(pid, 15000, &killed);
  const long long took = NowMs() - signalled_at;
  ASSERT_FALSE(killed) << "the door did not end";
  const std::string notices = h.others[0] + consoletest::ReadAll(errors.fd[0], true);
  if (c.terminate) {
    std::printf("%s: the door ended %lld ms after SIGTERM\n", c.name, took);
    EXPECT_EQ(code, 1);
    EXPECT_LT(took, kReactionBoundMs);
  } else {
    EXPECT_EQ(code, 0);
    EXPECT_NE(h.caller.find("Now back to"), std::string::npos);
    int blocks = 0;
    EXPECT_EQ(
        faults::CheckWholeBlocks(dir.Read("QUESTT.ASW"), faults::kDemoUser, {"Tester"}, &blocks),
        "");
    EXPECT_EQ(blocks, 1);
    // A stream that stalled says so once where it can; a terminal is drawn anew later instead.
    if (c.stuck == Stuck::kFifo) {
      EXPECT_EQ(notices,
                "The local screen took no output for a second: nothing more is written to it.\n");
    }
  }
  if (c.stuck == Stuck::kPty) {
    EXPECT_EQ(notices, "");
  }
  if (fifo_reader >= 0) close(fifo_reader);
  if (slave >= 0) close(slave);
  if (master >= 0) close(master);
}

const StuckCase kStuckCases[] = {
    {"StandardErrorToAPipeNobodyReads", Stuck::kStandardError, false},
    {"StandardErrorToAPipeNobodyReadsThenSigterm", Stuck::kStandardError, true},
    {"FifoConsoleNobodyReads", Stuck::kFifo, false},
    {"FifoConsoleNobodyReadsThenSigterm", Stuck::kFifo, true},
    {"PtyConsoleNobodyReads", Stuck::kPty, false},
    {"PtyConsoleNobodyReadsThenSigterm", Stuck::kPty, true},
};
INSTANTIATE_TEST_SUITE_P(LocalScreen, StuckScreenTest, testing::ValuesIn(kStuckCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Under inetd (or socat EXEC) the caller's socket is descriptors 0, 1 and 2. Named as fd:0,
// the caller gets exactly what a caller on stdio gets: no local line, no report.
TEST(LocalScreenPlacement, ACallerOnEveryStandardDescriptorGetsNoLocalText) {
  struct Run {
    std::string caller, errors;
    int code = -1;
  };
  auto run = [](bool inetd) {
    faults::RunDir dir;
    faults::PutDemo(dir);
    Pair line;
    Pipe errors;
    Spawn s;
    s.dir = dir.path();
    s.args = {"DEM"};
    s.fd[0] = s.fd[1] = line.fd[1];
    if (inetd) {
      s.fd[2] = line.fd[1];
      s.env = {"ASKWELL_LINE=fd:0"};
    } else {
      s.fd[2] = errors.fd[1];
    }
    const pid_t pid = consoletest::SpawnDoor(s);
    line.CloseDoorEnd();
    errors.CloseWriteEnd();
    Talk t;
    t.caller = line.fd[0];
    t.steps = faults::DemoCaller();
    t.others = {errors.fd[0]};
    const Heard h = Converse(t);
    EXPECT_FALSE(h.timed_out);
    Run r;
    r.code = consoletest::WaitDoor(pid, 10000);
    r.caller = h.caller;
    r.errors = h.others[0] + consoletest::ReadAll(errors.fd[0], true);
    return r;
  };
  const Run stdio = run(false);
  const Run inetd = run(true);
  EXPECT_EQ(stdio.code, 0);
  EXPECT_EQ(inetd.code, 0);
  ASSERT_NE(stdio.caller.find("Now back to"), std::string::npos);
  EXPECT_NE(stdio.errors.find("Program terminated"), std::string::npos);  // its console
  EXPECT_EQ(inetd.caller, stdio.caller);
  EXPECT_EQ(inetd.caller.find("Program terminated"), std::string::npos);
  EXPECT_EQ(inetd.caller.find("Fossil Active!"), std::string::npos);
}

// ASKWELL_CONSOLE naming something that cannot be opened: said once on standard error, and the
// local screen goes where it goes without the setting (standard output, for a caller on fd:N).
TEST(LocalScreenPlacement, ANamedConsoleThatCannotBeOpenedIsSaidAndSkipped) {
  struct Row {
    const char* name;
    std::string path;  // under the run's folder
    bool fifo;
  } rows[] = {
      {"a folder that is not there", "no/such/folder/console.log", false},
      {"a folder", ".", false},
      {"a FIFO nobody reads", "console.fifo", true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    faults::RunDir dir;
    faults::PutDemo(dir);
    const std::string path = dir.At(r.path);
    if (r.fifo) {
      ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    }
    Pair line;
    Pipe out, errors;
    Spawn s;
    s.dir = dir.path();
    s.args = {"DEM"};
    s.env = {"ASKWELL_LINE=fd:3", "ASKWELL_CONSOLE=" + path};
    s.fd[1] = out.fd[1];
    s.fd[2] = errors.fd[1];
    s.fd[3] = line.fd[1];
    const pid_t pid = consoletest::SpawnDoor(s);
    line.CloseDoorEnd();
    out.CloseWriteEnd();
    errors.CloseWriteEnd();
    Talk t;
    t.caller = line.fd[0];
    t.steps = faults::DemoCaller();
    t.others = {out.fd[0], errors.fd[0]};
    const Heard h = Converse(t);
    EXPECT_FALSE(h.timed_out);
    EXPECT_EQ(consoletest::WaitDoor(pid, 10000), 0);
    const std::string local = h.others[0] + consoletest::ReadAll(out.fd[0], true);
    const std::string said = h.others[1] + consoletest::ReadAll(errors.fd[0], true);
    const std::string head = "ASKWELL_CONSOLE=" + path + ": cannot open: ";
    EXPECT_EQ(said.rfind(head, 0), 0u) << said;
    EXPECT_EQ(said.find('\n'), said.size() - 1) << said;  // one line
    EXPECT_TRUE(faults::EndsWith(local, faults::Report(0, "Normal Exit"))) << local;
  }
}

// A console log named by ASKWELL_CONSOLE keeps up with a slow caller: while a long display
// file goes out byte by byte, the log is written out at least about once a second, not only
// when 64 KB have gathered or the next key wait comes.
TEST(LocalScreenPlacement, AConsoleLogKeepsUpWithASlowCaller) {
  faults::RunDir dir;
  dir.Write("DORINFO1.DEF", faults::kDemoDrop);
  std::string art;
  for (int row = 0; art.size() < 50000; ++row) art += std::string(78, 'a' + row % 26) + "\r\n";
  dir.Write("SLOW.ANS", art);
  dir.Write("QUESTS.Q-A", "DISPLAYFILE SLOW\r\nDISPLAYLF 15 0 AFTER THE FILE\r\nQUIT\r\n");
  const std::string log = dir.At("console.log");
  // Byte by byte, a socket holds only a few hundred bytes in flight: the caller's pace is the
  // door's.
  Pair line;
  Spawn s;
  s.dir = dir.path();
  s.args = {"S"};
  s.env = {"ASKWELL_LINE=fd:3", "ASKWELL_CONSOLE=" + log};
  s.fd[3] = line.fd[1];
  const pid_t pid = consoletest::SpawnDoor(s);
  line.CloseDoorEnd();
  Talk t;
  t.caller = line.fd[0];
  t.read_most = 1024;
  t.read_every_ms = 20;  // the file takes some 4 s
  // The caller reads to the end: a door ends only once its caller has every byte.
  off_t last_size = -1;
  long long changed_at = 0, worst = 0;
  t.each = [&](const std::string& caller) {
    if (caller.size() < 2000) return;  // the file has begun
    struct stat st {};
    const off_t size = stat(log.c_str(), &st) == 0 ? st.st_size : 0;
    const long long now = NowMs();
    if (size != last_size) {
      if (last_size >= 0) worst = std::max(worst, now - changed_at);
      last_size = size;
      changed_at = now;
    }
  };
  t.timeout_ms = 60000;
  const Heard h = Converse(t);
  EXPECT_FALSE(h.timed_out);
  EXPECT_NE(h.caller.find("AFTER THE FILE"), std::string::npos);
  worst = std::max(worst, NowMs() - changed_at);
  std::printf("the console log went at most %lld ms without being written\n", worst);
  EXPECT_LT(worst, 2000);
  EXPECT_EQ(consoletest::WaitDoor(pid, 30000), 0);
}

// A local call ends when its terminal does: SIGHUP, SIGTERM, the terminal going away or the
// keyboard's input ending end it as a lost caller (exit 1), at once, and the terminal is given
// back as it was.
TEST(LocalCall, EndsWhenItsTerminalDoes) {
  enum class End { kHangupSignal, kTerminate, kTerminalCloses, kKeyboardEnds, kPipedKeysEnd };
  struct Row {
    const char* name;
    End end;
    bool session;  // the terminal is the door's controlling terminal
  } rows[] = {
      {"SIGHUP", End::kHangupSignal, true},
      {"SIGTERM", End::kTerminate, true},
      {"the terminal closes (a hang-up signal and an ended keyboard)", End::kTerminalCloses, true},
      {"the keyboard's input ends (no signal)", End::kKeyboardEnds, false},
      {"piped keys end", End::kPipedKeysEnd, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    faults::RunDir dir;
    dir.Write("DORINFO1.DEF", testsupport::ExampleDorinfo("COM0").Text());
    dir.Write("QUESTL.Q-A", "DISPLAY 3  0 NAME? \r\nASK 20  1\r\nQUIT\r\n");
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios before{};
    ASSERT_EQ(tcgetattr(master, &before), 0);
    Pipe keys;
    Spawn s;
    s.dir = dir.path();
    s.args = {"L"};
    s.session = r.session;
    s.fd[0] = r.end == End::kPipedKeysEnd ? keys.fd[0] : slave;
    s.fd[1] = s.fd[2] = slave;
    const pid_t pid = consoletest::SpawnDoor(s);
    close(slave);
    keys.CloseWriteEnd();
    Talk t;
    t.caller = master;
    t.wait_for = "NAME?";
    t.timeout_ms = 10000;
    const Heard h = Converse(t);
    ASSERT_FALSE(h.timed_out) << h.caller;
    if (r.end == End::kPipedKeysEnd) {
      // The keys ran out before the door asked; it waits for none.
    } else if (r.end == End::kHangupSignal) {
      kill(pid, SIGHUP);
    } else if (r.end == End::kTerminate) {
      kill(pid, SIGTERM);
    } else {
      close(master);
      master = -1;
    }
    const long long from = NowMs();
    bool killed = false;
    const int code = consoletest::WaitDoor(pid, 15000, &killed);
    const long long took = NowMs() - from;
    std::printf("%s: the door ended %lld ms after it\n", r.name, took);
    EXPECT_FALSE(killed);
    EXPECT_EQ(code, 1);
    EXPECT_LT(took, kReactionBoundMs);
    if (master >= 0) {
      termios after{};
      ASSERT_EQ(tcgetattr(master, &after), 0);
      EXPECT_TRUE(faults::SameTermios(before, after)) << "the terminal was not given back";
      close(master);
    }
  }
}

// The sysop's terminal is drawn in UTF-8 when no locale is set at all (a fresh root, a
// service's environment), as under a UTF-8 locale; a locale that is set and is not UTF-8 gets
// the CP437 bytes. A local call on a pseudo-terminal, its box read from the terminal's side.
TEST(LocalScreenLocale, NoLocaleAtAllIsDrawnInUtf8) {
  struct Row {
    const char* name;
    std::vector<std::string> env;
    bool utf8;
  } rows[] = {
      {"no locale at all", {}, true},
      {"settings that are empty are unset", {"LANG=", "LC_ALL="}, true},
      {"LANG=C.UTF-8", {"LANG=C.UTF-8"}, true},
      {"LC_CTYPE=C.UTF-8 over LANG=C", {"LANG=C", "LC_CTYPE=C.UTF-8"}, true},
      {"LANG=C", {"LANG=C"}, false},
      {"LC_ALL=C over LANG=C.UTF-8", {"LANG=C.UTF-8", "LC_ALL=C"}, false},
  };
  const std::string box_utf8 = "\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97 BOX";
  const std::string box_cp437 = "\xc9\xcd\xbb BOX";
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    faults::RunDir dir;
    dir.Write("DORINFO1.DEF", testsupport::ExampleDorinfo("COM0").Text());
    dir.Write("QUESTL.Q-A", "DISPLAYLF 15 0 \xc9\xcd\xbb BOX\r\nQUIT\r\n");
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    testsupport::Launch launch;
    launch.program = ASKWELL_DOOR_BIN;
    launch.args = {"L"};
    launch.dir = dir.path();
    for (const std::string& e : testsupport::CleanEnvironment()) {
      if (e.rfind("LANG=", 0) != 0 && e.rfind("LC_", 0) != 0) launch.env.push_back(e);
    }
    launch.env.insert(launch.env.end(), r.env.begin(), r.env.end());
    launch.fds = {{0, slave}, {1, slave}, {2, slave}};
    std::string error;
    const pid_t pid = testsupport::Spawn(launch, &error);
    ASSERT_GE(pid, 0) << error;
    close(slave);
    // The sysop's terminal, read to its end: the door's last descriptor of it closes.
    std::string shown;
    const long long deadline = NowMs() + 10000;
    for (;;) {
      pollfd p{master, POLLIN, 0};
      const long long left = deadline - NowMs();
      if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) break;
      char buf[4096];
      const ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      shown.append(buf, static_cast<size_t>(n));
    }
    close(master);
    EXPECT_EQ(consoletest::WaitDoor(pid, 5000), 0);
    EXPECT_EQ(shown.find(r.utf8 ? box_utf8 : box_cp437) != std::string::npos, true)
        << testing::PrintToString(shown);
    EXPECT_EQ(shown.find(r.utf8 ? box_cp437 : box_utf8), std::string::npos);
  }
}

}  // namespace
