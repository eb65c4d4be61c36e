// The door kit's state and start-up: everything the kit knows about the caller, the BBS and
// its own running state, and the defaults start-up gives it.
#pragma once

#include <cstdint>
#include <string>

#include "kit/pstring.h"

namespace kit {

class Lintel;

struct ColorTriple {
  uint8_t background = 0;   // 0-7
  uint8_t foreground = 15;  // 0-15, 8-15 the bright forms
  uint8_t blink = 0;        // 1 = blinking
  bool operator==(const ColorTriple&) const = default;
};

// Which drop file described the call.
enum class DropFormat : uint8_t { kDorinfo, kDoor32, kDoorSys, kBbsdev };

// The caller's line as the drop file names it; what the door makes of it is kit::DropFileLine.
enum class DropLineKind : uint8_t {
  kUnsaid,  // DORINFOn.DEF, DOOR.SYS: the file names no descriptor
  kLocal,   // DOOR32.SYS comm type 0, BBSDEV.DRP local
  kSerial,  // DOOR32.SYS comm type 1, BBSDEV.DRP serial
  kSocket,  // DOOR32.SYS comm type 2, BBSDEV.DRP socket
  kStdio,   // BBSDEV.DRP stdio and the connections the door cannot drive itself
};

// The kit's record of the caller, the BBS and its own running state (one per run, the
// DoorState of the kit's Lintel). Widths are binding: a longer value is cut on assignment.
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
  // How many key waits GetKey has begun; what has run in between waited for no key.
  uint32_t KeyWaits = 0;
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
  // The drop file that was read, the line it names (with its descriptor, -1 for none) and the
  // caller's character set where it says one (BBSDEV.DRP; empty otherwise).
  DropFormat DropFileFormat = DropFormat::kDorinfo;
  DropLineKind DropLine = DropLineKind::kUnsaid;
  int DropHandle = -1;
  PString<40> CharacterSet;
  // The drop file's path (its name as it is on disk), and the node number it gives (-1 when it
  // names none, as DORINFO1.DEF; its node is then NodeChar's).
  std::string DropFilePath;
  long NodeNumber = -1;
  // The caller's name in the drop file's own bytes and case (the file's code page, UTF-8 for
  // BBSDEV.DRP), blanks around it trimmed, DORINFOn.DEF's first and last name joined by one
  // blank; UserName is this proper-cased (and in CP437).
  std::string DropUserName;
};

// Start-up, once, before the door's own code: record-file open mode, DetectVideo,
// ReadOutbuff, ResetDoorState. Touches no line and never ends the program.
void KitStartup(Lintel& k);
// OutputBuffered on when the setting OUTBUFF is ON (in any case).
void ReadOutbuff(Lintel& k);
// DoorState back to its defaults, OutputBuffered kept; the sharing retry set when SHARE is in.
void ResetDoorState(Lintel& k);
// Whether DOS reports SHARE installed.
bool ShareCheck();
// With SHARE installed: record locks held by another process are tried `retries` times,
// `delay` DOS delay units (about 10 ms each) apart.
void ShareRetry(Lintel& k, uint16_t delay, uint16_t retries);

// Today's date as MM-DD-YY and the time of day as HH:MM:SS, from the kit's clock.
std::string DashedDate(Lintel& k);
std::string ClockText(Lintel& k);

}  // namespace kit
