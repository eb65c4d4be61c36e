// Time keeping and key input: the time check every operation runs, the minute tick, and the
// key read that waits for the caller or the local keyboard.
#pragma once

#include <cstdint>

namespace kit {

class Lintel;

void TimeCheck(Lintel& k);
void MinuteTick(Lintel& k);
uint8_t GetKey(Lintel& k);

}  // namespace kit
