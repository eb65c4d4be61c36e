// What an SGR parameter (ESC [ ... m) does to a PC attribute, for the screen model and the
// walk that proves which of a write's bytes it can do without (screen_tail.cpp).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "platform/console/pc_colours.h"

namespace platform {

// What an SGR parameter does to the attribute: the bits it keeps and the bits it sets (8,
// concealed, is the one that depends on the attribute otherwise). Parameters not listed, and
// those from kSgrCount on, change nothing.
struct SgrChange {
  uint8_t keep = 0xFF;
  uint8_t set = 0;
};
inline constexpr int kSgrCount = 51;
constexpr std::array<SgrChange, kSgrCount> MakeSgr() {
  std::array<SgrChange, kSgrCount> t{};
  t[0] = {0x00, 0x07};
  t[1] = {0xFF, 0x08};
  t[5] = {0xFF, 0x80};
  t[7] = {0x88, 0x70};  // reverse: black on light grey, intensity and blink kept
  t[22] = {static_cast<uint8_t>(~0x08), 0};
  t[25] = {static_cast<uint8_t>(~0x80), 0};
  t[27] = {0x88, 0x07};
  for (int v = 30; v <= 37; ++v) t[v] = {0xF8, kPcAnsiColour[v - 30]};
  t[39] = {0xF8, 0x07};
  for (int v = 40; v <= 47; ++v) t[v] = {0x8F, static_cast<uint8_t>(kPcAnsiColour[v - 40] << 4)};
  t[49] = {0x8F, 0};
  return t;
}
inline constexpr std::array<SgrChange, kSgrCount> kSgr = MakeSgr();

// `attr` changed by the SGR parameter `v` (-1 when empty).
inline uint8_t WithSgr(uint8_t attr, int v) {
  if (v == 8) {
    // Concealed: the foreground takes the background's colour.
    return static_cast<uint8_t>((attr & 0xF0) | ((attr >> 4) & 0x07));
  }
  const SgrChange& change = kSgr[v <= 0 ? 0 : std::min(v, kSgrCount - 1)];
  return static_cast<uint8_t>((attr & change.keep) | change.set);
}

}  // namespace platform
