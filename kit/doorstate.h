// The door kit's state and start-up, the drop file and its text operations, and the exit
// codes: everything the kit knows about the caller, the BBS and its own running state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kit/pstring.h"

namespace kit {

struct ColorTriple {
  uint8_t background = 0;  // 0-7
  uint8_t foreground = 15; // 0-15, 8-15 the bright forms
  uint8_t blink = 0;       // 1 = blinking
  bool operator==(const ColorTriple&) const = default;
};

// The kit's single global record. Widths are binding: a longer value is cut on assignment.
struct DoorStateRecord {
  bool ShareInstalled = false;
  PString<255> InputBuffer;
  // The last line InputLine read ended with CR, so an LF as the next key is its CR LF.
  bool LineEndedByCr = false;
  PString<20> ProgramName;
  bool OutputBuffered = false;
  bool StatusLineOn = false;
  char NodeChar = '1';
  bool FossilActive = false;
  bool WaitingForKey = false;
  uint8_t InactivityLeft = 5;
  uint8_t InactivityMinutes = 5;
  uint16_t ClockHour = 0, ClockMinute = 0, ClockSecond = 0;
  uint16_t LastMinuteStamp = 0;
  uint8_t ComPort = 0;
  bool LocalMode = true;
  uint8_t GraphicsMode = 0;
  int16_t MinutesLeft = 5;
  ColorTriple CurrentColor;
  PString<255> BbsName;
  PString<35> UserName;
  PString<35> UserFirstName;
  PString<35> BaudText;
  PString<255> UserLocation;
  uint16_t SecurityLevel = 0;
};

extern DoorStateRecord DoorState;

// The exit codes the kit raises (the door's own ends use 0; run-time failures their number).
inline constexpr int kExitNormal = 0;
inline constexpr int kExitCarrierLost = 1;
inline constexpr int kExitTimeLimit = 2;
inline constexpr int kExitInactivity = 3;
inline constexpr int kExitNoDropFile = 5;
inline constexpr int kExitBadDirectory = 6;
inline constexpr int kExitBreakKey = 255;

// Start-up, once, before the door's own code: record-file open mode, DetectVideo,
// ReadOutbuff, ResetDoorState.
void KitStartup();
void ReadOutbuff();
void ResetDoorState();
bool ShareCheck();
void ShareRetry(uint16_t delay, uint16_t retries);

// Today's date as MM-DD-YY and the time of day as HH:MM:SS, from the clock seam.
std::string DashedDate();
std::string ClockText();

// The drop file. Ends the program with 5 (no drop file), 6 (bad directory) or the run-time
// failure of a drop file that exists but cannot be read.
void ReadDropFile(char node, std::string_view dir);
std::string ProperCase(std::string_view text);
std::string UpperText(std::string_view text);
char LowerLetter(char c);
bool FileExists(std::string_view name);
std::string ProbeDir(std::string_view dir);

}  // namespace kit
