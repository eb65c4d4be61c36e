/*
 * Simulates time with one counter, millis_; the wall time is that counter plus a base, so both
 * move together. Events wait in a map ordered by due count, and pauses and waits move the counter
 * and run what has fallen due, on the caller's own stack.
 */
#include "platform/dos/fake_clock.h"

#include <time.h>

namespace platform {

FakeClock::FakeClock() { Set(1991, 1, 1, 0, 0, 0, 0); }

void FakeClock::Set(const WallTime& t) {
  std::tm tm = TmOf(t);
  int64_t epoch = static_cast<int64_t>(timegm(&tm));
  // Taking millis_ off makes Now() give `t` at once while the counter stays put.
  base_epoch_ms_ = epoch * 1000 + t.hundredths * 10 - millis_;
}

void FakeClock::Set(int year, int month, int day, int hour, int minute, int second,
                    int hundredths) {
  Set(WallTime{year, month, day, hour, minute, second, hundredths});
}

WallTime FakeClock::Now() const {
  int64_t ms = base_epoch_ms_ + millis_;
  time_t secs = static_cast<time_t>(ms / 1000);
  struct tm tm {};
  gmtime_r(&secs, &tm);
  return WallTimeOf(tm, static_cast<int>((ms % 1000) / 10));
}

void FakeClock::After(int64_t after_ms, std::function<void()> fn) {
  events_.emplace(millis_ + after_ms, std::move(fn));
}

void FakeClock::RunDue() {
  while (!events_.empty() && events_.begin()->first <= millis_) {
    // Taken off the map before the call, because `fn` may itself schedule events.
    auto fn = std::move(events_.begin()->second);
    events_.erase(events_.begin());
    fn();
  }
}

void FakeClock::Advance(int64_t ms) {
  int64_t target = millis_ + ms;
  while (!events_.empty() && events_.begin()->first <= target) {
    // Stops at each due time, so an event sees its own moment in Millis(), not the target.
    if (events_.begin()->first > millis_) millis_ = events_.begin()->first;
    RunDue();
  }
  millis_ = target;
}

void FakeClock::Pause(int ms) {
  hooks().RunFlush();
  pauses.push_back(ms);
  Advance(ms);
}

void FakeClock::WaitInput(std::span<const int>, int64_t until_ms) {
  hooks().RunFlush();
  ++waits;
  if (!events_.empty() && events_.begin()->first <= millis_) {
    RunDue();
    return;
  }
  int64_t target = until_ms;
  // At 1000 with a deadline of 5000 and an event at 3000, the wait ends at 3000.
  if (!events_.empty() && events_.begin()->first < target) target = events_.begin()->first;
  if (target - millis_ > stuck_after_ms) throw StuckWait{};
  if (target > millis_) millis_ = target;
  RunDue();
}

bool FakeClock::WaitOutput(int, int64_t until_ms) {
  if (output_ready) return true;
  if (until_ms > millis_) Advance(until_ms - millis_);
  return false;
}

}  // namespace platform
