// The files of examples/hosting run as their host runs them: the systemd service, the inetd
// line and the xinetd file read for their program, arguments, settings and folder, and started
// with a telnet caller's connection as those hosts hand it over; the wrapper of each BBS
// package started with that package's own drop file and line. Each caller answers, confirms
// and reads to the end of the call.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/launcher.h"
#include "tests/support/test_support.h"

namespace doortest {
namespace {

namespace fs = std::filesystem;
using testsupport::NowMs;

const std::string kHosting = std::string(ASKWELL_SOURCE_DIR) + "/examples/hosting";
const char kScript[] = "DISPLAY 15 0 NAME?\r\nASK 10  1\r\nPOSTINFO\r\nQUIT\r\n";

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

std::vector<std::string> Lines(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] != '#') lines.push_back(line);
  }
  return lines;
}

// What a host starts for one connection: the program, its arguments and settings, its folder,
// and which of descriptors 0, 1 and 2 are the connection.
struct Hosted {
  std::string program;
  std::vector<std::string> args;
  std::vector<std::string> env;
  std::string dir;
  bool on_socket[3] = {true, true, true};
};

// askwell@.service: ExecStart=, Environment=, WorkingDirectory= and StandardInput=,
// StandardOutput=, StandardError= ("socket": the connection; anything else: not it).
Hosted FromService(const std::string& text) {
  Hosted h;
  const char* streams[3] = {"StandardInput=", "StandardOutput=", "StandardError="};
  for (const std::string& line : Lines(text)) {
    const auto value = [&line](const char* key) { return line.substr(std::string(key).size()); };
    if (line.rfind("ExecStart=", 0) == 0) {
      const std::vector<std::string> w = Words(value("ExecStart="));
      h.program = w.at(0);
      h.args.assign(w.begin() + 1, w.end());
    } else if (line.rfind("Environment=", 0) == 0) {
      for (const std::string& setting : Words(value("Environment="))) h.env.push_back(setting);
    } else if (line.rfind("WorkingDirectory=", 0) == 0) {
      h.dir = value("WorkingDirectory=");
    }
    for (int fd = 0; fd < 3; ++fd) {
      if (line.rfind(streams[fd], 0) == 0) h.on_socket[fd] = value(streams[fd]) == "socket";
    }
  }
  return h;
}

// An inetd.conf line: service, socket type, protocol, wait, user, program, then argv (its
// argv[0] is the program's own name). inetd runs the program in /.
Hosted FromInetd(const std::string& text) {
  Hosted h;
  const std::vector<std::string> w = Words(Lines(text).at(0));
  h.program = w.at(5);
  h.args.assign(w.begin() + 7, w.end());
  h.dir = "/";
  return h;
}

// An xinetd service: server = PROGRAM, server_args = ARGUMENTS.
Hosted FromXinetd(const std::string& text) {
  Hosted h;
  for (const std::string& line : Lines(text)) {
    const std::vector<std::string> w = Words(line);
    if (w.size() < 2 || w[1] != "=") continue;
    if (w[0] == "server") h.program = w.at(2);
    if (w[0] == "server_args") h.args.assign(w.begin() + 2, w.end());
  }
  h.dir = "/";
  return h;
}

// The files name the installed program and the folders of a board; the test's stand in.
std::string Placed(std::string word, const std::string& door_dir, const std::string& guest_dir) {
  const std::pair<std::string, std::string> places[] = {
      {"/usr/bin/askwell1", ASKWELL_DOOR_BIN},
      {"/bbs/doors/askwell", door_dir},
      {"/bbs/guest", guest_dir},
  };
  for (const auto& [from, to] : places) {
    if (word == from) return to;
  }
  return word;
}

struct Call {
  std::string caller;  // every byte the caller received
  testsupport::Ended end;
};

// Plays the caller on `caller_fd`: types a name at "NAME?", confirms the save, and reads the
// line to its end. Every wait is bounded.
Call PlayCaller(int caller_fd, pid_t pid) {
  Call call;
  bool named = false, confirmed = false;
  const long long deadline = NowMs() + 20000;
  for (;;) {
    pollfd p{caller_fd, POLLIN, 0};
    const long long left = deadline - NowMs();
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) break;
    char buf[4096];
    const ssize_t n = read(caller_fd, buf, sizeof buf);
    if (n <= 0) break;
    call.caller.append(buf, static_cast<size_t>(n));
    if (!named && call.caller.find("NAME?") != std::string::npos) {
      named = true;
      if (write(caller_fd, "Al\r", 3) != 3) break;
    }
    if (!confirmed && call.caller.find("Is this what you wanted? ") != std::string::npos) {
      confirmed = true;
      if (write(caller_fd, "Y", 1) != 1) break;
    }
  }
  close(caller_fd);
  call.end = testsupport::WaitEnd(pid, 5000);
  return call;
}

struct HostCase {
  const char* name;
  const char* file;
  Hosted (*read)(const std::string&);
};
inline void PrintTo(const HostCase& c, std::ostream* os) { *os << c.name; }

class HostingFileTest : public ::testing::TestWithParam<HostCase> {};

// A telnet caller straight from the port: the door negotiates, takes the answer on the line,
// saves it under the guest drop file's name and says goodbye; nothing local reaches the caller.
TEST_P(HostingFileTest, RunsTheDoorForATelnetCaller) {
  const HostCase& c = GetParam();
  testsupport::TempDir dir;
  const std::string door_dir = dir.path() + "/door", guest_dir = dir.path() + "/guest";
  fs::create_directories(door_dir);
  fs::create_directories(guest_dir);
  fs::copy_file(kHosting + "/guest/DORINFO1.DEF", guest_dir + "/DORINFO1.DEF");
  dir.Write("door/QUESTNEW.Q-A", kScript);

  Hosted h = c.read(ReadWhole(kHosting + "/" + c.file));
  ASSERT_FALSE(h.program.empty()) << "no program in " << c.file;
  testsupport::Launch launch;
  launch.program = Placed(h.program, door_dir, guest_dir);
  for (const std::string& a : h.args) launch.args.push_back(Placed(a, door_dir, guest_dir));
  launch.dir = Placed(h.dir, door_dir, guest_dir);
  launch.env = testsupport::CleanEnvironment();
  launch.env.insert(launch.env.end(), h.env.begin(), h.env.end());
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  for (int fd = 0; fd < 3; ++fd) launch.fds.push_back({fd, h.on_socket[fd] ? pair[1] : -1});
  std::string error;
  const pid_t pid = testsupport::Spawn(launch, &error);
  close(pair[1]);
  ASSERT_GE(pid, 0) << error;
  const Call call = PlayCaller(pair[0], pid);

  ASSERT_TRUE(call.end.ended()) << "the door did not end";
  EXPECT_EQ(call.end.exit_code, 0) << call.caller;
  EXPECT_EQ(call.caller.rfind("\xff\xfb\x01\xff\xfb\x03", 0), 0u) << "no telnet offer first";
  EXPECT_NE(call.caller.find("NAME?Al\r\n"), std::string::npos) << call.caller;
  EXPECT_NE(call.caller.find("Now back to \x1b[0;1;36;40mAskwell Bbs"), std::string::npos)
      << call.caller;
  EXPECT_EQ(call.caller.find("Program terminated"), std::string::npos) << call.caller;
  const std::string saved = ReadWhole(door_dir + "/QUESTNEW.ASW");
  EXPECT_NE(saved.find("Telnet Guest Questionaire answers on "), std::string::npos) << saved;
  EXPECT_NE(saved.find("\r\nAl\r\n"), std::string::npos) << saved;
}

const HostCase kHostCases[] = {
    {"SystemdService", "askwell@.service", FromService},
    {"Inetd", "inetd.conf", FromInetd},
    {"Xinetd", "xinetd.askwell", FromXinetd},
};
INSTANTIATE_TEST_SUITE_P(Door, HostingFileTest, ::testing::ValuesIn(kHostCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The socket unit listens on a stream and starts one service per connection, which is what
// the service template above is written for.
TEST(HostingFiles, TheSocketAcceptsEachConnection) {
  const std::vector<std::string> lines = Lines(ReadWhole(kHosting + "/askwell.socket"));
  auto has = [&lines](const std::string& want) {
    for (const std::string& line : lines) {
      if (line.rfind(want, 0) == 0) return true;
    }
    return false;
  };
  EXPECT_TRUE(has("ListenStream="));
  EXPECT_TRUE(has("Accept=yes"));
}

// Each BBS package's wrapper, started as that package's door entry starts it, with the drop
// file the package writes (from the test data): the caller is on the line the package gives,
// and the answers are saved under the caller's real name.
constexpr int kSocket = 5;  // the descriptor the test data's drop files name

struct PackageCase {
  const char* name;
  const char* wrapper;
  const char* drop;  // in the test data; the wrapper gets its folder when `folder`
  bool folder;
  bool socket_argument;  // the wrapper is told the socket's descriptor
  bool on_stdio;         // the caller is on standard input and output, else on kSocket
  bool relayed = false;  // on stdio, with the caller's socket open on kSocket all the same
};
inline void PrintTo(const PackageCase& c, std::ostream* os) { *os << c.name; }

class PackageEntryTest : public ::testing::TestWithParam<PackageCase> {};

TEST_P(PackageEntryTest, TheWrapperRunsTheDoorOnTheLineThePackageGives) {
  const PackageCase& c = GetParam();
  const fs::path drop = fs::path(ASKWELL_TESTDATA) / c.drop;
  if (!fs::exists(drop)) GTEST_SKIP() << "no " << drop.string() << " in the test data";
  testsupport::TempDir dir;
  // The door's folder holds the wrapper, as the sysop copies it there; the node's folder is
  // a copy of the package's, so that nothing is written beside the test data.
  const std::string door_dir = dir.path() + "/door", node_dir = dir.path() + "/node";
  fs::create_directories(door_dir);
  fs::copy(drop.parent_path(), node_dir);
  fs::copy_file(kHosting + "/" + c.wrapper, door_dir + "/" + c.wrapper);
  dir.Write("door/QUESTNEW.Q-A", kScript);

  testsupport::Launch launch;
  launch.program = "/bin/sh";
  launch.args = {door_dir + "/" + c.wrapper, "NEW",
                 c.folder ? node_dir : node_dir + "/" + drop.filename().string()};
  if (c.socket_argument) launch.args.push_back(std::to_string(kSocket));
  launch.dir = dir.path();  // the wrapper goes to the door's folder itself
  // askwell1 is found on PATH, as the installed program is.
  launch.env.push_back("PATH=" + fs::path(ASKWELL_DOOR_BIN).parent_path().string() +
                       ":/usr/bin:/bin");
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  // A BBS that relays the caller through standard I/O keeps the caller's socket open beside
  // it: the door must leave that socket alone.
  int kept[2] = {-1, -1};
  if (c.relayed) {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, kept), 0);
  }
  if (c.on_stdio) {
    launch.fds = {{0, pair[1]}, {1, pair[1]}, {2, -1}};
    if (c.relayed) launch.fds.push_back({kSocket, kept[1]});
  } else {
    launch.fds = {{0, -1}, {1, -1}, {2, -1}, {kSocket, pair[1]}};
  }
  std::string error;
  const pid_t pid = testsupport::Spawn(launch, &error);
  close(pair[1]);
  if (c.relayed) close(kept[1]);
  ASSERT_GE(pid, 0) << error;
  const Call call = PlayCaller(pair[0], pid);
  if (c.relayed) {
    char byte;
    EXPECT_EQ(recv(kept[0], &byte, 1, MSG_DONTWAIT), 0) << "the kept socket got bytes";
    close(kept[0]);
  }

  ASSERT_TRUE(call.end.ended()) << "the door did not end";
  EXPECT_EQ(call.end.exit_code, 0) << call.caller;
  EXPECT_NE(call.caller.find("NAME?Al\r\n"), std::string::npos) << call.caller;
  EXPECT_NE(call.caller.find("Now back to "), std::string::npos) << call.caller;
  const std::string saved = ReadWhole(door_dir + "/QUESTNEW.ASW");
  EXPECT_NE(saved.find("John Smith Questionaire answers on "), std::string::npos) << saved;
  EXPECT_NE(saved.find("\r\nAl\r\n"), std::string::npos) << saved;
}

const PackageCase kPackageCases[] = {
    {"SynchronetNative", "synchronet.sh", "dropfiles/synchronet/DORINFO1.DEF", true, false, true},
    {"SynchronetSocket", "synchronet.sh", "dropfiles/synchronet/DORINFO1.DEF", true, true, false},
    {"Wwiv", "wwiv.sh", "dropfiles/wwiv/dorinfo1.def", true, true, false},
    {"Envy", "envy.sh", "newdropfiles/envy/door32.sys", false, false, true, true},
    {"Magicka", "magicka.sh", "newdropfiles/magicka/door32.sys", false, false, false},
    {"EnigmaStdio", "enigma.sh", "newdropfiles/enigma/door32.sys", false, false, true},
};
INSTANTIATE_TEST_SUITE_P(Door, PackageEntryTest, ::testing::ValuesIn(kPackageCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace doortest
