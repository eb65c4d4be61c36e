// Prints what many nodes saving at the same instant cost: N doors of one questionnaire, each
// with its caller on a socket pair, answer two questions; the callers confirm their saves at
// one instant (every door waiting at the confirmation first), so all but one save find the
// answer file locked and wait for it; each then validates its caller in one USER.LST.
//   wall time     from the first door's start to the last door's end
//   from release  from the instant of the confirmations to the last save and validation done
//   save          per door, from its confirmation to the text after its save and validation
// Every door must end with code 0, leaving one whole block each: the run says so if not.
// Usage: bench_saves_at_once [doors] [runs]   (default 200 doors, 5 runs; 10 doors are run too)
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/bbs_files.h"
#include "tests/support/launcher.h"
#include "tests/support/test_support.h"

extern char** environ;

namespace {

double NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

void WriteFile(const std::string& name, const std::string& bytes) {
  std::ofstream(name, std::ios::binary) << bytes;
}

std::string ReadFile(const std::string& name) {
  std::ifstream f(name, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// The questionnaire, the validation files and a USER.LST with a record for every caller.
void PutNode(int doors) {
  WriteFile("QUESTT.Q-A",
            "DISPLAYLF 15 0 FIRST?\r\nASK 80  1\r\nDISPLAYLF 15 0 SURE?\r\nASK 3   2\r\n"
            "POSTINFO\r\nVALIDATE 2  2\r\nDISPLAYLF 15 0 DONE\r\nQUIT\r\n");
  WriteFile("STATUS.DAT", testsupport::StatusDat(100));
  WriteFile("askwell.cfg", "tag\r\ntag\r\n");
  mkdir("tag", 0755);
  const testsupport::RecordFill fill = [](std::size_t) { return '\x11'; };
  WriteFile("tag/VALIDATE.DAT", testsupport::LevelRecord(0x11, 0x11, fill) +
                                    testsupport::LevelRecord(50, 51, fill) +
                                    testsupport::LevelRecord(0x11, 0x11, fill));
  std::string users;
  for (int r = 0; r < doors; ++r) {
    const std::string name = "PAT NODE" + std::to_string(r);
    users += testsupport::UserRecord(name, r);
  }
  WriteFile("tag/USER.LST", users);
  unlink("QUESTT.ASW");
  for (int node = 0; node < doors; ++node) {
    const std::string drop = "node" + std::to_string(node);
    mkdir(drop.c_str(), 0755);
    WriteFile(drop + "/DORINFO1.DEF",
              "BENCH BBS\r\nSAM\r\nSYSOP\r\nCOM1\r\n38400 BAUD,N,8,1\r\n0\r\nPAT\r\nNODE" +
                  std::to_string(node) + "\r\nMILL VALLEY, CA\r\n1\r\n25\r\n30\r\n");
  }
}

struct Caller {
  pid_t pid = -1;
  int fd = -1;
  std::string got;
  int step = 0;  // 0 FIRST?, 1 SURE?, 2 at the confirmation, 3 saved, 4 ended
  double confirmed = 0, done = 0;
  int code = -1;
};

struct Figures {
  double wall = 0, from_release = 0, worst_save = 0, median_save = 0;
  int failed = 0;  // doors that did not end with 0, or did not save
};

Figures Run(int doors) {
  PutNode(doors);
  std::vector<Caller> callers(doors);
  const double start = NowMs();
  for (int n = 0; n < doors; ++n) {
    int sv[2];
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv);
    const std::string drop = "node" + std::to_string(n);
    testsupport::Launch launch;
    launch.program = ASKWELL_DOOR_BIN;
    launch.args = {"T", drop};
    for (char** e = environ; *e != nullptr; ++e) {
      if (strncmp(*e, "ASKWELL_LINE=", 13) != 0) launch.env.push_back(*e);
    }
    launch.env.push_back("ASKWELL_LINE=fd:3");
    launch.fds = {{0, -1}, {1, -1}, {2, -1}, {3, sv[1]}};
    const pid_t pid = testsupport::Spawn(launch);
    close(sv[1]);
    callers[n].pid = pid;
    callers[n].fd = sv[0];
  }
  const auto say = [](Caller& c, const char* text) {
    if (write(c.fd, text, std::strlen(text)) < 0) c.step = 4;
  };
  int waiting = 0, ended = 0;
  double release = 0;
  std::vector<pollfd> fds(doors);
  while (ended < doors) {
    for (int n = 0; n < doors; ++n) fds[n] = {callers[n].step < 4 ? callers[n].fd : -1, POLLIN, 0};
    if (poll(fds.data(), fds.size(), 30000) <= 0) break;
    for (int n = 0; n < doors; ++n) {
      Caller& c = callers[n];
      if (c.step >= 4 || !(fds[n].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[4096];
      const ssize_t got = read(c.fd, buf, sizeof buf);
      if (got <= 0) {
        if (c.step < 3) ++waiting;  // gone before its confirmation: nobody waits for it
        c.step = 4;
        ++ended;
        continue;
      }
      c.got.append(buf, static_cast<size_t>(got));
      if (c.step == 0 && c.got.find("FIRST?") != std::string::npos) {
        say(c, "the answer of this node, long enough to be a real one\r");
        c.step = 1;
      }
      if (c.step == 1 && c.got.find("SURE?") != std::string::npos) {
        say(c, "yes\r");
        c.step = 2;
      }
      if (c.step == 2 && c.got.find("wanted? ") != std::string::npos) {
        c.step = 3;
        ++waiting;
      }
      if (c.step == 3 && c.done == 0 && c.got.find("DONE") != std::string::npos) c.done = NowMs();
    }
    if (release == 0 && waiting == doors) {
      // Every door waits at its confirmation: all callers say yes at once.
      release = NowMs();
      for (Caller& each : callers) {
        if (each.step != 3) continue;
        each.confirmed = NowMs();
        say(each, "y");
      }
    }
  }
  for (Caller& c : callers) {
    if (c.step < 4) kill(c.pid, SIGKILL);  // a door that did not end in time
  }
  double last_done = 0;
  std::vector<double> saves;
  Figures f;
  for (Caller& c : callers) {
    const testsupport::Ended end = testsupport::WaitEnd(c.pid, 30000);
    close(c.fd);
    c.code = end.exit_code;
    if (c.code != 0 || c.done == 0) {
      ++f.failed;
      continue;
    }
    saves.push_back(c.done - c.confirmed);
    last_done = std::max(last_done, c.done);
  }
  f.wall = NowMs() - start;
  f.from_release = release > 0 ? last_done - release : 0;
  std::sort(saves.begin(), saves.end());
  if (!saves.empty()) {
    f.worst_save = saves.back();
    f.median_save = saves[saves.size() / 2];
  }
  // Every door that ended normally left one whole block.
  const std::string answers = ReadFile("QUESTT.ASW");
  const std::string head = " Questionaire answers on ";
  int blocks = 0;
  for (std::size_t at = answers.find(head); at != std::string::npos;
       at = answers.find(head, at + 1)) {
    ++blocks;
  }
  if (blocks != doors - f.failed) f.failed = doors - blocks;
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const int doors = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  signal(SIGPIPE, SIG_IGN);
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }
  testsupport::TempDir dir;
  std::vector<int> sizes = {10};
  if (doors != 10) sizes.push_back(doors);
  for (int size : sizes) {
    std::printf("%d doors confirming their saves at one instant (%d runs)\n", size, runs);
    for (int r = 0; r < runs; ++r) {
      const Figures f = Run(size);
      std::printf(
          "  wall time %7.1f ms   from release to the last save %7.1f ms   save: median "
          "%6.1f ms, longest %6.1f ms   %s\n",
          f.wall, f.from_release, f.median_save, f.worst_save,
          f.failed == 0 ? "every door saved, code 0" : "SOME DOORS FAILED");
      if (f.failed != 0) std::printf("  %d doors failed or lost their answers\n", f.failed);
    }
  }
  return 0;
}
