// The clock seam: time of day, date, pauses, and the one blocking wait of the system.
//
// Nothing in the programs waits by spinning. A wait for a key or for the line blocks in
// WaitInput until a watched descriptor has something (a byte, a hang-up), a signal arrives,
// or the deadline passes; the caller then runs its checks again. Buffered output is flushed
// before every wait and pause, by the clock itself: whoever holds output registers a flush
// hook with the clock it was handed (hooks()).
#pragma once

#include <cstdint>
#include <ctime>
#include <span>

#include "platform/dos/wait_hooks.h"

namespace platform {

struct WallTime {
  int year = 1980;  // four digits
  int month = 1;    // 1-12
  int day = 1;      // 1-31
  int hour = 0;     // 0-23
  int minute = 0;
  int second = 0;
  int hundredths = 0;
};

// `t` as a std::tm for mktime (which is to find out whether summer time applies: tm_isdst
// is -1) or timegm; the hundredths are dropped.
std::tm TmOf(const WallTime& t);
// A std::tm that localtime_r or gmtime_r filled in, with `hundredths`, as a WallTime.
WallTime WallTimeOf(const std::tm& tm, int hundredths);

// The machine's monotonic clock (CLOCK_MONOTONIC) in milliseconds; only differences mean
// anything. RealClock::Millis is this; code that keeps no Clock (a bound on a lock, an
// outlet, a child program) reads it directly.
int64_t MonotonicMillis();

class Clock {
 public:
  Clock() = default;
  virtual ~Clock() = default;
  // The hooks registered with a clock belong to it.
  Clock(const Clock&) = delete;
  Clock& operator=(const Clock&) = delete;

  // The local time of day and date. Reading the time, here and in Millis, changes nothing.
  virtual WallTime Now() const = 0;
  // A monotonic count of milliseconds; only differences mean anything.
  virtual int64_t Millis() const = 0;
  // A pause of `ms` milliseconds (flushes first).
  virtual void Pause(int ms) = 0;
  // Blocks until one of `fds` is readable or hung up, a signal is caught, or Millis()
  // reaches `until_ms` (flushes first). Negative descriptors are ignored. Spurious returns
  // are allowed: callers re-check their conditions.
  virtual void WaitInput(std::span<const int> fds, int64_t until_ms) = 0;
  // Blocks until `fd` can take more output or Millis() reaches `until_ms`. Returns true when
  // it can. Does not flush (the caller is the one flushing), but runs the output-wait hooks
  // before it blocks, and returns early (false) at least twice a second so that they run
  // while a slow line is waited for. Spurious returns are allowed.
  virtual bool WaitOutput(int fd, int64_t until_ms) = 0;

  // The hooks this clock runs around its waits.
  WaitHooks& hooks() { return hooks_; }

 private:
  WaitHooks hooks_;
};

// The machine's clock: clock_gettime and localtime, poll, nanosleep. Its waits also watch the
// signal wake-up descriptor (signals.h).
class RealClock final : public Clock {
 public:
  WallTime Now() const override;
  int64_t Millis() const override;
  void Pause(int ms) override;
  void WaitInput(std::span<const int> fds, int64_t until_ms) override;
  bool WaitOutput(int fd, int64_t until_ms) override;
};

// Milliseconds from Millis() until the wall clock's next minute boundary (at least 1).
int64_t MillisToNextMinute(const Clock& clock);

}  // namespace platform
