// The built-in FOSSIL: the caller's line named by ASKWELL_LINE.
//
// One driver serves every kind of line; what differs is how the descriptors were obtained
// (inherited or opened here) and what they are (socket, tty, anything else).
//
// The line is left as the BBS gave it. Inherited descriptors are never closed, never shut
// down and never switched to O_NONBLOCK (that flag lives in the open file description, which
// the BBS shares with us, and a crash would leave it set). Instead:
//   - sockets are read and written with MSG_DONTWAIT (and MSG_NOSIGNAL: no SIGPIPE);
//   - an inherited tty is opened once more by its name, with O_NOCTTY | O_NONBLOCK: a
//     description of our own on the same device, closed when the line is released (a tty's
//     POLLOUT promises room for a single byte only, so a blocking write could hang);
//   - pipes and files (and a tty that cannot be reopened) are polled before every read and
//     every write, and a write after POLLOUT is kept small enough that it cannot block
//     (PIPE_BUF on a pipe, less than the wake-up mark of a tty).
// A tty is switched to raw mode at 04h and let go at 05h, at every end of the program (an
// exit clean-up) and when the driver goes away. Its settings as found are kept once per device
// in the shared terminal table (terminals.h), which puts the device back when its last holder
// lets go: the console's keyboard may hold the same terminal in a local call.
//
// Output is held in a send buffer and pushed out when it fills, before every wait of the
// clock (a flush hook) and on 03h. A push or drain wait that makes no progress for the stall
// bound (Settings::stall_ms, which ASKWELL_STALL_SECONDS tunes) declares the line down, so
// that a caller who stops reading cannot hold the door for ever; a caller who reads slowly
// keeps the waits going, and they run the line wait check at every minute boundary, so that
// the caller's time still runs out. Release (05h) waits until every byte has reached the
// caller, as far as the kernel tells, for as long as the line takes them.
#include <fcntl.h>
#include <limits.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos/clock.h"
#include "platform/dos/descriptor.h"
#include "platform/dos/exit.h"
#include "platform/dos/settings.h"
#include "platform/dos/signals.h"
#include "platform/dos/terminals.h"
#include "platform/fossil/fossil.h"
#include "platform/fossil/telnet.h"
#include "platform/text/fields.h"

namespace platform {
namespace {

constexpr size_t kSendBufferSize = 65536;    // output held before a send must wait
constexpr size_t kInputLimit = 4096;         // type-ahead held; what comes beyond it is dropped
constexpr int64_t kRateWindowMs = 200;       // the line's rate is measured over this long
constexpr uint64_t kRateWindowBytes = 1024;  // or over this many bytes, when that is sooner
constexpr int64_t kQueuePollMs = 50;         // longest sleep while only the kernel holds output
constexpr int kQuickLooks = 128;             // looks at the kernel's queue before a short sleep
// QuickDrained answers without reading the line for at most this long after 03h last read it,
// so that a hang-up and arriving keys are still seen this soon while bytes go out one by one.
constexpr int64_t kQuickDrainMs = 50;
constexpr int kConnectTimeoutMs = 10000;
constexpr size_t kTtyChunk = 128;  // below the tty's wake-up mark of 256
constexpr size_t kPipeChunk = PIPE_BUF;
// At most this much in one send to a socket: a display file's longest run (showfile.cpp) in
// one call, which wakes a reader waiting for it once.
constexpr size_t kSocketChunk = 262144;

enum class Kind { kSocket, kTty, kOther };

bool IsFifo(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
}

Kind KindOf(int fd) {
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode)) return Kind::kSocket;
  if (isatty(fd)) return Kind::kTty;
  return Kind::kOther;
}

// A write to a pipe or tty could raise SIGPIPE (a pipe whose reader went away). The door
// treats that as a hang-up found by the failed write, never as a reason to die.
void IgnoreSigpipe() {
  struct sigaction old {};
  if (sigaction(SIGPIPE, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) {
    signal(SIGPIPE, SIG_IGN);
  }
}

// The line's two ends. An end opened here is owned (closed when the line is released); an
// inherited end is never closed. One descriptor that is both ends is owned once.
struct LineEnds {
  int in_fd = -1;
  int out_fd = -1;
  Descriptor own_in;    // in_fd, when it was opened here
  Descriptor own_out;   // out_fd, when it was opened here and is not in_fd
  bool serial = false;  // a device path on a tty: modem lines and the UART queue count

  // Descriptors the door was given (standard input and output, fd:N).
  static LineEnds Inherited(int in, int out) {
    LineEnds ends;
    ends.in_fd = in;
    ends.out_fd = out;
    return ends;
  }
  // One descriptor opened here for both ends.
  static LineEnds Opened(int fd, bool serial) {
    LineEnds ends;
    ends.in_fd = ends.out_fd = fd;
    ends.own_in.Reset(fd);
    ends.serial = serial;
    return ends;
  }
  bool OwnsIn() const { return own_in.IsOpen(); }
  bool OwnsOut() const { return own_out.IsOpen() || (own_in.IsOpen() && out_fd == in_fd); }
};

class LineDriver final : public FossilDriver {
 public:
  LineDriver(LineEnds ends, Clock& clock, ExitPath& exits, bool negotiate, int64_t stall_ms)
      : negotiate_(negotiate),
        clock_(clock),
        exits_(exits),
        in_fd_(ends.in_fd),
        out_fd_(ends.out_fd),
        own_in_(ends.OwnsIn()),
        own_out_(ends.OwnsOut()),
        owned_in_(std::move(ends.own_in)),
        owned_out_(std::move(ends.own_out)),
        serial_(ends.serial),
        in_kind_(KindOf(ends.in_fd)),
        out_kind_(KindOf(ends.out_fd)),
        out_fifo_(IsFifo(ends.out_fd)),
        stall_ms_(stall_ms) {
    IgnoreSigpipe();
    flush_id_ = clock_.hooks().AddFlush([this] { PushUntil(0); });
    cleanup_id_ = exits_.AddCleanup([this] {
      PushNow();
      RestoreTtys();
    });
  }

  ~LineDriver() override {
    clock_.hooks().RemoveFlush(flush_id_);
    exits_.RemoveCleanup(cleanup_id_);
    PushNow();
    RestoreTtys();
    CloseOwned();
  }

  void Call(FossilRegisters& regs) override {
    switch (regs.ax >> 8) {
      case kFossilSend:
        Send(static_cast<uint8_t>(regs.ax & 0xFF));
        regs.ax = HeldStatus();  // callers discard it: it costs no system call
        break;
      case kFossilReceive: regs.ax = Receive(); break;
      case kFossilStatus: regs.ax = Status(); break;
      case kFossilInit: regs.ax = Acquire() ? kFossilAnswer : 0; break;
      case kFossilRelease: Release(); break;
      default: break;
    }
  }

  void SendBlock(const uint8_t* data, size_t n, uint16_t /*port*/) override {
    // With nothing held before it, a block goes to a socket straight from the caller's bytes
    // as far as the socket takes them now (up to its first FF, which is sent as a blank): the
    // same bytes in the same order as through the buffer, without copying them into it.
    if (n > 0 && !down_ && out_fd_ >= 0 && out_kind_ == Kind::kSocket && Pending() == 0) {
      const void* ff = std::memchr(data, 0xFF, n);
      const size_t clean = ff ? static_cast<size_t>(static_cast<const uint8_t*>(ff) - data) : n;
      const size_t sent = SendDirect(data, clean);
      data += sent;
      n -= sent;
      handed_ += sent;
    }
    // The same buffer, flush and stall rules as byte by byte, a buffer's room at a time.
    while (n > 0 && !down_ && out_fd_ >= 0) {
      const size_t take = std::min(n, kSendBufferSize - std::min(Pending(), kSendBufferSize - 1));
      Compact();
      const size_t start = out_.size();
      out_.append(reinterpret_cast<const char*>(data), take);
      // FF is sent as a blank, as by 01h.
      for (char* at = out_.data() + start;
           (at = static_cast<char*>(std::memchr(at, 0xFF, out_.data() + out_.size() - at))) !=
           nullptr;) {
        *at++ = ' ';
      }
      data += take;
      n -= take;
      handed_ += take;
      if (Pending() >= kSendBufferSize) PushUntil(kSendBufferSize - 1);
    }
    // A block goes out as far as the line takes it now, as a driver sends while it fills.
    PushNow();
  }

  bool QuickDrained() override {
    if (clock_.Millis() - status_at_ >= kQuickDrainMs) return false;
    PushNow();
    return LineUp() && AllSent();
  }

  int WaitFd() const override { return down_ ? -1 : in_fd_; }

  // Also ends, with the line down, when nothing of the held output leaves for the stall
  // bound: the caller's own deadline may be longer than the bound the sysop set.
  bool WaitDrained(int64_t until_ms) override {
    int64_t stall_at = clock_.Millis() + stall_ms_;
    while (true) {
      const size_t before = Pending();
      PushNow();
      if (!LineUp()) return false;
      if (AllSent()) return true;
      const int64_t now = clock_.Millis();
      if (Pending() < before) stall_at = now + stall_ms_;
      if (now >= stall_at && Pending() > 0) {
        GoDown();
        return false;
      }
      if (now >= until_ms) return false;
      const int64_t wake = std::min({until_ms, stall_at, CheckDue()});
      if (Pending() > 0) {
        clock_.WaitOutput(out_fd_, wake);
      } else {
        // Only the UART's queue is left; it drains at the line's pace and has no descriptor
        // event of its own.
        clock_.Pause(static_cast<int>(std::clamp<int64_t>(wake - now, 1, 10)));
      }
      CheckDue();
    }
  }

  bool WaitDelivered(int64_t until_ms) override {
    int64_t stall_at = clock_.Millis() + stall_ms_;
    size_t left = SIZE_MAX;
    int64_t sleep_ms = 1;
    while (true) {
      if (down_) return false;
      if (out_fd_ < 0) return true;  // released: 05h delivered what there was
      PushNow();
      const size_t now_left = down_ ? SIZE_MAX : Unsent();
      // Checked before the line: a caller who read everything and then hung up got it all.
      if (now_left == 0) return true;
      Fill();  // a hang-up shows as the end of the input
      if (!LineUp()) return false;
      const int64_t now = clock_.Millis();
      if (now_left < left) {
        left = now_left;
        stall_at = now + stall_ms_;
      }
      if (now >= stall_at) {
        GoDown();
        return false;
      }
      if (now >= until_ms) return false;
      const int64_t wake = std::min({until_ms, stall_at, CheckDue()});
      // A reader seen taking bytes within the quick looks is reading now: the next wait
      // looks as quickly, for the rest comes within microseconds too.
      const bool reading = WaitForProgress(std::min(wake, now + sleep_ms));
      sleep_ms = reading ? 1 : std::min(sleep_ms * 2, kQueuePollMs);
      CheckDue();
    }
  }

  Backlog LineBacklog() override {
    Backlog b;
    if (down_ || out_fd_ < 0) return b;
    b.handed = handed_;
    b.held = Unsent();
    b.in_driver = Pending();
    // The caller's place in what was handed over; the kernel may count its own overhead in
    // what it holds, so this can be behind, never ahead.
    const uint64_t received = b.held >= handed_ ? 0 : handed_ - b.held;
    const int64_t now = clock_.Millis();
    if (b.held == 0) {
      // Caught up: all that was held when the window began has gone, so the line is at least
      // that fast (idle time after it says nothing more).
      if (window_at_ >= 0 && received >= window_from_ + kRateWindowBytes) {
        rate_ = (received - window_from_) * 1000 /
                static_cast<uint64_t>(std::max<int64_t>(now - window_at_, 1));
      }
      window_at_ = -1;
    } else if (window_at_ < 0) {
      window_at_ = now;
      window_from_ = received;
    } else if (received > window_from_) {
      // A window ends only with progress: the kernel may report what it holds in steps (a
      // socket buffer at a time), and a window that ended between two steps would see the
      // next step as a burst.
      const int64_t span = now - window_at_;
      const uint64_t moved = received - window_from_;
      if (span >= kRateWindowMs || moved >= kRateWindowBytes) {
        rate_ = moved * 1000 / static_cast<uint64_t>(std::max<int64_t>(span, 1));
        window_at_ = now;
        window_from_ = received;
      }
    }
    b.rate = rate_;
    return b;
  }

  void WaitForLine(int64_t until_ms) override {
    if (down_ || out_fd_ < 0) return;
    PushNow();
    Fill();
    if (!LineUp()) return;
    WaitForProgress(std::min(until_ms, CheckDue()));
    CheckDue();
  }

  void MarkDown() override { GoDown(); }

  void Drain(int ms) override {
    if (down_ || out_fd_ < 0) return;
    WaitDrained(clock_.Millis() + ms);
  }

 private:
  size_t Pending() const { return out_.size() - out_head_; }

  // What the kernel still queues for the line: bytes not yet acknowledged or read on a
  // socket, the tty's output queue (a pseudo-terminal passes its output on at once and shows
  // none), the bytes in a pipe.
  size_t KernelQueued() const {
    if (down_ || out_fd_ < 0) return 0;
    int queued = 0;
    int rc = -1;
    if (out_kind_ == Kind::kSocket) {
      rc = ioctl(out_fd_, SIOCOUTQ, &queued);
    } else if (out_kind_ == Kind::kTty) {
      rc = ioctl(out_fd_, TIOCOUTQ, &queued);
    } else if (out_fifo_) {
      rc = ioctl(out_fd_, FIONREAD, &queued);
    }
    return rc == 0 && queued > 0 ? static_cast<size_t>(queued) : 0;
  }

  // Bytes handed over that have not reached the caller, as far as the system can tell.
  size_t Unsent() const { return Pending() + KernelQueued(); }

  // Runs the line wait check when the wall clock's minute may have changed since it last
  // ran; returns the time by which it must run again.
  int64_t CheckDue() {
    const int64_t now = clock_.Millis();
    if (now >= check_at_) {
      check_at_ = now + MillisToNextMinute(clock_);
      RunWaitCheck();
    }
    return check_at_;
  }

  // Blocks until the line may have taken more, a hang-up or a signal, or `until_ms`. With
  // output in the send buffer, the line's own readiness says when; with only the kernel's
  // queue left there is no event for it, so this is a timed wait that the caller's input
  // (a hang-up included) ends sooner. True when the kernel's queue was seen to shrink in
  // the quick looks before such a wait.
  bool WaitForProgress(int64_t until_ms) {
    if (Pending() > 0) {
      clock_.WaitOutput(out_fd_, until_ms);
      return false;
    }
    // A fast reader empties the kernel's queue within microseconds: before a wait of a
    // millisecond or less, look again a few times first.
    if (until_ms - clock_.Millis() <= 1) {
      const size_t queued = KernelQueued();
      for (int look = 0; look < kQuickLooks && queued > 0; ++look) {
        sched_yield();
        if (KernelQueued() < queued) return true;
      }
    }
    const int fd = in_fd_;
    clock_.WaitInput(std::span<const int>(&fd, 1), until_ms);
    return false;
  }

  // Drops the bytes already sent from the front of the send buffer once they are at least as
  // many as those still held, so that a line that never quite empties does not make the
  // buffer grow by all that passes through it; each byte is moved at most once on average.
  void Compact() {
    if (out_head_ == 0 || out_head_ < Pending()) return;
    out_.erase(0, out_head_);
    out_head_ = 0;
  }

  // Hang-up is final: once down, the line stays down and what it held is dropped.
  void GoDown() {
    down_ = true;
    out_.clear();
    out_head_ = 0;
  }

  bool LineUp() {
    if (down_) return false;
    if (in_fd_ < 0 || out_fd_ < 0) return false;
    if (HangupSignalled()) {
      GoDown();
      return false;
    }
    if (serial_) {
      int bits = 0;
      // A pty has no modem lines (the ioctl fails): its hang-up shows on read and write.
      if (ioctl(in_fd_, TIOCMGET, &bits) == 0 && (bits & TIOCM_CAR) == 0) {
        GoDown();
        return false;
      }
    }
    return true;
  }

  bool AllSent() const {
    if (Pending() > 0) return false;
    if (serial_ && !down_ && out_fd_ >= 0) {
      int queued = 0;
      if (ioctl(out_fd_, TIOCOUTQ, &queued) == 0 && queued > 0) return false;
    }
    return true;
  }

  // The status as the driver's own state has it, without looking at the line.
  uint16_t HeldStatus() const {
    uint16_t ax = 0;
    if (in_head_ < in_.size()) ax |= kStatusCharWaiting;
    if (!down_ && in_fd_ >= 0 && out_fd_ >= 0) ax |= kStatusCarrier;
    if (Pending() == 0) ax |= kStatusAllSent;
    return ax;
  }

  // 03h: pushes what the line takes now, reads what has arrived, then answers.
  uint16_t Status() {
    status_at_ = clock_.Millis();
    PushNow();
    Fill();
    uint16_t ax = 0;
    if (in_head_ < in_.size()) ax |= kStatusCharWaiting;
    if (LineUp()) ax |= kStatusCarrier;
    if (AllSent()) ax |= kStatusAllSent;
    return ax;
  }

  // One non-blocking read into the input buffer, through the telnet filter. At most
  // kInputLimit received bytes wait to be taken: far more than any caller types ahead. What
  // arrives beyond them is read and dropped, so that a caller who keeps sending neither makes
  // the door grow nor blocks its own line (a hang-up behind the flood is still seen).
  void Fill() {
    if (down_ || in_fd_ < 0) return;
    if (in_head_ > 0 && in_head_ >= in_.size() - in_head_) {
      in_.erase(0, in_head_);
      in_head_ = 0;
    }
    char buf[4096];
    ssize_t n;
    if (in_kind_ == Kind::kSocket) {
      do {
        n = recv(in_fd_, buf, sizeof buf, MSG_DONTWAIT);
      } while (n < 0 && errno == EINTR);
    } else {
      if (!ReadyNow(in_fd_, POLLIN)) return;
      do {
        n = read(in_fd_, buf, sizeof buf);
      } while (n < 0 && errno == EINTR);
    }
    if (n > 0) {
      filter_.Feed(std::string_view(buf, static_cast<size_t>(n)), in_);
      // Answers to the client's telnet requests leave with the next output.
      if (std::string replies = filter_.TakeReplies(); !replies.empty() && !down_) {
        Compact();
        out_ += replies;
      }
      if (in_.size() - in_head_ > kInputLimit) in_.resize(in_head_ + kInputLimit);
    } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
      GoDown();  // end of input, EIO from a hung-up tty, a reset connection
    }
  }

  // True when `fd` has an event for `events` (or a hang-up or error, which the read or write
  // then reports) without waiting; a descriptor that is no longer open takes the line down.
  bool ReadyNow(int fd, short events) {
    pollfd p{fd, events, 0};
    if (poll(&p, 1, 0) <= 0 || p.revents == 0) return false;
    if (p.revents & POLLNVAL) {
      GoDown();
      return false;
    }
    return true;
  }

  // Writes what the line takes now, without blocking.
  void PushNow() {
    while (!down_ && out_fd_ >= 0 && Pending() > 0) {
      const char* data = out_.data() + out_head_;
      if (out_kind_ == Kind::kSocket) {
        const size_t sent = SendDirect(reinterpret_cast<const uint8_t*>(data), Pending());
        if (!down_) out_head_ += sent;  // a line gone down holds nothing any more
        break;
      }
      if (!ReadyNow(out_fd_, POLLOUT)) return;
      // After POLLHUP or POLLERR the write fails and says why; after POLLOUT it cannot block.
      const size_t chunk = out_kind_ == Kind::kTty ? kTtyChunk : kPipeChunk;
      const ssize_t n = write(out_fd_, data, std::min(Pending(), chunk));
      if (n > 0) {
        out_head_ += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK) return;
      GoDown();  // EPIPE, EIO, ECONNRESET: the caller is gone
    }
    if (Pending() == 0) {
      out_.clear();
      out_head_ = 0;
    }
  }

  // Sends from `data` on a socket what it takes now, without blocking; how much it took.
  size_t SendDirect(const uint8_t* data, size_t n) {
    size_t sent = 0;
    while (sent < n && !down_) {
      const ssize_t r =
          send(out_fd_, data + sent, std::min(n - sent, kSocketChunk), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (r > 0) {
        sent += static_cast<size_t>(r);
        continue;
      }
      if (r < 0 && errno == EINTR) continue;
      if (r == 0 || errno == EAGAIN || errno == EWOULDBLOCK) break;
      GoDown();  // EPIPE, ECONNRESET: the caller is gone
    }
    return sent;
  }

  // Pushes until at most `keep` bytes are held, blocking in the clock's output wait. A line
  // that takes nothing for the stall bound is declared down.
  void PushUntil(size_t keep) {
    int64_t deadline = clock_.Millis() + stall_ms_;
    while (!down_ && out_fd_ >= 0 && Pending() > keep) {
      const size_t before = Pending();
      PushNow();
      if (down_ || Pending() <= keep) return;
      if (Pending() < before) deadline = clock_.Millis() + stall_ms_;
      if (HangupSignalled() || clock_.Millis() >= deadline) {
        GoDown();
        return;
      }
      clock_.WaitOutput(out_fd_, std::min(deadline, CheckDue()));
      CheckDue();
    }
  }

  void Send(uint8_t c) {
    if (down_ || out_fd_ < 0) return;
    // FF is code page 437's non-breaking space; sent as a blank it needs no telnet escape.
    Compact();
    out_.push_back(static_cast<char>(c == 0xFF ? 0x20 : c));
    ++handed_;
    if (Pending() >= kSendBufferSize) PushUntil(kSendBufferSize - 1);
  }

  uint16_t Receive() {
    while (in_head_ == in_.size()) {
      Fill();
      if (in_head_ < in_.size()) break;
      if (!LineUp()) return 0;
      const int fd = in_fd_;
      clock_.WaitInput(std::span<const int>(&fd, 1), clock_.Millis() + 60000);
    }
    return static_cast<uint8_t>(in_[in_head_++]);
  }

  bool Acquire() {
    if (!LineUp()) return false;
    if (saved_.empty()) MakeRaw();
    // A telnet client on a socket is offered the door's echo and no go-ahead, once, before
    // anything else reaches it.
    if (negotiate_ && in_kind_ == Kind::kSocket) {
      negotiate_ = false;
      Compact();
      out_ += filter_.StartNegotiating();
    }
    return true;
  }

  void Release() {
    WaitDelivered(INT64_MAX);
    RestoreTtys();
    CloseOwned();
  }

  // Raw mode for the run: no echo, no line editing, no signals from keys, no CR/LF
  // translation in either direction, no XON/XOFF. The speed, character size, parity and
  // modem control (c_cflag) stay as the BBS set them. The settings as found are kept in the
  // shared terminal table, once per device (the console's keyboard may hold the same one).
  void MakeRaw() {
    for (int fd : {in_fd_, out_fd_}) {
      if (fd < 0 || !isatty(fd)) continue;
      struct stat st {};
      if (fstat(fd, &st) != 0) continue;
      bool seen = false;
      for (const SavedTty& s : saved_) seen = seen || (s.dev == st.st_rdev);
      if (seen) continue;
      const int holder = HoldTerminal(fd);
      const termios* found = TerminalAsFound(holder);
      if (found == nullptr) continue;
      saved_.push_back(SavedTty{holder, st.st_rdev});
      SetTerminalMode(holder, RawSettings(*found, RawFor::kLine));
    }
  }

  // Lets go of the line's terminals; each is put back as found once its last holder has let
  // go (at once, without waiting for output to drain, which could hang on a stalled line).
  void RestoreTtys() {
    for (const SavedTty& s : saved_) LetGoTerminal(s.holder);
    saved_.clear();
  }

  void CloseOwned() {
    owned_in_.Reset();
    owned_out_.Reset();
    if (own_in_) in_fd_ = -1;
    if (own_out_) out_fd_ = -1;
    own_in_ = own_out_ = false;
  }

  struct SavedTty {
    int holder;  // in the shared terminal table
    dev_t dev;
  };

  bool negotiate_;  // ASKWELL_TELNET=negotiate, until the offer has been made
  Clock& clock_;
  ExitPath& exits_;
  int in_fd_;
  int out_fd_;
  bool own_in_;   // in_fd_ is owned_in_'s
  bool own_out_;  // out_fd_ is owned_out_'s, or owned_in_'s when the two are one
  Descriptor owned_in_;
  Descriptor owned_out_;
  bool serial_;
  Kind in_kind_;
  Kind out_kind_;
  bool out_fifo_;
  int64_t stall_ms_;
  int64_t check_at_ = 0;               // when the line wait check is due (CheckDue)
  int64_t status_at_ = INT64_MIN / 2;  // when 03h last read the line (QuickDrained)
  uint64_t handed_ = 0;                // bytes taken by 01h and SendBlock
  // The line's rate (LineBacklog): the current measuring window's start (-1: none, the line
  // had caught up) and the caller's place then; the last rate measured.
  int64_t window_at_ = -1;
  uint64_t window_from_ = 0;
  uint64_t rate_ = 0;
  bool down_ = false;
  std::string out_;
  size_t out_head_ = 0;
  std::string in_;
  size_t in_head_ = 0;
  TelnetFilter filter_;
  std::vector<SavedTty> saved_;
  int flush_id_ = 0;
  int cleanup_id_ = 0;
};

// The driver of a line that could not be opened (or of `none`): 04h gets no answer, the
// line is never up, nothing is ever waiting.
class AbsentDriver final : public FossilDriver {
 public:
  void Call(FossilRegisters& regs) override { regs.ax = 0; }
  bool WaitDrained(int64_t) override { return true; }
  void MarkDown() override {}
  void Drain(int) override {}
};

// A setting that names no line it can be: `why` says what is wrong with it.
Status BadSetting(const std::string& setting, std::string_view why) {
  return Status(kErrPathNotFound, 0, "parse", setting, why);
}

// Checks that `fd` (`what` in the reason: "standard input", "descriptor 5") is open for the
// access the line needs.
Status CheckOpen(int fd, bool read, bool write, const std::string& what) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0) {
    const int err = errno;
    return Status(DosError(err, write), err, "inherit", what,
                  what + " is not open: " + std::strerror(err));
  }
  const int mode = flags & O_ACCMODE;
  if ((read && mode == O_WRONLY) || (write && mode == O_RDONLY)) {
    return Status(kErrAccessDenied, 0, "inherit", what,
                  what + " is not open for " +
                      (read && write ? "reading and writing"
                       : read        ? "reading"
                                     : "writing"));
  }
  return Status();
}

bool ParseInt(const std::string& text, int max, int& value) {
  if (text.size() > 9) return false;
  const std::optional<int64_t> number = platform::text::WholeDecimal(text);
  if (!number || *number > max) return false;
  value = static_cast<int>(*number);
  return true;
}

// Connects a stream socket to `addr` (`address` in a failure) and gives its descriptor.
// The connect is bounded, so that an unreachable host does not hold the door for minutes.
Status ConnectTo(const sockaddr* addr, socklen_t len, int family, const std::string& address,
                 int* connected) {
  *connected = -1;
  int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    const int err = errno;
    return Status(DosError(err, true), err, "socket", address,
                  std::string("cannot make a socket: ") + std::strerror(err));
  }
  int err = 0;
  if (connect(fd, addr, len) != 0) {
    err = errno;
    if (err == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      int n;
      do {
        n = poll(&p, 1, kConnectTimeoutMs);
      } while (n < 0 && errno == EINTR);
      socklen_t elen = sizeof err;
      if (n == 0) {
        err = ETIMEDOUT;
      } else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &elen) != 0) {
        err = errno;
      }
    }
  }
  if (err != 0) {
    close(fd);
    return Status::FromErrno(err, false, "connect", address);
  }
  *connected = fd;
  return Status();
}

Status OpenTcp(const std::string& rest, LineEnds& ends) {
  const size_t colon = rest.rfind(':');
  if (colon == std::string::npos || colon == 0) {
    return BadSetting("tcp:" + rest, "expected tcp:HOST:PORT");
  }
  std::string host = rest.substr(0, colon);
  const std::string port = rest.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  int port_number = 0;
  if (!ParseInt(port, 65535, port_number) || port_number == 0) {
    return BadSetting("tcp:" + rest, "bad port \"" + port + "\"");
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  const auto unresolved = [&host](const std::string& why) {
    return Status(kErrPathNotFound, 0, "resolve", host, "cannot resolve " + host + ": " + why);
  };
  if (rc != 0) return unresolved(gai_strerror(rc));
  // What the last address tried said; getaddrinfo answers at least one address or fails.
  Status connected = unresolved("no address");
  int fd = -1;
  for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
    connected = ConnectTo(a->ai_addr, a->ai_addrlen, a->ai_family, rest, &fd);
  }
  freeaddrinfo(found);
  if (fd < 0) return connected;
  ends = LineEnds::Opened(fd, false);
  return Status();
}

Status OpenUnix(const std::string& path, LineEnds& ends) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof addr.sun_path) {
    return BadSetting("unix:" + path, path.empty() ? "no socket path" : "socket path too long");
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = -1;
  if (Status connected =
          ConnectTo(reinterpret_cast<const sockaddr*>(&addr), sizeof addr, AF_UNIX, path, &fd);
      !connected.ok()) {
    return connected;
  }
  ends = LineEnds::Opened(fd, false);
  return Status();
}

// A serial port. O_NOCTTY: the door must not become the port's controlling process (a
// hang-up would then be a signal to us). O_NONBLOCK: the open must not wait for carrier when
// CLOCAL is off; the descriptor is our own, so the flag leaves with it when it is closed.
Status OpenDevice(const std::string& path, LineEnds& ends) {
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Status::FromErrno(errno, true, "open", path);
  ends = LineEnds::Opened(fd, isatty(fd) != 0);
  return Status();
}

// Moves inherited tty ends onto descriptions of our own (one for both when they are the
// same device).
void UseOwnTtyDescriptions(LineEnds& ends) {
  const int in = OpenOwnTerminal(ends.in_fd, O_RDWR);
  if (ends.out_fd == ends.in_fd) {
    if (in >= 0) ends = LineEnds::Opened(in, false);
    return;
  }
  struct stat a {
  }, b{};
  const bool same = in >= 0 && fstat(ends.in_fd, &a) == 0 && fstat(ends.out_fd, &b) == 0 &&
                    isatty(ends.out_fd) && a.st_rdev == b.st_rdev;
  const int out = same ? in : OpenOwnTerminal(ends.out_fd, O_RDWR);
  if (in >= 0) {
    ends.in_fd = in;
    ends.own_in.Reset(in);
  }
  if (out >= 0) {
    ends.out_fd = out;
    // The same description as the input's when the two are one terminal: owned once.
    if (out != in) ends.own_out.Reset(out);
  }
}

Status OpenLine(const std::string& setting, LineEnds& ends) {
  if (setting == "stdio") {
    if (Status in = CheckOpen(0, true, false, "standard input"); !in.ok()) return in;
    if (Status out = CheckOpen(1, false, true, "standard output"); !out.ok()) return out;
    ends = LineEnds::Inherited(0, 1);
    UseOwnTtyDescriptions(ends);
    return Status();
  }
  if (setting == "none") return BadSetting(setting, "no line is configured");
  if (setting.rfind("fd:", 0) == 0) {
    const std::string number = setting.substr(3);
    int fd = 0;
    if (!ParseInt(number, INT_MAX, fd)) {
      return BadSetting(setting, "bad descriptor number \"" + number + "\"");
    }
    if (Status open = CheckOpen(fd, true, true, "descriptor " + number); !open.ok()) return open;
    ends = LineEnds::Inherited(fd, fd);
    UseOwnTtyDescriptions(ends);
    return Status();
  }
  if (setting.rfind("tcp:", 0) == 0) return OpenTcp(setting.substr(4), ends);
  if (setting.rfind("unix:", 0) == 0) return OpenUnix(setting.substr(5), ends);
  if (setting.rfind("/dev/", 0) == 0) return OpenDevice(setting, ends);
  return BadSetting(setting,
                    "unknown line (stdio, fd:N, tcp:HOST:PORT, unix:PATH, a /dev/ path or none)");
}

}  // namespace

bool LineIsStdio(const char* setting) {
  return setting == nullptr || *setting == '\0' || std::strcmp(setting, "stdio") == 0;
}

namespace {

// The line a setting names, "stdio" for the unset one.
std::string LineSetting(const char* setting) { return LineIsStdio(setting) ? "stdio" : setting; }

}  // namespace

std::unique_ptr<FossilDriver> OpenLineDriver(const char* setting, const Settings& settings,
                                             Clock& clock, ExitPath& exits, Status* status) {
  LineEnds ends;
  Status opened = OpenLine(LineSetting(setting), ends);
  const bool open = opened.ok();
  if (status) *status = std::move(opened);
  if (!open) return std::make_unique<AbsentDriver>();
  return std::make_unique<LineDriver>(std::move(ends), clock, exits, settings.telnet_negotiate,
                                      settings.stall_ms);
}

std::string LineFailureText(const char* setting, const Status& failed) {
  if (failed.ok()) return "";
  return "ASKWELL_LINE=" + LineSetting(setting) + ": " + failed.Reason();
}

}  // namespace platform
