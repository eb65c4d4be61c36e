// Time keeping and key input: the time check every operation runs, the minute tick, and the
// key read that waits for the caller or the local keyboard.
#pragma once

#include <cstdint>

namespace kit {

class Lintel;

void TimeCheck(Lintel& k);
void MinuteTick(Lintel& k);
// The next key, from the local keyboard (which wins when both have one) or the caller's line,
// waiting as long as it takes with the time check running. An extended key of either side
// (a caller's escape sequence, the local keyboard's 0 and scan code) is the one key
// kSequenceKey, which is no character.
uint8_t GetKey(Lintel& k);

}  // namespace kit
