// Fuzzes the line drivers' telnet input filter: any received bytes give no more data bytes
// than came in, and the same data however the bytes are split into reads.
//
// Input: one byte that picks the read size (1 to 16 bytes), then the received bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/fossil/telnet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::size_t chunk = (data[0] & 15) + 1;
  const std::string_view in(reinterpret_cast<const char*>(data + 1), size - 1);

  platform::TelnetFilter whole;
  std::string at_once;
  whole.Feed(in, at_once);

  platform::TelnetFilter pieces;
  std::string in_reads;
  for (std::size_t at = 0; at < in.size(); at += chunk) pieces.Feed(in.substr(at, chunk), in_reads);

  if (at_once != in_reads || at_once.size() > in.size()) __builtin_trap();
  return 0;
}
