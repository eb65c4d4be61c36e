// Fuzzes the console's character-stream interpreter: any bytes, split at any point, leave the
// cursor on the screen, touch nothing outside the screen model, and leave the same screen as
// the same bytes written in one piece.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/console/console.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  // The first byte picks where the stream is split, so sequences cut across writes are tried.
  size_t cut = size ? data[0] % (size + 1) : 0;
  platform::ScreenModel split;
  split.Write(std::string_view(bytes, cut));
  split.Write(std::string_view(bytes + cut, size - cut));
  if (split.CursorX() < 1 || split.CursorX() > 80 || split.CursorY() < 1 || split.CursorY() > 25) {
    __builtin_trap();
  }
  platform::ScreenModel whole;
  whole.Write(std::string_view(bytes, size));
  if (std::memcmp(split.Memory(), whole.Memory(), platform::ScreenModel::kBytes) != 0 ||
      split.CursorX() != whole.CursorX() || split.CursorY() != whole.CursorY() ||
      split.Attr() != whole.Attr() || split.bells() != whole.bells()) {
    __builtin_trap();
  }
  return 0;
}
