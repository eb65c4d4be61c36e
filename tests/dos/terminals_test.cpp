// The shared table of terminal settings: one saved state per device, put back once by the
// last holder, and given back while the program is stopped.
#include "platform/dos/terminals.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace platform {
namespace {

bool Same(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

termios Raw(termios t) {
  cfmakeraw(&t);
  return t;
}

class TerminalsTest : public testing::Test {
 protected:
  TerminalsTest() {
    EXPECT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(tcgetattr(slave_, &found_), 0);
  }
  ~TerminalsTest() override {
    PutBackTerminals();
    close(slave_);
    close(master_);
  }
  termios Now() const {
    termios t{};
    EXPECT_EQ(tcgetattr(master_, &t), 0);  // the master sees the slave's settings
    return t;
  }
  int master_ = -1, slave_ = -1;
  termios found_{};
};

TEST_F(TerminalsTest, TheLastHolderPutsTheDeviceBackAsFound) {
  for (bool keyboard_first : {true, false}) {
    SCOPED_TRACE(keyboard_first ? "the keyboard lets go first" : "the line lets go first");
    // Two holders on one device through two descriptions, as the console's keyboard and the
    // line driver's own description of the sysop's terminal are.
    const int own = open(ttyname(slave_), O_RDWR | O_NOCTTY);
    ASSERT_GE(own, 0);
    const int keyboard = HoldTerminal(slave_);
    ASSERT_NE(keyboard, 0);
    termios mine = found_;
    mine.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    EXPECT_TRUE(SetTerminalMode(keyboard, mine));
    const int line = HoldTerminal(own);
    ASSERT_NE(line, 0);
    // The second holder finds the settings as they were before anyone changed them.
    ASSERT_NE(TerminalAsFound(line), nullptr);
    EXPECT_TRUE(Same(*TerminalAsFound(line), found_));
    EXPECT_TRUE(SetTerminalMode(line, Raw(found_)));
    LetGoTerminal(keyboard_first ? keyboard : line);
    EXPECT_TRUE(Same(Now(), Raw(found_))) << "put back while still held";
    LetGoTerminal(keyboard_first ? line : keyboard);
    EXPECT_TRUE(Same(Now(), found_));
    LetGoTerminal(line);  // twice, or an unknown holder: nothing happens
    LetGoTerminal(0);
    EXPECT_TRUE(Same(Now(), found_));
    close(own);
  }
  EXPECT_EQ(HoldTerminal(-1), 0);
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  EXPECT_EQ(HoldTerminal(pipe_fds[0]), 0);
  close(pipe_fds[0]);
  close(pipe_fds[1]);
}

TEST_F(TerminalsTest, TheEndPutsEveryHeldDeviceBack) {
  const int holder = HoldTerminal(slave_);
  EXPECT_TRUE(SetTerminalMode(holder, Raw(found_)));
  PutBackTerminals();
  EXPECT_TRUE(Same(Now(), found_));
  EXPECT_EQ(TerminalAsFound(holder), nullptr);
}

// An id let go of, or forgotten by the end, never names the holder that takes its slot next.
TEST_F(TerminalsTest, AnOldHolderIdNeverNamesANewHolder) {
  const int first = HoldTerminal(slave_);
  ASSERT_NE(first, 0);
  LetGoTerminal(first);
  const int second = HoldTerminal(slave_);
  ASSERT_NE(second, 0);
  EXPECT_NE(second, first);
  PutBackTerminals();
  const int third = HoldTerminal(slave_);
  ASSERT_NE(third, 0);
  EXPECT_NE(third, first);
  EXPECT_NE(third, second);
  EXPECT_TRUE(SetTerminalMode(third, Raw(found_)));
  LetGoTerminal(first);
  LetGoTerminal(second);
  EXPECT_NE(TerminalAsFound(third), nullptr);
  EXPECT_TRUE(Same(Now(), Raw(found_)));
  LetGoTerminal(third);
  EXPECT_TRUE(Same(Now(), found_));
}

// The two raw modes from settings with every flag on, and with every flag off: exactly these
// bits change, and nothing else of the settings as found (the speed bits of c_cflag with it).
TEST(RawSettingsTest, KeyboardAndLineChangeExactlyTheirBits) {
  const tcflag_t input = IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON;
  const tcflag_t local = ECHO | ECHONL | ICANON | ISIG | IEXTEN;
  struct Case {
    RawFor what;
    tcflag_t iflag_off, oflag_off, cflag_off, cflag_on;
  } cases[] = {
      {RawFor::kKeyboard, input, 0, CSIZE | PARENB, CS8},
      {RawFor::kLine, input | IXOFF, OPOST, 0, 0},
  };
  for (const Case& c : cases) {
    for (const tcflag_t start : {~tcflag_t{0}, tcflag_t{0}}) {
      SCOPED_TRACE(std::string(c.what == RawFor::kLine ? "line" : "keyboard") +
                   (start == 0 ? ", all off" : ", all on"));
      termios found{};
      found.c_iflag = found.c_oflag = found.c_cflag = found.c_lflag = start;
      std::memset(found.c_cc, 7, sizeof found.c_cc);
      const termios raw = RawSettings(found, c.what);
      EXPECT_EQ(raw.c_iflag, start & ~c.iflag_off);
      EXPECT_EQ(raw.c_oflag, start & ~c.oflag_off);
      EXPECT_EQ(raw.c_cflag, (start & ~c.cflag_off) | c.cflag_on);
      EXPECT_EQ(raw.c_lflag, start & ~local);
      for (size_t i = 0; i < sizeof raw.c_cc; ++i) {
        const int want = i == VMIN ? 1 : i == VTIME ? 0 : 7;
        EXPECT_EQ(raw.c_cc[i], want) << "c_cc[" << i << "]";
      }
    }
  }
}

// Polls until the terminal shows `want` (at most 10 s).
bool Becomes(int master, const termios& want) {
  for (int i = 0; i < 1000; ++i) {
    termios t{};
    if (tcgetattr(master, &t) == 0 && Same(t, want)) return true;
    usleep(10000);
  }
  return false;
}

// A stop gives the terminal back as found while the program is stopped; the continue sets
// the program's mode again. Done in a child in a process group of its own, so that the stop
// is a real one and the test itself never stops.
TEST_F(TerminalsTest, AStopGivesTheTerminalBackAndTheContinueTakesItAgain) {
  const termios raw = Raw(found_);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setpgid(0, 0);
    const int holder = HoldTerminal(slave_);
    if (holder == 0 || !SetTerminalMode(holder, raw)) _exit(2);
    SetStopScreen(slave_);
    for (;;) pause();
  }
  setpgid(child, child);
  ASSERT_TRUE(Becomes(master_, raw));
  kill(child, SIGTSTP);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
  ASSERT_TRUE(WIFSTOPPED(status));
  EXPECT_TRUE(Same(Now(), found_)) << "raw while stopped";
  // The screen was given a clean line at the bottom.
  std::string shown;
  char buf[256];
  for (pollfd p{master_, POLLIN, 0}; poll(&p, 1, 1000) > 0;) {
    const ssize_t n = read(master_, buf, sizeof buf);
    if (n <= 0) break;
    shown.append(buf, static_cast<size_t>(n));
    if (shown.find("\x1b[25;1H") != std::string::npos) break;
  }
  EXPECT_NE(shown.find("\x1b[0m\x1b[?25h\x1b[25;1H"), std::string::npos) << shown;
  kill(child, SIGCONT);
  EXPECT_TRUE(Becomes(master_, raw)) << "not raw again after the continue";
  // A continue without a stop the program saw (SIGSTOP) sets the mode again too.
  kill(child, SIGSTOP);
  ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
  tcsetattr(master_, TCSANOW, &found_);  // what a shell does with the terminal meanwhile
  kill(child, SIGCONT);
  EXPECT_TRUE(Becomes(master_, raw)) << "not raw again after a continue from SIGSTOP";
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
  tcsetattr(master_, TCSANOW, &found_);
}

}  // namespace
}  // namespace platform
