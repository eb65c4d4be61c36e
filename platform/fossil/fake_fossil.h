// A FOSSIL driver for tests: records every call with its registers, answers 04h with 1954h
// (or not), and gives scripted received bytes and status bits.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/fossil/fossil.h"

namespace platform {

class FakeFossil final : public FossilDriver {
 public:
  void Call(FossilRegisters& regs) override;
  bool WaitDrained(int64_t until_ms) override;
  void MarkDown() override { carrier = false; marked_down = true; }
  void Drain(int ms) override { drains.push_back(ms); }

  // Bytes the caller "types": 02h hands them out one by one; 03h reports AH bit 0 while
  // any is left.
  void Type(std::string_view bytes) { incoming.insert(incoming.end(), bytes.begin(), bytes.end()); }

  // Settings.
  bool present = true;         // 04h answers 1954h
  uint16_t init_answer = kFossilAnswer;
  bool carrier = true;         // AL bit 7
  bool drained = true;         // AH bit 6 (when not scripted below)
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
  int StatusCalls() const;             // number of 03h calls
};

// Installs a FakeFossil for the life of the object.
class ScopedFakeFossil {
 public:
  ScopedFakeFossil() { UseFossil(&fossil); }
  ~ScopedFakeFossil() { UseFossil(nullptr); }
  FakeFossil fossil;
};

}  // namespace platform
