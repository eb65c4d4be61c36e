#include "platform/fossil/fake_fossil.h"

#include "platform/dos/fake_clock.h"

namespace platform {

void FakeFossil::Call(FossilRegisters& regs) {
  calls.push_back(regs);
  const uint8_t ah = regs.ax >> 8;
  switch (ah) {
    case 0x01:
      sent.push_back(static_cast<char>(regs.ax & 0xFF));
      regs.ax = 0x6080;
      break;
    case 0x02:
      if (incoming.empty()) {
        regs.ax = 0x8000;  // timeout bit: nothing there
      } else {
        regs.ax = static_cast<uint8_t>(incoming.front());
        incoming.pop_front();
      }
      break;
    case 0x03: {
      bool out_empty = drained;
      if (!drained_script.empty()) {
        out_empty = drained_script.front();
        drained_script.pop_front();
      }
      uint16_t ax = 0;
      if (!incoming.empty()) ax |= kStatusCharWaiting;
      if (out_empty) ax |= kStatusAllSent;
      if (carrier) ax |= kStatusCarrier;
      regs.ax = ax;
      break;
    }
    case 0x04:
      regs.ax = present ? init_answer : 0x0000;
      break;
    case 0x05:
      break;
    default:
      break;
  }
  if (scribble != 0) {
    regs.bx = regs.cx = regs.si = regs.di = regs.bp = regs.ds = regs.es = regs.flags = scribble;
  }
}

bool FakeFossil::WaitDrained(int64_t until_ms) {
  ++wait_drained_calls;
  if (!carrier) return false;  // a line that is down returns at once
  if (drains_when_waited) {
    drained_script.clear();
    drained = true;
    return true;
  }
  // A line that never drains: the wait lasts until its deadline. Under a fake clock that
  // time passes at once, so a test sees the stall bound without waiting for it.
  if (auto* fake = dynamic_cast<FakeClock*>(&TheClock())) {
    if (until_ms > fake->Millis()) fake->Advance(until_ms - fake->Millis());
  }
  return false;
}

int FakeFossil::StatusCalls() const {
  int n = 0;
  for (const auto& c : calls) {
    if ((c.ax >> 8) == 0x03) ++n;
  }
  return n;
}

}  // namespace platform
