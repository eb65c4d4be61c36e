/*
 * Starts a program by fork and execve with a chosen set of descriptors, then collects its end and
 * resource use through wait4. The pid from Spawn goes to WaitEnd, Reaped or Kill, and FromStatus
 * turns what wait4 reports into an Ended. Once one of them has reaped the process its pid is
 * spent, so PeakRssKb has to be asked while the program still runs. Failures in the child after
 * the fork come back as its exit code, not through Spawn's result.
 */
#include "launcher.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

extern char** environ;

namespace testsupport {

namespace {

constexpr uid_t kNobody = 65534;

// Ends the child without running anything of the test's (no atexit, no stream flush).
[[noreturn]] void ChildFails(int code) { _exit(code); }

}  // namespace

// 12 s and 345678901 ns give 12345. Setting the wall clock does not disturb differences between
// two results.
long long NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::vector<std::string> CleanEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    // Both prefixes are 8 characters long. The second includes the equals sign, so a variable such
    // as OUTBUFFER stays.
    if (strncmp(*e, "ASKWELL_", 8) != 0 && strncmp(*e, "OUTBUFF=", 8) != 0) env.push_back(*e);
  }
  return env;
}

pid_t Spawn(const Launch& launch, std::string* error) {
  // Everything the child needs is made before the fork: after it, only async-signal-safe
  // calls (the test may have other threads).
  std::vector<std::string> arg_text{launch.program};
  arg_text.insert(arg_text.end(), launch.args.begin(), launch.args.end());
  std::vector<std::string> env_text = launch.env;
  std::vector<char*> argv, envp;
  // These pointers lead into arg_text and env_text, so neither vector may grow from here on: moved
  // strings would leave them dangling.
  for (auto& a : arg_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::pair<int, int>> fds = launch.fds;
  for (int std_fd = 0; std_fd < 3; ++std_fd) {
    bool listed = false;
    for (const auto& [target, source] : fds) listed = listed || target == std_fd;
    if (!listed) fds.emplace_back(std_fd, -1);
  }
  // With targets 0, 1, 2 and 5, top is 5: the temporary copies start at 6, and 3 and 4 are closed
  // later as unlisted.
  int top = 2;
  for (const auto& [target, source] : fds) top = std::max(top, target);
  std::vector<int> moved(fds.size(), -1);
  const bool drop_to_nobody = launch.as_nobody && geteuid() == 0;

  signal(SIGPIPE, SIG_IGN);
  const pid_t pid = fork();
  if (pid < 0) {
    if (error) *error = std::string("fork: ") + strerror(errno);
    return -1;
  }
  if (pid != 0) return pid;

  // An ignored signal and a blocked mask both survive execve, so the child has to undo them
  // itself.
  signal(SIGPIPE, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (launch.session) setsid();
  const int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_fd < 0) ChildFails(kNoFolder);
  // Every source moved above the highest target first, so that no dup2 overwrites a
  // descriptor still to be placed.
  for (size_t i = 0; i < fds.size(); ++i) {
    const int source = fds[i].second >= 0 ? fds[i].second : null_fd;
    moved[i] = fcntl(source, F_DUPFD_CLOEXEC, top + 1);
    if (moved[i] < 0) ChildFails(kNoExec);
  }
  // dup2 leaves close-on-exec off on the target, so the placed descriptors reach the program while
  // the copies in `moved` do not.
  for (size_t i = 0; i < fds.size(); ++i) dup2(moved[i], fds[i].first);
  for (int fd = 0; fd <= top; ++fd) {
    bool listed = false;
    for (const auto& [target, source] : fds) listed = listed || target == fd;
    if (!listed) close(fd);
  }
  // Descriptors other threads opened without close-on-exec (file streams, a pty being set
  // up) must not reach the program: one could keep another run's caller on line.
  syscall(SYS_close_range, static_cast<unsigned>(top + 1), ~0U, 0U);
  // Needs both earlier steps: setsid made the child a session leader without a terminal, and
  // descriptor 0 is now the caller's.
  if (launch.session) ioctl(0, TIOCSCTTY, 0);
  if (!launch.dir.empty() && chdir(launch.dir.c_str()) != 0) ChildFails(kNoFolder);
  // Groups go first and the user last, since after setuid the child no longer has the right to
  // change its groups. The working folder was entered before this, still with the test's own
  // rights.
  if (drop_to_nobody &&
      (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
    ChildFails(kNoIdentity);
  }
  // Returns only on failure. There is no search through PATH, so the program must be given as a
  // path.
  execve(argv[0], argv.data(), envp.data());
  ChildFails(kNoExec);
}

namespace {

Ended FromStatus(int status, bool timed_out, const rusage& ru) {
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  Ended e;
  e.system_s = seconds(ru.ru_stime);
  e.cpu_s = seconds(ru.ru_utime) + e.system_s;
  e.switches = ru.ru_nvcsw + ru.ru_nivcsw;
  e.timed_out = timed_out;
  // A program that ends by itself between the last poll and the kill still counts as timed out,
  // and its exit code stays -1.
  if (WIFEXITED(status) && !timed_out) e.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) e.signal = WTERMSIG(status);
  return e;
}

}  // namespace

Ended WaitEnd(pid_t pid, long long ms) {
  int status = 0;
  rusage ru{};
  // wait4 with WNOHANG gives 0 while the program runs, so it is polled about once a millisecond.
  for (const long long until = NowMs() + ms; wait4(pid, &status, WNOHANG, &ru) == 0;) {
    if (NowMs() > until) {
      kill(pid, SIGKILL);
      while (wait4(pid, &status, 0, &ru) < 0 && errno == EINTR) {
      }
      return FromStatus(status, true, ru);
    }
    usleep(1000);
  }
  return FromStatus(status, false, ru);
}

std::optional<Ended> Reaped(pid_t pid) {
  int status = 0;
  rusage ru{};
  if (wait4(pid, &status, WNOHANG, &ru) == 0) return std::nullopt;
  return FromStatus(status, false, ru);
}

// timed_out stays false here, so a program that had already ended by itself shows its own exit
// code instead of SIGKILL.
Ended Kill(pid_t pid) {
  kill(pid, SIGKILL);
  int status = 0;
  rusage ru{};
  while (wait4(pid, &status, 0, &ru) < 0 && errno == EINTR) {
  }
  return FromStatus(status, false, ru);
}

long PeakRssKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    // Matches only at the start of the line. From "VmHWM:  5120 kB" atol skips the blanks and
    // stops at the unit, giving 5120.
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

}  // namespace testsupport
