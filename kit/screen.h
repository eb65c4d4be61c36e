// The direct local screen: the video adapter, direct cell writes, and screen blocks.
// Columns and rows count from 1 on the 80x25 screen; a write that runs past the last cell is
// dropped there, and nothing outside the 4000 bytes of text memory is touched.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {
class VideoBios;
}

namespace kit {

// The video adapter as the kit addresses it: the BIOS and text memory it writes through, and
// where DetectVideo found that memory. Until DetectVideo runs the screen is taken for a colour
// one that does not snow.
struct DirectScreen {
  explicit DirectScreen(platform::VideoBios& bios) : video(bios) {}
  platform::VideoBios& video;
  uint16_t VideoSeg = 0xB800;  // B000h or B800h
  uint16_t VideoOfs = 0;       // 0
  uint8_t SnowCheck = 0;       // 1: wait for a retrace before every access
};

struct ScreenAddress {
  uint16_t segment;
  uint16_t offset;
};

void DetectVideo(DirectScreen& s);
bool HasEgaOrVga(DirectScreen& s);
ScreenAddress CellOffset(const DirectScreen& s, uint8_t column, uint8_t row);
void ScreenWrite(DirectScreen& s, uint8_t column, uint8_t row, uint8_t attr, std::string_view text);
void ScreenWriteChars(DirectScreen& s, uint8_t column, uint8_t row, std::string_view text);
void CopyFromScreen(DirectScreen& s, ScreenAddress source, uint8_t* destination, int cells);
void CopyToScreen(DirectScreen& s, const uint8_t* source, ScreenAddress destination, int cells);

uint8_t MakeAttr(uint8_t fg, uint8_t bg);
std::string RepeatChar(int count, char c);
void DrawBox(DirectScreen& s, int x1, int y1, int x2, int y2, uint8_t fg, uint8_t bg);
void ScrollBlock(DirectScreen& s, int x1, int y1, int x2, int y2);
void CopyBlock(DirectScreen& s, int x1, int y1, int x2, int y2, int to_x, int to_y);
void SaveBlock(DirectScreen& s, int x1, int y1, int x2, int y2, uint8_t* buffer);
void RestoreBlock(DirectScreen& s, int x1, int y1, int x2, int y2, const uint8_t* buffer);

}  // namespace kit
