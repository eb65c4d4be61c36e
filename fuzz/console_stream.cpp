// Fuzzes the console's character-stream interpreter: any bytes, split at any point, leave the
// cursor on the screen and touch nothing outside the screen model.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/console/console.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::ScreenModel screen;
  const char* bytes = reinterpret_cast<const char*>(data);
  // The first byte picks where the stream is split, so sequences cut across writes are tried.
  size_t cut = size ? data[0] % (size + 1) : 0;
  screen.Write(std::string_view(bytes, cut));
  screen.Write(std::string_view(bytes + cut, size - cut));
  if (screen.CursorX() < 1 || screen.CursorX() > 80 || screen.CursorY() < 1 || screen.CursorY() > 25) {
    __builtin_trap();
  }
  return 0;
}
