/*
 * Simulates two lines for tests without real hardware or real time. FakeFossil answers at once
 * from fields the test sets. FakeSlowLine queues bytes in held_ and moves them to received as the
 * fake clock advances: TakeOutput settles the time passed since the last look, and the waits run
 * through Pass, which steps the clock and settles after each step.
 */
#include "platform/fossil/fake_fossil.h"

#include <algorithm>

#include "platform/dos/fake_clock.h"

namespace platform {

void FakeFossil::Call(FossilRegisters& regs) {
  // Recorded before the switch overwrites AX, since StatusCalls later reads the function number
  // from its high byte.
  calls.push_back(regs);
  const uint8_t ah = regs.ax >> 8;
  switch (ah) {
    case kFossilSend:
      sent.push_back(static_cast<char>(regs.ax & 0xFF));
      regs.ax = 0x6080;
      break;
    case kFossilReceive:
      if (incoming.empty()) {
        regs.ax = 0x8000;  // timeout bit: nothing there
      } else {
        regs.ax = static_cast<uint8_t>(incoming.front());
        incoming.pop_front();
      }
      break;
    case kFossilStatus: {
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
    case kFossilInit: regs.ax = present ? init_answer : 0x0000; break;
    case kFossilRelease: break;
    default: break;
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
  // A line that never drains: the wait lasts until its deadline. On the fake clock that time
  // passes at once, so a test sees the stall bound without waiting for it.
  if (clock_ != nullptr && until_ms > clock_->Millis())
    clock_->Advance(until_ms - clock_->Millis());
  return false;
}

int FakeFossil::StatusCalls() const {
  int n = 0;
  for (const auto& c : calls) {
    if ((c.ax >> 8) == kFossilStatus) ++n;
  }
  return n;
}

void FakeSlowLine::TakeOutput() {
  const int64_t now = clock_.Millis();
  // looked_at_ is -1 until the first look, which only sets the starting time.
  if (looked_at_ >= 0 && now > looked_at_ && carrier && !held_.empty()) {
    // At 240 bytes a second, 10 ms earn 2400: two bytes go and 400 stays as credit, so short steps
    // lose no fraction of a byte.
    credit_ms_ += static_cast<uint64_t>(now - looked_at_) * rate;
    const size_t n = std::min<uint64_t>(held_.size(), credit_ms_ / 1000);
    credit_ms_ -= n * 1000;
    received.append(held_, 0, n);
    held_.erase(0, n);
  }
  if (held_.empty()) credit_ms_ = 0;  // an idle line saves up nothing
  looked_at_ = now;
}

bool FakeSlowLine::Pass(int64_t until_ms, const std::function<bool()>& done) {
  TakeOutput();
  int64_t stall_at = clock_.Millis() + stall_ms;
  // The condition is tested before the carrier and the deadline, so a wait already satisfied
  // succeeds even when its time is up.
  while (!done()) {
    if (!carrier || clock_.Millis() >= until_ms) return false;
    if (clock_.Millis() >= stall_at) {
      MarkDown();
      return false;
    }
    const WallTime before = clock_.Now();
    const size_t held = held_.size();
    // At most 10 ms at a time, and no more than the line needs to take what it holds.
    int64_t step = 10;
    if (rate > 0 && !held_.empty()) {
      // Rounded up to whole milliseconds: 3 bytes held, credit 400 and rate 500 need 2600, so 6
      // ms. The lower clamp of 1 keeps the clock moving.
      const uint64_t need =
          held_.size() * 1000 - std::min<uint64_t>(credit_ms_, held_.size() * 1000);
      step = std::clamp<int64_t>(static_cast<int64_t>((need + rate - 1) / rate), 1, 10);
    }
    clock_.Advance(std::min<int64_t>(step, until_ms - clock_.Millis()));
    TakeOutput();
    // One byte taken is progress enough to start the stall bound afresh.
    if (held_.size() < held) stall_at = clock_.Millis() + stall_ms;
    // Comparing the minute alone is enough, because a step of at most 10 ms cannot skip a whole
    // hour.
    if (clock_.Now().minute != before.minute) RunWaitCheck();
  }
  return true;
}

void FakeSlowLine::Call(FossilRegisters& regs) {
  switch (regs.ax >> 8) {
    case kFossilSend:
      // Settled before the byte is added, so that time already past is not credited to it.
      TakeOutput();
      held_.push_back(static_cast<char>(regs.ax & 0xFF));
      ++handed_;
      break;
    case kFossilStatus:
      TakeOutput();
      regs.ax = static_cast<uint16_t>((carrier ? kStatusCarrier : 0) |
                                      (held_.empty() ? kStatusAllSent : 0));
      break;
    case kFossilInit: regs.ax = kFossilAnswer; break;
    case kFossilRelease:
      TakeOutput();
      held_at_release = held_.size();
      break;
    default: regs.ax = 0; break;
  }
}

void FakeSlowLine::SendBlock(const uint8_t* data, size_t n, uint16_t) {
  TakeOutput();
  held_.append(reinterpret_cast<const char*>(data), n);
  handed_ += n;
  blocks.push_back(n);
}

bool FakeSlowLine::WaitDrained(int64_t until_ms) {
  // MarkDown empties held_, which would look like a drained line; the carrier test makes that a
  // failure.
  return Pass(until_ms, [this] { return held_.empty(); }) && carrier;
}

FossilDriver::Backlog FakeSlowLine::LineBacklog() {
  TakeOutput();
  return Backlog{handed_, held_.size(), held_.size(), rate};
}

void FakeSlowLine::WaitForLine(int64_t until_ms) {
  if (on_wait) on_wait();
  // Measured after on_wait, so bytes the hook hands over belong to the starting level; a single
  // byte taken from it ends the wait.
  const size_t before = held_.size();
  Pass(until_ms, [this, before] { return held_.size() < before; });
}

void FakeSlowLine::Drain(int ms) { WaitDrained(clock_.Millis() + ms); }

}  // namespace platform
