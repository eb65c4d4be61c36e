// Time keeping and key input. The door has no timer of its own: every output and input
// operation runs TimeCheck, which counts each change of the wall-clock minute, the caller's
// remaining minutes and, inside a key wait, the inactivity allowance, and watches the
// carrier. GetKey's wait blocks in the clock until a line byte, a hang-up, a local key or
// the next minute boundary, then runs the same checks a polling loop would.
#include "kit/callerio.h"
#include "kit/doorstate.h"
#include "platform/console/console.h"
#include "platform/dos/clock.h"
#include "platform/dos/exit.h"
#include "platform/fossil/fossil.h"

namespace kit {
namespace {

constexpr uint8_t kBell = 0x07;
constexpr int kInactivityPauseMs = 1000;

}  // namespace

void TimeCheck() {
  const platform::WallTime now = platform::TheClock().Now();
  DoorState.ClockHour = static_cast<uint16_t>(now.hour);
  DoorState.ClockMinute = static_cast<uint16_t>(now.minute);
  DoorState.ClockSecond = static_cast<uint16_t>(now.second);
  const uint16_t stamp = static_cast<uint16_t>(now.hour * 60 + now.minute);
  if (stamp != DoorState.LastMinuteStamp) {
    DoorState.LastMinuteStamp = stamp;
    MinuteTick();
    if (DoorState.StatusLineOn) DrawStatusLine();
  }
  if (DoorState.LocalMode ? platform::HangupSignalled() || platform::TheConsole().KeyboardEnded()
                          : !CarrierPresent()) platform::Halt(kExitCarrierLost);
}

void MinuteTick() {
  --DoorState.MinutesLeft;
  if (DoorState.StatusLineOn) DrawStatusLine();
  if (DoorState.MinutesLeft < 1) platform::Halt(kExitTimeLimit);
  if (!DoorState.WaitingForKey) return;
  --DoorState.InactivityLeft;
  if (DoorState.InactivityLeft == 1) {
    SendChar(kBell);  // the warning: one minute of the allowance left
  } else if (DoorState.InactivityLeft == 0) {
    SendChar(kBell);
    SendChar(kBell);
    SendChar(kBell);
    platform::TheClock().Pause(kInactivityPauseMs);
    platform::Halt(kExitInactivity);
  }
}

uint8_t GetKey() {
  platform::Console& console = platform::TheConsole();
  platform::Clock& clock = platform::TheClock();
  TimeCheck();
  DoorState.InactivityLeft = DoorState.InactivityMinutes;
  while (true) {
    DoorState.WaitingForKey = true;
    TimeCheck();
    DoorState.WaitingForKey = false;
    // The local keyboard wins when both sides have a key. An extended key reads as 0 and
    // then, at the next call, its scan code, which the console holds ready.
    if (console.KeyPressed()) return console.ReadKey();
    if (!DoorState.LocalMode) {
      // One status call answers both questions. A line found down by this very call (the
      // driver reads the hang-up here) gives no descriptor to wait on: the time check must
      // end the door now, not at the next minute boundary.
      const uint16_t status = PortStatus();
      if (status & platform::kStatusCharWaiting) break;
      if (!(status & platform::kStatusCarrier)) continue;
    }
    platform::FossilDriver* line = platform::TheFossil();
    const int fds[2] = {DoorState.LocalMode || !line ? -1 : line->WaitFd(),
                        console.KeyboardFd()};
    clock.WaitInput(fds, clock.Millis() + platform::MillisToNextMinute(clock));
  }
  TimeCheck();
  return ReceiveChar();
}

}  // namespace kit
