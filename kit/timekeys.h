// Time keeping and key input: the time check every operation runs, the minute tick, and the
// key read that waits for the caller or the local keyboard.
#pragma once

#include <cstdint>

namespace kit {

class Lintel;

// The check every operation runs: the time of day into DoorState, MinuteTick once for each new
// wall-clock minute, and the carrier (in LocalMode: a hang-up signal or the keyboard's end).
// Ends the program with 1 when the carrier is lost, with 2 or 3 as MinuteTick does.
void TimeCheck(Lintel& k);
// One minute gone: counts down MinutesLeft (and, inside GetKey's wait, the inactivity
// allowance, with one bell a minute before its end). Ends the program with 2 when no minute
// is left, and with 3, after three bells and a one-second pause, when the allowance runs out.
void MinuteTick(Lintel& k);
// The next key, from the local keyboard (which wins when both have one) or the caller's line,
// waiting as long as it takes with the time check running. An extended key of either side
// (a caller's escape sequence, the local keyboard's 0 and scan code) is the one key
// kSequenceKey, which is no character. Blocks until a key comes; ends the program with 1, 2
// or 3 as TimeCheck does, the inactivity allowance starting afresh at each call.
uint8_t GetKey(Lintel& k);

}  // namespace kit
