// Files as the programs were written against them on DOS, provided on POSIX.
//
// Names: a backslash is a separator, and a name is looked up without regard to case when the
// exact name is absent (DORINFO1.DEF, dorinfo1.def and Dorinfo1.Def are one file).
// Text files are read with CR LF, CR alone or LF alone ending a line, and stop at 1Ah.
// Failures carry the DOS-style numbers below, which become the exit code of a run-time
// failure, so a BBS batch file reads the same errorlevels as on DOS.
#pragma once

#include <cstddef>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace platform {

class Clock;

inline constexpr int kErrFileNotFound = 2;
inline constexpr int kErrPathNotFound = 3;
inline constexpr int kErrTooManyFiles = 4;
inline constexpr int kErrAccessDenied = 5;
inline constexpr int kErrSharing = 32;
inline constexpr int kErrLock = 33;
inline constexpr int kErrDiskRead = 100;   // also reading past the end
inline constexpr int kErrDiskWrite = 101;  // also a full disk
inline constexpr int kErrFileNotOpen = 103;

// The DOS-style number for a POSIX error met by a file operation. `writing` picks 101 over
// 100 for errors that have no closer number (EIO, ENOSPC).
int DosError(int posix_errno, bool writing = false);

// The path of the existing entry that a DOS-style name names: backslashes become slashes and
// each component that does not exist as written is matched without regard to case. When no
// entry matches, the name with slashes is returned (so that creating it makes that name).
std::string ResolvePath(std::string_view name);
// True when an entry of that name (file, directory or other) exists.
bool EntryExists(std::string_view name);

// Opens with open(2) after ResolvePath. Returns the descriptor, or -1 with *error set to
// the DOS-style number and errno to the POSIX error (EISDIR for a directory). O_CLOEXEC is
// always added.
int OpenFile(std::string_view name, int flags, int mode, int* error);

// Writes all of `data` to `fd`, retrying short writes. Returns 0 or the DOS-style number.
// Honours the fault switch below.
int WriteAll(int fd, std::string_view data);

// Reads a text file the way every text file of the system is read.
class TextReader {
 public:
  TextReader() = default;
  ~TextReader();
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  // Returns 0 or the DOS-style number of the failed open.
  int Open(std::string_view name);
  bool IsOpen() const { return fd_ >= 0; }
  // True at the physical end or at a 1Ah byte.
  bool AtEnd();
  // The next line without its line end, keeping its first `max` bytes (the rest of the line
  // is skipped). At the end: an empty line. A read failure sets *error (else 0).
  std::string ReadLine(std::size_t max, int* error);
  void Close();

 private:
  bool Fill(int* error);
  int fd_ = -1;
  char buf_[4096];
  std::size_t pos_ = 0, len_ = 0;
  bool eof_ = false;
};

// Record locks (fcntl, so they hold between processes: two nodes never interleave an update
// of a shared file). LockRegion is DOS's sharing retry: when another process holds the region
// it is tried again `ShareRetries()` times with `ShareDelayMs()` of `clock` between tries,
// then failed with kErrLock.
int LockRegion(Clock& clock, int fd, off_t start, off_t length, bool exclusive);
int UnlockRegion(int fd, off_t start, off_t length);

// What a lock wait runs while it waits: true to go on waiting, false to give the wait up
// (kErrLock). It may also end the program.
using LockWaitCheck = std::function<bool()>;
// How often a lock wait runs its check, at the least.
inline constexpr int64_t kLockCheckMs = 1000;

// Waits for a record lock, as long as another process holds it: the wait blocks in the
// kernel (fcntl F_SETLKW), so the lock is taken the moment its holder lets go, and no time is
// spent while waiting. Only a holder that keeps it for `bound_ms` makes the wait fail with
// kErrLock. While waiting, `check` runs at least every kLockCheckMs, and at once when a
// signal whose handler does not restart calls (SIGHUP, SIGTERM) interrupts the wait. The wait
// uses SIGALRM on a timer of its own thread, and puts SIGALRM back as it was afterwards.
int WaitForLock(int fd, off_t start, off_t length, bool exclusive, int64_t bound_ms,
                const LockWaitCheck& check);
// The retry count and the pause between tries (ShareRetry sets them; defaults 8 and 100 ms).
void SetShareRetry(int retries, int delay_ms);
int ShareRetries();
int ShareDelayMs();

// Fault switches for tests: the next operations fail as a full disk or a failing device
// would. Reset() turns every switch off.
struct FileFaults {
  // WriteAll fails with ENOSPC once this many more bytes have been written (-1: off).
  long disk_full_after = -1;
  // OpenFile fails with this POSIX error (0: off).
  int open_errno = 0;
  void Reset() { *this = FileFaults{}; }
};
FileFaults& TheFileFaults();

}  // namespace platform
