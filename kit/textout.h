// Text output to the caller, colours and cursor, with the echo on the local screen.
#pragma once

#include <cstdint>
#include <string_view>

namespace kit {

class Lintel;

// What is sent to the caller goes through SendChar (fossillayer.h), and the text writers
// (EmitText and the calls made of it, EraseLeft) run the time check too: any call here that
// sends may block while the line is slow, and end the program with 1 or 2 as TimeCheck does.

// The text (its first 255 bytes) in that colour, to the caller and the local screen.
void SendText(Lintel& k, uint8_t background, uint8_t foreground, uint8_t blink,
              std::string_view text);
// As SendText, followed by CR LF; with the status line on, the echo stays in rows 1-23.
void SendLine(Lintel& k, uint8_t background, uint8_t foreground, uint8_t blink,
              std::string_view text);
// CR LF to the caller (not in LocalMode) and the local screen.
void NewLine(Lintel& k);
// Clears the caller's screen and rows 1-23 of the local one, leaving both cursors at 1,1 and
// the local colour light grey on black. The caller gets FF, and with ANSI also ESC [2J ESC [1;1H
// (a UTF-8 terminal gets FF as terminal_kind.h says). Nothing is sent in LocalMode.
void ClearScreen(Lintel& k);
// The colour's SGR sequence to the caller and the local screen, with ANSI only (GraphicsMode
// 1); other modes send nothing. CurrentColor is left as it is.
void SetColor(Lintel& k, uint8_t background, uint8_t foreground, uint8_t blink);
// ESC [row;columnH, in the current colour, unless GraphicsMode is 0 (then nothing is sent).
void GotoXY(Lintel& k, uint8_t row, uint8_t column);
// Backspace, `c`, backspace: the character left of the cursor overwritten by `c`.
void EraseLeft(Lintel& k, char c);
// The text with a CR LF when `mode` is "CrLf" (255 bytes at most in all), its colour sent
// first when it differs from CurrentColor (which it becomes); the bell is not echoed locally.
// Runs the time check before and after.
void EmitText(Lintel& k, std::string_view text, std::string_view mode, uint8_t background,
              uint8_t foreground, uint8_t blink);
// With the cursor below row 23, scrolls rows 1-23 of the local screen up one and puts the
// cursor back on row 23; sends nothing.
void KeepTextArea(Lintel& k);
// Writes bytes to the local screen (the console's character stream); sends nothing.
void LocalWrite(Lintel& k, std::string_view bytes);

}  // namespace kit
