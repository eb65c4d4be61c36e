/*
 * Plays a video BIOS and its text memory from public fields that a test sets beforehand and
 * inspects afterwards. The presets choose the mode and which probes Int10 answers. Peek, Poke and
 * TextMemory reach the two buffers through Cell, which records the segment and checks the range
 * first.
 */
#include "platform/video/fake_video.h"

namespace platform {

void FakeVideo::AsVga() {
  mode = 3;
  answers_1c = answers_12 = answers_ega = true;
}

void FakeVideo::AsEga() {
  mode = 3;
  answers_1c = answers_12 = false;
  answers_ega = true;
}

void FakeVideo::AsCga() {
  mode = 3;
  answers_1c = answers_12 = answers_ega = false;
}

void FakeVideo::AsMono() {
  mode = 7;
  answers_1c = answers_12 = answers_ega = false;
}

// A probe that is not answered leaves the registers as passed in, which is how the caller can tell
// that a function is absent.
void FakeVideo::Int10(VideoRegisters& regs) {
  probes.push_back(regs);
  uint8_t ah = regs.ax >> 8;
  uint8_t bl = regs.bx & 0xFF;
  if (ah == 0x0F) {
    // AH carries 50h (80 columns) and AL the mode, so mode 3 gives 5003h.
    regs.ax = static_cast<uint16_t>(0x5000 | mode);
  } else if (regs.ax == 0x1C00) {
    if (answers_1c) regs.ax = 0x001C;
  } else if (regs.ax == 0x1200 && bl == 0x32) {
    if (answers_12) regs.ax = 0x1212;
  } else if (ah == 0x12 && bl == 0x10) {
    if (answers_ega) {
      regs.bx = 0x0003;
      regs.cx = 0x0009;
    }
  }
}

uint8_t FakeVideo::InPort(uint16_t port) {
  // The empty check also keeps the modulo below from dividing by zero. Reads of other ports do not
  // advance the cycle.
  if (port != 0x3DA || status_cycle.empty()) return 0xFF;
  ++port_reads;
  uint8_t value = status_cycle[status_pos_ % status_cycle.size()];
  ++status_pos_;
  return value;
}

uint8_t* FakeVideo::Cell(uint16_t segment, uint16_t offset) {
  // Recorded before the check, so rejected accesses show up here too.
  segments.insert(segment);
  if (offset >= kBytes || (segment != 0xB000 && segment != 0xB800)) {
    ++out_of_range;
    return nullptr;
  }
  return Memory(segment).data() + offset;
}

uint8_t FakeVideo::Peek(uint16_t segment, uint16_t offset) {
  uint8_t* p = Cell(segment, offset);
  return p ? *p : 0;
}

void FakeVideo::Poke(uint16_t segment, uint16_t offset, uint8_t value) {
  if (uint8_t* p = Cell(segment, offset)) *p = value;
}

uint8_t* FakeVideo::TextMemory(uint16_t segment) {
  if (!direct) return nullptr;
  segments.insert(segment);
  return Cell(segment, 0);
}

void FakeVideo::DisableInterrupts() {
  ++interrupts_off;
  interrupts_disabled = true;
}

void FakeVideo::EnableInterrupts() {
  ++interrupts_on;
  interrupts_disabled = false;
}

std::array<uint8_t, FakeVideo::kBytes>& FakeVideo::Memory(uint16_t segment) {
  // Every segment but B000h maps to the colour buffer; Cell rejects unknown ones before calling
  // this.
  return segment == 0xB000 ? mono_ : colour_;
}

}  // namespace platform
