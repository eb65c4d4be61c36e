// Fuzzes the line drivers' telnet input filter: any received bytes give no more data bytes
// than came in, and the same data however the bytes are split into reads; negotiating, the
// same data and nothing but whole answers.
//
// Input: one byte that picks the read size (1 to 16 bytes), then the received bytes.
#include "platform/fossil/telnet.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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

  // Negotiating changes none of the data, and every answer is one whole command, at most
  // one for each command received.
  platform::TelnetFilter talking;
  talking.StartNegotiating();
  std::string data_out, replies;
  for (std::size_t at = 0; at < in.size(); at += chunk) {
    talking.Feed(in.substr(at, chunk), data_out);
    replies += talking.TakeReplies();
  }
  if (data_out != at_once || replies.size() % 3 != 0 || replies.size() > in.size())
    __builtin_trap();
  for (std::size_t i = 0; i < replies.size(); i += 3) {
    const uint8_t verb = static_cast<uint8_t>(replies[i + 1]);
    if (static_cast<uint8_t>(replies[i]) != 255 || verb < 251 || verb > 254) __builtin_trap();
  }
  return 0;
}
