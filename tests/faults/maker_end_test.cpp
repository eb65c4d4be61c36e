// askmaker on a pseudo-terminal, as a sysop runs it, over a script of the same name that is
// in use: the sysop names the script, adds a line, and then the run is cut short (Ctrl-C, the
// terminal hung up, SIGTERM, SIGKILL). The old script is byte for byte as it was, and the new
// lines are gone with the run (a maker killed outright leaves them under a name of their own).
// A run that ends normally replaces the script.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/console/console.h"
#include "tests/faults/fault_run.h"
#include "tests/support/launcher.h"

namespace {

const char kOldScript[] = "DISPLAYLF 15 0 IN USE\r\nPOSTINFO\r\nQUIT\r\n";

// The maker on the slave side of a pty in `dir`; the test types on the master side.
class MakerOnPty {
 public:
  explicit MakerOnPty(const std::string& dir) {
    int slave = -1;
    if (openpty(&master_, &slave, nullptr, nullptr, nullptr) != 0) {
      master_ = -1;
      return;
    }
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    testsupport::Launch launch;
    launch.program = ASKWELL_MAKER_BIN;
    launch.dir = dir;
    for (char** e = environ; *e != nullptr; ++e) {
      if (strncmp(*e, "TERM=", 5) != 0) launch.env.push_back(*e);
    }
    launch.env.push_back("TERM=xterm");
    launch.fds = {{0, slave}, {1, slave}, {2, slave}};
    launch.session = true;
    pid_ = testsupport::Spawn(launch);
    close(slave);
  }
  ~MakerOnPty() {
    if (pid_ > 0 && !ended_) testsupport::Kill(pid_);
    CloseMaster();
  }
  MakerOnPty(const MakerOnPty&) = delete;
  MakerOnPty& operator=(const MakerOnPty&) = delete;

  bool started() const { return pid_ > 0 && master_ >= 0; }
  pid_t pid() const { return pid_; }

  // Reads what the maker shows until the screen (drawn as a terminal draws it) shows `text`
  // and not `gone` (10 s at most).
  bool WaitFor(const std::string& text, const std::string& gone = "") {
    const long long until = faults::NowMs() + 10000;
    for (;;) {
      if (Shows(text) && (gone.empty() || !Shows(gone))) return true;
      const long long left = until - faults::NowMs();
      if (left <= 0) return false;
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char buf[4096];
      const ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) return false;
      screen_.Write(std::string_view(buf, static_cast<size_t>(n)));
    }
  }
  bool Shows(const std::string& text) const {
    for (int row = 1; row <= platform::ScreenModel::kRows; ++row) {
      if (screen_.RowText(row).find(text) != std::string::npos) return true;
    }
    return false;
  }
  std::string screen() const {
    std::string rows;
    for (int row = 1; row <= platform::ScreenModel::kRows; ++row)
      rows += screen_.RowText(row) + "\n";
    return rows;
  }
  void Type(const std::string& keys) {
    if (write(master_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
      ADD_FAILURE() << "the keys did not go out";
    }
  }
  void CloseMaster() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }
  // Waits for the end (10 s at most): the exit code, or -signal when a signal ended it.
  int End() {
    // The screen is read meanwhile, so that the maker never waits on a full terminal.
    const long long until = faults::NowMs() + 10000;
    std::optional<testsupport::Ended> end;
    while (!(end = testsupport::Reaped(pid_))) {
      if (faults::NowMs() > until) {
        end = testsupport::Kill(pid_);
        break;
      }
      if (master_ >= 0) {
        pollfd p{master_, POLLIN, 0};
        char buf[4096];
        if (poll(&p, 1, 20) > 0 && read(master_, buf, sizeof buf) <= 0) CloseMaster();
      } else {
        usleep(20000);
      }
    }
    ended_ = true;
    return end->signal == 0 ? end->exit_code : -end->signal;
  }

 private:
  pid_t pid_ = -1;
  int master_ = -1;
  bool ended_ = false;
  platform::ScreenModel screen_;
};

std::vector<std::string> Entries(const faults::RunDir& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

struct MakerEnd {
  const char* name;
  int signal;          // sent to the maker; 0: the end below
  bool type_break;     // Ctrl-C typed at the keyboard
  bool hang_up;        // the terminal goes away (its master side closed)
  int code;            // exit code, or -signal
  int or_code;         // a second code the same end may give (0: none)
  bool new_file_left;  // the lines so far stay under the new file's own name
};
inline void PrintTo(const MakerEnd& c, std::ostream* os) { *os << c.name; }

const MakerEnd kEnds[] = {
    {"CtrlC", 0, true, false, 255, 0, false},
    // The keyboard's end (100, read past its end) and the SIGHUP the kernel sends with it
    // (255) race; either way the script stays whole.
    {"TerminalHungUp", 0, false, true, 255, 100, false},
    {"Sigterm", SIGTERM, false, false, 255, 0, false},
    {"Sigkill", SIGKILL, false, false, -SIGKILL, 0, true},
};

class MakerEndTest : public ::testing::TestWithParam<MakerEnd> {};

TEST_P(MakerEndTest, ScriptInUseStaysWhole) {
  const MakerEnd& c = GetParam();
  faults::RunDir dir;
  dir.Write("QUESTABC.Q-A", kOldScript);
  MakerOnPty maker(dir.path());
  ASSERT_TRUE(maker.started());
  ASSERT_TRUE(maker.WaitFor("Questionairre filename:")) << maker.screen();
  maker.Type("abc\r");
  ASSERT_TRUE(maker.WaitFor("is this what you wanted?")) << maker.screen();
  maker.Type("Y");
  ASSERT_TRUE(maker.WaitFor("Which would you like to add?")) << maker.screen();
  maker.Type("1");
  ASSERT_TRUE(maker.WaitFor("in Uppercase?")) << maker.screen();
  maker.Type("Y");
  ASSERT_TRUE(maker.WaitFor("Which would you like to add?", "in Uppercase?")) << maker.screen();
  // The line is written at once, beside the script in use.
  const std::string fresh = "QUESTABC.Q-A.new-" + std::to_string(maker.pid());
  EXPECT_EQ(dir.Read(fresh), "CAPITALS ON\r\n");
  EXPECT_EQ(dir.Read("QUESTABC.Q-A"), kOldScript);

  if (c.type_break) maker.Type("\x03");
  if (c.hang_up) maker.CloseMaster();
  if (c.signal != 0) kill(maker.pid(), c.signal);
  const int code = maker.End();
  if (c.or_code != 0 && code == c.or_code) {
    SUCCEED();
  } else {
    EXPECT_EQ(code, c.code);
  }

  EXPECT_EQ(dir.Read("QUESTABC.Q-A"), kOldScript);
  if (c.new_file_left) {
    EXPECT_EQ(Entries(dir), (std::vector<std::string>{"QUESTABC.Q-A", fresh}));
    EXPECT_EQ(dir.Read(fresh), "CAPITALS ON\r\n");
  } else {
    EXPECT_EQ(Entries(dir), std::vector<std::string>{"QUESTABC.Q-A"});
  }
}

INSTANTIATE_TEST_SUITE_P(Maker, MakerEndTest, ::testing::ValuesIn(kEnds),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The run that ends normally puts the new script in place of the old one.
TEST(MakerEnd, NormalEndReplacesTheScript) {
  faults::RunDir dir;
  dir.Write("QUESTABC.Q-A", kOldScript);
  MakerOnPty maker(dir.path());
  ASSERT_TRUE(maker.started());
  ASSERT_TRUE(maker.WaitFor("Questionairre filename:")) << maker.screen();
  maker.Type("abc\r");
  ASSERT_TRUE(maker.WaitFor("is this what you wanted?")) << maker.screen();
  maker.Type("Y");
  ASSERT_TRUE(maker.WaitFor("Which would you like to add?")) << maker.screen();
  maker.Type("1");
  ASSERT_TRUE(maker.WaitFor("in Uppercase?")) << maker.screen();
  maker.Type("N");
  ASSERT_TRUE(maker.WaitFor("Which would you like to add?", "in Uppercase?")) << maker.screen();
  maker.Type("Q");
  ASSERT_TRUE(maker.WaitFor("Want to see the file?")) << maker.screen();
  // The QUIT line is written and the script replaced before the question.
  EXPECT_EQ(dir.Read("QUESTABC.Q-A"), "CAPITALS OFF\r\nQUIT\r\n");
  maker.Type("N");
  EXPECT_EQ(maker.End(), 0);
  EXPECT_EQ(Entries(dir), std::vector<std::string>{"QUESTABC.Q-A"});
}

}  // namespace
