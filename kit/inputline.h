// Line input: one line typed by the caller or at the local keyboard.
#pragma once

#include <cstdint>
#include <string>

namespace kit {

class Lintel;

// The typed line without its CR.
std::string InputLine(Lintel& k, uint16_t upper_case, int16_t max_length);

}  // namespace kit
