// The PC's colour numbers against ANSI's: PC 0-7 is black, blue, green, cyan, red, magenta,
// brown, white; ANSI 0-7 is black, red, green, yellow, blue, magenta, cyan, white. The table
// swaps bit 0 and bit 2, so it is its own inverse: one table maps either way.
#pragma once

#include <cstdint>

namespace platform {

inline constexpr uint8_t kPcAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace platform
