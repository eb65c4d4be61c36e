// The FOSSIL layer: the five interrupt 14h functions the door uses, on DoorState.ComPort of
// the kit's line.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {
struct ExitInfo;
}

namespace kit {

class Lintel;

// Function 04h: takes the line, and hands the driver the time check to run in its waits.
// True when a driver answered (FossilActive).
bool FossilInit(Lintel& k);
// Function 05h: lets the line go. Blocks first until every byte sent has reached the caller
// (not in LocalMode); ends the program with 1 or 2 as TimeCheck does when the line is lost
// meanwhile or the time runs out.
void FossilDeinit(Lintel& k);
// Function 01h: one byte to the caller (as UTF-8 to a UTF-8 terminal). With OutputBuffered
// off it first blocks until the line has taken what was sent before, for at most the stall
// bound, and ends the program with 1 when the line is down or stalls, or with 2 when the
// time runs out meanwhile.
void SendChar(Lintel& k, uint8_t c);
// The bytes as SendChar would send them one by one. With OutputBuffered on, no byte waits for
// the line, so the run goes to the driver in one call; the driver blocks only while its
// buffer is full, running the time check (which may end the program) as it waits.
void SendChars(Lintel& k, std::string_view bytes);
// Function 02h: the next received byte; call it only when a byte is waiting (it does not wait).
uint8_t ReceiveChar(Lintel& k);
// Function 03h, asked afresh: the line's status bits (platform/fossil/fossil.h). The driver
// may find the line down by this call; nothing ends here.
uint16_t PortStatus(Lintel& k);
// Whether a received byte is waiting; whether the carrier is up; whether everything sent has
// left (always true in LocalMode). Each is one status call and never waits.
bool CharWaiting(Lintel& k);
bool CarrierPresent(Lintel& k);
bool OutputDrained(Lintel& k);
// At the program's end (`end`), before its report: the driver's waits stop running the time
// check, and a normal end (code 0) waits until every byte sent has reached the caller, for as
// long as the line takes them; a line lost meanwhile (hung up, or taking nothing for the stall
// bound) makes the end a lost carrier.
void EndOfCall(Lintel& k, platform::ExitInfo& end);

}  // namespace kit
