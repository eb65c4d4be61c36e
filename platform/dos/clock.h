// The clock seam: time of day, date, pauses, and the one blocking wait of the system.
//
// Nothing in the programs waits by spinning. A wait for a key or for the line blocks in
// WaitInput until a watched descriptor has something (a byte, a hang-up), a signal arrives,
// or the deadline passes; the caller then runs its checks again. Buffered output is flushed
// (RunFlushHooks) before every wait and pause, by the clock itself.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

namespace platform {

struct WallTime {
  int year = 1980;   // four digits
  int month = 1;     // 1-12
  int day = 1;       // 1-31
  int hour = 0;      // 0-23
  int minute = 0;
  int second = 0;
  int hundredths = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // The local time of day and date.
  virtual WallTime Now() = 0;
  // A monotonic count of milliseconds; only differences mean anything.
  virtual int64_t Millis() = 0;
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
};

// The clock in use: the real one unless a test installed another (nullptr restores it).
Clock& TheClock();
void UseClock(Clock* clock);

// Milliseconds from Millis() until the wall clock's next minute boundary (at least 1).
int64_t MillisToNextMinute(Clock& clock);

// Hooks that push out held output (the line driver, the console renderer). Run before
// every wait and pause, and at exit.
int AddFlushHook(std::function<void()> hook);
void RemoveFlushHook(int id);
void RunFlushHooks();

// Hooks that never block and keep held local output timely (the console's): run by the output
// wait, where the flush hooks cannot run (the line driver's own flush waits there).
int AddOutputWaitHook(std::function<void()> hook);
void RemoveOutputWaitHook(int id);
void RunOutputWaitHooks();

// A descriptor whose held output waits for room (the console's, while its screen lags
// behind; -1: none). Waits for input also end when it can take output, so that the held
// output goes out at the flush before the next wait, without waiting for a key.
void WatchForOutputRoom(int fd);

// A descriptor that becomes readable when SIGHUP, SIGTERM or SIGINT is caught, so that a
// wait wakes at once. Real clocks always watch it. The flags say which signals arrived.
int SignalWakeFd();
void InstallSignalWatch();  // catches SIGHUP, SIGTERM, SIGINT; ignores SIGPIPE
bool HangupSignalled();     // SIGHUP or SIGTERM seen
bool BreakSignalled();      // SIGINT seen (the local break key when the keyboard is cooked)
// Makes the wait under way (or the next one) return at once, so that its caller runs its
// checks again: for news that has no descriptor of its own (a keyboard found at its end, a
// continue after a stop). Async-signal-safe.
void WakeWaits();
void ClearSignalsForTest();

}  // namespace platform
