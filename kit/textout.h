// Text output to the caller, colours and cursor, with the echo on the local screen.
#pragma once

#include <cstdint>
#include <string_view>

namespace kit {

class Lintel;

void SendText(Lintel& k, uint8_t background, uint8_t foreground, uint8_t blink,
              std::string_view text);
void SendLine(Lintel& k, uint8_t background, uint8_t foreground, uint8_t blink,
              std::string_view text);
void NewLine(Lintel& k);
// Clears the caller's screen and rows 1-23 of the local one, leaving both cursors at 1,1 and
// the local colour light grey on black. The caller gets FF, and with ANSI also ESC [2J ESC [1;1H
// (a UTF-8 terminal gets FF as terminal_kind.h says). Nothing is sent in LocalMode.
void ClearScreen(Lintel& k);
void SetColor(Lintel& k, uint8_t background, uint8_t foreground, uint8_t blink);
void GotoXY(Lintel& k, uint8_t row, uint8_t column);
void EraseLeft(Lintel& k, char c);
void EmitText(Lintel& k, std::string_view text, std::string_view mode, uint8_t background,
              uint8_t foreground, uint8_t blink);
void KeepTextArea(Lintel& k);
// Writes bytes to the local screen (the console's character stream).
void LocalWrite(Lintel& k, std::string_view bytes);

}  // namespace kit
