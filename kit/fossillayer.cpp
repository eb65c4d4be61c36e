// The FOSSIL layer: the five interrupt 14h functions the door uses, on DoorState.ComPort.
//
// One scratch register block (the Lintel's) serves every call. It is zeroed before every
// function except 01h (transmit), which only loads AH, AL and DX over whatever the last call
// left there. Status tests call function 03h afresh on every use; nothing is cached.
#include "kit/fossillayer.h"

#include <algorithm>

#include "kit/exitcodes.h"
#include "kit/lintel.h"
#include "kit/terminal_kind.h"
#include "kit/timekeys.h"
#include "platform/dos/clock.h"
#include "platform/dos/exit.h"
#include "platform/fossil/fossil.h"

namespace kit {
namespace {

void Interrupt14(Lintel& k) {
  if (k.line) {
    k.line->Call(k.regs);
  } else {
    k.regs.ax = 0;  // no driver: no answer, no carrier, nothing waiting
  }
}

// Zeroes the block and loads AH and DX for function `ah`.
void Prepare(Lintel& k, uint8_t ah) {
  k.regs = platform::FossilRegisters{};
  k.regs.ax = platform::FossilAx(ah);
  k.regs.dx = k.DoorState.ComPort;
}

// True when the wall clock's minute is no longer the one the time check last counted.
bool MinuteChanged(Lintel& k) {
  const platform::WallTime now = k.clock.Now();
  return static_cast<uint16_t>(now.hour * 60 + now.minute) != k.DoorState.LastMinuteStamp;
}

// Waits for the driver to report its output drained (at once in local mode). The one status
// call that answers this also shows a line that has gone down: the time check then ends the
// door as a lost carrier at once, rather than at the end of what is being sent (a display
// file sent into a line that hung up would otherwise run to its end). While the line is
// slow the caller's minutes go on counting: the wait runs the time check at every minute
// boundary, so the time limit ends the call as it would between commands. A line that takes
// nothing for the stall bound (StallBoundMs) is declared down, so that a stalled connection
// cannot hang the door.
void WaitForDrain(Lintel& k) {
  if (k.DoorState.LocalMode) return;
  // Most often the last byte has already gone: that is found without a status call.
  if (k.line && k.line->QuickDrained()) return;
  int64_t stall_at = -1;
  while (true) {
    const uint16_t status = PortStatus(k);
    if (!(status & platform::kStatusCarrier)) {
      TimeCheck(k);
      return;
    }
    if (status & platform::kStatusAllSent) return;
    platform::FossilDriver* driver = k.line;
    if (!driver) return;
    const int64_t now = k.clock.Millis();
    if (stall_at < 0) stall_at = now + k.settings.stall_ms;
    if (now >= stall_at) {
      driver->MarkDown();
      TimeCheck(k);
      return;
    }
    driver->WaitDrained(std::min(stall_at, now + platform::MillisToNextMinute(k.clock)));
    if (MinuteChanged(k)) TimeCheck(k);
  }
}

}  // namespace

bool FossilInit(Lintel& k) {
  // While the driver waits for a slow line, the caller's minutes go on counting.
  if (k.line) k.line->SetWaitCheck([&k] { TimeCheck(k); });
  k.DoorState.FossilActive = false;
  Prepare(k, platform::kFossilInit);
  k.regs.bx = 0;
  k.regs.cx = 0;
  Interrupt14(k);
  k.DoorState.FossilActive = (k.regs.ax == platform::kFossilAnswer);
  return k.DoorState.FossilActive;
}

// Every byte sent reaches the caller before the driver lets the line go, for as long as the
// line takes them: a slow caller gets the end of a long display file and the farewell. The
// driver's wait runs the time check at each minute boundary, so the time limit still ends
// the call; a line that hangs up or takes nothing for the stall bound ends it as a lost
// carrier.
void FossilDeinit(Lintel& k) {
  platform::FossilDriver* driver = k.line;
  if (!k.DoorState.LocalMode && driver && !driver->WaitDelivered(INT64_MAX)) TimeCheck(k);
  Prepare(k, platform::kFossilRelease);
  Interrupt14(k);
  k.DoorState.FossilActive = false;
  if (driver) driver->SetWaitCheck(nullptr);
}

// Function 01h with AL = c.
void Transmit(Lintel& k, uint8_t c) {
  k.regs.ax = platform::FossilAx(platform::kFossilSend, c);
  k.regs.dx = k.DoorState.ComPort;
  Interrupt14(k);
}

// A UTF-8 caller gets a CP437 character as its UTF-8 bytes, FF as the sequence that clears
// (terminal_kind.h); the wait for the line, when there is one, comes before the character.
void SendChar(Lintel& k, uint8_t c) {
  if (!k.DoorState.OutputBuffered) WaitForDrain(k);
  if (k.terminal.kind == TerminalKind::kUtf8 && (c >= 0x80 || c == 0x0C)) {
    char bytes[8];
    const size_t n = Utf8Char(c, bytes);
    for (size_t i = 0; i < n; ++i) Transmit(k, static_cast<uint8_t>(bytes[i]));
    return;
  }
  Transmit(k, c);
}

void SendChars(Lintel& k, std::string_view bytes) {
  if (!k.DoorState.OutputBuffered) {
    for (char c : bytes) SendChar(k, static_cast<uint8_t>(c));
    return;
  }
  if (k.line == nullptr || bytes.empty()) return;
  if (k.terminal.kind == TerminalKind::kUtf8) bytes = Utf8Piece(k, bytes);
  k.line->SendBlock(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                    k.DoorState.ComPort);
}

void EndOfCall(Lintel& k, platform::ExitInfo& end) {
  if (k.line) k.line->SetWaitCheck(nullptr);
  if (end.code != kExitNormal || end.failure || k.DoorState.LocalMode) return;
  if (k.line && !k.line->WaitDelivered(INT64_MAX)) end.code = kExitCarrierLost;
}

uint8_t ReceiveChar(Lintel& k) {
  Prepare(k, platform::kFossilReceive);
  Interrupt14(k);
  return static_cast<uint8_t>(k.regs.ax & 0xFF);
}

uint16_t PortStatus(Lintel& k) {
  Prepare(k, platform::kFossilStatus);
  Interrupt14(k);
  return k.regs.ax;
}

bool CharWaiting(Lintel& k) { return (PortStatus(k) & platform::kStatusCharWaiting) != 0; }

bool CarrierPresent(Lintel& k) { return (PortStatus(k) & platform::kStatusCarrier) != 0; }

bool OutputDrained(Lintel& k) {
  if (k.DoorState.LocalMode) return true;
  return (PortStatus(k) & platform::kStatusAllSent) != 0;
}

}  // namespace kit
