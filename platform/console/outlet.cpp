#include "platform/console/outlet.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/dos/clock.h"
#include "platform/dos/signals.h"
#include "platform/dos/terminals.h"

namespace platform {
namespace {

constexpr size_t kTtyPiece = 128;  // below a terminal's wake-up mark of 256 (see POLLOUT)
constexpr int kWaitSliceMs = 100;  // a signal that comes just before a wait is seen this soon

}  // namespace

void Outlet::Open(int fd) {
  Close();
  fd_ = fd;
  if (fd < 0) return;
  const int flags = fcntl(fd, F_GETFL);
  struct stat st {};
  const bool known = fstat(fd, &st) == 0;
  if (flags >= 0 && (flags & O_NONBLOCK) != 0) {
    way_ = Way::kFree;  // a description that never blocks (ours, or set so by its owner)
  } else if (known && S_ISSOCK(st.st_mode)) {
    way_ = Way::kSocket;
  } else if (known && S_ISREG(st.st_mode)) {
    way_ = Way::kFree;  // a file takes what it is given
  } else if (isatty(fd)) {
    own_.Reset(OpenOwnTerminal(fd, O_WRONLY));
    if (own_.IsOpen()) {
      fd_ = own_.get();
      way_ = Way::kFree;
    } else {
      way_ = Way::kPieces;
      piece_ = kTtyPiece;
    }
  } else {
    way_ = Way::kPieces;
    piece_ = PIPE_BUF;
  }
}

void Outlet::Close() {
  own_.Reset();
  fd_ = -1;
  failed_ = false;
  Drop();
}

void Outlet::Fail() {
  failed_ = true;
  Drop();
}

void Outlet::Drop() {
  buf_.clear();
  head_ = 0;
}

void Outlet::Add(std::string_view bytes) {
  if (fd_ < 0 || failed_ || bytes.empty()) return;
  if (Pending() == 0) {
    Drop();
    progress_at_ = MonotonicMillis();
  } else if (head_ >= 65536 && head_ * 2 >= buf_.size()) {
    buf_.erase(0, head_);
    head_ = 0;
  }
  buf_.append(bytes);
}

bool Outlet::Push() {
  while (fd_ >= 0 && !failed_ && Pending() > 0) {
    const char* data = buf_.data() + head_;
    ssize_t n;
    if (way_ == Way::kSocket) {
      n = send(fd_, data, Pending(), MSG_DONTWAIT | MSG_NOSIGNAL);
    } else if (way_ == Way::kFree) {
      n = write(fd_, data, Pending());
    } else {
      pollfd p{fd_, POLLOUT, 0};
      if (poll(&p, 1, 0) <= 0 || p.revents == 0) break;
      if (p.revents & POLLNVAL) {
        Fail();
        break;
      }
      // After POLLOUT this cannot block; after POLLHUP or POLLERR the write says why.
      n = write(fd_, data, std::min(Pending(), piece_));
    }
    if (n > 0) {
      head_ += static_cast<size_t>(n);
      progress_at_ = MonotonicMillis();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK) break;
    Fail();  // EPIPE, EIO, ECONNRESET: the screen went away
  }
  if (Pending() == 0) Drop();
  return Pending() == 0;
}

bool Outlet::Drain(size_t keep) {
  while (!Push() && Pending() > keep) {
    if (failed_ || HangupSignalled() || BreakSignalled()) return false;
    const int64_t left = progress_at_ + kStallMs - MonotonicMillis();
    if (left <= 0) return false;
    pollfd p{fd_, POLLOUT, 0};
    poll(&p, 1, static_cast<int>(std::min<int64_t>(left, kWaitSliceMs)));
  }
  return Pending() <= keep;
}

bool Outlet::Stalled() const {
  // The same bound as Drain's, so that a drain that ran out of time finds the outlet stalled.
  return Pending() > 0 && MonotonicMillis() - progress_at_ >= kStallMs;
}

bool Outlet::Writable() const {
  if (fd_ < 0 || failed_) return false;
  pollfd p{fd_, POLLOUT, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & POLLOUT) != 0;
}

}  // namespace platform
