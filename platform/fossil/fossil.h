// The FOSSIL seam: interrupt 14h, functions 01h to 05h, as a call taking the register block.
//
// The door's FOSSIL is built in; the driver behind this seam is chosen by ASKWELL_LINE
// (stdio, fd:N, tcp:HOST:PORT, unix:PATH, a /dev/ path, none). What every driver promises:
//   04h  AX = 1954h when the line is usable; anything else means no driver.
//   05h  releases the line once every byte sent has reached the caller, for as long as the
//        line takes them; an inherited descriptor is not closed.
//   01h  AL = byte to send (FF goes out as a blank); the byte may be held in the driver's
//        send buffer, which is pushed out before every wait (a flush hook) and at exit.
//   02h  AL = the next received byte (only called when 03h said one is waiting).
//   03h  AX: AH bit 0 a byte is waiting, AH bit 6 everything sent has left the driver
//        (serial port: the UART queue is empty), AL bit 7 the line is up.
// Received data passes the telnet filter: CR LF and CR NUL arrive as one CR, IAC commands are
// removed, IAC IAC is the byte FF.
//
// A driver's waits for a slow line run its wait check (SetWaitCheck) at every minute boundary
// they pass, so that the caller's minutes go on counting while the line holds the door; the
// kit makes that its time check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "platform/dos/status.h"

namespace platform {

class Clock;
class ExitPath;
struct Settings;

// The FOSSIL functions, the value of AH on the call.
inline constexpr uint8_t kFossilSend = 0x01;     // AL: the byte to send
inline constexpr uint8_t kFossilReceive = 0x02;  // AL back: the next received byte
inline constexpr uint8_t kFossilStatus = 0x03;   // AX back: the status word below
inline constexpr uint8_t kFossilInit = 0x04;     // AX back: kFossilAnswer when there
inline constexpr uint8_t kFossilRelease = 0x05;  // lets go of the line

// AX for a call of `function` with `al` in AL.
constexpr uint16_t FossilAx(uint8_t function, uint8_t al = 0) {
  return static_cast<uint16_t>((function << 8) | al);
}

// Function 04h's answer from a driver that is there, and the bits of 03h's status word.
inline constexpr uint16_t kFossilAnswer = 0x1954;
inline constexpr uint16_t kStatusCharWaiting = 0x0100;  // AH bit 0
inline constexpr uint16_t kStatusAllSent = 0x4000;      // AH bit 6
inline constexpr uint16_t kStatusCarrier = 0x0080;      // AL bit 7

struct FossilRegisters {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
  uint16_t si = 0, di = 0, bp = 0, ds = 0, es = 0, flags = 0;
};

class FossilDriver {
 public:
  virtual ~FossilDriver() = default;
  // Interrupt 14h.
  virtual void Call(FossilRegisters& regs) = 0;
  // Sends `n` bytes exactly as `n` calls of function 01h on `port` would, in one call. A
  // driver with a send buffer appends them at once; this default makes the 01h calls.
  virtual void SendBlock(const uint8_t* data, size_t n, uint16_t port = 0) {
    for (size_t i = 0; i < n; ++i) {
      FossilRegisters regs;
      regs.ax = FossilAx(kFossilSend, data[i]);
      regs.dx = port;
      Call(regs);
    }
  }
  // A descriptor that becomes readable when a byte or a hang-up arrives (-1: none; the
  // fakes have none). Watched by every key wait.
  virtual int WaitFd() const { return -1; }
  // Blocks until the driver's send buffer has drained, the line went down, or Millis()
  // reaches `until_ms`. Returns true when everything sent has left the driver. A line that
  // takes no byte until the deadline is left to the caller to declare down (MarkDown).
  virtual bool WaitDrained(int64_t until_ms) = 0;
  // True when everything sent has left the driver and the line is up, found without reading
  // the line: held output is pushed as far as the line takes it now. False when that is not
  // so or cannot be told this cheaply; the caller then asks with 03h, which also reads what
  // has arrived. The default cannot tell.
  virtual bool QuickDrained() { return false; }
  // Declares the line down: from now on 03h reports no carrier.
  virtual void MarkDown() = 0;
  // Pushes held output out, waiting at most `ms` (the bounded drain of an end that is not a
  // normal one).
  virtual void Drain(int ms) = 0;
  // Blocks until every byte handed over has reached the caller as far as the system can tell
  // (nothing is left in the send buffer, and the kernel holds nothing more for the line), the
  // line went down, or Millis() reaches `until_ms`. Returns true when every byte has. The wait
  // lasts as long as the line keeps taking output; a line that takes nothing for the stall
  // bound is declared down. The default is WaitDrained.
  virtual bool WaitDelivered(int64_t until_ms) { return WaitDrained(until_ms); }

  // What the caller has yet to receive, for keeping the local echo in step with it.
  struct Backlog {
    uint64_t handed = 0;     // bytes handed to the driver since it started (01h and SendBlock)
    uint64_t held = 0;       // of those, bytes the caller has not received as far as the system
                             // can tell: the send buffer and what the kernel still queues for the
                             // line (SIOCOUTQ on a socket, TIOCOUTQ on a tty, FIONREAD on a pipe)
    uint64_t in_driver = 0;  // of those, bytes still in the send buffer
    uint64_t rate = 0;       // bytes a second the line took lately while it had some to take;
                             // 0 while that is not known
  };
  // The fakes hold nothing: an echo is never held back for them.
  virtual Backlog LineBacklog() { return {}; }
  // Blocks until the line has taken more of what it holds, the line went down, or Millis()
  // reaches `until_ms`; may return sooner.
  virtual void WaitForLine(int64_t /*until_ms*/) {}

  // The check the driver's waits for the line run at every minute boundary they pass (empty:
  // none). It may end the program.
  void SetWaitCheck(std::function<void()> check) { wait_check_ = std::move(check); }

 protected:
  void RunWaitCheck() {
    if (wait_check_) wait_check_();
  }

 private:
  std::function<void()> wait_check_;
};

// Opens the driver that ASKWELL_LINE names (`setting`; null: stdio), waiting on `clock`, with
// the stall bound and the telnet negotiation of `settings`. Never fails: a line that cannot
// be opened gives a driver that does not answer 04h, and *status (when not null) says what
// failed: the operation ("connect", "open", "resolve"; "inherit" for a descriptor handed
// over, "parse" for a setting that names no line), the address, path or setting, and the
// POSIX error or the reason in words. It is success otherwise.
std::unique_ptr<FossilDriver> OpenLineDriver(const char* setting, const Settings& settings,
                                             Clock& clock, ExitPath& exits, Status* status);
// The line the sysop is told of such a failure of `setting` ("ASKWELL_LINE=tcp:127.0.0.1:2323:
// cannot connect: Connection refused"); empty for success.
std::string LineFailureText(const char* setting, const Status& failed);

// True when the setting names the door's own standard input and output (unset or "stdio").
bool LineIsStdio(const char* setting);

}  // namespace platform
