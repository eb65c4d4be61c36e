// Where the console's bytes go: a descriptor that may stop taking output at any moment (a pipe
// or FIFO nobody reads, a terminal nobody looks at). The local screen is the sysop's view,
// never a reason to stop serving the caller, so an Outlet never blocks the program for long:
// Push writes what the descriptor takes now and keeps the rest; only Drain waits, and only
// while the descriptor keeps taking bytes (at most kStallMs without progress), never once a
// hang-up, terminate or break signal has come.
//
// Descriptors shared with others (standard output or error, which the BBS or the sysop's
// shell also holds) are never switched to O_NONBLOCK, which lives in the open file
// description they share. Instead a terminal is opened once more by its name as a
// description of our own, a socket is written with MSG_DONTWAIT, and anything else that may
// block (a pipe, a FIFO, a device) is polled before every write and written in pieces that
// cannot block after POLLOUT (PIPE_BUF; 128 bytes on a terminal that cannot be reopened).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos/descriptor.h"

namespace platform {

class Outlet {
 public:
  // A descriptor that takes nothing for this long while bytes wait is stalled.
  static constexpr int64_t kStallMs = 1000;

  Outlet() = default;
  ~Outlet() { Close(); }
  Outlet(const Outlet&) = delete;
  Outlet& operator=(const Outlet&) = delete;

  // Writes to `fd` from now on (-1: nowhere). `fd` is not closed here; a description opened
  // here is closed by Close or the next Open. What was pending is forgotten.
  void Open(int fd);
  void Close();
  // The descriptor written to (a description of our own when one was opened), or -1.
  int Fd() const { return fd_; }
  // A write failed (the reader went away, the terminal hung up) or Fail was called: nothing
  // more is written.
  bool Failed() const { return failed_; }
  void Fail();

  void Add(std::string_view bytes);
  size_t Pending() const { return buf_.size() - head_; }
  // Writes what the descriptor takes now, without blocking. True when nothing is left.
  bool Push();
  // Pushes and waits for room until at most `keep` bytes are left, the descriptor has taken
  // nothing for kStallMs, or a signal has come. True when at most `keep` are left.
  bool Drain(size_t keep = 0);
  // Bytes wait and the descriptor has taken none of them for kStallMs.
  bool Stalled() const;
  // True when the descriptor would take some output now.
  bool Writable() const;
  // Forgets what is pending.
  void Drop();

 private:
  enum class Way { kFree, kSocket, kPieces };
  int fd_ = -1;
  Descriptor own_;  // a description opened here
  Way way_ = Way::kFree;
  size_t piece_ = 0;  // kPieces: the most one write after POLLOUT may carry
  bool failed_ = false;
  std::string buf_;
  size_t head_ = 0;
  // When bytes last left, or began to wait, on the monotonic clock (MonotonicMillis): an
  // outlet's stall is one of real time, whatever clock the program's waits run on.
  int64_t progress_at_ = 0;
};

}  // namespace platform
