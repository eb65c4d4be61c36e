// Caller I/O: the FOSSIL layer, text output with colours, time keeping and keys, line input,
// the local status line and the display of files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/fossil/fossil.h"

namespace kit {

// FOSSIL layer, on DoorState.ComPort.
bool FossilInit();
void FossilDeinit();
void SendChar(uint8_t c);
// The bytes as SendChar would send them one by one. With OutputBuffered on, no byte waits for
// the line, so the run goes to the driver in one call.
void SendChars(std::string_view bytes);
uint8_t ReceiveChar();
uint16_t PortStatus();
bool CharWaiting();
bool CarrierPresent();
bool OutputDrained();
// At the program's end, before its report: the driver's waits stop running the time check,
// and a normal end (code 0) waits until every byte sent has reached the caller, for as long
// as the line takes them; a line lost meanwhile (hung up, or taking nothing for the stall
// bound) makes the end a lost carrier.
void EndOfCall();

// Text output, colours and cursor.
void SendText(uint8_t background, uint8_t foreground, uint8_t blink, std::string_view text);
void SendLine(uint8_t background, uint8_t foreground, uint8_t blink, std::string_view text);
void NewLine();
void ClearScreen();
void SetColor(uint8_t background, uint8_t foreground, uint8_t blink);
void GotoXY(uint8_t row, uint8_t column);
void EraseLeft(char c);
void EmitText(std::string_view text, std::string_view mode, uint8_t background,
              uint8_t foreground, uint8_t blink);
void KeepTextArea();
// ANSI colour digit of a PC colour 0-7.
extern const uint8_t ColorMap[8];
// Writes bytes to the local screen (the console's character stream).
void LocalWrite(std::string_view bytes);

// Time keeping and keys.
void TimeCheck();
void MinuteTick();
uint8_t GetKey();

// Line input: the typed line without its CR.
std::string InputLine(uint16_t upper_case, int16_t max_length);

// Local status line.
void DrawStatusLine();
std::string FirstWords(std::string_view text, int count);

// Display files.
void ShowFile(std::string_view name);

}  // namespace kit
