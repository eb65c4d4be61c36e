#include "tests/support/fault_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>

namespace testsupport {

int FaultFiles::Open(std::string_view name, int flags, int mode, platform::File* file) {
  const int refused = open_errno != 0 ? open_errno : (flags & O_CREAT) != 0 ? create_errno : 0;
  if (refused != 0) {
    file->Reset();
    errno = refused;
    return platform::DosError(refused, (flags & (O_WRONLY | O_RDWR)) != 0);
  }
  return real_.Open(name, flags, mode, file);
}

int FaultFiles::Read(platform::File& file, char* into, std::size_t length, std::size_t* got) {
  if (read_error != 0) return *got = 0, read_error;
  return real_.Read(file, into, length, got);
}

int FaultFiles::ReadAt(platform::File& file, off_t offset, char* into, std::size_t length,
                       std::size_t* got) {
  if (read_error != 0) return *got = 0, read_error;
  return real_.ReadAt(file, offset, into, length, got);
}

std::size_t FaultFiles::Room(platform::File& file, off_t offset, std::size_t length) {
  if (disk_full_after < 0) return length;
  platform::FileInfo info;
  if (real_.Info(file, &info) != 0) return length;
  if (offset < 0) offset = lseek(file.fd(), 0, SEEK_CUR);
  // Bytes over what the file holds already are free; only the growth takes room.
  const off_t covered = std::clamp<off_t>(info.size - offset, 0, static_cast<off_t>(length));
  const std::size_t growth = length - static_cast<std::size_t>(covered);
  const std::size_t fits = std::min(growth, static_cast<std::size_t>(disk_full_after));
  disk_full_after -= static_cast<long>(fits);
  return static_cast<std::size_t>(covered) + fits;
}

void FaultFiles::Record(std::string call) {
  if (on_call) on_call(call);
  calls.push_back(std::move(call));
}

int FaultFiles::Write(platform::File& file, std::string_view data) {
  Record("Write");
  if (write_error != 0) return write_error;
  const std::size_t fits = Room(file, -1, data.size());
  if (const int error = real_.Write(file, data.substr(0, fits)); error != 0) return error;
  return fits < data.size() ? platform::kErrDiskWrite : 0;
}

int FaultFiles::WriteAt(platform::File& file, off_t offset, std::string_view data) {
  Record("WriteAt");
  if (write_error != 0) return write_error;
  const std::size_t fits = Room(file, offset, data.size());
  if (const int error = real_.WriteAt(file, offset, data.substr(0, fits)); error != 0) {
    return error;
  }
  return fits < data.size() ? platform::kErrDiskWrite : 0;
}

int FaultFiles::Lock(platform::File& file, off_t start, off_t length, bool exclusive,
                     int64_t bound_ms, const platform::LockWaitCheck& check) {
  if (lock_held) {
    // The waiter still looks around once, as it does while it waits for a real holder.
    if (bound_ms > 0 && check) check();
    return platform::kErrLock;
  }
  return real_.Lock(file, start, length, exclusive, bound_ms, check);
}

int FaultFiles::Sync(platform::File& file) {
  Record("Sync");
  if (sync_error != 0) return sync_error;
  return real_.Sync(file);
}

int FaultFiles::SyncFolder(std::string_view name) {
  Record("SyncFolder " + std::string(name));
  if (sync_error != 0) return sync_error;
  return real_.SyncFolder(name);
}

int FaultFiles::Close(platform::File& file) {
  Record("Close");
  const int error = real_.Close(file);
  return close_error != 0 ? close_error : error;
}

}  // namespace testsupport
