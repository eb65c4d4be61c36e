#include "tests/support/lock_holder.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "tests/support/launcher.h"

namespace testsupport {

namespace {

// Closes every descriptor but `a` and `b` (a < b); async-signal-safe, for a forked child.
void CloseAllBut(int a, int b) {
  if (a > 0) syscall(SYS_close_range, 0U, static_cast<unsigned>(a - 1), 0U);
  if (b > a + 1)
    syscall(SYS_close_range, static_cast<unsigned>(a + 1), static_cast<unsigned>(b - 1), 0U);
  syscall(SYS_close_range, static_cast<unsigned>(b + 1), ~0U, 0U);
}

// The holder's life after the fork: only async-signal-safe calls, since the test may have
// other threads. Says 'y' on `ready` once the lock is held ('n' when it cannot be), then
// keeps it until `release` closes or `until` (on NowMs's clock) has come.
[[noreturn]] void HoldInChild(const char* path, const HeldLock& lock, int ready, int release,
                              long long until) {
  CloseAllBut(std::min(ready, release), std::max(ready, release));
  const int fd = open(path, O_RDWR | O_CLOEXEC);
  struct flock fl {};
  fl.l_type = lock.exclusive ? F_WRLCK : F_RDLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = lock.start;
  fl.l_len = lock.length;
  const char ok = fd >= 0 && fcntl(fd, F_SETLK, &fl) == 0 ? 'y' : 'n';
  if (write(ready, &ok, 1) != 1 || ok != 'y') _exit(1);
  close(ready);
  for (;;) {
    const long long left = until - NowMs();
    if (left <= 0) break;
    pollfd p{release, POLLIN, 0};
    const int n = poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
    if (n < 0 && errno != EINTR) break;
    char c;
    if (n > 0 && read(release, &c, 1) <= 0) break;
  }
  _exit(0);
}

}  // namespace

LockHolder::~LockHolder() { Release(); }

bool LockHolder::Hold(const std::string& path, const HeldLock& lock) {
  Release();
  int ready[2], release[2];
  if (pipe2(ready, O_CLOEXEC) != 0) return false;
  platform::File ready_read(ready[0]), ready_write(ready[1]);
  if (pipe2(release, O_CLOEXEC) != 0) return false;
  platform::File release_read(release[0]);
  release_ = platform::File(release[1]);
  held_at_ = NowMs();
  const long long until =
      held_at_ + (lock.for_ms >= 0 ? std::min(lock.for_ms, kLongestHoldMs) : kLongestHoldMs);
  pid_ = fork();
  if (pid_ == 0) HoldInChild(path.c_str(), lock, ready_write.fd(), release_read.fd(), until);
  if (pid_ < 0) {
    release_.Reset();
    return false;
  }
  // Only the holder keeps these ends: a holder gone before it said anything reads as an end.
  ready_write.Reset();
  release_read.Reset();
  char ok = 'n';
  ssize_t n;
  while ((n = read(ready_read.fd(), &ok, 1)) < 0 && errno == EINTR) {
  }
  holding_ = n == 1 && ok == 'y';
  if (!holding_) Release();
  return holding_;
}

void LockHolder::Release() {
  holding_ = false;
  if (pid_ <= 0) return;
  release_.Reset();
  while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

}  // namespace testsupport
