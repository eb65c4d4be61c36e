// A video BIOS for tests: a settable mode and probe answers, 4000 bytes of text memory for
// each of the two segments, and a record of the probes made, the segments touched and the
// reads of the retrace port.
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <vector>

#include "platform/video/video.h"

namespace platform {

class FakeVideo final : public VideoBios {
 public:
  static constexpr int kBytes = 4000;

  // Adapters as the probes see them.
  void AsVga();   // mode 3; every probe answers
  void AsEga();   // mode 3; only the EGA information call (AH = 12h) changes CX
  void AsCga();   // mode 3; no probe answers
  void AsMono();  // mode 7; no probe answers

  void Int10(VideoRegisters& regs) override;
  uint8_t InPort(uint16_t port) override;
  uint8_t Peek(uint16_t segment, uint16_t offset) override;
  void Poke(uint16_t segment, uint16_t offset, uint8_t value) override;
  uint8_t* TextMemory(uint16_t segment) override;
  void DisableInterrupts() override;
  void EnableInterrupts() override;

  // The 4000 bytes of a segment (B000h or B800h).
  std::array<uint8_t, kBytes>& Memory(uint16_t segment);

  // Settings.
  bool direct = false;  // TextMemory gives the memory (runs of cells move at once)
  uint8_t mode = 3;
  bool answers_1c = true;   // AX=1C00h gives AL=1Ch
  bool answers_12 = true;   // AX=1200h BL=32h gives AL=12h
  bool answers_ega = true;  // AH=12h BL=10h changes CX
  // The values port 3DAh gives, in a cycle (must hold bit 0 or bit 3 somewhere).
  std::vector<uint8_t> status_cycle = {0x00, 0x01, 0x00, 0x09};

  // What happened.
  std::vector<VideoRegisters> probes;  // every Int10 call, registers as passed in
  std::set<uint16_t> segments;         // segments of every Peek and Poke
  long port_reads = 0;                 // reads of 3DAh
  long out_of_range = 0;               // accesses outside the 4000 bytes or segments
  int interrupts_off = 0;              // DisableInterrupts calls
  int interrupts_on = 0;               // EnableInterrupts calls
  bool interrupts_disabled = false;

 private:
  uint8_t* Cell(uint16_t segment, uint16_t offset);
  std::array<uint8_t, kBytes> mono_{};
  std::array<uint8_t, kBytes> colour_{};
  std::size_t status_pos_ = 0;
};

}  // namespace platform
