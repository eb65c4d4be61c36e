// The direct local screen: the video adapter, direct cell writes, and screen blocks.
// Columns and rows count from 1 on the 80x25 screen; a write that runs past the last cell is
// dropped there, and nothing outside the 4000 bytes of text memory is touched.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kit {

extern uint16_t VideoSeg;   // B000h or B800h
extern uint16_t VideoOfs;   // 0
extern uint8_t SnowCheck;   // 1: wait for a retrace before every access

struct ScreenAddress {
  uint16_t segment;
  uint16_t offset;
};

void DetectVideo();
bool HasEgaOrVga();
ScreenAddress CellOffset(uint8_t column, uint8_t row);
void ScreenWrite(uint8_t column, uint8_t row, uint8_t attr, std::string_view text);
void ScreenWriteChars(uint8_t column, uint8_t row, std::string_view text);
void CopyFromScreen(ScreenAddress source, uint8_t* destination, int cells);
void CopyToScreen(const uint8_t* source, ScreenAddress destination, int cells);

uint8_t MakeAttr(uint8_t fg, uint8_t bg);
std::string RepeatChar(int count, char c);
void DrawBox(int x1, int y1, int x2, int y2, uint8_t fg, uint8_t bg);
void ScrollBlock(int x1, int y1, int x2, int y2);
void CopyBlock(int x1, int y1, int x2, int y2, int to_x, int to_y);
void SaveBlock(int x1, int y1, int x2, int y2, uint8_t* buffer);
void RestoreBlock(int x1, int y1, int x2, int y2, const uint8_t* buffer);

}  // namespace kit
