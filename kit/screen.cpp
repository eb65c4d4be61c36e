#include "kit/screen.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "platform/video/video.h"

namespace kit {

namespace {

constexpr int kCols = 80;
constexpr int kScreenBytes = 80 * 25 * 2;
constexpr uint16_t kStatusPort = 0x3DA;
// A status port that never shows a retrace would hold a wait for ever; real adapters show
// one every few dozen microseconds, far sooner than this many reads.
constexpr int kMaxStatusReads = 1 << 16;

// The byte offset of a cell from the start of text memory, or -1 when the cell is not one
// of the 2000 (so that it is never touched).
int CellIndex(int column, int row) {
  if (column < 1 || column > kCols || row < 1 || row > 25) return -1;
  return (row - 1) * 160 + (column - 1) * 2;
}

// The offset `cells` cells after `start` when that cell lies in text memory, else -1.
int Advance(const DirectScreen& s, uint16_t start, int cells) {
  int at = static_cast<int>(start) - s.VideoOfs + cells * 2;
  if (at < 0 || at > kScreenBytes - 2) return -1;
  return at + s.VideoOfs;
}

// How many of `cells` consecutive cells from `start` lie in text memory (the rest run past
// its end).
int CellsInMemory(const DirectScreen& s, uint16_t start, int cells) {
  int first = static_cast<int>(start) - s.VideoOfs;
  if (first < 0 || first > kScreenBytes - 2 || cells <= 0) return 0;
  return std::min(cells, (kScreenBytes - first) / 2);
}

// Waits for a moment when the display is not drawn: a vertical retrace, or the start of a
// new horizontal retrace (an access begun inside one already under way may run past it).
void WaitRetrace(platform::VideoBios& video) {
  int reads = 0;
  for (;;) {
    uint8_t status = video.InPort(kStatusPort);
    if (status & 0x08) return;
    if (++reads > kMaxStatusReads) return;
    if (status & 0x01) continue;
    while (!(video.InPort(kStatusPort) & 0x01)) {
      if (++reads > kMaxStatusReads) return;
    }
    return;
  }
}

// Writes one cell's character (and attribute unless `attr` < 0) at offset `at`.
void PutCell(DirectScreen& s, int at, uint8_t ch, int attr) {
  platform::VideoBios& video = s.video;
  uint16_t ofs = static_cast<uint16_t>(at);
  if (s.SnowCheck == 1) {
    video.DisableInterrupts();
    WaitRetrace(video);
  }
  video.Poke(s.VideoSeg, ofs, ch);
  if (attr >= 0) video.Poke(s.VideoSeg, static_cast<uint16_t>(ofs + 1), static_cast<uint8_t>(attr));
  if (s.SnowCheck == 1) video.EnableInterrupts();
}

void WriteRun(DirectScreen& s, uint8_t column, uint8_t row, int attr, std::string_view text) {
  int start = CellIndex(column, row);
  if (start < 0) return;
  text = text.substr(0, 255);
  if (s.SnowCheck == 0) {
    // No snow to avoid: the cells are written straight into text memory.
    if (uint8_t* mem = s.video.TextMemory(s.VideoSeg)) {
      const int n = CellsInMemory(s, static_cast<uint16_t>(start + s.VideoOfs),
                                  static_cast<int>(text.size()));
      uint8_t* cell = mem + start;
      for (int i = 0; i < n; ++i, cell += 2) {
        cell[0] = static_cast<uint8_t>(text[static_cast<std::size_t>(i)]);
        if (attr >= 0) cell[1] = static_cast<uint8_t>(attr);
      }
      return;
    }
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    int at = Advance(s, static_cast<uint16_t>(start + s.VideoOfs), static_cast<int>(i));
    if (at < 0) return;  // past the last cell of the screen
    PutCell(s, at, static_cast<uint8_t>(text[i]), attr);
  }
}

}  // namespace

void DetectVideo(DirectScreen& s) {
  platform::VideoRegisters regs;
  regs.ax = 0x0F00;
  s.video.Int10(regs);
  if ((regs.ax & 0xFF) == 7) {
    s.VideoSeg = 0xB000;
    s.SnowCheck = 0;
  } else {
    s.VideoSeg = 0xB800;
    s.SnowCheck = HasEgaOrVga(s) ? 0 : 1;
  }
  s.VideoOfs = 0;
}

bool HasEgaOrVga(DirectScreen& s) {
  platform::VideoBios& video = s.video;
  platform::VideoRegisters regs;
  regs.ax = 0x1C00;
  regs.cx = 0x0007;
  video.Int10(regs);
  if ((regs.ax & 0xFF) == 0x1C) return true;

  regs = platform::VideoRegisters{};
  regs.ax = 0x1200;
  regs.bx = 0x0032;
  video.Int10(regs);
  if ((regs.ax & 0xFF) == 0x12) return true;

  regs = platform::VideoRegisters{};
  regs.ax = 0x1200;
  regs.bx = 0x0010;
  regs.cx = 0xFFFF;
  video.Int10(regs);
  return regs.cx != 0xFFFF;
}

ScreenAddress CellOffset(const DirectScreen& s, uint8_t column, uint8_t row) {
  int offset = (row - 1) * 160 + (column - 1) * 2 + s.VideoOfs;
  // Off-screen positions get an offset beyond text memory, which every access drops.
  if (offset < 0 || offset > 0xFFFF) offset = 0xFFFF;
  return ScreenAddress{s.VideoSeg, static_cast<uint16_t>(offset)};
}

void ScreenWrite(DirectScreen& s, uint8_t column, uint8_t row, uint8_t attr,
                 std::string_view text) {
  WriteRun(s, column, row, attr, text);
}

void ScreenWriteChars(DirectScreen& s, uint8_t column, uint8_t row, std::string_view text) {
  WriteRun(s, column, row, -1, text);
}

void CopyFromScreen(DirectScreen& s, ScreenAddress source, uint8_t* destination, int cells) {
  platform::VideoBios& video = s.video;
  if (s.SnowCheck == 0) {
    if (uint8_t* mem = video.TextMemory(source.segment)) {
      int n = CellsInMemory(s, source.offset, cells);
      if (n > 0)
        std::memcpy(destination, mem + source.offset - s.VideoOfs, static_cast<std::size_t>(n) * 2);
      if (cells > n) std::memset(destination + n * 2, 0, static_cast<std::size_t>(cells - n) * 2);
      return;
    }
  }
  for (int i = 0; i < cells; ++i) {
    uint8_t* out = destination + i * 2;
    int at = Advance(s, source.offset, i);
    if (at < 0) {  // outside text memory: reads as 0, nothing is touched
      out[0] = out[1] = 0;
      continue;
    }
    uint16_t ofs = static_cast<uint16_t>(at);
    if (s.SnowCheck == 1) {
      video.DisableInterrupts();
      WaitRetrace(video);
    }
    out[0] = video.Peek(source.segment, ofs);
    out[1] = video.Peek(source.segment, static_cast<uint16_t>(ofs + 1));
    if (s.SnowCheck == 1) video.EnableInterrupts();
  }
}

void CopyToScreen(DirectScreen& s, const uint8_t* source, ScreenAddress destination, int cells) {
  platform::VideoBios& video = s.video;
  if (s.SnowCheck == 0) {
    if (uint8_t* mem = video.TextMemory(destination.segment)) {
      int n = CellsInMemory(s, destination.offset, cells);
      if (n > 0)
        std::memcpy(mem + destination.offset - s.VideoOfs, source, static_cast<std::size_t>(n) * 2);
      return;
    }
  }
  for (int i = 0; i < cells; ++i) {
    int at = Advance(s, destination.offset, i);
    if (at < 0) return;  // past the last cell of the screen
    uint16_t ofs = static_cast<uint16_t>(at);
    if (s.SnowCheck == 1) {
      video.DisableInterrupts();
      WaitRetrace(video);
    }
    video.Poke(destination.segment, ofs, source[i * 2]);
    video.Poke(destination.segment, static_cast<uint16_t>(ofs + 1), source[i * 2 + 1]);
    if (s.SnowCheck == 1) video.EnableInterrupts();
  }
}

uint8_t MakeAttr(uint8_t fg, uint8_t bg) { return static_cast<uint8_t>(fg | (bg * 16)); }

std::string RepeatChar(int count, char c) {
  return std::string(static_cast<std::size_t>(std::clamp(count, 0, 255)), c);
}

void DrawBox(DirectScreen& s, int x1, int y1, int x2, int y2, uint8_t fg, uint8_t bg) {
  uint8_t a = MakeAttr(fg, bg);
  auto put = [&s, a](int x, int y, std::string_view text) {
    if (x < 1 || x > 255 || y < 1 || y > 255) return;
    ScreenWrite(s, static_cast<uint8_t>(x), static_cast<uint8_t>(y), a, text);
  };
  std::string inner = RepeatChar(x2 - x1 - 1, ' ');
  for (int y : {y1, y2}) {
    put(x1, y, " ");
    put(x1 + 1, y, inner);
    put(x2, y, " ");
  }
  for (int y = y1 + 1; y <= y2 - 1; ++y) {
    put(x1, y, " ");
    put(x2, y, " ");
    put(x1 + 1, y, inner);
  }
}

void SaveBlock(DirectScreen& s, int x1, int y1, int x2, int y2, uint8_t* buffer) {
  int width = x2 - x1 + 1;
  if (width <= 0) return;
  for (int row = y1; row <= y2; ++row) {
    uint8_t* out = buffer + (row - y1) * width * 2;
    int at = CellIndex(x1, row);
    if (at < 0) {
      std::fill(out, out + width * 2, 0);
      continue;
    }
    CopyFromScreen(s, ScreenAddress{s.VideoSeg, static_cast<uint16_t>(at + s.VideoOfs)}, out,
                   width);
  }
}

void RestoreBlock(DirectScreen& s, int x1, int y1, int x2, int y2, const uint8_t* buffer) {
  int width = x2 - x1 + 1;
  if (width <= 0) return;
  for (int row = y1; row <= y2; ++row) {
    int at = CellIndex(x1, row);
    if (at < 0) continue;
    CopyToScreen(s, buffer + (row - y1) * width * 2,
                 ScreenAddress{s.VideoSeg, static_cast<uint16_t>(at + s.VideoOfs)}, width);
  }
}

void CopyBlock(DirectScreen& s, int x1, int y1, int x2, int y2, int to_x, int to_y) {
  int width = x2 - x1 + 1, height = y2 - y1 + 1;
  if (width <= 0 || height <= 0) return;
  if (s.SnowCheck == 0 && x1 == 1 && x2 == kCols && to_x == 1 && y1 >= 1 && to_y >= 1 && y2 <= 25 &&
      to_y + height - 1 <= 25) {
    // Whole rows inside the screen are one stretch of text memory on either side.
    if (uint8_t* mem = s.video.TextMemory(s.VideoSeg)) {
      std::memmove(mem + (to_y - 1) * 160, mem + (y1 - 1) * 160,
                   static_cast<std::size_t>(height) * 160);
      return;
    }
  }
  std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 2;
  // The whole block is saved before any cell is written, so source and copy may overlap.
  // A block of the screen's size or less needs no heap.
  uint8_t local[kScreenBytes];
  std::unique_ptr<uint8_t[]> heap;
  uint8_t* buffer = local;
  if (size > sizeof(local)) {
    heap.reset(new (std::nothrow) uint8_t[size]);
    if (!heap) return;  // a heap too short for the block: nothing is copied
    buffer = heap.get();
  }
  SaveBlock(s, x1, y1, x2, y2, buffer);
  RestoreBlock(s, to_x, to_y, to_x + (x2 - x1), to_y + (y2 - y1), buffer);
}

void ScrollBlock(DirectScreen& s, int x1, int y1, int x2, int y2) {
  CopyBlock(s, x1, y1 + 1, x2, y2, x1, y1);
  if (x1 < 1 || x1 > 255 || y2 < 1 || y2 > 255) return;
  ScreenWriteChars(s, static_cast<uint8_t>(x1), static_cast<uint8_t>(y2),
                   RepeatChar(x2 - x1 + 1, ' '));
}

}  // namespace kit
