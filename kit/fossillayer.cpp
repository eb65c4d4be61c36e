// The FOSSIL layer: the five interrupt 14h functions the door uses, on DoorState.ComPort.
//
// One scratch register block serves every call. It is zeroed before every function except
// 01h (transmit), which only loads AH, AL and DX over whatever the last call left there.
// Status tests call function 03h afresh on every use; nothing is cached.
#include <algorithm>

#include "kit/callerio.h"
#include "kit/doorstate.h"
#include "platform/dos/clock.h"
#include "platform/dos/exit.h"
#include "platform/dos/stall.h"
#include "platform/fossil/fossil.h"

namespace kit {
namespace {

platform::FossilRegisters g_regs;

void Interrupt14() {
  platform::FossilDriver* driver = platform::TheFossil();
  if (driver) {
    driver->Call(g_regs);
  } else {
    g_regs.ax = 0;  // no driver: no answer, no carrier, nothing waiting
  }
}

// Zeroes the block and loads AH and DX for function `ah`.
void Prepare(uint8_t ah) {
  g_regs = platform::FossilRegisters{};
  g_regs.ax = static_cast<uint16_t>(ah << 8);
  g_regs.dx = DoorState.ComPort;
}

// True when the wall clock's minute is no longer the one the time check last counted.
bool MinuteChanged() {
  const platform::WallTime now = platform::TheClock().Now();
  return static_cast<uint16_t>(now.hour * 60 + now.minute) != DoorState.LastMinuteStamp;
}

// Waits for the driver to report its output drained (at once in local mode). The one status
// call that answers this also shows a line that has gone down: the time check then ends the
// door as a lost carrier at once, rather than at the end of what is being sent (a display
// file sent into a line that hung up would otherwise run to its end). While the line is
// slow the caller's minutes go on counting: the wait runs the time check at every minute
// boundary, so the time limit ends the call as it would between commands. A line that takes
// nothing for the stall bound (StallBoundMs) is declared down, so that a stalled connection
// cannot hang the door.
void WaitForDrain() {
  if (DoorState.LocalMode) return;
  platform::Clock& clock = platform::TheClock();
  int64_t stall_at = -1;
  while (true) {
    const uint16_t status = PortStatus();
    if (!(status & platform::kStatusCarrier)) {
      TimeCheck();
      return;
    }
    if (status & platform::kStatusAllSent) return;
    platform::FossilDriver* driver = platform::TheFossil();
    if (!driver) return;
    const int64_t now = clock.Millis();
    if (stall_at < 0) stall_at = now + platform::StallBoundMs();
    if (now >= stall_at) {
      driver->MarkDown();
      TimeCheck();
      return;
    }
    driver->WaitDrained(std::min(stall_at, now + platform::MillisToNextMinute(clock)));
    if (MinuteChanged()) TimeCheck();
  }
}

}  // namespace

bool FossilInit() {
  // While the driver waits for a slow line, the caller's minutes go on counting.
  platform::SetLineWaitCheck(&TimeCheck);
  DoorState.FossilActive = false;
  Prepare(0x04);
  g_regs.bx = 0;
  g_regs.cx = 0;
  Interrupt14();
  DoorState.FossilActive = (g_regs.ax == platform::kFossilAnswer);
  return DoorState.FossilActive;
}

// Every byte sent reaches the caller before the driver lets the line go, for as long as the
// line takes them: a slow caller gets the end of a long display file and the farewell. The
// driver's wait runs the time check at each minute boundary, so the time limit still ends
// the call; a line that hangs up or takes nothing for the stall bound ends it as a lost
// carrier.
void FossilDeinit() {
  platform::FossilDriver* driver = platform::TheFossil();
  if (!DoorState.LocalMode && driver && !driver->WaitDelivered(INT64_MAX)) TimeCheck();
  Prepare(0x05);
  Interrupt14();
  DoorState.FossilActive = false;
  platform::SetLineWaitCheck(nullptr);
}

void SendChar(uint8_t c) {
  if (!DoorState.OutputBuffered) WaitForDrain();
  g_regs.ax = static_cast<uint16_t>(0x0100 | c);
  g_regs.dx = DoorState.ComPort;
  Interrupt14();
}

void SendChars(std::string_view bytes) {
  if (!DoorState.OutputBuffered) {
    for (char c : bytes) SendChar(static_cast<uint8_t>(c));
    return;
  }
  platform::FossilDriver* driver = platform::TheFossil();
  if (driver == nullptr || bytes.empty()) return;
  driver->SendBlock(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), DoorState.ComPort);
}

void EndOfCall() {
  platform::SetLineWaitCheck(nullptr);
  platform::ExitInfo& end = platform::CurrentExit();
  if (end.code != kExitNormal || end.failure || DoorState.LocalMode) return;
  platform::FossilDriver* driver = platform::TheFossil();
  if (driver && !driver->WaitDelivered(INT64_MAX)) end.code = kExitCarrierLost;
}

uint8_t ReceiveChar() {
  Prepare(0x02);
  Interrupt14();
  return static_cast<uint8_t>(g_regs.ax & 0xFF);
}

uint16_t PortStatus() {
  Prepare(0x03);
  Interrupt14();
  return g_regs.ax;
}

bool CharWaiting() { return (PortStatus() & platform::kStatusCharWaiting) != 0; }

bool CarrierPresent() { return (PortStatus() & platform::kStatusCarrier) != 0; }

bool OutputDrained() {
  if (DoorState.LocalMode) return true;
  return (PortStatus() & platform::kStatusAllSent) != 0;
}

}  // namespace kit
