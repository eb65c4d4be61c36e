// Files as the programs were written against them on DOS, provided on POSIX.
//
// Every file the door and the maker touch goes through a Files object: the seam is small
// (open, read, write, truncate, lock, close and the few operations around them), the real one
// is PosixFiles, and tests wrap it in a fault wrapper that fails reads, fills the disk, holds
// locks or fails closes at the flip of a switch (tests/support/fault_files.h). An open file
// is a File, which owns its descriptor and closes it when it goes.
//
// Names: a backslash is a separator, and a name is looked up without regard to case when the
// exact name is absent (DORINFO1.DEF, dorinfo1.def and Dorinfo1.Def are one file).
// Text files are read with CR LF, CR alone or LF alone ending a line, and stop at 1Ah.
// A failure is a Status (platform/dos/status.h): its DOS-style number becomes the exit code of
// a run-time failure, so a BBS batch file reads the same errorlevels as on DOS; the POSIX
// error, the operation and the path come with it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dos/descriptor.h"
#include "platform/dos/status.h"

namespace platform {

class Clock;

// The path of the existing entry that a DOS-style name names: backslashes become slashes and
// each component that does not exist as written is matched without regard to case. When no
// entry matches, the name with slashes is returned (so that creating it makes that name).
std::string ResolvePath(std::string_view name);
// True when an entry of that name (file, directory or other) exists.
bool EntryExists(std::string_view name);
// The path at the end of the symbolic links that `path` is (a link to a link is followed on),
// whether that file exists or not; `path` itself when it is no link, and when its links go
// round in a loop. A relative link is read from the folder of the link.
std::string FollowLinks(std::string_view path);

// An open file. Owns its descriptor: it is closed when the File goes, on every way out; a
// close whose failure matters goes through Files::Close before that. It keeps the path it was
// opened by, which a failure of an operation on it names.
class File {
 public:
  File() = default;
  explicit File(int fd, std::string path = {}) : fd_(fd), path_(std::move(path)) {}

  bool IsOpen() const { return fd_.IsOpen(); }
  int fd() const { return fd_.get(); }
  // The path it was opened by; empty when it is not open.
  const std::string& path() const { return path_; }
  // Closes the descriptor now, whatever the close says.
  void Reset() {
    fd_.Reset();
    path_.clear();
  }
  // Gives the descriptor up without closing it; the File is then not open.
  int Release() {
    path_.clear();
    return fd_.Release();
  }

 private:
  Descriptor fd_;
  std::string path_;
};

// What Files::Info tells about an open file.
struct FileInfo {
  off_t size = 0;
  bool regular = false;  // a plain file (not a directory, FIFO, device or socket)
  mode_t permissions = 0;
  // Which file it is: two opens of one file give the same pair, a file put in its place by
  // another program another.
  dev_t device = 0;
  ino_t inode = 0;
};

// What a lock wait runs while it waits: true to go on waiting, false to give the wait up
// (kErrLock). It may also end the program.
using LockWaitCheck = std::function<bool()>;
// How often a lock wait runs its check, at the least.
inline constexpr int64_t kLockCheckMs = 1000;

// The files seam. Every operation returns its Status: success, or a failure that names the
// operation and the path (the name resolved as above, or the path the file was opened by).
class Files {
 public:
  virtual ~Files() = default;

  // Opens `name` (resolved as above) with open(2) flags and mode; O_CLOEXEC is always added
  // and a directory is never opened (kErrAccessDenied). O_NONBLOCK only keeps the open itself
  // from waiting (a FIFO nobody writes to): a regular file is then read as any other. A
  // directory's refusal carries EISDIR.
  virtual Status Open(std::string_view name, int flags, int mode, File* file) = 0;
  // Reads at most `length` bytes at the file's position (one read): *got says how many, 0 at
  // the end.
  virtual Status Read(File& file, char* into, std::size_t length, std::size_t* got) = 0;
  // Reads `length` bytes at `offset`, fewer only where the file ends (*got).
  virtual Status ReadAt(File& file, off_t offset, char* into, std::size_t length,
                        std::size_t* got) = 0;
  // Sets the file's position, from which the next Read reads, to `offset` from its start.
  virtual Status Seek(File& file, off_t offset) = 0;
  // Writes all of `data` at the file's position (after what was written through it: an
  // append to a file written from its start), retrying short writes.
  virtual Status Write(File& file, std::string_view data) = 0;
  // Writes all of `data` at `offset`.
  virtual Status WriteAt(File& file, off_t offset, std::string_view data) = 0;
  virtual Status Truncate(File& file, off_t size) = 0;
  virtual Status Info(File& file, FileInfo* info) = 0;
  // Takes a record lock (fcntl, so it holds between processes: two nodes never interleave an
  // update of a shared file; length 0 reaches however far the file grows). As long as another
  // process holds it the wait blocks in the kernel, so the lock is taken the moment its holder
  // lets go and no time is spent waiting; only a holder that keeps it for `bound_ms` makes the
  // wait fail with kErrLock (0: one try). While waiting, `check` runs at least every
  // kLockCheckMs, and at once when a signal whose handler does not restart calls (SIGHUP,
  // SIGTERM) interrupts the wait.
  virtual Status Lock(File& file, off_t start, off_t length, bool exclusive, int64_t bound_ms,
                      const LockWaitCheck& check) = 0;
  virtual Status Unlock(File& file, off_t start, off_t length) = 0;
  // The file's data on the disk: once this returns success, a power cut or a crash of the system
  // loses nothing written through the file before it.
  virtual Status Sync(File& file) = 0;
  // The entry of `name` (resolved as above) on the disk in its folder, so that a file just
  // created keeps its name through a power cut. A folder whose file system has no such
  // operation (fsync answers EINVAL) counts as done.
  virtual Status SyncFolder(std::string_view name) = 0;
  virtual Status SetPermissions(File& file, mode_t permissions) = 0;
  // Closes the file and says whether the close failed (a write the system held back may
  // fail only here). The File is not open afterwards either way.
  virtual Status Close(File& file) = 0;
  virtual Status Rename(std::string_view from, std::string_view to) = 0;
  virtual Status Remove(std::string_view name) = 0;
};

// The files of the machine.
class PosixFiles final : public Files {
 public:
  Status Open(std::string_view name, int flags, int mode, File* file) override;
  Status Read(File& file, char* into, std::size_t length, std::size_t* got) override;
  Status ReadAt(File& file, off_t offset, char* into, std::size_t length,
                std::size_t* got) override;
  Status Seek(File& file, off_t offset) override;
  Status Write(File& file, std::string_view data) override;
  Status WriteAt(File& file, off_t offset, std::string_view data) override;
  Status Truncate(File& file, off_t size) override;
  Status Info(File& file, FileInfo* info) override;
  // The wait uses SIGALRM on a timer of its own thread, and puts SIGALRM back as it was
  // afterwards.
  Status Lock(File& file, off_t start, off_t length, bool exclusive, int64_t bound_ms,
              const LockWaitCheck& check) override;
  Status Unlock(File& file, off_t start, off_t length) override;
  Status Sync(File& file) override;
  Status SyncFolder(std::string_view name) override;
  Status SetPermissions(File& file, mode_t permissions) override;
  Status Close(File& file) override;
  Status Rename(std::string_view from, std::string_view to) override;
  Status Remove(std::string_view name) override;
};

// DOS's sharing retry: a record lock another process holds is tried again `retries` times,
// with a pause of `delay_ms` on `clock` between tries, then failed with kErrLock.
Status LockRetrying(Files& files, Clock& clock, File& file, off_t start, off_t length,
                    bool exclusive, int retries, int delay_ms);

// Up to `most` bytes of the file `name` from its start (the whole file when it is shorter).
Status ReadFileStart(Files& files, std::string_view name, std::size_t most, std::string* bytes);

// Reads a text file the way every text file of the system is read.
class TextReader {
 public:
  explicit TextReader(Files& files) : files_(files) {}
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  Status Open(std::string_view name);
  // Opens `name` only if it is a regular file: the open does not wait (for a writer to a
  // FIFO), and anything else (a FIFO, a device such as /dev/zero, a socket) is closed again
  // unread, with success returned and *regular false.
  Status OpenRegular(std::string_view name, bool* regular);
  bool IsOpen() const { return file_.IsOpen(); }
  // True at the physical end or at a 1Ah byte.
  bool AtEnd();
  // The next line without its line end, keeping its first `max` bytes (the rest of the line
  // is skipped). At the end: an empty line. A read failure sets *error (else success; null:
  // the failure is not wanted).
  std::string ReadLine(std::size_t max, Status* error);
  // Where the next ReadLine starts, counted in bytes from the start of the file.
  off_t Tell() const { return start_ + static_cast<off_t>(pos_); }
  // Goes on reading from `offset` (a place Tell gave) of the same open file, so that a
  // reader goes back in the file it opened even when its name now names another.
  Status Seek(off_t offset);
  void Close();

 private:
  bool Fill(Status* error);
  Files& files_;
  File file_;
  char buf_[4096];
  off_t start_ = 0;  // the file's offset of buf_[0]
  std::size_t pos_ = 0, len_ = 0;
  bool eof_ = false;
};

// Every line of the text file `name` as TextReader reads them, each cut to `max` bytes.
Status ReadTextLines(Files& files, std::string_view name, std::size_t max,
                     std::vector<std::string>* lines);

}  // namespace platform
