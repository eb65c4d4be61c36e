// Another node holding a lock: a process of its own that takes an fcntl record lock on a file
// (fcntl locks belong to a process, so only another process can hold one against the door or
// the test) and keeps it until it is told to let go, for a time, or at most kLongestHoldMs.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/dos/files.h"

namespace testsupport {

// No holder outlives this, even one whose test lost track of it; one whose test ends lets go
// at once.
inline constexpr long long kLongestHoldMs = 60000;

struct HeldLock {
  bool exclusive = true;  // a write lock; false: a read lock
  off_t start = 0;
  off_t length = 0;       // 0: from `start` to however far the file grows
  long long for_ms = -1;  // lets go by itself this long after held_at(); -1: when told
};

class LockHolder {
 public:
  LockHolder() = default;
  // Lets go (as Release).
  ~LockHolder();
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  // Starts the holder on `path` (from the working folder) and returns once it holds the lock:
  // true, or false when it could not take it (no such file, or a lock in the way) or no
  // process could be made. A lock still held from an earlier Hold is let go first.
  [[nodiscard]] bool Hold(const std::string& path, const HeldLock& lock = {});
  // Tells the holder to let go and returns once it has ended, so that its lock is gone.
  // Nothing when no holder runs. Any thread may call it, but only one at a time.
  void Release();
  bool holding() const { return holding_; }
  // NowMs() as Hold began: a lock held for_ms is let go no sooner than this plus for_ms.
  long long held_at() const { return held_at_; }

 private:
  pid_t pid_ = -1;
  platform::File release_;  // the holder lets go when this closes
  bool holding_ = false;
  long long held_at_ = 0;
};

}  // namespace testsupport
