// Runs askwell1 with its standard descriptors wired as a test chooses (a socket, a pipe that
// is never read, a pseudo-terminal, a FIFO), to see where its local screen goes and that a
// local screen which stops taking output never holds the caller. The test plays the caller
// through a Talk: it answers prompts, may read slowly, and may signal the door. Every wait is
// bounded; a door that does not end is killed and the run says so.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/faults/fault_run.h"
#include "tests/support/launcher.h"

namespace consoletest {

using faults::NowMs;

struct Spawn {
  std::string dir;
  std::vector<std::string> args;  // after the program name
  std::vector<std::string> env;   // NAME=VALUE added to the environment (ASKWELL_* cleared)
  int fd[4] = {-1, -1, -1, -1};   // what goes on 0, 1, 2 and 3; -1: /dev/null (3: nothing)
  bool session = false;           // a session of its own, with descriptor 0 (a terminal) as
                                  // its controlling terminal
};

inline pid_t SpawnDoor(const Spawn& s) {
  testsupport::Launch launch;
  launch.program = ASKWELL_DOOR_BIN;
  launch.args = s.args;
  launch.dir = s.dir;
  launch.env = testsupport::CleanEnvironment();
  launch.env.insert(launch.env.end(), s.env.begin(), s.env.end());
  for (int i = 0; i < 4; ++i) {
    if (i < 3 || s.fd[i] >= 0) launch.fds.emplace_back(i, s.fd[i]);
  }
  launch.session = s.session;
  std::string error;
  const pid_t pid = testsupport::Spawn(launch, &error);
  if (pid < 0) ADD_FAILURE() << error;
  return pid;
}

// Waits for the door to end (at most `ms`); its exit code, or -1 when it was killed (it did
// not end in time, or a signal ended it).
inline int WaitDoor(pid_t pid, long long ms, bool* timed_out = nullptr) {
  const testsupport::Ended end = testsupport::WaitEnd(pid, ms);
  if (end.timed_out && timed_out) *timed_out = true;
  return end.exit_code;
}

// The caller's side of a call, and anything else the test reads while the door runs.
struct Talk {
  int caller = -1;  // what the caller reads and types into
  std::vector<doortest::CallerStep> steps;
  size_t read_most = 65536;  // the most the caller reads at a time...
  int read_every_ms = 0;     // ...and how often (0: as fast as it comes)
  std::vector<int> others;   // read and kept as they come (local output)
  std::string wait_for;      // Converse returns once the caller got this
  long long timeout_ms = 20000;
  std::function<void(const std::string& caller)> each;  // run at every turn of the loop
};

struct Heard {
  std::string caller;
  std::vector<std::string> others;
  bool caller_ended = false;  // the door's end closed
  bool timed_out = false;
};

// Plays the caller until the door's end of the line closes, `wait_for` arrives, or the
// timeout passes.
inline Heard Converse(const Talk& t) {
  Heard h;
  h.others.resize(t.others.size());
  std::vector<bool> open(t.others.size(), true);
  size_t step = 0;
  long long next_read = 0;
  const long long deadline = NowMs() + t.timeout_ms;
  char buf[65536];
  while (!h.caller_ended) {
    if (t.each) t.each(h.caller);
    if (!t.wait_for.empty() && h.caller.find(t.wait_for) != std::string::npos) break;
    while (step < t.steps.size() && h.caller.find(t.steps[step].wait_for) != std::string::npos) {
      const std::string& reply = t.steps[step++].reply;
      if (write(t.caller, reply.data(), reply.size()) < 0) {
        // The door may have gone already.
      }
    }
    const long long now = NowMs();
    if (now > deadline) {
      h.timed_out = true;
      break;
    }
    const bool read_now = now >= next_read;
    std::vector<pollfd> fds{{read_now ? t.caller : -1, POLLIN, 0}};
    for (size_t i = 0; i < t.others.size(); ++i)
      fds.push_back({open[i] ? t.others[i] : -1, POLLIN, 0});
    const long long wait = read_now ? 20 : std::min<long long>(20, next_read - now);
    if (poll(fds.data(), fds.size(), static_cast<int>(wait)) < 0 && errno != EINTR) break;
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t n = read(t.caller, buf, std::min(sizeof buf, t.read_most));
      if (n > 0) {
        h.caller.append(buf, static_cast<size_t>(n));
        if (t.read_every_ms > 0) next_read = NowMs() + t.read_every_ms;
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        h.caller_ended = true;
      }
    }
    for (size_t i = 0; i < t.others.size(); ++i) {
      if (!(fds[i + 1].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = read(t.others[i], buf, sizeof buf);
      if (n > 0) {
        h.others[i].append(buf, static_cast<size_t>(n));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        open[i] = false;
      }
    }
  }
  return h;
}

// Everything `fd` has for the taking now (and until it closes, with `to_end`).
inline std::string ReadAll(int fd, bool to_end = false) {
  std::string out;
  char buf[65536];
  for (pollfd p{fd, POLLIN, 0}; poll(&p, 1, to_end ? 2000 : 0) > 0;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

// A socket pair: [0] the caller's end, [1] the door's.
struct Pair {
  Pair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fd), 0); }
  ~Pair() {
    for (int f : fd) {
      if (f >= 0) close(f);
    }
  }
  void CloseDoorEnd() {
    close(fd[1]);
    fd[1] = -1;
  }
  int fd[2] = {-1, -1};
};

struct Pipe {
  Pipe() { EXPECT_EQ(pipe2(fd, O_CLOEXEC), 0); }
  ~Pipe() {
    for (int f : fd) {
      if (f >= 0) close(f);
    }
  }
  void CloseWriteEnd() {
    close(fd[1]);
    fd[1] = -1;
  }
  int fd[2] = {-1, -1};
};

}  // namespace consoletest
