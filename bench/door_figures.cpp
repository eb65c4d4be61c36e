// Prints the figures a sysop cares about, measured on the real door program:
//   idle cost      CPU time and wake-ups while a caller sits at a PAUSE
//   output speed   a 1 MB .ASC and a 1 MB .ANS shown to a caller on a socket, OUTBUFF unset
//                  and ON, beside a plain copy of the same bytes into the same kind of socket;
//                  again with the console on a terminal (a tmux pane) when tmux is there;
//                  each also for a UTF-8 caller (ASKWELL_TERMINAL=utf8) beside a BBS caller
//   start-up       time from start to the caller's first byte (beside that of a program that
//                  does nothing else); peak memory of a whole run
// Usage: bench_door_figures [idle-seconds]   (default 60)
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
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
#include <string_view>
#include <vector>

#include "door_run.h"
#include "tests/support/launcher.h"
#include "tests/support/test_support.h"

extern char** environ;

namespace {

using bench::DropFile;
using bench::Now;
using bench::ProcessCost;
using bench::WriteFile;

struct Door {
  pid_t pid = -1;
  int caller = -1;  // the caller's end of the socket pair
};

Door Start(const char* id, const std::vector<std::string>& env) {
  int sv[2];
  socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
  Door d;
  testsupport::Launch launch;
  launch.program = ASKWELL_DOOR_BIN;
  launch.args = {id};
  std::vector<std::string> given = env;
  given.insert(given.begin(), "ASKWELL_LINE=fd:3");
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view var(*e);
    bool replaced = false;
    for (const auto& g : given) {
      replaced = replaced || var.substr(0, var.find('=') + 1) == g.substr(0, g.find('=') + 1);
    }
    if (!replaced) launch.env.push_back(*e);
  }
  launch.env.insert(launch.env.end(), given.begin(), given.end());
  launch.fds = {{0, -1}, {1, -1}, {2, -1}, {3, sv[1]}};
  d.pid = testsupport::Spawn(launch);
  close(sv[1]);
  d.caller = sv[0];
  return d;
}

// Reads until `text` has arrived (or the door hung up / 30 s passed). Returns the bytes.
// `total` counts every byte read; `first` is set to the time the first read returned and
// `first_bytes` to what it returned.
std::string ReadUntil(int fd, const std::string& text, size_t* total = nullptr,
                      double* first = nullptr, size_t* first_bytes = nullptr) {
  std::string got;
  std::vector<char> buf(65536);
  while (got.find(text) == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 30000) <= 0) break;
    ssize_t n = read(fd, buf.data(), buf.size());
    if (n <= 0) break;
    if (first && total && *total == 0) {
      *first = Now();
      *first_bytes = static_cast<size_t>(n);
    }
    if (total) *total += static_cast<size_t>(n);
    // Keep only a tail: the text looked for is short.
    got.append(buf.data(), static_cast<size_t>(n));
    if (got.size() > 4096) got.erase(0, got.size() - 4096);
  }
  return got;
}

rusage Finish(Door& d) {
  close(d.caller);
  int status;
  rusage ru{};
  for (int i = 0; i < 1000; ++i) {
    if (wait4(d.pid, &status, WNOHANG, &ru) == d.pid) return ru;
    usleep(10000);
  }
  kill(d.pid, SIGKILL);
  wait4(d.pid, &status, 0, &ru);
  return ru;
}

// Bytes per second of one transfer: over the whole of it (from its start), and its flow: the
// bytes after the reader's first read over the time after it, which leaves out the start-up
// and whatever the sender prepared before its first write.
struct Rate {
  double whole = 0, flow = 0;
};

Rate RateOf(size_t bytes, size_t first_bytes, double start, double first, double end) {
  return Rate{bytes / (end - start), (bytes - first_bytes) / (end - first)};
}

// A plain copy of `bytes` into a socket pair, written `piece` bytes at a time by a forked
// process, read as the caller reads.
Rate PlainCopy(const std::string& bytes, size_t piece) {
  int sv[2];
  socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
  double start = Now();
  pid_t pid = fork();
  if (pid == 0) {
    close(sv[0]);
    size_t off = 0;
    while (off < bytes.size()) {
      ssize_t n = write(sv[1], bytes.data() + off, std::min(piece, bytes.size() - off));
      if (n <= 0) _exit(1);
      off += static_cast<size_t>(n);
    }
    _exit(0);
  }
  close(sv[1]);
  std::vector<char> buf(65536);
  size_t total = 0, first_bytes = 0;
  double first = 0;
  while (true) {
    ssize_t n = read(sv[0], buf.data(), buf.size());
    if (n <= 0) break;
    if (total == 0) {
      first = Now();
      first_bytes = static_cast<size_t>(n);
    }
    total += static_cast<size_t>(n);
  }
  Rate rate = RateOf(total, first_bytes, start, first, Now());
  close(sv[0]);
  waitpid(pid, nullptr, 0);
  return rate;
}

std::string BigAsc() {
  std::string s = "\x05";  // nonstop: no "More?" pauses in this file
  std::string line(78, 'x');
  while (s.size() < (1 << 20)) s += line + "\r\n";
  return s;
}

std::string BigAns() {
  std::string s;
  int c = 0;
  while (s.size() < (1 << 20)) {
    s += "\x1b[1;3" + std::to_string(c++ % 8) + "m";
    s += std::string(70, '\xdb') + "\r\n";
  }
  return s;
}

constexpr int kTries = 15;

void OutputSpeed(const char* label, const std::string& console_env) {
  struct Case {
    const char* name;
    const char* file;
    std::string bytes;
    bool ansi;
  };
  std::vector<Case> cases = {{"1 MB .ASC", "BIG.ASC", BigAsc(), false},
                             {"1 MB .ANS", "BIG.ANS", BigAns(), true}};
  for (auto& c : cases) {
    WriteFile(c.file, c.bytes);
    for (const char* outbuff : {"", "ON"}) {
      WriteFile("DORINFO1.DEF", DropFile(c.ansi));
      WriteFile("QUESTOUT.Q-A", "DISPLAYFILE BIG\r\nQUIT\r\n");
      std::vector<std::string> env = {std::string("OUTBUFF=") + outbuff};
      if (!console_env.empty()) env.push_back(console_env);
      // The best of a few runs of each, the door's and the plain copy's taken in turn: a busy
      // machine only ever makes a run slower, and both see the same spells of it.
      // The plain copy writes 4096 bytes at a time, the size a display file is read in; one
      // in 64 KB writes is shown beside it.
      Rate door, plain, plain_64k;
      double door_secs = 1e9, door_file_secs = 1e9;
      for (int i = 0; i < (outbuff[0] ? kTries : 1); ++i) {
        Rate p = PlainCopy(c.bytes, 4096);
        plain.whole = std::max(plain.whole, p.whole);
        plain.flow = std::max(plain.flow, p.flow);
        plain_64k.flow = std::max(plain_64k.flow, PlainCopy(c.bytes, 65536).flow);
        double start = Now(), first = 0;
        Door d = Start("OUT", env);
        size_t total = 0, first_bytes = 0;
        ReadUntil(d.caller, "Now back to", &total, &first, &first_bytes);
        door_secs = std::min(door_secs, Now() - start);
        door_file_secs = std::min(door_file_secs, Now() - first);
        Rate r = RateOf(total, first_bytes, start, first, Now());
        Finish(d);
        door.whole = std::max(door.whole, r.whole);
        door.flow = std::max(door.flow, r.flow);
      }
      std::printf(
          "  %-10s %-11s OUTBUFF=%-3s from start %6.1f MB/s (plain %6.1f: ratio %.2f)"
          "   flow %6.1f MB/s (plain %6.1f: ratio %.2f; in 64 KB writes %6.1f: %.2f)\n",
          c.name, label, outbuff[0] ? outbuff : "-", door.whole / 1e6, plain.whole / 1e6,
          door.whole / plain.whole, door.flow / 1e6, plain.flow / 1e6, door.flow / plain.flow,
          plain_64k.flow / 1e6, door.flow / plain_64k.flow);
      // The same file for a UTF-8 caller (ASKWELL_TERMINAL=utf8): every byte above 7Fh goes
      // out as two or three. Its whole run beside the BBS caller's (target: at most 2x).
      env.push_back("ASKWELL_TERMINAL=utf8");
      double utf8_secs = 1e9, utf8_file_secs = 1e9;
      size_t utf8_bytes = 0;
      for (int i = 0; i < (outbuff[0] ? kTries : 1); ++i) {
        double start = Now(), first = 0;
        Door d = Start("OUT", env);
        size_t total = 0, first_bytes = 0;
        ReadUntil(d.caller, "Now back to", &total, &first, &first_bytes);
        utf8_secs = std::min(utf8_secs, Now() - start);
        utf8_file_secs = std::min(utf8_file_secs, Now() - first);
        utf8_bytes = total;
        Finish(d);
      }
      // Also the file's own part: from the caller's first read to the end.
      std::printf(
          "  %-10s %-11s OUTBUFF=%-3s utf8: whole run %7.1f ms (bbs %7.1f ms: ratio %.2f;"
          " target at most 2), from the first byte %7.1f ms (bbs %7.1f ms: ratio %.2f),"
          " %.2f MB sent\n",
          c.name, label, outbuff[0] ? outbuff : "-", utf8_secs * 1000, door_secs * 1000,
          utf8_secs / door_secs, utf8_file_secs * 1000, door_file_secs * 1000,
          utf8_file_secs / door_file_secs, utf8_bytes / 1e6);
    }
  }
  unlink("BIG.ASC");
  unlink("BIG.ANS");
}

}  // namespace

int main(int argc, char** argv) {
  // Run again with --first-byte, this program only writes one byte to descriptor 3: the
  // start-up that any program built like the door has, for comparison.
  if (argc == 2 && std::strcmp(argv[1], "--first-byte") == 0) return write(3, "x", 1) == 1 ? 0 : 1;
  int idle_seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  signal(SIGPIPE, SIG_IGN);
  testsupport::TempDir dir;

  std::printf("start-up and memory\n");
  {
    WriteFile("DORINFO1.DEF", DropFile(true));
    WriteFile("QUESTRUN.Q-A",
              "CLEARSCREEN\r\nDISPLAYLF 14 1 A WHOLE RUN\r\nDISPLAY 3  0 NAME? \r\nASK 30  1\r\n"
              "LISTANSWER 1\r\nPOSTINFO\r\nQUIT\r\n");
    double best = 1e9;
    long rss = 0;
    for (int i = 0; i < 5; ++i) {
      double start = Now();
      Door d = Start("RUN", {});
      char b;
      pollfd p{d.caller, POLLIN, 0};
      poll(&p, 1, 10000);
      double first = Now() - start;
      if (read(d.caller, &b, 1) == 1 && first < best) best = first;
      ReadUntil(d.caller, "NAME? ");
      ssize_t ignored = write(d.caller, "Bench Caller\r", 13);
      ReadUntil(d.caller, "wanted? ");
      ignored = write(d.caller, "y", 1);
      (void)ignored;
      ReadUntil(d.caller, "Now back to");
      rusage ru = Finish(d);
      rss = std::max(rss, ru.ru_maxrss);
    }
    std::printf("  time to the caller's first byte: %.1f ms (best of 5)\n", best * 1000);
    double bare = 1e9;
    for (int i = 0; i < 5; ++i) {
      int sv[2];
      socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
      double start = Now();
      pid_t pid = fork();
      if (pid == 0) {
        dup2(sv[1], 3);
        execl("/proc/self/exe", "bench_door_figures", "--first-byte", nullptr);
        _exit(127);
      }
      close(sv[1]);
      char b;
      if (read(sv[0], &b, 1) == 1) bare = std::min(bare, Now() - start);
      close(sv[0]);
      waitpid(pid, nullptr, 0);
    }
    std::printf("  the same for a program that only writes one byte: %.1f ms (best of 5)\n",
                bare * 1000);
    std::printf("  peak memory of a whole questionnaire run: %ld KB RSS\n", rss);
  }

  std::printf("idle cost\n");
  {
    WriteFile("QUESTIDLE.Q-A", "PAUSE\r\nQUIT\r\n");
    Door d = Start("IDLE", {});
    ReadUntil(d.caller, "Press any key to continue");
    double cpu0, cpu1;
    long w0, w1;
    ProcessCost(d.pid, &cpu0, &w0);
    sleep(static_cast<unsigned>(idle_seconds));
    ProcessCost(d.pid, &cpu1, &w1);
    ssize_t ignored = write(d.caller, "x", 1);
    (void)ignored;
    ReadUntil(d.caller, "Now back to");
    Finish(d);
    std::printf(
        "  at a PAUSE for %d s: %.3f ms of CPU, %ld wake-ups (target: under 10 ms a minute)\n",
        idle_seconds, cpu1 - cpu0, w1 - w0);
  }

  std::printf("output speed\n");
  OutputSpeed("console off", "ASKWELL_CONSOLE=/dev/null");
  if (system("command -v tmux >/dev/null 2>&1") == 0) {
    std::string sock = dir.path() + "/tmux.sock";
    std::string t = "tmux -S " + sock + " -f /dev/null ";
    if (system((t + "new-session -d -x 80 -y 25 'sleep 600'").c_str()) == 0) {
      FILE* f = popen((t + "display-message -p '#{pane_tty}'").c_str(), "r");
      char tty[256] = {0};
      if (f && fgets(tty, sizeof tty, f)) {
        tty[strcspn(tty, "\n")] = 0;
        OutputSpeed("tmux pane", std::string("ASKWELL_CONSOLE=") + tty);
      }
      if (f) pclose(f);
      int ignored = system((t + "kill-server").c_str());
      (void)ignored;
    }
  }
  return 0;
}
