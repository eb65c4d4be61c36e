// VALIDATE through the sysop's program: starting it without a shell, showing what it writes on
// the local console, and waiting for it with a bound, a watch on the caller's line and
// nothing inherited that it should not have.
#include "door/validate_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "door/door.h"
#include "kit/exitcodes.h"
#include "kit/fossillayer.h"
#include "kit/lintel.h"
#include "platform/console/console.h"
#include "platform/dos/clock.h"
#include "platform/dos/dosinfo.h"
#include "platform/dos/exit.h"
#include "platform/dos/files.h"
#include "platform/dos/signals.h"

extern char** environ;

namespace door {

namespace {

// How long a wait for the program may go without looking at the caller's line.
constexpr int kWatchMs = 1000;
// A line of the program's output is shown up to this many bytes.
constexpr std::size_t kShownLine = 255;

std::string Reason(int error) {
  std::string reason = std::strerror(error);
  if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(reason[0]));
  return reason;
}

// The node as a number: the drop file's, or the one NodeChar stands for.
std::string NodeText(const kit::DoorStateRecord& state) {
  if (state.NodeNumber >= 0) return std::to_string(state.NodeNumber);
  const char c = state.NodeChar;
  if (c >= '0' && c <= '9') return std::to_string(c - '0');
  if (c >= 'A' && c <= 'Z') return std::to_string(c - 'A' + 10);
  return std::string(1, c);
}

// The drop file's path from the root, so that it means the same in any folder.
std::string DropFileText(const std::string& path) {
  if (path.empty()) return path;
  if (char* full = realpath(path.c_str(), nullptr)) {
    std::string out = full;
    std::free(full);
    return out;
  }
  return path;
}

// One of the program's two output pipes: bytes become local lines at each line end (LF, with
// a CR before it dropped); what is left at the end is a line too.
class OutputPipe {
 public:
  explicit OutputPipe(bool keep_first) : keep_first_(keep_first) {}
  OutputPipe(const OutputPipe&) = delete;
  OutputPipe& operator=(const OutputPipe&) = delete;
  ~OutputPipe() { Close(); }

  int fd = -1;

  // Reads what is there now (the descriptor does not block); false at the end of the pipe.
  bool Take(kit::Lintel& k) {
    char buffer[4096];
    while (true) {
      const ssize_t got = read(fd, buffer, sizeof buffer);
      if (got > 0) {
        Add(k, std::string_view(buffer, static_cast<std::size_t>(got)));
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
      Finish(k);
      Close();
      return false;
    }
  }
  void Finish(kit::Lintel& k) {
    if (!pending_.empty()) Show(k);
  }
  void Close() {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  const std::string& first_line() const { return first_; }

 private:
  void Add(kit::Lintel& k, std::string_view bytes) {
    for (const char c : bytes) {
      if (c == '\n') {
        Show(k);
      } else {
        pending_ += c;
      }
    }
  }
  void Show(kit::Lintel& k) {
    if (!pending_.empty() && pending_.back() == '\r') pending_.pop_back();
    if (pending_.size() > kShownLine) pending_.resize(kShownLine);
    if (keep_first_ && !have_first_) {
      first_ = pending_;
      have_first_ = true;
    }
    LocalLine(k, pending_);
    pending_.clear();
  }

  bool keep_first_;
  bool have_first_ = false;
  std::string first_;
  std::string pending_;
};

// The started program: killed (with its group) and reaped when it is left before it ended,
// whichever way the door leaves.
class Child {
 public:
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (pid > 0 && !reaped) {
      kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
    if (pidfd >= 0) close(pidfd);
  }
  // Waits for its end once it has ended (or at once after it was killed).
  int Reap() {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    reaped = true;
    return status;
  }
  void KillGroup() {
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
  }

  pid_t pid = -1;
  int pidfd = -1;
  bool reaped = false;
};

// A pipe whose both ends close on exec; false when none could be made.
bool MakePipe(int ends[2]) { return pipe2(ends, O_CLOEXEC) == 0; }

void CloseBoth(int ends[2]) {
  for (int i = 0; i < 2; ++i) {
    if (ends[i] >= 0) close(ends[i]);
    ends[i] = -1;
  }
}

// Starts `program` with `args`, standard input /dev/null, output and error the two pipes'
// write ends, no other descriptor, the signals the door catches or ignores back to their
// defaults, and a process group of its own. 0, or the errno of the failure.
int Start(const std::string& program, const std::vector<std::string>& args,
          const std::vector<std::string>& env, int out_fd, int err_fd, pid_t* pid) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
  // Whatever the door holds (an inherited line of the BBS's, a lock's file) stays with it.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (const int s : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGCHLD}) sigaddset(&defaults, s);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(
      &attr,
      static_cast<short>(POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP));
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  envp.reserve(env.size() + 1);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const int error = posix_spawnp(pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return error;
}

bool CallLost(kit::Lintel& k) {
  if (platform::HangupSignalled()) return true;
  return k.DoorState.LocalMode ? k.console.KeyboardEnded() : !kit::CarrierPresent(k);
}

std::string WithFirstLine(std::string text, const std::string& first) {
  if (!first.empty()) text += ": " + first;
  return text;
}

}  // namespace

std::vector<std::string> ValidateProgramEnvironment(const std::vector<std::string>& base,
                                                    const std::string& caller_name,
                                                    const std::string& node,
                                                    const std::string& drop_file,
                                                    const std::string& questionnaire) {
  const std::pair<const char*, const std::string*> ours[] = {
      {kCallerNameVariable, &caller_name},
      {kNodeVariable, &node},
      {kDropFileVariable, &drop_file},
      {kQuestionnaireVariable, &questionnaire}};
  std::vector<std::string> env;
  for (const std::string& entry : base) {
    bool replaced = false;
    for (const auto& [name, value] : ours) {
      const std::string prefix = std::string(name) + "=";
      if (entry.compare(0, prefix.size(), prefix) == 0) replaced = true;
    }
    if (!replaced) env.push_back(entry);
  }
  for (const auto& [name, value] : ours) env.push_back(std::string(name) + "=" + *value);
  return env;
}

bool RunValidateProgram(Door& d) {
  kit::Lintel& k = d.lintel;
  const std::string program = k.settings.validate_program;
  if (program.empty()) return false;
  const kit::DoorStateRecord& state = k.DoorState;
  const std::string said = "VALIDATE program " + program;

  std::vector<std::string> base;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) base.emplace_back(*e);
  const std::vector<std::string> env = ValidateProgramEnvironment(
      base, state.DropUserName, NodeText(state), DropFileText(state.DropFilePath), d.FirstArgument);

  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  if (!MakePipe(out) || !MakePipe(err)) {
    const int why = errno;
    CloseBoth(out);
    CloseBoth(err);
    LocalLine(k, said + " cannot be started: " + Reason(why));
    return true;
  }
  Child child;
  const int error =
      Start(program, {std::to_string(d.Interp.ValidateLevel)}, env, out[1], err[1], &child.pid);
  close(out[1]);
  close(err[1]);
  OutputPipe shown_out(false);
  OutputPipe shown_err(true);
  shown_out.fd = out[0];
  shown_err.fd = err[0];
  if (error != 0) {
    child.pid = -1;
    LocalLine(k, said + " cannot be started: " + Reason(error));
    return true;
  }
  // A descriptor that becomes readable when the program ends (-1 on a kernel without one:
  // its end is then looked for at each wake).
  child.pidfd = static_cast<int>(syscall(SYS_pidfd_open, child.pid, 0));
  fcntl(shown_out.fd, F_SETFL, O_NONBLOCK);
  fcntl(shown_err.fd, F_SETFL, O_NONBLOCK);

  const int64_t bound_ms = k.settings.stall_ms;
  const int64_t deadline = platform::MonotonicMillis() + bound_ms;
  bool ended = false;
  bool timed_out = false;
  while (!ended) {
    pollfd fds[4];
    nfds_t n = 0;
    const int wake = platform::SignalWakeFd();
    for (const int fd : {shown_out.fd, shown_err.fd, child.pidfd, wake}) {
      if (fd >= 0) fds[n++] = pollfd{fd, POLLIN, 0};
    }
    const int64_t left = deadline - platform::MonotonicMillis();
    if (left <= 0) {
      timed_out = true;
      break;
    }
    poll(fds, n, static_cast<int>(left < kWatchMs ? left : kWatchMs));
    if (wake >= 0) platform::DrainSignalWake();
    if (shown_out.fd >= 0) shown_out.Take(k);
    if (shown_err.fd >= 0) shown_err.Take(k);
    if (CallLost(k)) {
      child.KillGroup();
      child.Reap();
      platform::Halt(kit::kExitCarrierLost);
    }
    if (child.pidfd >= 0) {
      pollfd done{child.pidfd, POLLIN, 0};
      ended = poll(&done, 1, 0) == 1;
    } else {
      siginfo_t info{};
      ended =
          waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
          info.si_pid == child.pid;
    }
  }
  if (timed_out) child.KillGroup();
  const int status = child.Reap();
  // What it wrote before it ended; a descendant that keeps the pipes open is not waited for.
  if (shown_out.fd >= 0) shown_out.Take(k);
  if (shown_err.fd >= 0) shown_err.Take(k);
  shown_out.Finish(k);
  shown_err.Finish(k);
  const std::string& first = shown_err.first_line();
  if (timed_out) {
    const int64_t seconds = bound_ms / 1000;
    LocalLine(k, WithFirstLine(said + " did not end within " + std::to_string(seconds) +
                                   (seconds == 1 ? " second" : " seconds") + " and was stopped",
                               first));
  } else if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
    LocalLine(
        k, WithFirstLine(said + " ended with code " + std::to_string(WEXITSTATUS(status)), first));
  } else if (WIFSIGNALED(status)) {
    LocalLine(
        k, WithFirstLine(said + " was ended by signal " + std::to_string(WTERMSIG(status)), first));
  }
  return true;
}

}  // namespace door
