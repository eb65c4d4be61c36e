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

// None of these touches the caller's line or ends the program. With SnowCheck on, every cell
// access first waits for a retrace on port 3DAh, for a bounded number of reads at most.

// Asks the BIOS for the video mode: monochrome text memory at B000h, else colour at B800h,
// with SnowCheck on for a colour adapter older than the EGA.
void DetectVideo(DirectScreen& s);
// Whether the BIOS answers as an EGA or VGA (whose text memory does not snow).
bool HasEgaOrVga(DirectScreen& s);
// The address of a cell; one off the screen gets an offset past text memory, never touched.
ScreenAddress CellOffset(const DirectScreen& s, uint8_t column, uint8_t row);
// The text (its first 255 bytes) from the cell on, row after row, in the attribute `attr`.
void ScreenWrite(DirectScreen& s, uint8_t column, uint8_t row, uint8_t attr, std::string_view text);
// As ScreenWrite, keeping each cell's attribute.
void ScreenWriteChars(DirectScreen& s, uint8_t column, uint8_t row, std::string_view text);
// `cells` cells (character and attribute, two bytes each) out of text memory; a cell past
// its end reads as two zeros.
void CopyFromScreen(DirectScreen& s, ScreenAddress source, uint8_t* destination, int cells);
// `cells` cells into text memory, up to its end.
void CopyToScreen(DirectScreen& s, const uint8_t* source, ScreenAddress destination, int cells);

// The attribute byte of a foreground and background colour (fg + 16 * bg).
uint8_t MakeAttr(uint8_t fg, uint8_t bg);
// `count` times `c`, 0 to 255 of them.
std::string RepeatChar(int count, char c);
// Fills the box from x1,y1 to x2,y2, its edges included, with blanks in fg on bg.
void DrawBox(DirectScreen& s, int x1, int y1, int x2, int y2, uint8_t fg, uint8_t bg);
// Moves rows y1+1 to y2 of the columns x1-x2 up one row and blanks the last (attributes kept).
void ScrollBlock(DirectScreen& s, int x1, int y1, int x2, int y2);
// Copies the block x1,y1-x2,y2 so that its corner lands at to_x,to_y; the two may overlap.
// Nothing is copied when no memory can be had for a block larger than the screen.
void CopyBlock(DirectScreen& s, int x1, int y1, int x2, int y2, int to_x, int to_y);
// The block's cells row by row into `buffer` (2 bytes a cell; a row off the screen as zeros).
void SaveBlock(DirectScreen& s, int x1, int y1, int x2, int y2, uint8_t* buffer);
// The block's cells back from `buffer`, as SaveBlock laid them out.
void RestoreBlock(DirectScreen& s, int x1, int y1, int x2, int y2, const uint8_t* buffer);

}  // namespace kit
