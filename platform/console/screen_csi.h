// The one reader of an ESC [ sequence's parameters, for the screen model's steps and the walk
// that proves which of a write's bytes it can do without (screen_tail.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/console/console.h"

namespace platform {

// The ESC [ sequence whose '[' is at `rest` (`size` bytes there): its parameters, digits and
// ';' only (an empty one -1), at most ScreenModel::kMaxEscArgs bytes of them, into `params`
// (`count` of them, at least one), and its final byte. Returns its length from the '[' to the
// final byte, that included; 0 when it is not all there or is no such sequence (a mode, a
// broken or an overlong one), which the byte-by-byte way takes; `*cut` then says it is not
// all there (so far a sequence).
inline std::size_t ReadCsi(const char* rest, std::size_t size, int* params, int& count,
                           uint8_t& final_byte, bool* cut = nullptr) {
  count = 0;
  int value = -1;
  std::size_t k = 1;
  for (;; ++k) {
    if (k >= size) {
      if (cut != nullptr) *cut = true;
      return 0;
    }
    const uint8_t c = static_cast<uint8_t>(rest[k]);
    if (static_cast<uint8_t>(c - '0') <= 9) {
      if (value < 0) value = 0;
      if (value < 10000) value = value * 10 + (c - '0');
    } else if (c == ';') {
      params[count++] = value;
      value = -1;
    } else {
      break;
    }
    if (k == static_cast<std::size_t>(ScreenModel::kMaxEscArgs)) return 0;
  }
  final_byte = static_cast<uint8_t>(rest[k]);
  if (final_byte < 0x40 || final_byte > 0x7E) return 0;
  params[count++] = value;
  return k + 1;
}

}  // namespace platform
