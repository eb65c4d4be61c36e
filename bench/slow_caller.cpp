// Prints what a caller on a slow line gets with OUTBUFF=ON, measured on the real door: a
// script that shows a display file and quits, the caller reading at a modem's speed on a
// socket pair whose kernel buffer is as small as it can be, the sysop's screen a terminal.
//   received     whether the caller got the whole file and the farewell, and the exit code
//   in step      how far the sysop's screen ran ahead of the caller, and behind it, by the
//                lines of the file (each begins with a mark of its own)
// Usage: bench_slow_caller [bps] [KB]   (default 9600 and 100: the call lasts about as many
// seconds as KB * 10240 / bps)
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/launcher.h"
#include "tests/support/test_support.h"

extern char** environ;

namespace {

using testsupport::NowMs;

using testsupport::LineMark;

struct Stream {
  std::string bytes;
  std::vector<std::pair<long long, size_t>> arrivals;  // (ms since start, total so far)
  long long ArrivedAt(size_t offset) const {
    for (const auto& [at, total] : arrivals) {
      if (total > offset) return at;
    }
    return -1;
  }
};

bool ReadInto(int fd, Stream& s, size_t limit, long long at) {
  char buf[65536];
  const ssize_t n = read(fd, buf, std::min(sizeof buf, limit));
  if (n <= 0) return n < 0 && errno == EAGAIN;
  s.bytes.append(buf, static_cast<size_t>(n));
  s.arrivals.emplace_back(at, s.bytes.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const long bps = argc > 1 ? std::atol(argv[1]) : 9600;
  const long kb = argc > 2 ? std::atol(argv[2]) : 100;
  const long rate = bps / 10;  // bytes a second: 8 data bits, a start and a stop bit
  signal(SIGPIPE, SIG_IGN);
  testsupport::TempDir dir;
  std::string art;
  int rows = 0;
  for (; art.size() < static_cast<size_t>(kb) * 1024; ++rows) {
    art += "\x1b[1;3" + std::to_string(rows % 8) + "m" + LineMark(rows) + std::string(60, '.') +
           "\r\n";
  }
  std::ofstream("SLOW.ANS", std::ios::binary) << art;
  std::ofstream("QUESTS.Q-A", std::ios::binary) << "DISPLAYFILE SLOW\r\nQUIT\r\n";
  std::ofstream("DORINFO1.DEF", std::ios::binary)
      << "BENCH BBS\r\nJANE\r\nDOE\r\nCOM1\r\n38400 BAUD,N,8,1\r\n0\r\nJOHN\r\nSMITH\r\n"
         "NEW YORK, NY\r\n1\r\n20\r\n45\r\n";

  int sv[2];
  socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
  const int small = 1;
  setsockopt(sv[1], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  int con = -1, con_slave = -1;
  char con_name[128];
  const winsize size{25, 80, 0, 0};
  openpty(&con, &con_slave, con_name, nullptr, &size);
  const long long start = NowMs();
  testsupport::Launch launch;
  launch.program = ASKWELL_DOOR_BIN;
  launch.args = {"S"};
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view var(*e);
    if (var.rfind("ASKWELL_LINE=", 0) != 0 && var.rfind("OUTBUFF=", 0) != 0 &&
        var.rfind("ASKWELL_CONSOLE=", 0) != 0)
      launch.env.push_back(*e);
  }
  launch.env.push_back("ASKWELL_LINE=fd:3");
  launch.env.push_back("OUTBUFF=ON");
  launch.env.push_back(std::string("ASKWELL_CONSOLE=") + con_name);
  launch.fds = {{0, -1}, {1, -1}, {2, -1}, {3, sv[1]}};
  const pid_t pid = testsupport::Spawn(launch);
  close(sv[1]);
  fcntl(con, F_SETFL, O_NONBLOCK);
  Stream caller, screen;
  std::optional<testsupport::Ended> end;
  bool ended = false;
  while (!ended) {
    const long long at = NowMs() - start;
    const long long due = at * rate / 1000;
    const size_t allowance = due > static_cast<long long>(caller.bytes.size())
                                 ? static_cast<size_t>(due) - caller.bytes.size()
                                 : 0;
    pollfd fds[2] = {{allowance > 0 ? sv[0] : -1, POLLIN, 0}, {con, POLLIN, 0}};
    poll(fds, 2, 20);
    const long long now = NowMs() - start;
    if (fds[0].revents & (POLLIN | POLLHUP)) {
      if (!ReadInto(sv[0], caller, allowance, now)) break;
    }
    if (fds[1].revents & POLLIN) ReadInto(con, screen, SIZE_MAX, now);
    end = testsupport::Reaped(pid);
    ended = end.has_value();
  }
  const long long door_ms = NowMs() - start;
  // What is left in the socket is on its way to the caller: read it at the line's speed too.
  fcntl(sv[0], F_SETFL, O_NONBLOCK);
  while (true) {
    const long long at = NowMs() - start;
    const long long due = at * rate / 1000;
    if (due > static_cast<long long>(caller.bytes.size())) {
      if (!ReadInto(sv[0], caller, static_cast<size_t>(due) - caller.bytes.size(), at)) break;
    }
    usleep(20000);
  }
  if (!ended) end = testsupport::WaitEnd(pid, 60000);

  long long ahead = 0, behind = 0;
  int drawn = 0;
  for (int row = 0; row < rows; ++row) {
    const size_t in_screen = screen.bytes.find(LineMark(row));
    const size_t in_caller = caller.bytes.find(LineMark(row));
    if (in_screen == std::string::npos || in_caller == std::string::npos) continue;
    ++drawn;
    const long long shown = screen.ArrivedAt(in_screen), got = caller.ArrivedAt(in_caller);
    ahead = std::max(ahead, got - shown);
    behind = std::max(behind, shown - got);
  }
  const bool whole = caller.bytes.find(art) != std::string::npos;
  const bool farewell = caller.bytes.find("Now back to ") != std::string::npos;
  std::printf("a %ld KB display file to a caller at %ld bps (%ld bytes a second)\n", kb, bps, rate);
  std::printf("  received: the whole file %s, the farewell %s; exit code %d after %.1f s\n",
              whole ? "yes" : "NO", farewell ? "yes" : "NO", end->exit_code, door_ms / 1000.0);
  std::printf(
      "  in step: the sysop's screen at most %.1f s ahead of the caller and %.1f s behind"
      " (%d of %d lines drawn)\n",
      ahead / 1000.0, behind / 1000.0, drawn, rows);
  close(sv[0]);
  close(con);
  close(con_slave);
  return 0;
}
