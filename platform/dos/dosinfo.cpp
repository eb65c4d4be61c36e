#include "platform/dos/dosinfo.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/dos/files.h"

namespace platform {

// Record locks are always available on Linux, so the programs see a DOS that has file
// sharing: 6.x.
int DosMajorVersion() { return 6; }

uint8_t ShareInstallCheck() { return 0xFF; }

int GetCurrentDir(std::string* dir) {
  std::vector<char> buf(4096);
  for (;;) {
    if (getcwd(buf.data(), buf.size()) != nullptr) {
      dir->assign(buf.data());
      return 0;
    }
    if (errno != ERANGE || buf.size() >= (1u << 20)) return DosError(errno, false);
    buf.resize(buf.size() * 2);
  }
}

int ChangeDir(const std::string& dir) {
  if (dir.empty()) return kErrPathNotFound;
  std::string path = ResolvePath(dir);
  if (chdir(path.c_str()) != 0) {
    // A missing directory is a missing path, as DOS reports it for a change of directory.
    return errno == ENOENT ? kErrPathNotFound : DosError(errno, false);
  }
  return 0;
}

}  // namespace platform
