// The files of the machine with faults a test turns on: reads or writes that fail, a disk that
// fills up, a lock another node holds for ever, a close or a sync that fails, an open that is
// refused. Every switch is off at the start and after Reset(); with all of them off every call
// is the real one. The calls that change a file, sync it, unlock it or close it are recorded in
// order, so a test sees when an answer reached the disk against what else happened then. One
// wrapper per fixture, handed to the code under test as its platform::Files. A failure it makes
// has the shape of a real one: the number, the operation and the path (and the POSIX error
// where a switch names one, or the disk is full).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/dos/files.h"

namespace testsupport {

class FaultFiles final : public platform::Files {
 public:
  // Open fails with this POSIX error, as open(2) would (0: off).
  int open_errno = 0;
  // Open with O_CREAT fails with this POSIX error (0: off): a folder that takes no new file,
  // whoever asks (permissions do not stop the superuser; this does).
  int create_errno = 0;
  // Read and ReadAt fail with this DOS-style number (0: off).
  int read_error = 0;
  // The disk has room for this many more bytes (-1: off). A write that grows the file past
  // it puts what fits and fails with kErrDiskWrite; bytes written over what the file already
  // holds need no room, as on a real disk.
  long disk_full_after = -1;
  // Write and WriteAt fail with this DOS-style number, writing nothing (0: off).
  int write_error = 0;
  // Another node holds every lock and never lets go: Lock fails with kErrLock.
  bool lock_held = false;
  // Close closes the file and then reports this DOS-style number (0: off).
  int close_error = 0;
  // Sync and SyncFolder fail with this DOS-style number, syncing nothing (0: off).
  int sync_error = 0;

  // Every Write, WriteAt, Truncate, Sync, Unlock and Close by its name, and every SyncFolder
  // as "SyncFolder NAME", in the order they were made (failed ones too).
  std::vector<std::string> calls;
  // Runs as each call is recorded, before it is made: a test notes there what else stands
  // at that moment (what the caller has been sent, say).
  std::function<void(const std::string&)> on_call;

  void Reset() { *this = FaultFiles(); }

  platform::Status Open(std::string_view name, int flags, int mode, platform::File* file) override;
  platform::Status Read(platform::File& file, char* into, std::size_t length,
                        std::size_t* got) override;
  platform::Status ReadAt(platform::File& file, off_t offset, char* into, std::size_t length,
                          std::size_t* got) override;
  platform::Status Seek(platform::File& file, off_t offset) override {
    return real_.Seek(file, offset);
  }
  platform::Status Write(platform::File& file, std::string_view data) override;
  platform::Status WriteAt(platform::File& file, off_t offset, std::string_view data) override;
  platform::Status Truncate(platform::File& file, off_t size) override {
    Record("Truncate");
    return real_.Truncate(file, size);
  }
  platform::Status Info(platform::File& file, platform::FileInfo* info) override {
    return real_.Info(file, info);
  }
  platform::Status Lock(platform::File& file, off_t start, off_t length, bool exclusive,
                        int64_t bound_ms, const platform::LockWaitCheck& check) override;
  platform::Status Unlock(platform::File& file, off_t start, off_t length) override {
    Record("Unlock");
    return real_.Unlock(file, start, length);
  }
  platform::Status Sync(platform::File& file) override;
  platform::Status SyncFolder(std::string_view name) override;
  platform::Status SetPermissions(platform::File& file, mode_t permissions) override {
    return real_.SetPermissions(file, permissions);
  }
  platform::Status Close(platform::File& file) override;
  platform::Status Rename(std::string_view from, std::string_view to) override {
    return real_.Rename(from, to);
  }
  platform::Status Remove(std::string_view name) override { return real_.Remove(name); }

 private:
  void Record(std::string call);
  // How much of `length` bytes written at `offset` (-1: at the file's position) fits on the
  // disk; takes that room.
  std::size_t Room(platform::File& file, off_t offset, std::size_t length);
  platform::PosixFiles real_;
};

}  // namespace testsupport
