// A clock for tests: time moves only when the test or a wait moves it.
//
// A wait advances the clock to its deadline, or to the next scheduled event if that comes
// first, runs the events that are due (an event typically queues a key or a line byte) and
// returns. Every wait and pause is recorded, so a test can count wake-ups and see how long
// the code slept.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "platform/dos/clock.h"

namespace platform {

class FakeClock final : public Clock {
 public:
  // Starts at 1 January 1991, 00:00:00.00 unless Set is called.
  FakeClock();

  // Sets the wall time; Millis() is unaffected.
  void Set(const WallTime& t);
  void Set(int year, int month, int day, int hour, int minute, int second, int hundredths = 0);
  // Moves both clocks forward, running the events that fall due.
  void Advance(int64_t ms);
  // Runs `fn` when the clock reaches Millis() + `after_ms` (0: at the next wait).
  void After(int64_t after_ms, std::function<void()> fn);

  WallTime Now() const override;
  int64_t Millis() const override { return millis_; }
  void Pause(int ms) override;
  void WaitInput(std::span<const int> fds, int64_t until_ms) override;
  bool WaitOutput(int fd, int64_t until_ms) override;

  // What the code under test did with the clock.
  int waits = 0;            // WaitInput calls
  std::vector<int> pauses;  // Pause lengths in ms, in order
  // When a wait has nothing scheduled and no deadline within this many ms, the test is
  // stuck (a key that never comes): the clock throws StuckWait instead of looping forever.
  int64_t stuck_after_ms = 24LL * 3600 * 1000;
  struct StuckWait {};
  // WaitOutput answers this (true: the line takes output at once).
  bool output_ready = true;

 private:
  void RunDue();
  int64_t base_epoch_ms_ = 0;  // wall time at millis_ == 0, in ms since 1970 (UTC fields)
  int64_t millis_ = 0;
  std::multimap<int64_t, std::function<void()>> events_;
};

}  // namespace platform
