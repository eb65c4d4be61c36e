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

namespace {

// A File that is not open, met by `operation`: no POSIX call was made.
Status NotOpen(std::string_view operation) {
  return Status(kErrFileNotOpen, 0, operation, "", "the file is not open");
}

}  // namespace

Status PosixFiles::Open(std::string_view name, int flags, int mode, File* file) {
  file->Reset();
  const bool writing = (flags & (O_WRONLY | O_RDWR)) != 0;
  std::string path = ResolvePath(name);
  int fd;
  do {
    fd = open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Status::FromErrno(errno, writing, "open", path);
  // POSIX lets a directory be opened for reading; DOS never opens one as a file.
  struct stat st;
  const bool known = fstat(fd, &st) == 0;
  if ((flags & O_DIRECTORY) == 0 && known && S_ISDIR(st.st_mode)) {
    close(fd);
    return Status::FromErrno(EISDIR, writing, "open", path);
  }
  if ((flags & O_NONBLOCK) != 0 && known && S_ISREG(st.st_mode)) {
    fcntl(fd, F_SETFL, flags & ~(O_NONBLOCK | O_ACCMODE));
  }
  *file = File(fd, std::move(path));
  return Status();
}

Status PosixFiles::Read(File& file, char* into, std::size_t length, std::size_t* got) {
  *got = 0;
  if (!file.IsOpen()) return NotOpen("read");
  ssize_t n;
  do {
    n = read(file.fd(), into, length);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return Status::FromErrno(errno, false, "read", file.path());
  *got = static_cast<std::size_t>(n);
  return Status();
}

Status PosixFiles::ReadAt(File& file, off_t offset, char* into, std::size_t length,
                          std::size_t* got) {
  *got = 0;
  if (!file.IsOpen()) return NotOpen("read");
  std::size_t done = 0;
  while (done < length) {
    const ssize_t n =
        pread(file.fd(), into + done, length - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *got = done;
      return Status::FromErrno(errno, false, "read", file.path());
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  *got = done;
  return Status();
}

Status PosixFiles::Seek(File& file, off_t offset) {
  if (!file.IsOpen()) return NotOpen("seek");
  if (lseek(file.fd(), offset, SEEK_SET) < 0) {
    return Status::FromErrno(errno, false, "seek", file.path());
  }
  return Status();
}

namespace {

// A write that took nothing and said nothing: the device is full or failing.
Status WroteNothing(const File& file) {
  return Status(kErrDiskWrite, 0, "write", file.path(), "nothing was written");
}

// What a POSIX call that answers 0 or -1 and errno gives, as the Status of `operation`.
Status Checked(int result, bool writing, std::string_view operation, std::string_view path) {
  return result == 0 ? Status() : Status::FromErrno(errno, writing, operation, path);
}

}  // namespace

Status PosixFiles::Write(File& file, std::string_view data) {
  if (!file.IsOpen()) return NotOpen("write");
  while (!data.empty()) {
    const ssize_t n = write(file.fd(), data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Status::FromErrno(errno, true, "write", file.path());
    }
    if (n == 0) return WroteNothing(file);
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return Status();
}

Status PosixFiles::WriteAt(File& file, off_t offset, std::string_view data) {
  if (!file.IsOpen()) return NotOpen("write");
  while (!data.empty()) {
    const ssize_t n = pwrite(file.fd(), data.data(), data.size(), offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Status::FromErrno(errno, true, "write", file.path());
    }
    if (n == 0) return WroteNothing(file);
    data.remove_prefix(static_cast<std::size_t>(n));
    offset += n;
  }
  return Status();
}

Status PosixFiles::Truncate(File& file, off_t size) {
  if (!file.IsOpen()) return NotOpen("truncate");
  return Checked(ftruncate(file.fd(), size), true, "truncate", file.path());
}

Status PosixFiles::Info(File& file, FileInfo* info) {
  if (!file.IsOpen()) return NotOpen("stat");
  struct stat st {};
  if (fstat(file.fd(), &st) != 0) return Status::FromErrno(errno, false, "stat", file.path());
  info->size = st.st_size;
  info->regular = S_ISREG(st.st_mode);
  info->permissions = st.st_mode & 07777;
  info->device = st.st_dev;
  info->inode = st.st_ino;
  return Status();
}

Status PosixFiles::Sync(File& file) {
  if (!file.IsOpen()) return NotOpen("sync");
  return Checked(fsync(file.fd()), true, "sync", file.path());
}

Status PosixFiles::SyncFolder(std::string_view name) {
  const std::string path = ResolvePath(name);
  const std::size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string(".")
                             : slash == 0               ? std::string("/")
                                                        : path.substr(0, slash);
  int fd;
  do {
    fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Status::FromErrno(errno, true, "open", folder);
  const int synced = fsync(fd) == 0 ? 0 : errno;
  close(fd);
  if (synced == 0 || synced == EINVAL) return Status();
  return Status::FromErrno(synced, true, "sync", folder);
}

Status PosixFiles::SetPermissions(File& file, mode_t permissions) {
  if (!file.IsOpen()) return NotOpen("chmod");
  return Checked(fchmod(file.fd(), permissions), true, "chmod", file.path());
}

Status PosixFiles::Close(File& file) {
  if (!file.IsOpen()) return NotOpen("close");
  Status closed = Checked(close(file.fd()), true, "close", file.path());
  file.Release();  // closed above, whatever the close said
  return closed;
}

Status PosixFiles::Rename(std::string_view from, std::string_view to) {
  const std::string a = ResolvePath(from), b = ResolvePath(to);
  return Checked(rename(a.c_str(), b.c_str()), true, "rename", a);
}

Status PosixFiles::Remove(std::string_view name) {
  const std::string path = ResolvePath(name);
  return Checked(unlink(path.c_str()), true, "remove", path);
}

Status ReadFileStart(Files& files, std::string_view name, std::size_t most, std::string* bytes) {
  File file;
  if (Status opened = files.Open(name, O_RDONLY, 0, &file); !opened.ok()) return opened;
  char buf[65536];
  while (bytes->size() < most) {
    std::size_t got = 0;
    Status read = files.Read(file, buf, std::min(sizeof buf, most - bytes->size()), &got);
    if (!read.ok()) return read;
    if (got == 0) break;
    bytes->append(buf, got);
  }
  return Status();
}

// ---- TextReader ----

Status TextReader::Open(std::string_view name) {
  Close();
  return files_.Open(name, O_RDONLY, 0, &file_);
}

Status TextReader::OpenRegular(std::string_view name, bool* regular) {
  Close();
  *regular = false;
  if (Status opened = files_.Open(name, O_RDONLY | O_NONBLOCK, 0, &file_); !opened.ok()) {
    return opened;
  }
  FileInfo info;
  if (Status looked = files_.Info(file_, &info); !looked.ok()) {
    Close();
    return looked;
  }
  if (!info.regular) {
    Close();
    return Status();
  }
  *regular = true;
  return Status();
}

void TextReader::Close() {
  file_.Reset();
  start_ = 0;
  pos_ = len_ = 0;
  eof_ = false;
}

Status TextReader::Seek(off_t offset) {
  if (!file_.IsOpen()) return NotOpen("seek");
  // A place within what the buffer holds needs no new read: a loop round a few lines of a
  // script costs no system call.
  if (offset >= start_ && offset <= start_ + static_cast<off_t>(len_)) {
    pos_ = static_cast<std::size_t>(offset - start_);
    return Status();
  }
  if (Status sought = files_.Seek(file_, offset); !sought.ok()) return sought;
  start_ = offset;
  pos_ = len_ = 0;
  eof_ = false;
  return Status();
}

// Refills the buffer when it is used up. False at the end or on a failure (*error set; it is
// left alone otherwise).
bool TextReader::Fill(Status* error) {
  if (pos_ < len_) return true;
  if (eof_) return false;
  if (!file_.IsOpen()) {
    *error = NotOpen("read");
    return false;
  }
  std::size_t got = 0;
  if (Status read = files_.Read(file_, buf_, sizeof buf_, &got); !read.ok()) {
    *error = std::move(read);
    return false;
  }
  start_ += static_cast<off_t>(len_);
  pos_ = 0;
  len_ = got;
  if (got == 0) eof_ = true;
  return got > 0;
}

bool TextReader::AtEnd() {
  Status error;
  if (!Fill(&error)) {
    // A failing read is not the end: the next ReadLine meets the failure and reports it.
    return error.ok();
  }
  return buf_[pos_] == '\x1A';
}

std::string TextReader::ReadLine(std::size_t max, Status* error) {
  Status unwanted;
  if (error == nullptr) error = &unwanted;
  *error = Status();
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

Status ReadTextLines(Files& files, std::string_view name, std::size_t max,
                     std::vector<std::string>* lines) {
  TextReader reader(files);
  if (Status opened = reader.Open(name); !opened.ok()) return opened;
  while (!reader.AtEnd()) {
    Status read;
    std::string line = reader.ReadLine(max, &read);
    if (!read.ok()) return read;
    lines->push_back(std::move(line));
  }
  return Status();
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

namespace {

// The wait for a lock another process holds was given up: after its bound, or when the
// waiter's check said so.
Status LockGivenUp(const File& file) {
  return Status(kErrLock, 0, "lock", file.path(), "held by another process");
}

}  // namespace

Status PosixFiles::Lock(File& file, off_t start, off_t length, bool exclusive, int64_t bound_ms,
                        const LockWaitCheck& check) {
  if (!file.IsOpen()) return NotOpen("lock");
  const int fd = file.fd();
  const short type = exclusive ? F_WRLCK : F_RDLCK;
  int err = SetLock(fd, type, start, length);
  if (err == 0) return Status();
  if (err != EAGAIN && err != EACCES) return Status::FromErrno(err, exclusive, "lock", file.path());
  if (bound_ms <= 0) return LockGivenUp(file);  // one try only
  // Another process holds it: wait in the kernel, waking for the check.
  const int64_t deadline = MonotonicMillis() + bound_ms;
  LockTicker ticker;
  struct flock fl = LockOf(type, start, length);
  for (;;) {
    if (check && !check()) return LockGivenUp(file);
    const int64_t left = deadline - MonotonicMillis();
    if (left <= 0) return LockGivenUp(file);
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
    if (r == 0) return Status();
    if (err == EINTR) continue;
    if (err == EDEADLK) {
      // The kernel saw a cycle of waiting processes: step back a moment and try again.
      SleepMs(std::min<int64_t>(slice, 10));
      continue;
    }
    return Status::FromErrno(err, exclusive, "lock", file.path());
  }
}

Status PosixFiles::Unlock(File& file, off_t start, off_t length) {
  if (!file.IsOpen()) return NotOpen("unlock");
  const int err = SetLock(file.fd(), F_UNLCK, start, length);
  return err == 0 ? Status() : Status::FromErrno(err, false, "unlock", file.path());
}

Status LockRetrying(Files& files, Clock& clock, File& file, off_t start, off_t length,
                    bool exclusive, int retries, int delay_ms) {
  for (int attempt = 0;; ++attempt) {
    Status locked = files.Lock(file, start, length, exclusive, 0, nullptr);
    if (locked.code() != kErrLock || attempt >= retries) return locked;
    clock.Pause(delay_ms);
  }
}

}  // namespace platform
