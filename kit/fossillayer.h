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

bool FossilInit(Lintel& k);
void FossilDeinit(Lintel& k);
void SendChar(Lintel& k, uint8_t c);
// The bytes as SendChar would send them one by one. With OutputBuffered on, no byte waits for
// the line, so the run goes to the driver in one call.
void SendChars(Lintel& k, std::string_view bytes);
uint8_t ReceiveChar(Lintel& k);
uint16_t PortStatus(Lintel& k);
bool CharWaiting(Lintel& k);
bool CarrierPresent(Lintel& k);
bool OutputDrained(Lintel& k);
// At the program's end (`end`), before its report: the driver's waits stop running the time
// check, and a normal end (code 0) waits until every byte sent has reached the caller, for as
// long as the line takes them; a line lost meanwhile (hung up, or taking nothing for the stall
// bound) makes the end a lost carrier.
void EndOfCall(Lintel& k, platform::ExitInfo& end);

}  // namespace kit
