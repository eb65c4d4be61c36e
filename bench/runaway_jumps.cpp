// Prints what a script that jumps without end costs before the door stops it (at its
// 10,000th jump without a key wait): the wall and CPU time of the whole run of the door
// program, for a two-line loop after N other lines and for a loop round all N lines (each
// pass reads every line). Then how long the door takes to end once the caller hangs up in the
// middle of such a loop round 20,000 lines, and with which code.
// Usage: bench_runaway_jumps
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "door_run.h"
#include "tests/support/launcher.h"

extern char** environ;

namespace {

struct Cost {
  double wall_s = 0, cpu_s = 0;
  bool stopped = false;         // the door said it stopped the loop
  double after_hang_up_s = -1;  // from the caller's hang-up to the door's end
  int exit_code = -1;
};

// Runs the door on `script`; with `hang_up_after_s` at 0 or more the caller hangs up that
// long after the start.
Cost Run(const std::string& dir, const std::string& script, double hang_up_after_s = -1) {
  bench::WriteFile(dir + "/QUESTJ.Q-A", script);
  int sv[2], out[2];
  socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
  if (pipe(out) != 0) return {};
  const double start = bench::Now();
  testsupport::Launch launch;
  launch.program = ASKWELL_DOOR_BIN;
  launch.args = {"J"};
  launch.dir = dir;
  for (char** e = environ; *e != nullptr; ++e) {
    if (strncmp(*e, "ASKWELL_LINE=", 13) != 0) launch.env.push_back(*e);
  }
  launch.env.push_back("ASKWELL_LINE=fd:3");
  launch.fds = {{0, -1}, {1, out[1]}, {2, -1}, {3, sv[1]}};
  const pid_t pid = testsupport::Spawn(launch);
  if (pid < 0) return {};
  close(sv[1]);
  close(out[1]);
  std::string local;
  char buf[65536];
  double hung_up_at = -1;
  for (bool open_out = true, open_line = true; open_out || open_line;) {
    int wait_ms = 60000;
    if (open_line && hang_up_after_s >= 0) {
      const double left = start + hang_up_after_s - bench::Now();
      if (left <= 0) {
        close(sv[0]);
        sv[0] = -1;
        hung_up_at = bench::Now();
        open_line = false;
        continue;
      }
      wait_ms = static_cast<int>(left * 1000) + 1;
    }
    pollfd p[2] = {{open_line ? sv[0] : -1, POLLIN, 0}, {open_out ? out[0] : -1, POLLIN, 0}};
    const int ready = poll(p, 2, wait_ms);
    if (ready < 0 || (ready == 0 && wait_ms == 60000)) break;
    if (p[0].revents && read(sv[0], buf, sizeof buf) <= 0) open_line = false;
    if (p[1].revents) {
      const ssize_t n = read(out[0], buf, sizeof buf);
      if (n <= 0) open_out = false;
      if (n > 0) local.append(buf, static_cast<size_t>(n));
    }
  }
  const testsupport::Ended end = testsupport::WaitEnd(pid, 60000);
  Cost c;
  c.wall_s = bench::Now() - start;
  c.cpu_s = end.cpu_s;
  c.stopped = local.find("jumped 10000 times") != std::string::npos;
  c.exit_code = end.exit_code;
  if (hung_up_at >= 0) c.after_hang_up_s = bench::Now() - hung_up_at;
  if (sv[0] >= 0) close(sv[0]);
  close(out[0]);
  return c;
}

}  // namespace

int main() {
  char dir_template[] = "/tmp/askwell-bench-XXXXXX";
  const char* made = mkdtemp(dir_template);
  if (made == nullptr) return 1;
  const std::string dir = made;
  bench::WriteFile(dir + "/DORINFO1.DEF", bench::DropFile(false));
  std::printf("%-8s %-26s %9s %9s  %s\n", "lines", "loop", "wall s", "CPU s", "stopped");
  for (int lines : {10, 100, 1000, 5000}) {
    std::string body;
    for (int i = 0; i < lines; ++i) {
      body += " a comment line of the script, " + std::to_string(i) + "\r\n";
    }
    const Cost tail = Run(dir, body + "LABEL SPIN\r\nGOTO SPIN\r\n");
    std::printf("%-8d %-26s %9.3f %9.3f  %s\n", lines, "two lines after the others", tail.wall_s,
                tail.cpu_s, tail.stopped ? "yes" : "NO");
    const Cost all = Run(dir, "LABEL SPIN\r\n" + body + "GOTO SPIN\r\n");
    std::printf("%-8d %-26s %9.3f %9.3f  %s\n", lines, "round all of them", all.wall_s, all.cpu_s,
                all.stopped ? "yes" : "NO");
  }
  {
    std::string body;
    for (int i = 0; i < 20000; ++i) {
      body += " a comment line of the script, " + std::to_string(i) + "\r\n";
    }
    const Cost hung = Run(dir, "LABEL SPIN\r\n" + body + "GOTO SPIN\r\n", 0.5);
    std::printf(
        "\n20000 lines, round all of them, the caller hangs up 0.5 s after the start:\n"
        "  the door ends %.3f s after the hang-up, with code %d (CPU %.3f s in all)\n",
        hung.after_hang_up_s, hung.exit_code, hung.cpu_s);
  }
  std::remove((dir + "/QUESTJ.Q-A").c_str());
  std::remove((dir + "/DORINFO1.DEF").c_str());
  rmdir(dir.c_str());
  return 0;
}
