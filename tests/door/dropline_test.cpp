// The door as today's BBS packages start it: the line its drop file names, hosting straight on
// a socket (inetd), its command line and its start-up messages.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "askwell_version.h"
#include "tests/door/door_run.h"
#include "tests/support/drop_files.h"
#include "tests/support/launcher.h"
#include "tests/support/test_support.h"

namespace doortest {
namespace {

constexpr int kHandle = 9;  // where the test puts the caller's socket for the door to inherit

std::string Door32(const std::string& comm, const std::string& handle) {
  testsupport::Door32 drop;
  drop.comm_type = comm;
  drop.handle = handle;
  return drop.Text();
}

std::string Bbsdev(const std::string& connection, const std::string& handle) {
  testsupport::Bbsdev drop;
  drop.connection = connection;
  drop.handle = handle;
  return drop.Text();
}

const std::string kDorinfoLocal = [] {
  testsupport::Dorinfo drop;
  drop.port = "COM0";
  return drop.Text();
}();

enum class Where { kSocket, kStdio, kLocal };

struct LineCase {
  const char* name;
  const char* file;
  std::string bytes;
  std::string line;  // ASKWELL_LINE as DoorLaunch takes it ("-": unset, "": the socket pair)
  int socket_at;
  Where where;
};
inline void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

const std::string kH = std::to_string(kHandle);
const LineCase kLineCases[] = {
    {"Door32SocketHandle", "door32.sys", Door32("2", kH), "-", kHandle, Where::kSocket},
    {"Door32CommTypeZeroWithASocket", "door32.sys", Door32("0", kH), "-", kHandle, Where::kStdio},
    {"BbsdevSocket", "BBSDEV.DRP", Bbsdev("socket", kH), "-", kHandle, Where::kSocket},
    {"HandleMinusOne", "door32.sys", Door32("2", "-1"), "-", kHandle, Where::kStdio},
    {"HandleNotOpen", "door32.sys", Door32("2", kH), "-", -1, Where::kStdio},
    {"HandleNotASocket", "door32.sys", Door32("2", "0"), "-", kHandle, Where::kStdio},
    {"BbsdevStdio", "BBSDEV.DRP", Bbsdev("stdio", ""), "-", kHandle, Where::kStdio},
    {"Door32Local", "door32.sys", Door32("0", "0"), "-", kHandle, Where::kLocal},
    {"BbsdevLocal", "BBSDEV.DRP", Bbsdev("local", ""), "-", kHandle, Where::kLocal},
    {"AskwellLineMakesALocalFileRemote", "door32.sys", Door32("0", "0"), "", -1, Where::kSocket},
    {"AskwellLineWinsOverTheHandle", "door32.sys", Door32("2", kH), "stdio", kHandle,
     Where::kStdio},
    {"DorinfoLocalStaysLocal", "DORINFO1.DEF", kDorinfoLocal, "", -1, Where::kLocal},
};

class DropLineTest : public ::testing::TestWithParam<LineCase> {};

// Where the script's text and the local lines went tells which line the door took: the
// caller's socket; standard input and output (the local screen then on standard error); or a
// local call (the local screen on standard output, nothing on any line).
TEST_P(DropLineTest, TheDoorTakesTheLineItShould) {
  const LineCase& c = GetParam();
  testsupport::TempDir dir;
  dir.Write(c.file, c.bytes);
  dir.Write("QUESTT.Q-A", "DISPLAY 15 0 HELLO THERE\r\n");
  DoorLaunch launch{dir.path(), {"T"}, c.line, {}};
  launch.socket_at = c.socket_at;
  const DoorRun run = RunDoor(launch);
  ASSERT_FALSE(run.timed_out);
  const bool to_caller = run.caller.find("HELLO THERE") != std::string::npos;
  const bool on_stdout = run.local.find("HELLO THERE") != std::string::npos;
  const bool local_on_stdout = run.local.find("Fossil Active!") != std::string::npos;
  switch (c.where) {
    case Where::kSocket:
      EXPECT_TRUE(to_caller) << run.local;
      EXPECT_EQ(run.exit_code, 0);
      EXPECT_TRUE(local_on_stdout) << run.local;
      break;
    case Where::kStdio:
      // Standard input is empty: the caller on it has hung up at once.
      EXPECT_FALSE(to_caller);
      EXPECT_FALSE(local_on_stdout) << run.local;
      EXPECT_EQ(run.exit_code, 1);
      EXPECT_NE(run.errors.find("Fossil Active!"), std::string::npos) << run.errors;
      break;
    case Where::kLocal:
      EXPECT_FALSE(to_caller);
      EXPECT_TRUE(on_stdout && local_on_stdout) << run.local;
      EXPECT_EQ(run.exit_code, 0);
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(Door, DropLineTest, ::testing::ValuesIn(kLineCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// A BBS that relays its caller: DOOR32.SYS comm type 0 with the caller's socket as handle 4,
// the door on a pseudo-terminal (standard input, output and error) that the BBS relays to the
// caller. The door talks on the terminal, leaves the socket alone and keeps the sysop's screen
// off it; the caller's Ctrl-C is a key like any other.
TEST(DoorRelayed, CommTypeZeroWithASocketTalksOnStandardInputAndOutput) {
  testsupport::TempDir dir;
  dir.Write("door32.sys", Door32("0", "4"));
  dir.Write("QUESTT.Q-A", "DISPLAYLF 15 0 HELLO THERE\r\nPAUSE\r\nDISPLAYLF 15 0 AFTER\r\n");
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  testsupport::Launch launch;
  launch.program = ASKWELL_DOOR_BIN;
  launch.args = {"T"};
  launch.dir = dir.path();
  launch.env = testsupport::CleanEnvironment();
  launch.fds = {{0, slave}, {1, slave}, {2, slave}, {4, pair[1]}};
  launch.session = true;
  std::string error;
  const pid_t pid = testsupport::Spawn(launch, &error);
  ASSERT_GE(pid, 0) << error;
  close(slave);
  close(pair[1]);
  std::string caller;
  bool pressed = false;
  const long long deadline = testsupport::NowMs() + 20000;
  for (;;) {
    pollfd p{master, POLLIN, 0};
    const long long left = deadline - testsupport::NowMs();
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) break;
    char buf[4096];
    const ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;  // EIO: the door has closed the terminal's last descriptor
    caller.append(buf, static_cast<size_t>(n));
    const std::size_t prompt = caller.find("Press any key to continue");
    if (!pressed && prompt != std::string::npos && caller.find(']', prompt) != std::string::npos) {
      pressed = true;
      ASSERT_EQ(write(master, "\x03", 1), 1);
    }
  }
  const testsupport::Ended end = testsupport::WaitEnd(pid, 5000);
  ASSERT_FALSE(end.timed_out) << ::testing::PrintToString(caller);
  EXPECT_EQ(end.exit_code, 0) << caller;
  EXPECT_NE(caller.find("HELLO THERE\r\n"), std::string::npos) << caller;
  EXPECT_NE(caller.find("AFTER\r\n"), std::string::npos) << caller;
  EXPECT_NE(caller.find("Now back to "), std::string::npos) << caller;
  for (const char* local : {"Fossil Active!", "Program terminated", "Thanks for using"}) {
    EXPECT_EQ(caller.find(local), std::string::npos) << local << " in " << caller;
  }
  // Not a byte went to the socket, and it is still open: the BBS has it as it was.
  char byte = 0;
  EXPECT_EQ(recv(pair[0], &byte, 1, MSG_DONTWAIT), 0) << "the door's copy was only closed";
  close(pair[0]);
  close(master);
}

// A BBSDEV.DRP that says the caller's terminal is UTF-8 makes the call a UTF-8 one: the clear
// screen and a box character as a UTF-8 terminal needs them. ASKWELL_TERMINAL, when given,
// wins.
TEST(DoorTerminal, TheCharacterSetOfABbsdevDrp) {
  std::string utf8_drop = Bbsdev("socket", kH);
  utf8_drop.replace(utf8_drop.find("IBM437"), 6, "UTF-8");
  struct Row {
    const char* name;
    std::string drop;
    std::vector<std::string> env;
    std::string clear, box;
  } rows[] = {
      {"UTF-8", utf8_drop, {}, "\x1b[H\x1b[2J\x1b[2J\x1b[1;1H", "\xe2\x95\x94"},
      {"IBM437", Bbsdev("socket", kH), {}, "\x0c\x1b[2J\x1b[1;1H", "\xc9"},
      {"UTF-8 but ASKWELL_TERMINAL=bbs",
       utf8_drop,
       {"ASKWELL_TERMINAL=bbs"},
       "\x0c\x1b[2J\x1b[1;1H",
       "\xc9"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    testsupport::TempDir dir;
    dir.Write("BBSDEV.DRP", r.drop);
    dir.Write("QUESTT.Q-A", "DISPLAY 15 0 \xc9 HELLO\r\n");
    DoorLaunch launch{dir.path(), {"T"}, "-", {}, 20000, "", r.env};
    launch.socket_at = kHandle;
    const DoorRun run = RunDoor(launch);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_NE(run.caller.find(r.clear + r.box + " HELLO"), std::string::npos)
        << ::testing::PrintToString(run.caller);
  }
}

using testsupport::NowMs;

// inetd's way: the caller's socket is standard input, output and error at once; once as it
// is, once negotiating telnet.
class DoorHosting : public ::testing::TestWithParam<bool> {};

TEST_P(DoorHosting, InetdStyleWithTheSocketOnZeroOneAndTwo) {
  const bool negotiate = GetParam();
  testsupport::TempDir dir;
  dir.Write("DORINFO1.DEF", testsupport::Dorinfo{}.Text());
  dir.Write("QUESTT.Q-A", "DISPLAY 15 0 NAME?\r\nASK 10  1\r\nLISTANSWER 1\r\n");
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  testsupport::Launch launch;
  launch.program = ASKWELL_DOOR_BIN;
  launch.args = {"T"};
  launch.dir = dir.path();
  launch.env = testsupport::CleanEnvironment();
  launch.env.push_back("ASKWELL_LINE=stdio");
  if (negotiate) launch.env.push_back("ASKWELL_TELNET=negotiate");
  launch.fds = {{0, pair[1]}, {1, pair[1]}, {2, pair[1]}};
  std::string error;
  const pid_t pid = testsupport::Spawn(launch, &error);
  ASSERT_GE(pid, 0) << error;
  close(pair[1]);
  std::string caller;
  bool answered = false;
  const long long deadline = NowMs() + 20000;
  for (;;) {
    pollfd p{pair[0], POLLIN, 0};
    const long long left = deadline - NowMs();
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) break;
    char buf[4096];
    const ssize_t n = read(pair[0], buf, sizeof buf);
    if (n <= 0) break;
    caller.append(buf, static_cast<size_t>(n));
    if (!answered && caller.find("NAME?") != std::string::npos) {
      answered = true;
      ASSERT_EQ(write(pair[0], "Al\r", 3), 3);
    }
  }
  close(pair[0]);
  const testsupport::Ended end = testsupport::WaitEnd(pid, 5000);
  if (end.timed_out) FAIL() << "the door did not end";
  ASSERT_EQ(end.signal, 0);
  EXPECT_EQ(end.exit_code, 0);
  EXPECT_NE(caller.find("NAME?Al\r\n"), std::string::npos) << caller;
  EXPECT_NE(caller.find("Now back to "), std::string::npos) << caller;
  // Nothing local reaches the caller: no report, no start-up line.
  EXPECT_EQ(caller.find("Program terminated"), std::string::npos) << caller;
  EXPECT_EQ(caller.find("Fossil Active!"), std::string::npos) << caller;
  EXPECT_EQ(caller.find("askwell1:"), std::string::npos) << caller;
  const std::string offer = "\xff\xfb\x01\xff\xfb\x03";
  EXPECT_EQ(caller.rfind(offer, 0) == 0, negotiate) << caller;
  EXPECT_EQ(caller.find('\xff') != std::string::npos, negotiate) << caller;
}

INSTANTIATE_TEST_SUITE_P(Door, DoorHosting, ::testing::Bool(), [](const auto& param_info) {
  return param_info.param ? "Negotiating" : "Silent";
});

// ASKWELL_TELNET=negotiate: the offer opens a socket call, before the first text; the door
// echoes as before. Without the setting not a byte of it (the other tests see every byte).
TEST(DoorTelnet, TheOfferOpensASocketCall) {
  testsupport::TempDir dir;
  dir.Write("door32.sys", Door32("2", kH));
  dir.Write("QUESTT.Q-A", "DISPLAY 15 0 NAME?\r\nASK 10  1\r\n");
  DoorLaunch launch{dir.path(),
                    {"T"},
                    "-",
                    {{"NAME?",
                      "\xff\xfd\x01\xff\xfb\x1f\xff\xfb\x18"
                      "Al\r\n"}}};
  launch.socket_at = kHandle;
  launch.env = {"ASKWELL_TELNET=negotiate"};
  const DoorRun run = RunDoor(launch);
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_code, 0);
  const std::string offer = "\xff\xfb\x01\xff\xfb\x03";
  EXPECT_EQ(run.caller.substr(0, offer.size() + 1), offer + "\x1b") << run.caller;
  // DO ECHO was the answer to the offer; WILL NAWS is taken, WILL TTYPE refused.
  EXPECT_NE(run.caller.find("\xff\xfd\x1f"), std::string::npos);
  EXPECT_NE(run.caller.find("\xff\xfe\x18"), std::string::npos);
  EXPECT_EQ(run.caller.find("\xff\xfb\x01", 1), std::string::npos);
  // The answers leave with the next output: the echo of the answer follows them.
  EXPECT_NE(run.caller.find("NAME?\xff\xfd\x1f\xff\xfe\x18"
                            "Al\r\n"),
            std::string::npos)
      << run.caller;
}

struct CommandCase {
  const char* name;
  bool maker;
  std::vector<std::string> args;
  int exit_code;
  std::string out_starts;  // the start of standard output
  std::string errors;      // the whole standard error
};
inline void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

const std::string kHint = " (try --help; an id that starts with '-' goes after --)\n";
const CommandCase kCommandCases[] = {
    {"Help", false, {"--help"}, 0, "Usage: askwell1 [--] ID [FOLDER | DROPFILE]\n", ""},
    {"ShortHelp", false, {"-h"}, 0, "Usage: askwell1 [--] ID [FOLDER | DROPFILE]\n", ""},
    {"HelpAfterTheId", false, {"T", "--help"}, 0, "Usage: askwell1", ""},
    {"Version", false, {"--version"}, 0, "askwell1 (Askwell) " ASKWELL_VERSION "\n", ""},
    {"UnknownOption", false, {"--colour"}, 64, "", "askwell1: unknown option --colour" + kHint},
    {"UnknownShortOption", false, {"T", "-x"}, 64, "", "askwell1: unknown option -x" + kHint},
    {"MakerHelp", true, {"--help"}, 0, "Usage: askmaker", ""},
    {"MakerShortHelp", true, {"-h"}, 0, "Usage: askmaker", ""},
    {"MakerVersion", true, {"--version"}, 0, "askmaker (Askwell) " ASKWELL_VERSION "\n", ""},
    {"MakerUnknownOption",
     true,
     {"--colour"},
     64,
     "",
     "askmaker: unknown option --colour (try --help)\n"},
};

class CommandLineTest : public ::testing::TestWithParam<CommandCase> {};

// None of these reads a drop file or touches the terminal: the folder is empty.
TEST_P(CommandLineTest, OptionsAndTheirExitCodes) {
  const CommandCase& c = GetParam();
  testsupport::TempDir dir;
  DoorLaunch launch{dir.path(), c.args, "none", {}};
  if (c.maker) launch.program = ASKWELL_MAKER_BIN;
  const DoorRun run = RunDoor(launch);
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_code, c.exit_code);
  EXPECT_EQ(run.local.substr(0, c.out_starts.size()), c.out_starts) << run.local;
  if (c.out_starts.empty()) {
    EXPECT_EQ(run.local, "");
  }
  EXPECT_EQ(run.errors, c.errors);
}

INSTANTIATE_TEST_SUITE_P(Door, CommandLineTest, ::testing::ValuesIn(kCommandCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(DoorCommandLine, HelpNamesEveryDropFileAndSetting) {
  testsupport::TempDir dir;
  const DoorRun run = RunDoor({dir.path(), {"--help"}, "none", {}});
  for (const char* word :
       {"DORINFO1.DEF", "DOOR32.SYS", "BBSDEV.DRP", "DOOR.SYS", "BBSDEV_DRP", "ASKWELL_LINE",
        "ASKWELL_TELNET", "ASKWELL_TERMINAL", "ASKWELL_CONSOLE", "ASKWELL_STALL_SECONDS",
        "ASKWELL_VALIDATE_PROGRAM", "OUTBUFF", "64 a wrong option", "69 a line that cannot be"}) {
    EXPECT_NE(run.local.find(word), std::string::npos) << word;
  }
}

// An id that starts with '-' is given after "--"; the drop file and the script are found.
TEST(DoorCommandLine, AnIdThatStartsWithADashAfterTwoDashes) {
  testsupport::TempDir dir;
  dir.Write("door32.sys", Door32("2", kH));
  dir.Write("QUEST-X.Q-A", "DISPLAY 15 0 DASHED\r\n");
  DoorLaunch launch{dir.path(), {"--", "-X", "."}, "", {}};
  const DoorRun run = RunDoor(launch);
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_NE(run.caller.find("DASHED"), std::string::npos) << run.local;
  EXPECT_EQ(run.errors, "");
}

// ASKWELL_CONSOLE hears a start-up failure too; standard error has its one line.
TEST(DoorStartup, TheNamedConsoleHasTheReportOfAMissingDropFile) {
  testsupport::TempDir dir;
  dir.Write("QUESTT.Q-A", "DISPLAY 15 0 HI\r\n");
  DoorLaunch launch{dir.path(), {"T"}, "", {}};
  launch.env = {"ASKWELL_CONSOLE=" + dir.path() + "/sysop.log"};
  const DoorRun run = RunDoor(launch);
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_code, 5);
  EXPECT_EQ(run.local, "");
  EXPECT_EQ(run.errors, "askwell1: no DORINFO1.DEF, DOOR32.SYS, BBSDEV.DRP or DOOR.SYS in " +
                            dir.path() + "\n");
  EXPECT_EQ(dir.Read("sysop.log"),
            "\x0f Program terminated\r\n\x0f Halt code = 5\r\nDorinfo1.Def not found\r\n");
}

// A drop file that is a FIFO or a device, or a link to one, would hold the door for ever
// (an open that waits for a writer, a read that never ends), past SIGTERM: it counts as
// missing, whichever kind it is and however it is found, and the door ends at once with 5.
TEST(DoorStartup, DropFilesThatCouldHoldTheDoorCountAsMissing) {
  struct Row {
    const char* name;
    std::function<void(const std::string& dir)> make;  // in the door's folder
    std::vector<std::string> args;
    std::string bbsdev_drp;  // BBSDEV_DRP; {dir} stands for the door's folder
    std::string folder;      // the one the line names ("": the door's own); none: the door runs
  };
  const auto fifo = [](const char* name) {
    return
        [name](const std::string& dir) { ASSERT_EQ(mkfifo((dir + "/" + name).c_str(), 0644), 0); };
  };
  const auto zero = [](const char* name) {
    return [name](const std::string& dir) {
      ASSERT_EQ(symlink("/dev/zero", (dir + "/" + name).c_str()), 0);
    };
  };
  const Row rows[] = {
      {"BBSDEV_DRP names /dev/zero", [](const std::string&) {}, {"T"}, "/dev/zero", ""},
      {"BBSDEV_DRP names a FIFO nobody writes to", fifo("feed.drp"), {"T"}, "{dir}/feed.drp", ""},
      {"DORINFO1.DEF a FIFO", fifo("DORINFO1.DEF"), {"T"}, "", ""},
      {"DORINFO2.DEF, the only one, a FIFO", fifo("dorinfo2.def"), {"T"}, "", ""},
      {"DOOR32.SYS a FIFO", fifo("DOOR32.SYS"), {"T"}, "", ""},
      {"DOOR.SYS a FIFO", fifo("door.sys"), {"T"}, "", ""},
      {"BBSDEV.DRP a FIFO", fifo("BBSDEV.DRP"), {"T"}, "", ""},
      {"DOOR32.SYS a link to /dev/zero", zero("door32.sys"), {"T"}, "", ""},
      {"a folder argument holding a FIFO", fifo("node/DOOR.SYS"), {"T", "node"}, "", "node"},
      {"the argument names a FIFO", fifo("node/DOOR32.SYS"), {"T", "node/DOOR32.SYS"}, "", "node"},
      {"the argument names a link to /dev/zero",
       zero("node/BBSDEV.DRP"),
       {"T", "node/bbsdev.drp"},
       "",
       "node"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    testsupport::TempDir dir;
    dir.Write("QUESTT.Q-A", "DISPLAY 15 0 HI\r\n");
    mkdir((dir.path() + "/node").c_str(), 0755);
    r.make(dir.path());
    DoorLaunch launch{dir.path(), r.args, "", {}};
    launch.timeout_ms = 10000;  // a bound on a hang, far above a start-up's few milliseconds
    std::string named = r.bbsdev_drp;
    if (const std::size_t at = named.find("{dir}"); at != std::string::npos) {
      named.replace(at, 5, dir.path());
    }
    if (!named.empty()) launch.env = {"BBSDEV_DRP=" + named};
    const DoorRun run = RunDoor(launch);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_code, 5);
    EXPECT_EQ(run.errors, "askwell1: no DORINFO1.DEF, DOOR32.SYS, BBSDEV.DRP or DOOR.SYS in " +
                              (r.folder.empty() ? dir.path() : r.folder) + "\n");
    EXPECT_EQ(run.caller, "");
  }
}

// The search goes on past a drop file that counts as missing.
TEST(DoorStartup, TheSearchGoesOnPastAFifo) {
  testsupport::TempDir dir;
  dir.Write("QUESTT.Q-A", "DISPLAY 15 0 HI\r\n");
  ASSERT_EQ(mkfifo((dir.path() + "/DORINFO1.DEF").c_str(), 0644), 0);
  dir.Write("door32.sys", Door32("2", "-1"));
  DoorLaunch launch{dir.path(), {"T"}, "", {}};
  launch.timeout_ms = 10000;
  const DoorRun run = RunDoor(launch);
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_NE(run.caller.find("HI"), std::string::npos);
  EXPECT_EQ(run.errors, "");
}

}  // namespace
}  // namespace doortest
