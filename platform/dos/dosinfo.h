// DOS services the kit asks about at start-up: the DOS version and the file-sharing check,
// and the current directory. (The environment is read once, into platform::Settings.)
#pragma once

#include <cstdint>
#include <string>

#include "platform/dos/status.h"

namespace platform {

// The DOS version the programs believe they run under: 3.30 or later, so file sharing
// is prepared (on Linux, record locks are always there).
int DosMajorVersion();
// Interrupt 2Fh, AX = 1000h: AL comes back FFh ("installed").
uint8_t ShareInstallCheck();

// Current directory and change of directory (DOS-style names are resolved). A missing
// folder to change to is kErrPathNotFound, as DOS numbers it.
Status GetCurrentDir(std::string* dir);
Status ChangeDir(const std::string& dir);

}  // namespace platform
