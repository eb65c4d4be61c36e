#include "platform/dos/stall.h"

#include <cstring>

namespace platform {

int64_t StallBoundMs(const char* text) {
  if (text == nullptr || *text == '\0' || std::strlen(text) > 5) return kDefaultStallMs;
  int64_t seconds = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return kDefaultStallMs;
    seconds = seconds * 10 + (*c - '0');
  }
  return seconds >= 1 && seconds <= 86400 ? seconds * 1000 : kDefaultStallMs;
}

}  // namespace platform
