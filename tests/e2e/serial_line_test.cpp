// The door on a serial line: a pseudo-terminal handed over as a device path
// (ASKWELL_LINE=/dev/pts/N), the caller on the master side, as a modem line would be.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "tests/support/drop_files.h"
#include "tests/support/launcher.h"
#include "tests/support/test_support.h"

namespace {

const std::string kDropFile = testsupport::ExampleDorinfo().Text();

struct Pty {
  int master = -1, slave = -1;
  std::string path;
  Pty() {
    char name[128];
    if (openpty(&master, &slave, name, nullptr, nullptr) == 0) path = name;
  }
  ~Pty() {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
};

// Reads from the master until `text` has arrived or `ms` passed.
bool ReadUntil(int fd, std::string& got, const std::string& text, int ms) {
  while (got.find(text) == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return false;
    char buf[512];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    got.append(buf, static_cast<size_t>(n));
  }
  return true;
}

// Waits for the door for at most `ms`; kills it when it does not end. Returns its exit code
// (or -1 when killed).
int WaitExit(pid_t pid, int ms) { return testsupport::WaitEnd(pid, ms).exit_code; }

// The door gets the slave's path only: the test's own descriptors are closed in the child, so
// that closing the master in the test really hangs the line up. Its standard error is the
// test's.
pid_t StartDoor(const std::string& line) {
  testsupport::Launch launch;
  launch.program = ASKWELL_DOOR_BIN;
  launch.args = {"SER"};
  launch.env = testsupport::CleanEnvironment();
  launch.env.push_back("ASKWELL_LINE=" + line);
  launch.fds = {{0, -1}, {1, -1}, {2, 2}};
  return testsupport::Spawn(launch);
}

bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

TEST(SerialLine, CallerAnswersOnAPseudoTerminalAndTheLineIsPutBack) {
  testsupport::TempDir dir;
  dir.Write("DORINFO1.DEF", kDropFile);
  dir.Write("QUESTSER.Q-A", "DISPLAY 3  0 NAME? \r\nASK 20  1\r\nLISTANSWER 1\r\nQUIT\r\n");
  Pty pty;
  ASSERT_FALSE(pty.path.empty());
  termios before{};
  ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
  pid_t pid = StartDoor(pty.path);
  std::string got;
  ASSERT_TRUE(ReadUntil(pty.master, got, "NAME? ", 10000)) << got;
  // In raw mode a typed CR reaches the door as CR, not LF: the answer ends at Enter.
  ASSERT_EQ(write(pty.master, "Ann\r", 4), 4);
  ASSERT_TRUE(ReadUntil(pty.master, got, "Now back to", 10000)) << got;
  EXPECT_NE(got.find("Ann\r\n"), std::string::npos) << got;
  EXPECT_EQ(WaitExit(pid, 10000), 0);
  termios after{};
  ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
  EXPECT_TRUE(SameSettings(before, after)) << "the line's settings are restored";
}

TEST(SerialLine, MasterClosedMidQuestionEndsWithCarrierLost) {
  testsupport::TempDir dir;
  dir.Write("DORINFO1.DEF", kDropFile);
  dir.Write("QUESTSER.Q-A", "DISPLAY 3  0 NAME? \r\nASK 20  1\r\nQUIT\r\n");
  Pty pty;
  ASSERT_FALSE(pty.path.empty());
  termios before{};
  ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
  pid_t pid = StartDoor(pty.path);
  std::string got;
  ASSERT_TRUE(ReadUntil(pty.master, got, "NAME? ", 10000)) << got;
  close(pty.master);
  pty.master = -1;
  // The hang-up is seen at once by the key wait: well within a second on a quiet machine; the
  // bound here only keeps a hung door from hanging the suite.
  EXPECT_EQ(WaitExit(pid, 5000), 1) << "carrier lost";
  termios after{};
  if (tcgetattr(pty.slave, &after) == 0) {
    EXPECT_TRUE(SameSettings(before, after)) << "the line's settings are restored";
  }
}

}  // namespace
