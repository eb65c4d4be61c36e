// The one way the tests and benchmarks start a whole program: the child gets exactly the
// descriptors the caller chooses (a socket, a pipe, a pseudo-terminal, /dev/null) on the
// numbers it chooses, and nothing else; its signal mask is empty and SIGPIPE is back to the
// default; it runs in the given working folder with the given environment. Every wait on it
// is bounded, and a program still running at the bound is killed.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// Milliseconds on the monotonic clock.
long long NowMs();

struct Launch {
  std::string program;            // the file run (also the program's argv[0])
  std::vector<std::string> args;  // after the program name
  std::vector<std::string> env;   // the whole environment, NAME=VALUE
  std::string dir;                // working folder; empty: the test's own
  // Descriptor `first` of the program is the test's descriptor `second` (-1: /dev/null,
  // open for reading and writing). Standard input, output and error not listed are
  // /dev/null; every descriptor not listed is closed.
  std::vector<std::pair<int, int>> fds;
  bool session = false;    // a session of its own, with descriptor 0 (a terminal) as
                           // its controlling terminal
  bool as_nobody = false;  // drop to user and group nobody first (when run as root)
};

// The exit codes of a child that could not become the program.
constexpr int kNoFolder = 120;    // the working folder could not be entered
constexpr int kNoExec = 121;      // the program could not be run
constexpr int kNoIdentity = 122;  // the drop to nobody failed

// The test's environment without the door's own settings (ASKWELL_*, OUTBUFF), so that a
// run sees only what the test hands it.
std::vector<std::string> CleanEnvironment();

// Starts the program; its process id, or -1 (with `error` set) when no process could be
// made. Ignores SIGPIPE in the test: a write to a program that is gone must fail, not end
// the test.
pid_t Spawn(const Launch& launch, std::string* error = nullptr);

struct Ended {
  int exit_code = -1;      // -1: ended by a signal, or killed at the bound
  int signal = 0;          // the signal that ended it (SIGKILL when killed at the bound)
  bool timed_out = false;  // still running at the bound, and killed
  double cpu_s = 0;        // the CPU time it used (user and system)
  double system_s = 0;     // of cpu_s, the time in the kernel
  long switches = 0;       // its context switches, willing and forced: how often it slept
  bool ended() const { return !timed_out; }
};

// Waits at most `ms` for the program to end; kills it at the bound, and reaps it either way.
Ended WaitEnd(pid_t pid, long long ms);

// Reaps the program if it has ended, without waiting; nothing while it runs.
std::optional<Ended> Reaped(pid_t pid);

// Kills the program and reaps it.
Ended Kill(pid_t pid);

// The program's peak resident size so far (VmHWM) in KB; -1 when it cannot be read
// (the process has ended).
long PeakRssKb(pid_t pid);

}  // namespace testsupport
