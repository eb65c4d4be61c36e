// The exit codes the kit raises (the door's own ends use 0; run-time failures their number).
#pragma once

namespace kit {

inline constexpr int kExitNormal = 0;
inline constexpr int kExitCarrierLost = 1;
inline constexpr int kExitTimeLimit = 2;
inline constexpr int kExitInactivity = 3;
inline constexpr int kExitNoDropFile = 5;
inline constexpr int kExitBadDirectory = 6;
inline constexpr int kExitBreakKey = 255;

}  // namespace kit
