#include "platform/dos/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/dos/clock.h"

namespace platform {

int DosError(int posix_errno, bool writing) {
  switch (posix_errno) {
    case ENOENT:
      return kErrFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:  // DOS has no longer names: the path is not there
    case ELOOP:
      return kErrPathNotFound;
    case EMFILE:
    case ENFILE:
      return kErrTooManyFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:  // DOS refuses to open a directory as a file with "access denied"
    case EEXIST:
      return kErrAccessDenied;
    case ETXTBSY:
    case EBUSY:
      return kErrSharing;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EDEADLK:
    case ENOLCK:
      return kErrLock;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kErrDiskWrite;
    case EBADF:
      return kErrFileNotOpen;
    default:
      // EIO, EINVAL and the rest: the device failed the transfer.
      return writing ? kErrDiskWrite : kErrDiskRead;
  }
}

namespace {

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The entry of `dir` whose name equals `name` without regard to case. Several candidates
// (Linux allows README and readme side by side) resolve to the smallest in byte order, so
// the choice does not depend on the order of the directory.
bool FindFolded(const std::string& dir, const std::string& name, std::string* found) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return false;
  bool any = false;
  while (struct dirent* e = readdir(d)) {
    if (strcasecmp(e->d_name, name.c_str()) != 0) continue;
    if (!any || std::strcmp(e->d_name, found->c_str()) < 0) *found = e->d_name;
    any = true;
  }
  closedir(d);
  return any;
}

}  // namespace

std::string ResolvePath(std::string_view name) {
  std::string slashed(name);
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  if (slashed.empty() || Exists(slashed)) return slashed;

  std::string out;  // the resolved prefix, with its trailing separator when not empty
  std::size_t pos = 0;
  if (slashed[0] == '/') {
    out = "/";
    pos = 1;
  }
  bool matching = true;  // once a component is missing, the rest is kept as written
  while (pos <= slashed.size()) {
    std::size_t end = slashed.find('/', pos);
    if (end == std::string::npos) end = slashed.size();
    std::string part = slashed.substr(pos, end - pos);
    bool last = end == slashed.size();
    if (!part.empty()) {
      std::string dir = out;
      if (matching && part != "." && part != ".." && !Exists(dir + part)) {
        std::string found;
        if (FindFolded(dir, part, &found)) {
          part = found;
        } else {
          matching = false;
        }
      }
      out += part;
    }
    if (!last) out += '/';
    pos = end + 1;
  }
  return out;
}

bool EntryExists(std::string_view name) {
  std::string path = ResolvePath(name);
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0;
}

int OpenFile(std::string_view name, int flags, int mode, int* error) {
  bool writing = (flags & (O_WRONLY | O_RDWR)) != 0;
  FileFaults& faults = TheFileFaults();
  if (faults.open_errno != 0) {
    if (error) *error = DosError(faults.open_errno, writing);
    errno = faults.open_errno;
    return -1;
  }
  std::string path = ResolvePath(name);
  int fd;
  do {
    fd = open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (error) *error = DosError(errno, writing);
    return -1;
  }
  // POSIX lets a directory be opened for reading; DOS never opens one as a file.
  struct stat st;
  if ((flags & O_DIRECTORY) == 0 && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    if (error) *error = kErrAccessDenied;
    errno = EISDIR;
    return -1;
  }
  if (error) *error = 0;
  return fd;
}

int WriteAll(int fd, std::string_view data) {
  FileFaults& faults = TheFileFaults();
  while (!data.empty()) {
    std::size_t chunk = data.size();
    if (faults.disk_full_after >= 0) {
      if (faults.disk_full_after == 0) return DosError(ENOSPC, true);
      chunk = std::min<std::size_t>(chunk, static_cast<std::size_t>(faults.disk_full_after));
    }
    ssize_t n = write(fd, data.data(), chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return DosError(errno, true);
    }
    if (n == 0) return kErrDiskWrite;
    if (faults.disk_full_after >= 0) faults.disk_full_after -= n;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

// ---- TextReader ----

TextReader::~TextReader() { Close(); }

int TextReader::Open(std::string_view name) {
  Close();
  int error = 0;
  fd_ = OpenFile(name, O_RDONLY, 0, &error);
  return fd_ >= 0 ? 0 : error;
}

void TextReader::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  pos_ = len_ = 0;
  eof_ = false;
}

// Refills the buffer when it is used up. False at the end or on a failure (*error set).
bool TextReader::Fill(int* error) {
  *error = 0;
  if (pos_ < len_) return true;
  if (eof_) return false;
  if (fd_ < 0) {
    *error = kErrFileNotOpen;
    return false;
  }
  ssize_t n;
  do {
    n = read(fd_, buf_, sizeof buf_);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    *error = DosError(errno, false);
    return false;
  }
  pos_ = 0;
  len_ = static_cast<std::size_t>(n);
  if (n == 0) eof_ = true;
  return n > 0;
}

bool TextReader::AtEnd() {
  int error = 0;
  if (!Fill(&error)) {
    // A failing read is not the end: the next ReadLine meets the failure and reports it.
    return error == 0;
  }
  return buf_[pos_] == '\x1A';
}

std::string TextReader::ReadLine(std::size_t max, int* error) {
  int dummy = 0;
  if (error == nullptr) error = &dummy;
  *error = 0;
  std::string line;
  while (Fill(error)) {
    char c = buf_[pos_];
    if (c == '\x1A') return line;  // left in place: the file ends here for every later read
    ++pos_;
    if (c == '\n') return line;
    if (c == '\r') {
      if (Fill(error) && buf_[pos_] == '\n') ++pos_;
      return line;
    }
    if (line.size() < max) line += c;
  }
  return line;
}

// ---- record locks ----

namespace {

int g_share_retries = 8;
int g_share_delay_ms = 100;

struct flock LockOf(short type, off_t start, off_t length) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = length;
  return fl;
}

int SetLock(int fd, short type, off_t start, off_t length) {
  struct flock fl = LockOf(type, start, length);
  int r;
  do {
    r = fcntl(fd, F_SETLK, &fl);
  } while (r < 0 && errno == EINTR);
  return r < 0 ? errno : 0;
}

int64_t MonotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void SleepMs(int64_t ms) {
  timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000};
  nanosleep(&ts, nullptr);
}

void OnLockTick(int) {}

// Wakes a blocked lock wait of this thread: a one-shot timer that sends SIGALRM to this
// thread alone, whose handler does not restart the call, so fcntl returns with EINTR. What
// SIGALRM was (handler, mask, a tick that came late) is put back as it was at the end.
class LockTicker {
 public:
  LockTicker() {
    struct sigaction sa{};
    sa.sa_handler = OnLockTick;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    sigaction(SIGALRM, &sa, &old_action_);
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    pthread_sigmask(SIG_UNBLOCK, &alarm, &old_mask_);
    sigevent ev{};
    ev.sigev_notify = SIGEV_THREAD_ID;
    ev.sigev_signo = SIGALRM;
    ev._sigev_un._tid = gettid();
    ok_ = timer_create(CLOCK_MONOTONIC, &ev, &timer_) == 0;
  }
  ~LockTicker() {
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &alarm, nullptr);
    if (ok_) timer_delete(timer_);
    // A tick that fired after the last wait must not reach the handler put back below.
    const timespec now{0, 0};
    while (sigtimedwait(&alarm, nullptr, &now) == SIGALRM) {
    }
    sigaction(SIGALRM, &old_action_, nullptr);
    pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
  }
  LockTicker(const LockTicker&) = delete;
  LockTicker& operator=(const LockTicker&) = delete;

  bool ok() const { return ok_; }
  void Arm(int64_t ms) { Set(ms); }
  void Disarm() { Set(0); }

 private:
  void Set(int64_t ms) {
    itimerspec when{};
    when.it_value.tv_sec = static_cast<time_t>(ms / 1000);
    when.it_value.tv_nsec = static_cast<long>(ms % 1000) * 1000000;
    timer_settime(timer_, 0, &when, nullptr);
  }
  struct sigaction old_action_{};
  sigset_t old_mask_{};
  timer_t timer_{};
  bool ok_ = false;
};

}  // namespace

int WaitForLock(int fd, off_t start, off_t length, bool exclusive, int64_t bound_ms,
                const LockWaitCheck& check) {
  const short type = exclusive ? F_WRLCK : F_RDLCK;
  int err = SetLock(fd, type, start, length);
  if (err == 0) return 0;
  if (err != EAGAIN && err != EACCES) return DosError(err, exclusive);
  // Another process holds it: wait in the kernel, waking for the check.
  const int64_t deadline = MonotonicMs() + bound_ms;
  LockTicker ticker;
  struct flock fl = LockOf(type, start, length);
  for (;;) {
    if (check && !check()) return kErrLock;
    const int64_t left = deadline - MonotonicMs();
    if (left <= 0) return kErrLock;
    const int64_t slice = std::min(left, kLockCheckMs);
    int r;
    if (ticker.ok()) {
      ticker.Arm(slice);
      r = fcntl(fd, F_SETLKW, &fl);
      err = errno;
      ticker.Disarm();
    } else {
      // No timer to wake a blocked wait: try, then pause briefly.
      r = fcntl(fd, F_SETLK, &fl);
      err = errno;
      if (r != 0 && (err == EAGAIN || err == EACCES)) {
        SleepMs(std::min<int64_t>(slice, 10));
        err = EINTR;
      }
    }
    if (r == 0) return 0;
    if (err == EINTR) continue;
    if (err == EDEADLK) {
      // The kernel saw a cycle of waiting processes: step back a moment and try again.
      SleepMs(std::min<int64_t>(slice, 10));
      continue;
    }
    return DosError(err, exclusive);
  }
}

int LockRegion(Clock& clock, int fd, off_t start, off_t length, bool exclusive) {
  short type = exclusive ? F_WRLCK : F_RDLCK;
  for (int attempt = 0;; ++attempt) {
    int err = SetLock(fd, type, start, length);
    if (err == 0) return 0;
    if (err != EAGAIN && err != EACCES) return DosError(err, exclusive);
    if (attempt >= g_share_retries) return kErrLock;
    clock.Pause(g_share_delay_ms);
  }
}

int UnlockRegion(int fd, off_t start, off_t length) {
  int err = SetLock(fd, F_UNLCK, start, length);
  return err == 0 ? 0 : DosError(err, false);
}

void SetShareRetry(int retries, int delay_ms) {
  g_share_retries = std::max(0, retries);
  g_share_delay_ms = std::max(0, delay_ms);
}
int ShareRetries() { return g_share_retries; }
int ShareDelayMs() { return g_share_delay_ms; }

FileFaults& TheFileFaults() {
  static FileFaults faults;
  return faults;
}

}  // namespace platform
