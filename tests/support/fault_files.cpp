/*
 * Puts switchable failures in front of the real file operations. A call with a switch tests it
 * first and, when it is on, mostly returns a made-up Status without making the real call;
 * otherwise the arguments go on to real_. Two paths differ: a write on a filling disk goes through
 * with only the bytes Room allows, and a failing Close still closes. Recorded calls pass through
 * Record before their switch is looked at, and the room left is shared by Write and WriteAt.
 */
#include "tests/support/fault_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>

namespace testsupport {

platform::Status FaultFiles::Open(std::string_view name, int flags, int mode,
                                  platform::File* file) {
  // open_errno outranks create_errno, which counts only when O_CREAT is asked for: with just
  // create_errno set, opening a file without O_CREAT still reaches the real Open.
  const int refused = open_errno != 0 ? open_errno : (flags & O_CREAT) != 0 ? create_errno : 0;
  if (refused != 0) {
    file->Reset();
    // O_RDONLY is 0 on Linux and cannot be tested as a bit, so an open for writing is told by the
    // other two flags.
    return platform::Status::FromErrno(refused, (flags & (O_WRONLY | O_RDWR)) != 0, "open",
                                       platform::ResolvePath(name));
  }
  return real_.Open(name, flags, mode, file);
}

platform::Status FaultFiles::Read(platform::File& file, char* into, std::size_t length,
                                  std::size_t* got) {
  if (read_error != 0) {
    *got = 0;
    return platform::Status(read_error, 0, "read", file.path());
  }
  return real_.Read(file, into, length, got);
}

platform::Status FaultFiles::ReadAt(platform::File& file, off_t offset, char* into,
                                    std::size_t length, std::size_t* got) {
  if (read_error != 0) {
    *got = 0;
    return platform::Status(read_error, 0, "read", file.path());
  }
  return real_.ReadAt(file, offset, into, length, got);
}

// With a file of 100 bytes, offset 90, length 30 and room for 5, 10 bytes overwrite, 20 would grow
// the file and 5 of those fit: the result is 15 and the room left is 0. Since fits is at most the
// room, the count stops at 0 and cannot slide into the negative values that mean off.
std::size_t FaultFiles::Room(platform::File& file, off_t offset, std::size_t length) {
  if (disk_full_after < 0) return length;
  platform::FileInfo info;
  if (!real_.Info(file, &info).ok()) return length;
  // Write passes -1, so the position is read here, before the write moves it.
  if (offset < 0) offset = lseek(file.fd(), 0, SEEK_CUR);
  // Bytes over what the file holds already are free; only the growth takes room.
  const off_t covered = std::clamp<off_t>(info.size - offset, 0, static_cast<off_t>(length));
  const std::size_t growth = length - static_cast<std::size_t>(covered);
  const std::size_t fits = std::min(growth, static_cast<std::size_t>(disk_full_after));
  disk_full_after -= static_cast<long>(fits);
  return static_cast<std::size_t>(covered) + fits;
}

void FaultFiles::Record(std::string call) {
  // The hook runs before the append, so during it `calls` holds only earlier calls; the string may
  // be moved away only once the hook has read it.
  if (on_call) on_call(call);
  calls.push_back(std::move(call));
}

namespace {

// What a write of which `fits` bytes of `data` went to the disk says: the disk is full when
// they are not all of them.
platform::Status WrittenWhereItFits(platform::Status written, const platform::File& file,
                                    std::size_t fits, std::string_view data) {
  // A failure of the real write wins over the made-up full disk.
  if (!written.ok() || fits == data.size()) return written;
  return platform::Status(platform::kErrDiskWrite, ENOSPC, "write", file.path());
}

}  // namespace

platform::Status FaultFiles::Write(platform::File& file, std::string_view data) {
  Record("Write");
  if (write_error != 0) return platform::Status(write_error, 0, "write", file.path());
  const std::size_t fits = Room(file, -1, data.size());
  return WrittenWhereItFits(real_.Write(file, data.substr(0, fits)), file, fits, data);
}

platform::Status FaultFiles::WriteAt(platform::File& file, off_t offset, std::string_view data) {
  Record("WriteAt");
  if (write_error != 0) return platform::Status(write_error, 0, "write", file.path());
  const std::size_t fits = Room(file, offset, data.size());
  return WrittenWhereItFits(real_.WriteAt(file, offset, data.substr(0, fits)), file, fits, data);
}

platform::Status FaultFiles::Lock(platform::File& file, off_t start, off_t length, bool exclusive,
                                  int64_t bound_ms, const platform::LockWaitCheck& check) {
  // The refusal does not wait out bound_ms.
  if (lock_held) {
    // The waiter still looks around once, as it does while it waits for a real holder.
    if (bound_ms > 0 && check) check();
    return platform::Status(platform::kErrLock, 0, "lock", file.path());
  }
  return real_.Lock(file, start, length, exclusive, bound_ms, check);
}

platform::Status FaultFiles::Sync(platform::File& file) {
  Record("Sync");
  if (sync_error != 0) return platform::Status(sync_error, 0, "sync", file.path());
  return real_.Sync(file);
}

platform::Status FaultFiles::SyncFolder(std::string_view name) {
  Record("SyncFolder " + std::string(name));
  if (sync_error != 0) return platform::Status(sync_error, 0, "sync", name);
  return real_.SyncFolder(name);
}

platform::Status FaultFiles::Close(platform::File& file) {
  Record("Close");
  if (close_error == 0) return real_.Close(file);
  // Copied before the close because the Status that needs it is built afterwards.
  const std::string path = file.path();
  (void)real_.Close(file);  // closed all the same; the switch's failure is the one reported
  return platform::Status(close_error, 0, "close", path);
}

}  // namespace testsupport
