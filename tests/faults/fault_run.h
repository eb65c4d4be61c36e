// Runs askwell1 the way a BBS does and lets the caller (the test) misbehave: drop the line
// after a number of bytes, send the door a signal at a chosen moment, stop reading, or sit
// on a pseudo-terminal instead of a socket. Every run is bounded: a door that does not end
// is killed and the run says so.
//
// Unlike testsupport::TempDir, RunDir never changes the process's working directory, so
// many runs can go on at once from several threads.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/close_range.h>
#include <linux/sockios.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/door/door_run.h"
#include "tests/support/bbs_files.h"
#include "tests/support/drop_files.h"
#include "tests/support/launcher.h"

extern char** environ;

namespace faults {

using testsupport::NowMs;

// The user that runs a door when a case needs file permissions to count (root reads
// everything, so a root test drops to nobody in the door's process).
inline constexpr uid_t kNobody = 65534;
inline bool RunningAsRoot() { return geteuid() == 0; }

// A program that another user (nobody) can run: `built` itself when every folder above it
// lets others through, else a copy in a folder of its own under /tmp, made once per test
// process and removed at its end. A checkout in a folder only its owner may enter (a home
// folder of mode 0700, /root) would otherwise keep nobody from the door.
inline std::string RunnableByOthers(const std::string& built) {
  namespace fs = std::filesystem;
  struct Copies {
    std::vector<std::pair<std::string, std::string>> made;  // built, copy
    ~Copies() {
      std::error_code ec;
      for (const auto& [from, copy] : made) fs::remove_all(fs::path(copy).parent_path(), ec);
    }
  };
  static Copies copies;
  for (const auto& [from, copy] : copies.made) {
    if (from == built) return copy;
  }
  bool reachable = true;
  for (fs::path p = fs::absolute(built); reachable; p = p.parent_path()) {
    struct stat st {};
    reachable = stat(p.c_str(), &st) == 0 && (st.st_mode & S_IXOTH) != 0;
    if (p == p.root_path()) break;
  }
  if (reachable) return built;
  char folder[] = "/tmp/askwell-bin-XXXXXX";
  if (mkdtemp(folder) == nullptr) return built;
  chmod(folder, 0755);
  const std::string copy = std::string(folder) + "/" + fs::path(built).filename().string();
  std::error_code ec;
  fs::copy_file(built, copy, ec);
  chmod(copy.c_str(), 0755);
  copies.made.emplace_back(built, copy);
  return copy;
}

class RunDir {
 public:
  RunDir() {
    char tmpl[] = "/tmp/askwell-faults-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) {
      ADD_FAILURE() << "mkdtemp: " << strerror(errno);
      return;
    }
    path_ = tmpl;
  }
  // A view on a folder that exists already (a mount point): nothing is removed at the end.
  explicit RunDir(std::string existing) : path_(std::move(existing)), owned_(false) {}
  ~RunDir() {
    if (!owned_) return;
    std::error_code ec;
    // Fixtures made read-only or unreadable become removable again first.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    for (auto& e : std::filesystem::recursive_directory_iterator(path_, ec)) {
      std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(path_, ec);
  }
  RunDir(const RunDir&) = delete;
  RunDir& operator=(const RunDir&) = delete;

  const std::string& path() const { return path_; }
  std::string At(const std::string& name) const { return path_ + "/" + name; }
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream f(At(name), std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!f) ADD_FAILURE() << "cannot write " << name;
  }
  bool Exists(const std::string& name) const {
    struct stat st {};
    return lstat(At(name).c_str(), &st) == 0;
  }
  // The file's bytes; "<absent>" when there is no such file.
  std::string Read(const std::string& name) const {
    std::ifstream f(At(name), std::ios::binary);
    if (!f) return "<absent>";
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
  }
  void Mkdir(const std::string& name) const { mkdir(At(name).c_str(), 0755); }
  // Lets another user (nobody) into the directory and read what is in it.
  void OpenToAll() const { chmod(path_.c_str(), 0777); }

 private:
  std::string path_;
  bool owned_ = true;
};

// The caller's line: a socket pair handed over as fd:3, a pseudo-terminal's slave as fd:3, or
// the door's standard input and output as two pipes (ASKWELL_LINE unset; the local screen is
// then standard error).
enum class Line { kSocket, kPty, kPipe };

// When the received byte counts moved on: (milliseconds since the door started, total bytes).
using Arrivals = std::vector<std::pair<long long, size_t>>;

struct FaultLaunch {
  std::string dir;
  std::vector<std::string> args;
  std::vector<std::string> env;  // NAME=VALUE added to the door's environment
  std::vector<doortest::CallerStep> steps;
  Line line = Line::kSocket;
  // When the caller has received this many bytes: it hangs up (signal 0) or the door gets
  // `signal` (the caller stays on line). -1: never.
  long trigger_after = -1;
  int signal = 0;
  int signal_delay_us = 0;  // a further pause between the trigger and the signal
  bool never_read = false;  // the caller reads nothing at all
  int caller_rcvbuf = 0;    // SO_RCVBUF of the caller's end (0: default)
  int door_sndbuf = 0;      // SO_SNDBUF of the door's end (0: default)
  bool as_nobody = false;   // run the door as nobody (only when the tests run as root)
  std::string door_bin = ASKWELL_DOOR_BIN;
  int timeout_ms = 20000;
  // When every step has been answered: the trigger (as above) this many ms later. -1: never.
  int trigger_after_steps_ms = -1;
  // Runs just before the reply of step `hold_step` goes out (many nodes wait there to reply
  // at one instant). -1: no step is held.
  int hold_step = -1;
  std::function<void()> hold;
  // The caller reads at most this many bytes a second (0: as fast as they come), as a
  // slow modem does.
  long caller_bps = 0;
  size_t caller_chunk = 65536;  // and at most this many bytes in one read
  // Once `flood_after` has arrived, the caller sends `flood_bytes` bytes of `flood_byte`
  // without waiting for anything; the steps go on once the door has taken all of them off
  // the line and then sent nothing for 300 ms (it has worked through what it kept of them).
  std::string flood_after;
  size_t flood_bytes = 0;
  char flood_byte = 'x';
  // Keep only the last this many bytes of what the caller and the local screen received
  // (the counts below still count every byte).
  size_t keep_bytes = SIZE_MAX;
  bool record_arrivals = false;
  // The local screen is a terminal (ASKWELL_CONSOLE names an 80x25 pseudo-terminal): `local`
  // is then what the door draws on it, and standard output is not kept.
  bool console_terminal = false;
};

struct FaultRun {
  std::string caller, local, errors;
  int exit_code = -1;  // -1: killed or ended by a signal
  bool timed_out = false;
  long long reaction_ms = -1;       // from the trigger to the door's end
  std::vector<long long> reply_ms;  // NowMs() as each step's reply went out
  long long ran_ms = -1;            // from the start to the door's end
  size_t caller_bytes = 0, local_bytes = 0;
  Arrivals caller_arrivals, local_arrivals;  // with record_arrivals
  long peak_rss_kb = -1;     // the door's VmHWM, last read while it ran (-1: never read)
  std::string console_name;  // with console_terminal: the terminal's name
  // On a pty: the terminal settings before the door started and after it ended (read from
  // the master side, which sees the slave's settings), and whether both could be read.
  termios tty_before{}, tty_after{};
  bool tty_read = false;
};

inline bool SameTermios(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

using testsupport::PeakRssKb;

// Appends what `fd` has now (at most `limit` bytes) to `into`, keeping its last `keep`
// bytes; false at the end of the stream or an error.
inline bool ReadSome(int fd, std::string* into, size_t limit, size_t keep, size_t* total) {
  char buf[65536];
  const ssize_t n = read(fd, buf, std::min(sizeof buf, limit));
  if (n > 0) {
    into->append(buf, static_cast<size_t>(n));
    if (into->size() > keep) into->erase(0, into->size() - keep);
    *total += static_cast<size_t>(n);
    return true;
  }
  return n < 0 && (errno == EINTR || errno == EAGAIN);
}

inline FaultRun RunFaulty(const FaultLaunch& launch) {
  FaultRun run;
  // The caller's ends: it reads from `caller` and writes to `caller_out` (the same
  // descriptor but for pipes). The door's end goes to `door_in`/`door_out`.
  int caller = -1, caller_out = -1, door_end = -1, out[2], err[2];
  int pipe_in[2] = {-1, -1}, pipe_out[2] = {-1, -1};
  if (launch.line == Line::kSocket) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
      ADD_FAILURE() << "socketpair: " << strerror(errno);
      return run;
    }
    caller = pair[0];
    door_end = pair[1];
    if (launch.caller_rcvbuf > 0) {
      setsockopt(caller, SOL_SOCKET, SO_RCVBUF, &launch.caller_rcvbuf, sizeof(int));
    }
    if (launch.door_sndbuf > 0) {
      setsockopt(door_end, SOL_SOCKET, SO_SNDBUF, &launch.door_sndbuf, sizeof(int));
    }
  } else if (launch.line == Line::kPty) {
    if (openpty(&caller, &door_end, nullptr, nullptr, nullptr) != 0) {
      ADD_FAILURE() << "openpty: " << strerror(errno);
      return run;
    }
    fcntl(caller, F_SETFD, FD_CLOEXEC);
    fcntl(door_end, F_SETFD, FD_CLOEXEC);
    run.tty_read = tcgetattr(caller, &run.tty_before) == 0;
  } else {
    if (pipe2(pipe_in, O_CLOEXEC) != 0 || pipe2(pipe_out, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "pipe: " << strerror(errno);
      return run;
    }
    caller = pipe_out[0];
    caller_out = pipe_in[1];
    fcntl(caller_out, F_SETFL, O_NONBLOCK);
  }
  if (caller_out < 0) caller_out = caller;
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << strerror(errno);
    return run;
  }
  int console = -1, console_slave = -1;
  if (launch.console_terminal) {
    char name[128];
    const winsize size{25, 80, 0, 0};
    if (openpty(&console, &console_slave, name, nullptr, &size) != 0) {
      ADD_FAILURE() << "openpty: " << strerror(errno);
      return run;
    }
    // The door opens the slave by its name; the test keeps it open as well, so that the
    // master reads as a terminal whether the door has it open yet or not.
    fcntl(console, F_SETFD, FD_CLOEXEC);
    fcntl(console_slave, F_SETFD, FD_CLOEXEC);
    run.console_name = name;
  }
  constexpr int kLineFd = 3;
  testsupport::Launch spawn;
  spawn.program =
      launch.as_nobody && RunningAsRoot() ? RunnableByOthers(launch.door_bin) : launch.door_bin;
  spawn.args = launch.args;
  spawn.dir = launch.dir;
  spawn.as_nobody = launch.as_nobody;
  spawn.env = testsupport::CleanEnvironment();
  if (launch.line != Line::kPipe) spawn.env.push_back("ASKWELL_LINE=fd:" + std::to_string(kLineFd));
  if (console >= 0) spawn.env.push_back("ASKWELL_CONSOLE=" + run.console_name);
  spawn.env.insert(spawn.env.end(), launch.env.begin(), launch.env.end());
  if (launch.line == Line::kPipe) {
    spawn.fds = {{0, pipe_in[0]}, {1, pipe_out[1]}, {2, err[1]}};
  } else {
    spawn.fds = {{0, -1}, {1, out[1]}, {2, err[1]}, {kLineFd, door_end}};
  }
  const long long started = NowMs();
  std::string spawn_error;
  const pid_t pid = testsupport::Spawn(spawn, &spawn_error);
  if (pid < 0) {
    ADD_FAILURE() << spawn_error;
    return run;
  }
  if (launch.line == Line::kPipe) {
    close(pipe_in[0]);
    close(pipe_out[1]);
  } else {
    close(door_end);
  }
  close(out[1]);
  close(err[1]);

  // With the line on standard output, the local screen is standard error.
  // With the local screen on a terminal, standard output is not kept.
  const bool local_on_err = launch.line == Line::kPipe && console < 0;
  const bool local_on_out = launch.line != Line::kPipe && console < 0;
  size_t error_bytes = 0, out_bytes = 0;
  std::string out_dropped;
  std::string* out_text = local_on_out ? &run.local : console >= 0 ? &out_dropped : &run.errors;
  std::string* err_text = local_on_err ? &run.local : &run.errors;
  size_t* out_count = local_on_out ? &run.local_bytes : &out_bytes;
  size_t* err_count = local_on_err ? &run.local_bytes : &error_bytes;
  bool console_open = console >= 0;

  bool caller_open = true, out_open = true, err_open = true, triggered = false;
  long long trigger_at = 0, steps_done_at = launch.steps.empty() ? NowMs() : -1;
  size_t step = 0;
  bool flooding = false;
  size_t flooded = 0;
  long long quiet_since = -1;  // after a flood: since when the door has sent nothing
  const std::string flood_chunk(65536, launch.flood_byte);
  long long rss_read_at = 0;
  const long long deadline = NowMs() + launch.timeout_ms;
  auto close_caller = [&] {
    if (caller_out != caller) close(caller_out);
    close(caller);
    caller_open = false;
  };
  auto trigger = [&] {
    triggered = true;
    if (launch.signal == 0) {
      close_caller();
    } else {
      if (launch.signal_delay_us > 0) usleep(static_cast<useconds_t>(launch.signal_delay_us));
      kill(pid, launch.signal);
    }
    trigger_at = NowMs();
  };
  // The flood is over once the door has taken every byte of it off the line.
  auto flood_taken = [&] {
    if (flooded < launch.flood_bytes) return false;
    int queued = 0;
    if (launch.line == Line::kSocket && ioctl(caller_out, SIOCOUTQ, &queued) == 0)
      return queued == 0;
    if (launch.line == Line::kPipe && ioctl(caller_out, FIONREAD, &queued) == 0) return queued == 0;
    return true;
  };
  while (out_open || err_open) {
    const long long now = NowMs();
    if (now - rss_read_at >= 20) {
      const long rss = PeakRssKb(pid);
      if (rss >= 0) run.peak_rss_kb = rss;
      rss_read_at = now;
    }
    if (!triggered && launch.trigger_after >= 0 &&
        run.caller_bytes >= static_cast<size_t>(launch.trigger_after)) {
      trigger();
    }
    if (caller_open && !flooding && launch.flood_bytes > 0 && flooded == 0 &&
        run.caller.find(launch.flood_after) != std::string::npos) {
      flooding = true;
    }
    if (flooding && caller_open) {
      while (flooded < launch.flood_bytes) {
        // The caller's end of a pipe is non-blocking; a socket is written without waiting.
        const size_t size = std::min(flood_chunk.size(), launch.flood_bytes - flooded);
        const ssize_t n =
            launch.line == Line::kSocket
                ? send(caller_out, flood_chunk.data(), size, MSG_DONTWAIT | MSG_NOSIGNAL)
                : write(caller_out, flood_chunk.data(), size);
        if (n <= 0) break;
        flooded += static_cast<size_t>(n);
      }
      if (flood_taken()) {
        if (quiet_since < 0) quiet_since = NowMs();
        if (NowMs() - quiet_since >= 300) flooding = false;
      }
    }
    while (caller_open && !flooding && step < launch.steps.size() &&
           run.caller.find(launch.steps[step].wait_for) != std::string::npos) {
      if (launch.hold && static_cast<int>(step) == launch.hold_step) launch.hold();
      const doortest::CallerStep& s = launch.steps[step++];
      // The door waits for this reply, so it is fully started: a reading now is never one
      // taken before the door had begun, however short the rest of its run is.
      const long rss = PeakRssKb(pid);
      if (rss >= 0) run.peak_rss_kb = std::max(run.peak_rss_kb, rss);
      if (write(caller_out, s.reply.data(), s.reply.size()) !=
          static_cast<ssize_t>(s.reply.size())) {
        // The door may be gone already (a signal case); that is no fault of the test.
      }
      run.reply_ms.push_back(NowMs());
      if (step == launch.steps.size()) steps_done_at = NowMs();
    }
    if (!triggered && launch.trigger_after_steps_ms >= 0 && steps_done_at >= 0 &&
        NowMs() >= steps_done_at + launch.trigger_after_steps_ms) {
      trigger();
    }
    const long long left = deadline - NowMs();
    if (left <= 0) {
      run.timed_out = true;
      break;
    }
    // A slow caller takes what its line speed allows since the door started, a chunk at a
    // time (or what 20 ms of its line bring, when that is less).
    size_t allowance = SIZE_MAX;
    long long wait_ms = std::min<long long>(left, flooding ? 10 : 1000);
    if (launch.caller_bps > 0) {
      const long long due = (NowMs() - started) * launch.caller_bps / 1000;
      allowance = due > static_cast<long long>(run.caller_bytes)
                      ? static_cast<size_t>(due) - run.caller_bytes
                      : 0;
      const size_t chunk = std::min(
          launch.caller_chunk, std::max<size_t>(1, static_cast<size_t>(launch.caller_bps / 50)));
      if (allowance < chunk) {
        wait_ms = std::min<long long>(
            wait_ms, std::max<long long>(
                         1, static_cast<long long>(chunk - allowance) * 1000 / launch.caller_bps));
        allowance = 0;
      }
    }
    if (!triggered && launch.trigger_after >= 0) {
      allowance = std::min(allowance, static_cast<size_t>(launch.trigger_after) - run.caller_bytes);
    }
    allowance = std::min(allowance, launch.caller_chunk);
    const bool reading = caller_open && !launch.never_read && allowance > 0;
    pollfd fds[5] = {{reading ? caller : -1, POLLIN, 0},
                     {out_open ? out[0] : -1, POLLIN, 0},
                     {err_open ? err[0] : -1, POLLIN, 0},
                     {flooding && caller_open ? caller_out : -1, POLLOUT, 0},
                     {console_open ? console : -1, POLLIN, 0}};
    if (!triggered && launch.trigger_after_steps_ms >= 0 && steps_done_at >= 0) {
      const long long due = steps_done_at + launch.trigger_after_steps_ms;
      wait_ms = std::max<long long>(0, std::min(wait_ms, due - NowMs()));
    }
    if (poll(fds, 5, static_cast<int>(wait_ms)) < 0 && errno != EINTR) break;
    const long long at = NowMs() - started;
    if (reading && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
      const size_t before = run.caller_bytes;
      if (!ReadSome(caller, &run.caller, allowance, launch.keep_bytes, &run.caller_bytes)) {
        // The door's end closed (or a pty's slave went away): nothing more will come.
        if (launch.line != Line::kPty) close_caller();
      } else {
        if (run.caller_bytes > before && quiet_since >= 0) quiet_since = NowMs();
        if (launch.record_arrivals) run.caller_arrivals.emplace_back(at, run.caller_bytes);
      }
    }
    if (out_open && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
      if (!ReadSome(out[0], out_text, SIZE_MAX, launch.keep_bytes, out_count)) {
        out_open = false;
      } else if (launch.record_arrivals && local_on_out) {
        run.local_arrivals.emplace_back(at, run.local_bytes);
      }
    }
    if (err_open && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) {
      if (!ReadSome(err[0], err_text, SIZE_MAX, launch.keep_bytes, err_count)) {
        err_open = false;
      } else if (launch.record_arrivals && local_on_err) {
        run.local_arrivals.emplace_back(at, run.local_bytes);
      }
    }
    if (console_open && (fds[4].revents & (POLLIN | POLLHUP | POLLERR))) {
      if (!ReadSome(console, &run.local, SIZE_MAX, launch.keep_bytes, &run.local_bytes)) {
        console_open = false;
      } else if (launch.record_arrivals) {
        run.local_arrivals.emplace_back(at, run.local_bytes);
      }
    }
  }
  if (run.timed_out) kill(pid, SIGKILL);
  const testsupport::Ended end = testsupport::WaitEnd(pid, 5000);
  if (end.timed_out) run.timed_out = true;
  const long long ended = NowMs();
  run.ran_ms = ended - started;
  if (triggered) run.reaction_ms = ended - trigger_at;
  if (!run.timed_out) run.exit_code = end.exit_code;
  if (launch.line == Line::kPty && caller_open && run.tty_read) {
    run.tty_read = tcgetattr(caller, &run.tty_after) == 0;
  } else {
    run.tty_read = false;
  }
  // What the door sent and the caller has not read yet is still on its way to it.
  if (caller_open && !launch.never_read) {
    fcntl(caller, F_SETFL, O_NONBLOCK);
    char buf[65536];
    for (ssize_t n; (n = read(caller, buf, sizeof buf)) > 0;) {
      run.caller.append(buf, static_cast<size_t>(n));
      if (run.caller.size() > launch.keep_bytes)
        run.caller.erase(0, run.caller.size() - launch.keep_bytes);
      run.caller_bytes += static_cast<size_t>(n);
    }
  }
  if (caller_open) close_caller();
  if (console >= 0) {
    fcntl(console, F_SETFL, O_NONBLOCK);
    char buf[65536];
    for (ssize_t n; console_open && (n = read(console, buf, sizeof buf)) > 0;) {
      run.local.append(buf, static_cast<size_t>(n));
      run.local_bytes += static_cast<size_t>(n);
    }
    close(console);
    close(console_slave);
  }
  close(out[0]);
  close(err[0]);
  return run;
}

// When the byte at `offset` of a stream had arrived (ms after the start), or -1.
inline long long ArrivedAt(const Arrivals& arrivals, size_t offset) {
  for (const auto& [at, total] : arrivals) {
    if (total > offset) return at;
  }
  return -1;
}

// The termination report as the door prints it at its end.
inline std::string Report(int code, const std::string& reason) {
  return "\x0f Program terminated\r\n\x0f Halt code = " + std::to_string(code) + "\r\n" + reason +
         "\r\n";
}
inline std::string RunTimeReport(int number, int segment) {
  return "\x0f Program terminated\r\n\x0f Run-time error occurred\r\n\x0f Exitcode = " +
         std::to_string(number) +
         "\r\n\x0f Address of error:\r\n\x0f   Segment: " + std::to_string(segment) +
         "\r\n\x0f   Offset:  ";
}
inline bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}
// As EndsWith; a tail that ends in the Offset line of a run-time failure takes any line
// number there (it is a place in the source).
inline bool EndsWithReport(const std::string& s, const std::string& tail) {
  const std::string offset = "\x0f   Offset:  ";
  if (!EndsWith(tail, offset)) return EndsWith(s, tail);
  const size_t at = s.rfind(offset);
  if (at == std::string::npos || at + offset.size() < tail.size()) return false;
  const size_t start = at + offset.size() - tail.size();
  if (s.compare(start, tail.size(), tail) != 0) return false;
  const std::string rest = s.substr(at + offset.size());
  if (rest.size() < 3 || !EndsWith(rest, "\r\n")) return false;
  for (size_t i = 0; i + 2 < rest.size(); ++i) {
    if (rest[i] < '0' || rest[i] > '9') return false;
  }
  return true;
}

// Checks that `text` is nothing but whole answer blocks: a dash line, the heading of
// `user`, a dash line, the answer lines, a dash line, every line ended by CR LF; and that
// the answers of each block are `answers`. Returns "" when it is, else what is wrong; puts
// the number of blocks in `blocks`.
inline std::string CheckWholeBlocks(const std::string& text, const std::string& user,
                                    const std::vector<std::string>& answers, int* blocks) {
  const std::string dash(77, '-');
  std::vector<std::string> lines;
  size_t from = 0;
  for (size_t at; (at = text.find("\r\n", from)) != std::string::npos; from = at + 2) {
    lines.push_back(text.substr(from, at - from));
  }
  if (from != text.size()) return "a line without its end: " + text.substr(from);
  const size_t per_block = 4 + answers.size();
  if (lines.size() % per_block != 0) {
    return std::to_string(lines.size()) + " lines, not whole blocks of " +
           std::to_string(per_block);
  }
  const std::string head = user + " Questionaire answers on ";
  for (size_t b = 0; b < lines.size(); b += per_block) {
    const std::string where = "block at line " + std::to_string(b) + ": ";
    if (lines[b] != dash || lines[b + 2] != dash || lines[b + per_block - 1] != dash) {
      return where + "dash lines out of place";
    }
    const std::string& h = lines[b + 1];
    // "NN/NN/NN at NN:NN" after the name.
    if (h.rfind(head, 0) != 0 || h.size() != head.size() + 17 || h[head.size() + 2] != '/' ||
        h.compare(head.size() + 8, 4, " at ") != 0) {
      return where + "heading " + h;
    }
    for (size_t a = 0; a < answers.size(); ++a) {
      if (lines[b + 3 + a] != answers[a]) return where + "answer " + lines[b + 3 + a];
    }
  }
  *blocks = static_cast<int>(lines.size() / per_block);
  return "";
}

// The demo questionnaire of examples/ in `dir`, with a remote caller's drop file (graphics
// on, so the ANSI welcome is shown).
inline const std::string kDemoDrop = testsupport::Dorinfo{}.Text();
inline void PutDemo(const RunDir& dir) {
  for (const char* name : {"QUESTDEM.Q-A", "WELCOME.ANS", "WELCOME.ASC"}) {
    std::ifstream f(std::string(ASKWELL_SOURCE_DIR) + "/examples/" + name, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    if (!f) ADD_FAILURE() << "no example " << name;
    dir.Write(name, s.str());
  }
  dir.Write("DORINFO1.DEF", kDemoDrop);
}
// The BBS files validation reads: STATUS.DAT (co-sysop level 100), askwell.cfg naming the
// folder tag, and tag/VALIDATE.DAT whose second level gives `sl` and `dsl`. USER.LST is left
// to the test.
inline void PutValidationFiles(const RunDir& dir, char sl, char dsl) {
  dir.Write("STATUS.DAT", testsupport::StatusDat(100));
  dir.Write("askwell.cfg", "tag\r\ntag\r\n");
  dir.Mkdir("tag");
  const testsupport::RecordFill fill = [](std::size_t) { return '\x11'; };
  dir.Write("tag/VALIDATE.DAT", testsupport::LevelRecord(0x11, 0x11, fill) +
                                    testsupport::LevelRecord(static_cast<uint8_t>(sl),
                                                             static_cast<uint8_t>(dsl), fill) +
                                    testsupport::LevelRecord(0x11, 0x11, fill));
}
// A caller who plays the demo through, and what it answers.
inline std::vector<doortest::CallerStep> DemoCaller(const std::string& eol = "\r") {
  return {{"(CAPITALS):", "PQ" + eol},
          {"FAVOURITE DOOR GAME?", "Chess" + eol},
          {"HOW DID YOU FIND US?", "A friend" + eol},
          {"(Y/N)", "Y"},
          {"Press any key to continue", " "},
          {"Is this what you wanted? ", "Y"}};
}
inline const std::vector<std::string> kDemoAnswers = {"PQ", "Chess", "A friend"};
inline const char kDemoUser[] = "Pat Quill";

}  // namespace faults
