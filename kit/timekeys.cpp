// Time keeping and key input. The door has no timer of its own: every output and input
// operation runs TimeCheck, which counts each change of the wall-clock minute, the caller's
// remaining minutes and, inside a key wait, the inactivity allowance, and watches the
// carrier. GetKey's wait blocks in the clock until a line byte, a hang-up, a local key or
// the next minute boundary, then runs the same checks a polling loop would.
#include "kit/timekeys.h"

#include "kit/exitcodes.h"
#include "kit/fossillayer.h"
#include "kit/lintel.h"
#include "kit/statusline.h"
#include "kit/terminal_kind.h"
#include "platform/console/console.h"
#include "platform/dos/clock.h"
#include "platform/dos/exit.h"
#include "platform/dos/signals.h"
#include "platform/fossil/fossil.h"

namespace kit {
namespace {

constexpr uint8_t kBell = 0x07;
constexpr int kInactivityPauseMs = 1000;

// The next key of the local keyboard, which has one. An extended key (arrows, Home, PgDn, the
// function keys: 0, then its scan code, which the console holds ready with it) is one key that
// is no character, as a caller's escape sequence is, so that no scan code is ever taken for
// the letter of the same value. A 0 with no scan code ready is taken alone: the wait for one
// would run no time check.
uint8_t LocalKey(platform::Console& console) {
  const uint8_t key = console.ReadKey();
  if (key != 0) return key;
  if (console.KeyPressed()) console.ReadKey();
  return kSequenceKey;
}

}  // namespace

void TimeCheck(Lintel& k) {
  DoorStateRecord& state = k.DoorState;
  const platform::WallTime now = k.clock.Now();
  state.ClockHour = static_cast<uint16_t>(now.hour);
  state.ClockMinute = static_cast<uint16_t>(now.minute);
  state.ClockSecond = static_cast<uint16_t>(now.second);
  const uint16_t stamp = static_cast<uint16_t>(now.hour * 60 + now.minute);
  if (stamp != state.LastMinuteStamp) {
    state.LastMinuteStamp = stamp;
    MinuteTick(k);
    if (state.StatusLineOn) DrawStatusLine(k);
  }
  if (state.LocalMode ? platform::HangupSignalled() || k.console.KeyboardEnded()
                      : !CarrierPresent(k))
    platform::Halt(kExitCarrierLost);
}

void MinuteTick(Lintel& k) {
  DoorStateRecord& state = k.DoorState;
  --state.MinutesLeft;
  if (state.StatusLineOn) DrawStatusLine(k);
  if (state.MinutesLeft < 1) platform::Halt(kExitTimeLimit);
  if (!state.WaitingForKey) return;
  --state.InactivityLeft;
  if (state.InactivityLeft == 1) {
    SendChar(k, kBell);  // the warning: one minute of the allowance left
  } else if (state.InactivityLeft == 0) {
    SendChar(k, kBell);
    SendChar(k, kBell);
    SendChar(k, kBell);
    k.clock.Pause(kInactivityPauseMs);
    platform::Halt(kExitInactivity);
  }
}

uint8_t GetKey(Lintel& k) {
  DoorStateRecord& state = k.DoorState;
  platform::Console& console = k.console;
  platform::Clock& clock = k.clock;
  ++state.KeyWaits;
  TimeCheck(k);
  state.InactivityLeft = state.InactivityMinutes;
  while (true) {
    state.WaitingForKey = true;
    TimeCheck(k);
    state.WaitingForKey = false;
    // The local keyboard wins when both sides have a key.
    if (console.KeyPressed()) return LocalKey(console);
    if (!state.LocalMode) {
      // One status call answers both questions. A line found down by this very call (the
      // driver reads the hang-up here) gives no descriptor to wait on: the time check must
      // end the door now, not at the next minute boundary.
      const uint16_t status = TypedAhead(k) ? platform::kStatusCharWaiting : PortStatus(k);
      if (status & platform::kStatusCharWaiting) {
        TimeCheck(k);
        // The caller's bytes as keys: an escape sequence is one key, a cursor report none.
        uint8_t key = 0;
        if (ReadCallerKey(k, key)) return key;
        continue;
      }
      if (!(status & platform::kStatusCarrier)) continue;
    }
    const int fds[2] = {state.LocalMode || !k.line ? -1 : k.line->WaitFd(), console.KeyboardFd()};
    clock.WaitInput(fds, clock.Millis() + platform::MillisToNextMinute(clock));
  }
}

}  // namespace kit
