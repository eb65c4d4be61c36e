/*
 * Turns a setting's text into the stall bound in milliseconds.
 */
#include "platform/dos/stall.h"

#include <cstring>
#include <optional>

#include "platform/text/fields.h"

namespace platform {

int64_t StallBoundMs(const char* text) {
  // Five characters hold the largest bound, 86400; longer text, even 000060, gets the default.
  if (text == nullptr || std::strlen(text) > 5) return kDefaultStallMs;
  const std::optional<int64_t> seconds = platform::text::WholeDecimal(text);
  return seconds && *seconds >= 1 && *seconds <= 86400 ? *seconds * 1000 : kDefaultStallMs;
}

}  // namespace platform
