/*
 * Converts between WallTime and std::tm, reads the system clocks and carries out the waits with
 * nanosleep and poll. Deadlines are counts from MonotonicMillis, so setting the machine's time of
 * day does not move them. WaitInput and WaitOutput run their hooks before working out the time
 * left, so what the hooks take counts against the deadline; Pause starts counting after its flush.
 */
#include "platform/dos/clock.h"

#include <poll.h>
#include <time.h>

#include <vector>

#include "platform/dos/signals.h"

namespace platform {
namespace {

// The longest the output wait blocks before its hooks run again.
constexpr int64_t kOutputWaitSliceMs = 500;

}  // namespace

std::tm TmOf(const WallTime& t) {
  std::tm tm{};
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  tm.tm_sec = t.second;
  tm.tm_isdst = -1;
  return tm;
}

WallTime WallTimeOf(const std::tm& tm, int hundredths) {
  return WallTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                  tm.tm_min,         tm.tm_sec,     hundredths};
}

int64_t MonotonicMillis() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

WallTime RealClock::Now() const {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm tm;
  localtime_r(&ts.tv_sec, &tm);
  return WallTimeOf(tm, static_cast<int>(ts.tv_nsec / 10000000));
}

int64_t RealClock::Millis() const { return MonotonicMillis(); }

void RealClock::Pause(int ms) {
  hooks().RunFlush();
  int64_t until = Millis() + ms;
  // A caught signal ends nanosleep early; the rest is worked out again from the fixed end, so the
  // pause keeps its length.
  while (true) {
    int64_t left = until - Millis();
    if (left <= 0) return;
    struct timespec ts {
      static_cast<time_t>(left / 1000), static_cast<long>((left % 1000) * 1000000)
    };
    nanosleep(&ts, nullptr);
  }
}

void RealClock::WaitInput(std::span<const int> fds, int64_t until_ms) {
  hooks().RunFlush();
  std::vector<pollfd> polls;
  for (int fd : fds) {
    if (fd >= 0) polls.push_back(pollfd{fd, POLLIN, 0});
  }
  const int room = hooks().OutputRoomFd();
  if (room >= 0) polls.push_back(pollfd{room, POLLOUT, 0});
  const int wake = SignalWakeFd();
  // Must stay the last entry: polls.back() below is taken for it.
  if (wake >= 0) polls.push_back(pollfd{wake, POLLIN, 0});
  int64_t left = until_ms - Millis();
  if (left < 0) left = 0;
  // Keeps the count within poll's int; a later deadline just means an early return.
  if (left > 60000) left = 60000;
  int n = poll(polls.data(), polls.size(), static_cast<int>(left));
  if (n > 0 && wake >= 0 && (polls.back().revents & POLLIN)) DrainSignalWake();
}

bool RealClock::WaitOutput(int fd, int64_t until_ms) {
  hooks().RunOutputWait();
  // The signal watch as well: a hang-up signal that comes just before the wait begins
  // still ends it at once.
  pollfd p[2] = {{fd, POLLOUT, 0}, {SignalWakeFd(), POLLIN, 0}};
  int64_t left = until_ms - Millis();
  if (left < 0) left = 0;
  if (left > kOutputWaitSliceMs) left = kOutputWaitSliceMs;
  int n = poll(p, 2, static_cast<int>(left));
  if (n > 0 && (p[1].revents & POLLIN)) DrainSignalWake();
  // An error or hang-up counts as ready too, so a dead line does not use up the wait.
  return n > 0 && (p[0].revents & (POLLOUT | POLLERR | POLLHUP)) != 0;
}

int64_t MillisToNextMinute(const Clock& clock) {
  WallTime t = clock.Now();
  // At second 58, hundredth 25: 1000 + 740 + 10 = 1750 ms. A leap second (60) gives 0 or less,
  // hence the floor of 1.
  int64_t ms = (59 - t.second) * 1000 + (99 - t.hundredths) * 10 + 10;
  return ms < 1 ? 1 : ms;
}

}  // namespace platform
