/*
 * Answers video BIOS probes with fixed values and maps text memory onto the console's screen
 * model. Peek and Poke both go through Memory, which decides which addresses exist. The port's
 * read counter simulates retrace timing without a clock.
 */
#include "platform/video/video.h"

#include "platform/console/console.h"

namespace platform {
namespace {

constexpr uint16_t kColourSeg = 0xB800;
constexpr uint16_t kMonoSeg = 0xB000;
constexpr uint16_t kStatusPort = 0x3DA;

}  // namespace

void ConsoleVideo::Int10(VideoRegisters& regs) {
  uint8_t ah = regs.ax >> 8;
  uint8_t bl = regs.bx & 0xFF;
  if (ah == 0x0F) {  // current mode: 80 columns, mode 3, page 0
    regs.ax = 0x5003;
    regs.bx &= 0x00FF;
  } else if (regs.ax == 0x1C00) {  // save/restore state: supported
    regs.ax = 0x001C;
  } else if (regs.ax == 0x1200 && bl == 0x32) {  // CPU access to video RAM: supported
    regs.ax = 0x1212;
  } else if (ah == 0x12 && bl == 0x10) {  // EGA information: colour, 256K, switches 9
    regs.bx = 0x0003;
    regs.cx = 0x0009;
  }
  // Every other function leaves the registers as they were.
}

uint8_t ConsoleVideo::InPort(uint16_t port) {
  if (port != kStatusPort) return 0xFF;
  // The counter wraps at 256, a multiple of 16, so the cycle has no break. Reads 3, 7 and 11 give
  // 0x01, read 15 gives 0x09, the others 0.
  uint8_t phase = reads_++ & 0x0F;
  uint8_t value = (phase & 0x03) == 0x03 ? 0x01 : 0x00;
  if (phase == 0x0F) value |= 0x08;
  return value;
}

uint8_t ConsoleVideo::Peek(uint16_t segment, uint16_t offset) {
  uint8_t* mem = Memory(segment, offset);
  return mem ? *mem : 0;
}

void ConsoleVideo::Poke(uint16_t segment, uint16_t offset, uint8_t value) {
  if (uint8_t* mem = Memory(segment, offset)) *mem = value;
}

bool ConsoleVideo::IsConsoleScreen(uint16_t segment, uint16_t offset) {
  // From any other offset the cells would be shifted against the console's own.
  return offset == 0 && (segment == kColourSeg || segment == kMonoSeg);
}

uint8_t* ConsoleVideo::Memory(uint16_t segment, uint16_t offset) {
  if (segment != kColourSeg && segment != kMonoSeg) return nullptr;
  // Offsets do not wrap: B800:0FA0 (4000) is already outside.
  if (offset >= ScreenModel::kBytes) return nullptr;
  return console_.Screen().Memory() + offset;
}

}  // namespace platform
