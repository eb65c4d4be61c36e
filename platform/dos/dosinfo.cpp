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

Status GetCurrentDir(std::string* dir) {
  std::vector<char> buf(4096);
  for (;;) {
    if (getcwd(buf.data(), buf.size()) != nullptr) {
      dir->assign(buf.data());
      return Status();
    }
    if (errno != ERANGE || buf.size() >= (1u << 20)) {
      return Status::FromErrno(errno, false, "getcwd", "");
    }
    buf.resize(buf.size() * 2);
  }
}

Status ChangeDir(const std::string& dir) {
  if (dir.empty()) return Status(kErrPathNotFound, 0, "chdir", "", "no folder is named");
  std::string path = ResolvePath(dir);
  if (chdir(path.c_str()) != 0) {
    // A missing directory is a missing path, as DOS reports it for a change of directory.
    const int err = errno;
    return Status(err == ENOENT ? kErrPathNotFound : DosError(err, false), err, "chdir", path);
  }
  return Status();
}

}  // namespace platform
