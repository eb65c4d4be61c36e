// The exit codes of the door's ends that are not run-time failures (those end with their DOS
// number): the kit's, and the door's own for its command line and its line.
#pragma once

namespace kit {

inline constexpr int kExitNormal = 0;
inline constexpr int kExitCarrierLost = 1;
inline constexpr int kExitTimeLimit = 2;
inline constexpr int kExitInactivity = 3;
inline constexpr int kExitNoDropFile = 5;
inline constexpr int kExitBadDirectory = 6;
// The command line is wrong (an unknown option): the usual code of a usage error, which no
// call can end with, so that a BBS's script can tell a misconfigured door from a caller.
inline constexpr int kExitUsage = 64;
// The line that ASKWELL_LINE or the drop file names cannot be opened (a port nobody listens
// on, a descriptor that is not open, a device that is not there, a setting that cannot be
// read): the caller was never served. ASKWELL_LINE=none, which names no line, ends with 0.
inline constexpr int kExitNoLine = 69;
inline constexpr int kExitBreakKey = 255;

}  // namespace kit
