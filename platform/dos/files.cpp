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
#include <climits>
#include <cstring>
#include <vector>

#include "platform/dos/clock.h"

namespace platform {

int DosError(int posix_errno, bool writing) {
  switch (posix_errno) {
    case ENOENT: return kErrFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:  // DOS has no longer names: the path is not there
    case ELOOP: return kErrPathNotFound;
    case EMFILE:
    case ENFILE: return kErrTooManyFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:  // DOS refuses to open a directory as a file with "access denied"
    case EEXIST: return kErrAccessDenied;
    case ETXTBSY:
    case EBUSY: return kErrSharing;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EDEADLK:
    case ENOLCK: return kErrLock;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return kErrDiskWrite;
    case EBADF: return kErrFileNotOpen;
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

std::string FollowLinks(std::string_view path) {
  // As many links as the kernel follows in one path before it calls it a loop.
  constexpr int kMostLinks = 40;
  std::string at(path);
  for (int followed = 0; followed < kMostLinks; ++followed) {
    char target[PATH_MAX];
    const ssize_t n = readlink(at.c_str(), target, sizeof target);
    if (n <= 0 || static_cast<std::size_t>(n) == sizeof target) return at;
    std::string next(target, static_cast<std::size_t>(n));
    const std::size_t slash = at.rfind('/');
    if (next[0] != '/' && slash != std::string::npos) next.insert(0, at, 0, slash + 1);
    at = std::move(next);
  }
  return std::string(path);
}

// ---- PosixFiles ----

int PosixFiles::Open(std::string_view name, int flags, int mode, File* file) {
  file->Reset();
  const bool writing = (flags & (O_WRONLY | O_RDWR)) != 0;
  std::string path = ResolvePath(name);
  int fd;
  do {
    fd = open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return DosError(errno, writing);
  // POSIX lets a directory be opened for reading; DOS never opens one as a file.
  struct stat st;
  const bool known = fstat(fd, &st) == 0;
  if ((flags & O_DIRECTORY) == 0 && known && S_ISDIR(st.st_mode)) {
    close(fd);
    errno = EISDIR;
    return kErrAccessDenied;
  }
  if ((flags & O_NONBLOCK) != 0 && known && S_ISREG(st.st_mode)) {
    fcntl(fd, F_SETFL, flags & ~(O_NONBLOCK | O_ACCMODE));
  }
  *file = File(fd);
  return 0;
}

int PosixFiles::Read(File& file, char* into, std::size_t length, std::size_t* got) {
  *got = 0;
  if (!file.IsOpen()) return kErrFileNotOpen;
  ssize_t n;
  do {
    n = read(file.fd(), into, length);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return DosError(errno, false);
  *got = static_cast<std::size_t>(n);
  return 0;
}

int PosixFiles::ReadAt(File& file, off_t offset, char* into, std::size_t length, std::size_t* got) {
  *got = 0;
  if (!file.IsOpen()) return kErrFileNotOpen;
  std::size_t done = 0;
  while (done < length) {
    const ssize_t n =
        pread(file.fd(), into + done, length - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *got = done;
      return DosError(errno, false);
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  *got = done;
  return 0;
}

int PosixFiles::Seek(File& file, off_t offset) {
  if (!file.IsOpen()) return kErrFileNotOpen;
  if (lseek(file.fd(), offset, SEEK_SET) < 0) return DosError(errno, false);
  return 0;
}

int PosixFiles::Write(File& file, std::string_view data) {
  if (!file.IsOpen()) return kErrFileNotOpen;
  while (!data.empty()) {
    const ssize_t n = write(file.fd(), data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return DosError(errno, true);
    }
    if (n == 0) return kErrDiskWrite;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

int PosixFiles::WriteAt(File& file, off_t offset, std::string_view data) {
  if (!file.IsOpen()) return kErrFileNotOpen;
  while (!data.empty()) {
    const ssize_t n = pwrite(file.fd(), data.data(), data.size(), offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return DosError(errno, true);
    }
    if (n == 0) return kErrDiskWrite;
    data.remove_prefix(static_cast<std::size_t>(n));
    offset += n;
  }
  return 0;
}

int PosixFiles::Truncate(File& file, off_t size) {
  if (!file.IsOpen()) return kErrFileNotOpen;
  return ftruncate(file.fd(), size) == 0 ? 0 : DosError(errno, true);
}

int PosixFiles::Info(File& file, FileInfo* info) {
  if (!file.IsOpen()) return kErrFileNotOpen;
  struct stat st {};
  if (fstat(file.fd(), &st) != 0) return DosError(errno, false);
  info->size = st.st_size;
  info->regular = S_ISREG(st.st_mode);
  info->permissions = st.st_mode & 07777;
  info->device = st.st_dev;
  info->inode = st.st_ino;
  return 0;
}

int PosixFiles::Sync(File& file) {
  if (!file.IsOpen()) return kErrFileNotOpen;
  return fsync(file.fd()) == 0 ? 0 : DosError(errno, true);
}

int PosixFiles::SyncFolder(std::string_view name) {
  const std::string path = ResolvePath(name);
  const std::size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string(".")
                             : slash == 0               ? std::string("/")
                                                        : path.substr(0, slash);
  int fd;
  do {
    fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return DosError(errno, true);
  const int synced = fsync(fd) == 0 ? 0 : errno;
  close(fd);
  if (synced == 0 || synced == EINVAL) return 0;
  return DosError(synced, true);
}

int PosixFiles::SetPermissions(File& file, mode_t permissions) {
  if (!file.IsOpen()) return kErrFileNotOpen;
  return fchmod(file.fd(), permissions) == 0 ? 0 : DosError(errno, true);
}

int PosixFiles::Close(File& file) {
  if (!file.IsOpen()) return kErrFileNotOpen;
  const int fd = file.Release();
  return close(fd) == 0 ? 0 : DosError(errno, true);
}

int PosixFiles::Rename(std::string_view from, std::string_view to) {
  const std::string a = ResolvePath(from), b = ResolvePath(to);
  return rename(a.c_str(), b.c_str()) == 0 ? 0 : DosError(errno, true);
}

int PosixFiles::Remove(std::string_view name) {
  const std::string path = ResolvePath(name);
  return unlink(path.c_str()) == 0 ? 0 : DosError(errno, true);
}

int ReadFileStart(Files& files, std::string_view name, std::size_t most, std::string* bytes) {
  File file;
  if (const int error = files.Open(name, O_RDONLY, 0, &file); error != 0) return error;
  char buf[65536];
  while (bytes->size() < most) {
    std::size_t got = 0;
    const int error = files.Read(file, buf, std::min(sizeof buf, most - bytes->size()), &got);
    if (error != 0) return error;
    if (got == 0) break;
    bytes->append(buf, got);
  }
  return 0;
}

// ---- TextReader ----

int TextReader::Open(std::string_view name) {
  Close();
  return files_.Open(name, O_RDONLY, 0, &file_);
}

int TextReader::OpenRegular(std::string_view name, bool* regular) {
  Close();
  *regular = false;
  if (const int error = files_.Open(name, O_RDONLY | O_NONBLOCK, 0, &file_); error != 0) {
    return error;
  }
  FileInfo info;
  if (const int error = files_.Info(file_, &info); error != 0) {
    Close();
    return error;
  }
  if (!info.regular) {
    Close();
    return 0;
  }
  *regular = true;
  return 0;
}

void TextReader::Close() {
  file_.Reset();
  start_ = 0;
  pos_ = len_ = 0;
  eof_ = false;
}

int TextReader::Seek(off_t offset) {
  if (!file_.IsOpen()) return kErrFileNotOpen;
  // A place within what the buffer holds needs no new read: a loop round a few lines of a
  // script costs no system call.
  if (offset >= start_ && offset <= start_ + static_cast<off_t>(len_)) {
    pos_ = static_cast<std::size_t>(offset - start_);
    return 0;
  }
  if (const int error = files_.Seek(file_, offset); error != 0) return error;
  start_ = offset;
  pos_ = len_ = 0;
  eof_ = false;
  return 0;
}

// Refills the buffer when it is used up. False at the end or on a failure (*error set).
bool TextReader::Fill(int* error) {
  *error = 0;
  if (pos_ < len_) return true;
  if (eof_) return false;
  if (!file_.IsOpen()) {
    *error = kErrFileNotOpen;
    return false;
  }
  std::size_t got = 0;
  *error = files_.Read(file_, buf_, sizeof buf_, &got);
  if (*error != 0) return false;
  start_ += static_cast<off_t>(len_);
  pos_ = 0;
  len_ = got;
  if (got == 0) eof_ = true;
  return got > 0;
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

int ReadTextLines(Files& files, std::string_view name, std::size_t max,
                  std::vector<std::string>* lines) {
  TextReader reader(files);
  if (const int error = reader.Open(name); error != 0) return error;
  while (!reader.AtEnd()) {
    int error = 0;
    std::string line = reader.ReadLine(max, &error);
    if (error != 0) return error;
    lines->push_back(std::move(line));
  }
  return 0;
}

// ---- record locks ----

namespace {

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
    struct sigaction sa {};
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
  struct sigaction old_action_ {};
  sigset_t old_mask_{};
  timer_t timer_{};
  bool ok_ = false;
};

}  // namespace

int PosixFiles::Lock(File& file, off_t start, off_t length, bool exclusive, int64_t bound_ms,
                     const LockWaitCheck& check) {
  if (!file.IsOpen()) return kErrFileNotOpen;
  const int fd = file.fd();
  const short type = exclusive ? F_WRLCK : F_RDLCK;
  int err = SetLock(fd, type, start, length);
  if (err == 0) return 0;
  if (err != EAGAIN && err != EACCES) return DosError(err, exclusive);
  if (bound_ms <= 0) return kErrLock;  // one try only
  // Another process holds it: wait in the kernel, waking for the check.
  const int64_t deadline = MonotonicMillis() + bound_ms;
  LockTicker ticker;
  struct flock fl = LockOf(type, start, length);
  for (;;) {
    if (check && !check()) return kErrLock;
    const int64_t left = deadline - MonotonicMillis();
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

int PosixFiles::Unlock(File& file, off_t start, off_t length) {
  if (!file.IsOpen()) return kErrFileNotOpen;
  int err = SetLock(file.fd(), F_UNLCK, start, length);
  return err == 0 ? 0 : DosError(err, false);
}

int LockRetrying(Files& files, Clock& clock, File& file, off_t start, off_t length, bool exclusive,
                 int retries, int delay_ms) {
  for (int attempt = 0;; ++attempt) {
    const int error = files.Lock(file, start, length, exclusive, 0, nullptr);
    if (error != kErrLock || attempt >= retries) return error;
    clock.Pause(delay_ms);
  }
}

}  // namespace platform
