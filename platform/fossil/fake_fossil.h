// A FOSSIL driver for tests: records every call with its registers, answers 04h with 1954h
// (or not), and gives scripted received bytes and status bits.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/dos/stall.h"
#include "platform/fossil/fossil.h"

namespace platform {

class FakeClock;

class FakeFossil final : public FossilDriver {
 public:
  // `clock` is moved on by a wait for a line that never drains (none: such a wait returns at
  // once).
  explicit FakeFossil(FakeClock* clock = nullptr) : clock_(clock) {}
  void Call(FossilRegisters& regs) override;
  bool WaitDrained(int64_t until_ms) override;
  // Everything sent reaches the caller at once while the line is up.
  bool WaitDelivered(int64_t) override { return carrier; }
  void MarkDown() override {
    carrier = false;
    marked_down = true;
  }
  void Drain(int ms) override { drains.push_back(ms); }

  // Bytes the caller "types": 02h hands them out one by one; 03h reports AH bit 0 while
  // any is left.
  void Type(std::string_view bytes) { incoming.insert(incoming.end(), bytes.begin(), bytes.end()); }

  // Settings.
  bool present = true;  // 04h answers 1954h
  uint16_t init_answer = kFossilAnswer;
  bool carrier = true;  // AL bit 7
  bool drained = true;  // AH bit 6 (when not scripted below)
  // Scripted AH bit 6 answers, taken one per 03h call before `drained` applies.
  std::deque<bool> drained_script;
  // WaitDrained: true makes the line drain when waited on; false: it never drains, and the
  // wait lasts until its deadline (a FakeClock in use is moved on to it).
  bool drains_when_waited = true;
  // When not 0, every call leaves this value in all registers but AX and DX, as a driver
  // that uses them as scratch does; shows whether the caller zeroes the block itself.
  uint16_t scribble = 0;

  // What happened.
  std::vector<FossilRegisters> calls;  // every call, registers as passed in
  std::string sent;                    // every AL of function 01h, in order
  std::deque<char> incoming;
  std::vector<int> drains;
  int wait_drained_calls = 0;
  bool marked_down = false;
  int StatusCalls() const;  // number of 03h calls

 private:
  FakeClock* clock_;
};

// A line for tests that takes output at `rate` bytes a second of `clock` (0: not at all). Bytes
// handed over (01h, SendBlock) are held until the line has taken them; 03h shows AH bit 6 once
// nothing is held, and the carrier until MarkDown. Its waits move the fake clock on, at most 10 ms
// at a time, until what they wait for or their deadline, and run the wait check at every minute
// boundary they pass, as the real driver's do; one that sees nothing taken for the stall bound
// takes the line down.
class FakeSlowLine final : public FossilDriver {
 public:
  FakeSlowLine(FakeClock& clock, uint64_t bytes_per_second)
      : rate(bytes_per_second), clock_(clock) {}
  void Call(FossilRegisters& regs) override;
  void SendBlock(const uint8_t* data, size_t n, uint16_t port = 0) override;
  bool WaitDrained(int64_t until_ms) override;
  bool WaitDelivered(int64_t until_ms) override { return WaitDrained(until_ms); }
  Backlog LineBacklog() override;
  void WaitForLine(int64_t until_ms) override;
  void MarkDown() override {
    carrier = false;
    held_.clear();
  }
  void Drain(int ms) override;

  uint64_t rate;
  bool carrier = true;
  std::string received;               // what the caller has got
  std::vector<size_t> blocks;         // the length of every SendBlock, in order
  std::function<void()> on_wait;      // runs at every WaitForLine
  size_t held_at_release = SIZE_MAX;  // what was still held when 05h came
  // A line that takes nothing for this long is down, as the real drivers' stall bound.
  int64_t stall_ms = kDefaultStallMs;

 private:
  void TakeOutput();  // what the line has taken since it was last looked at
  // Moves the clock on until `done` or `until_ms`; false when the deadline came first.
  bool Pass(int64_t until_ms, const std::function<bool()>& done);
  FakeClock& clock_;
  std::string held_;
  uint64_t handed_ = 0;
  int64_t looked_at_ = -1;
  uint64_t credit_ms_ = 0;  // line time not yet used up by a whole byte, in byte-milliseconds
};

}  // namespace platform
