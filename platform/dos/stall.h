// The stall bound: how long anything the door waits on from outside (a line that takes no
// output, a record lock another node holds) may make no progress before the wait is given up.
// One bound for every such wait, so that a sysop who tunes it tunes all of them.
#pragma once

#include <cstdint>

namespace platform {

// The bound when the sysop sets nothing: two minutes.
inline constexpr int64_t kDefaultStallMs = 120000;

// The bound ASKWELL_STALL_SECONDS's text `text` gives, in milliseconds: a whole number of
// seconds from 1 to 86400; anything else, or null (unset), is kDefaultStallMs. The program's
// settings (settings.h) hold the bound as it was read at start-up.
int64_t StallBoundMs(const char* text);

}  // namespace platform
