// The video seam: the PC's video BIOS (interrupt 10h), its text memory and the CGA status
// port 3DAh, as the direct-screen code of the door kit uses them.
//
// The real implementation answers the BIOS probes as a VGA in colour text mode 3 does, and
// its text memory (segment B800h, and B000h for a mode-7 view) is the console's 80x25 screen
// model: bytes 0-3999, character then attribute per cell. Accesses outside those 4000 bytes
// are dropped (reads give 0).
#pragma once

#include <cstdint>

namespace platform {

struct VideoRegisters {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
};

class VideoBios {
 public:
  virtual ~VideoBios() = default;
  virtual void Int10(VideoRegisters& regs) = 0;
  virtual uint8_t InPort(uint16_t port) = 0;
  virtual uint8_t Peek(uint16_t segment, uint16_t offset) = 0;
  virtual void Poke(uint16_t segment, uint16_t offset, uint8_t value) = 0;
  // The 4000 bytes of text memory at a segment as one block, when they can be reached
  // directly (nullptr: only through Peek and Poke). Lets a run of cells move at once when no
  // retrace has to be waited for.
  virtual uint8_t* TextMemory(uint16_t /*segment*/) { return nullptr; }
  // True when the text memory at `segment`, from `offset` on, is the local console's own
  // screen, cell for cell: the console may then keep a text area of it itself
  // (Console::WriteKeepingRows), with the result of scrolling it through this seam.
  virtual bool IsConsoleScreen(uint16_t /*segment*/, uint16_t /*offset*/) { return false; }
  // The interrupt flag around a retrace-timed access (nothing to do on Linux).
  virtual void DisableInterrupts() {}
  virtual void EnableInterrupts() {}
};

class Console;

// The real video: a VGA in colour text mode 3 whose text memory is the console's screen model
// (brought up to date at every access). The monochrome segment B000h shows the same 4000 bytes: a
// program that took the screen for a mode-7 one still writes where the sysop looks, instead of into
// memory nobody sees.
class ConsoleVideo final : public VideoBios {
 public:
  explicit ConsoleVideo(Console& console) : console_(console) {}
  void Int10(VideoRegisters& regs) override;
  // Bit 0 (display disabled) and bit 3 (vertical retrace) follow a short cycle of reads, so a
  // loop that waits for either edge ends within a few reads.
  uint8_t InPort(uint16_t port) override;
  uint8_t Peek(uint16_t segment, uint16_t offset) override;
  void Poke(uint16_t segment, uint16_t offset, uint8_t value) override;
  uint8_t* TextMemory(uint16_t segment) override { return Memory(segment, 0); }
  bool IsConsoleScreen(uint16_t segment, uint16_t offset) override;

 private:
  uint8_t* Memory(uint16_t segment, uint16_t offset);
  Console& console_;
  uint8_t reads_ = 0;
};

}  // namespace platform
