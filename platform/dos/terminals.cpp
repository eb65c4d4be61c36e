#include "platform/dos/terminals.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/dos/signals.h"

namespace platform {
namespace {

// A program holds one or two terminals (the sysop's, a tty line); the tables are fixed so that
// the stop and continue handlers can walk them.
constexpr int kMaxDevices = 8;
constexpr int kMaxHolders = 16;

struct Device {
  bool used = false;
  dev_t rdev = 0;
  termios found{};  // as the device was when first held
  bool has_mode = false;
  termios mode{};  // the mode last set by a holder
};

struct Holder {
  int id = 0;  // 0: a free slot
  int fd = -1;
  int device = -1;
  // Times this slot has been taken; kept when the slot is freed, so that an id let go of (or
  // forgotten by the end) never names a later holder of the same slot.
  int uses = 0;
};

// Signal-path state: the stop (SIGTSTP) and continue (SIGCONT) handlers must put every held
// device back as found and set the held modes again, and a handler is handed no object, so
// the held devices, their holders, the stop screen and the redraw flag live here, in static
// storage of fixed size, changed only with those signals blocked (JobSignalsBlocked). Nothing
// else of the program's state is kept here.
struct JobControlTable {
  Device devices[kMaxDevices];
  Holder holders[kMaxHolders];
  volatile sig_atomic_t stop_screen = -1;
  volatile sig_atomic_t redraw = 0;
};

JobControlTable g_job;

// A holder id names its slot and the slot's use: ids stay distinct however often slots are
// taken again.
int HolderId(int slot, int uses) { return uses * kMaxHolders + slot + 1; }

// The tables change only with the job-control signals blocked, so that a handler never sees
// them half-changed.
class JobSignalsBlocked {
 public:
  JobSignalsBlocked() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
    sigaddset(&set, SIGCONT);
    pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~JobSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  JobSignalsBlocked(const JobSignalsBlocked&) = delete;
  JobSignalsBlocked& operator=(const JobSignalsBlocked&) = delete;

 private:
  sigset_t old_;
};

// A descriptor on the device, from any of its holders; -1 when none is left.
int DeviceFd(int device) {
  for (const Holder& h : g_job.holders) {
    if (h.id != 0 && h.device == device) return h.fd;
  }
  return -1;
}

Holder* FindHolder(int id) {
  if (id == 0) return nullptr;
  for (Holder& h : g_job.holders) {
    if (h.id == id) return &h;
  }
  return nullptr;
}

// Async-signal-safe from here to the handlers: tcsetattr, poll, write, sigaction, raise.
void SetFoundSettings() {
  for (int d = 0; d < kMaxDevices; ++d) {
    const int fd = g_job.devices[d].used ? DeviceFd(d) : -1;
    if (fd >= 0) tcsetattr(fd, TCSANOW, &g_job.devices[d].found);
  }
}

void SetHeldModes() {
  for (int d = 0; d < kMaxDevices; ++d) {
    const int fd = g_job.devices[d].used && g_job.devices[d].has_mode ? DeviceFd(d) : -1;
    if (fd >= 0) tcsetattr(fd, TCSANOW, &g_job.devices[d].mode);
  }
}

void Continued() {
  SetHeldModes();
  g_job.redraw = 1;
  WakeWaits();
}

void OnContinue(int) {
  const int saved = errno;
  Continued();
  errno = saved;
}

void OnStop(int) {
  const int saved = errno;
  SetFoundSettings();
  const int screen = g_job.stop_screen;
  if (screen >= 0) {
    // Only what the terminal takes at once: a stop must not wait for a stuck screen.
    static const char kLeave[] = "\x1b[0m\x1b[?25h\x1b[25;1H\r\n";
    pollfd p{screen, POLLOUT, 0};
    if (poll(&p, 1, 0) == 1 && (p.revents & POLLOUT)) {
      ssize_t ignored = write(screen, kLeave, sizeof kLeave - 1);
      (void)ignored;
    }
  }
  // Stop as the default action does, then carry on here once continued.
  struct sigaction dfl {
  }, mine{};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(SIGTSTP, &dfl, &mine);
  sigset_t set, old;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  pthread_sigmask(SIG_UNBLOCK, &set, &old);
  raise(SIGTSTP);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  sigaction(SIGTSTP, &mine, nullptr);
  Continued();
  errno = saved;
}

// Once per process: whether it is done is the continue handler's being in place.
void InstallJobControl() {
  struct sigaction current {};
  if (sigaction(SIGCONT, nullptr, &current) == 0 && current.sa_handler == OnContinue) return;
  struct sigaction old {};
  // A program started with stops ignored (a BBS without job control) keeps them ignored.
  if (sigaction(SIGTSTP, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) {
    struct sigaction sa {};
    sa.sa_handler = OnStop;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTSTP, &sa, nullptr);
  }
  struct sigaction sa {};
  sa.sa_handler = OnContinue;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGCONT, &sa, nullptr);
  std::atexit(PutBackTerminals);
}

}  // namespace

int HoldTerminal(int fd) {
  if (fd < 0 || !isatty(fd)) return 0;
  struct stat st {};
  if (fstat(fd, &st) != 0) return 0;
  JobSignalsBlocked blocked;
  int device = -1;
  for (int d = 0; d < kMaxDevices && device < 0; ++d) {
    if (g_job.devices[d].used && g_job.devices[d].rdev == st.st_rdev) device = d;
  }
  if (device < 0) {
    for (int d = 0; d < kMaxDevices && device < 0; ++d) {
      if (!g_job.devices[d].used) device = d;
    }
    if (device < 0) return 0;
    termios found{};
    if (tcgetattr(fd, &found) != 0) return 0;
    g_job.devices[device] = Device{true, st.st_rdev, found, false, {}};
  }
  for (int slot = 0; slot < kMaxHolders; ++slot) {
    Holder& h = g_job.holders[slot];
    if (h.id == 0) {
      const int uses = h.uses + 1;
      h = Holder{HolderId(slot, uses), fd, device, uses};
      InstallJobControl();
      return h.id;
    }
  }
  if (DeviceFd(device) < 0) g_job.devices[device].used = false;
  return 0;
}

const termios* TerminalAsFound(int holder) {
  const Holder* h = FindHolder(holder);
  return h == nullptr ? nullptr : &g_job.devices[h->device].found;
}

bool SetTerminalMode(int holder, const termios& mode) {
  Holder* h = FindHolder(holder);
  if (h == nullptr) return false;
  {
    JobSignalsBlocked blocked;
    g_job.devices[h->device].mode = mode;
    g_job.devices[h->device].has_mode = true;
  }
  return tcsetattr(h->fd, TCSANOW, &mode) == 0;
}

void LetGoTerminal(int holder) {
  Holder* h = FindHolder(holder);
  if (h == nullptr) return;
  JobSignalsBlocked blocked;
  const int device = h->device;
  const int fd = h->fd;
  *h = Holder{0, -1, -1, h->uses};
  if (DeviceFd(device) >= 0) return;
  // TCSANOW: waiting for output to drain first could hang on a stuck terminal.
  tcsetattr(fd, TCSANOW, &g_job.devices[device].found);
  g_job.devices[device] = Device{};
}

void PutBackTerminals() {
  JobSignalsBlocked blocked;
  SetFoundSettings();
  for (Device& d : g_job.devices) d = Device{};
  for (Holder& h : g_job.holders) h = Holder{0, -1, -1, h.uses};
}

termios RawSettings(const termios& found, RawFor what) {
  termios t = found;
  tcflag_t input_off = IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON;
  if (what == RawFor::kLine) input_off |= IXOFF;
  t.c_iflag &= ~input_off;
  if (what == RawFor::kLine) t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  if (what == RawFor::kKeyboard) {
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    t.c_cflag |= CS8;
  }
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return t;
}

void SetStopScreen(int fd) { g_job.stop_screen = fd; }

bool TakeRedrawAfterContinue() {
  if (g_job.redraw == 0) return false;
  g_job.redraw = 0;
  return true;
}

int OpenOwnTerminal(int fd, int access) {
  char name[256];
  if (ttyname_r(fd, name, sizeof name) != 0) return -1;
  const int own = open(name, access | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (own < 0) return -1;
  struct stat a {
  }, b{};
  if (fstat(fd, &a) != 0 || fstat(own, &b) != 0 || a.st_rdev != b.st_rdev) {
    close(own);
    return -1;
  }
  return own;
}

}  // namespace platform
