#include "platform/dos/clock.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <utility>
#include <vector>

namespace platform {
namespace {

// The longest the output wait blocks before its hooks run again.
constexpr int64_t kOutputWaitSliceMs = 500;

int g_output_room = -1;
volatile sig_atomic_t g_hangup = 0;
volatile sig_atomic_t g_break = 0;
int g_wake[2] = {-1, -1};

void Wake() {
  if (g_wake[1] >= 0) {
    char b = 1;
    ssize_t ignored = write(g_wake[1], &b, 1);
    (void)ignored;
  }
}

void OnSignal(int sig) {
  int saved = errno;
  if (sig == SIGINT) {
    g_break = 1;
  } else {
    g_hangup = 1;
  }
  Wake();
  errno = saved;
}

void DrainWake() {
  if (g_wake[0] < 0) return;
  char buf[64];
  while (read(g_wake[0], buf, sizeof buf) > 0) {
  }
}

class RealClock final : public Clock {
 public:
  WallTime Now() override {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    struct tm tm;
    localtime_r(&ts.tv_sec, &tm);
    return WallTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                    tm.tm_min,         tm.tm_sec,     static_cast<int>(ts.tv_nsec / 10000000)};
  }

  int64_t Millis() override {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
  }

  void Pause(int ms) override {
    RunFlushHooks();
    int64_t until = Millis() + ms;
    while (true) {
      int64_t left = until - Millis();
      if (left <= 0) return;
      struct timespec ts{static_cast<time_t>(left / 1000), static_cast<long>((left % 1000) * 1000000)};
      nanosleep(&ts, nullptr);
    }
  }

  void WaitInput(std::span<const int> fds, int64_t until_ms) override {
    RunFlushHooks();
    std::vector<pollfd> polls;
    for (int fd : fds) {
      if (fd >= 0) polls.push_back(pollfd{fd, POLLIN, 0});
    }
    if (g_output_room >= 0) polls.push_back(pollfd{g_output_room, POLLOUT, 0});
    if (g_wake[0] >= 0) polls.push_back(pollfd{g_wake[0], POLLIN, 0});
    int64_t left = until_ms - Millis();
    if (left < 0) left = 0;
    if (left > 60000) left = 60000;
    int n = poll(polls.data(), polls.size(), static_cast<int>(left));
    if (n > 0 && g_wake[0] >= 0 && (polls.back().revents & POLLIN)) DrainWake();
  }

  bool WaitOutput(int fd, int64_t until_ms) override {
    RunOutputWaitHooks();
    // The signal watch as well: a hang-up signal that comes just before the wait begins
    // still ends it at once.
    pollfd p[2] = {{fd, POLLOUT, 0}, {g_wake[0], POLLIN, 0}};
    int64_t left = until_ms - Millis();
    if (left < 0) left = 0;
    if (left > kOutputWaitSliceMs) left = kOutputWaitSliceMs;
    int n = poll(p, 2, static_cast<int>(left));
    if (n > 0 && (p[1].revents & POLLIN)) DrainWake();
    return n > 0 && (p[0].revents & (POLLOUT | POLLERR | POLLHUP)) != 0;
  }
};

RealClock g_real_clock;
Clock* g_clock = nullptr;

struct FlushHooks {
  std::vector<std::pair<int, std::function<void()>>> hooks;
  int next = 1;
  bool running = false;
};
FlushHooks& Hooks() {
  static FlushHooks hooks;
  return hooks;
}
FlushHooks& OutputWaitHooks() {
  static FlushHooks hooks;
  return hooks;
}

int AddHook(FlushHooks& h, std::function<void()> hook) {
  int id = h.next++;
  h.hooks.emplace_back(id, std::move(hook));
  return id;
}

void RemoveHook(FlushHooks& h, int id) {
  for (auto it = h.hooks.begin(); it != h.hooks.end(); ++it) {
    if (it->first == id) {
      h.hooks.erase(it);
      return;
    }
  }
}

void RunHooks(FlushHooks& h) {
  if (h.running) return;  // a hook that waits must not run itself again
  // A hook may end the program (a line's wait runs the time check); the flag must not
  // outlive it when a test catches that end.
  struct Running {
    bool& flag;
    ~Running() { flag = false; }
  } running{h.running};
  h.running = true;
  auto copy = h.hooks;
  for (auto& [id, hook] : copy) hook();
}

}  // namespace

Clock& TheClock() { return g_clock ? *g_clock : g_real_clock; }
void UseClock(Clock* clock) { g_clock = clock; }

int64_t MillisToNextMinute(Clock& clock) {
  WallTime t = clock.Now();
  int64_t ms = (59 - t.second) * 1000 + (99 - t.hundredths) * 10 + 10;
  return ms < 1 ? 1 : ms;
}

int AddFlushHook(std::function<void()> hook) { return AddHook(Hooks(), std::move(hook)); }
void RemoveFlushHook(int id) { RemoveHook(Hooks(), id); }
void RunFlushHooks() { RunHooks(Hooks()); }

int AddOutputWaitHook(std::function<void()> hook) {
  return AddHook(OutputWaitHooks(), std::move(hook));
}
void RemoveOutputWaitHook(int id) { RemoveHook(OutputWaitHooks(), id); }
void RunOutputWaitHooks() { RunHooks(OutputWaitHooks()); }

void WatchForOutputRoom(int fd) { g_output_room = fd; }

int SignalWakeFd() { return g_wake[0]; }

void InstallSignalWatch() {
  if (g_wake[0] < 0) {
    if (pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
      g_wake[0] = g_wake[1] = -1;
    }
  }
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a blocked read or poll returns with EINTR
  sigaction(SIGHUP, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

void WakeWaits() {
  const int saved = errno;
  Wake();
  errno = saved;
}

bool HangupSignalled() { return g_hangup != 0; }
bool BreakSignalled() { return g_break != 0; }
void ClearSignalsForTest() {
  g_hangup = 0;
  g_break = 0;
  DrainWake();
}

}  // namespace platform
