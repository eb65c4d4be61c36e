#include "platform/console/console.h"

#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iterator>
#include <optional>

#include "platform/console/outlet.h"
#include "platform/console/screen_worker.h"
#include "platform/console/terminal.h"
#include "platform/dos/clock.h"
#include "platform/dos/exit.h"
#include "platform/dos/signals.h"
#include "platform/dos/terminals.h"

namespace platform {
namespace {

// How long the bytes after an ESC may take to arrive before the ESC counts as a key of its own.
constexpr int64_t kEscapeWaitMs = 30;
// A deadline that never comes: the wait then ends only for input or a signal.
constexpr int64_t kForever = INT64_MAX / 4;
// Stream output is held up to this many bytes before it is written out unasked, and written
// out at least this often while text keeps coming.
constexpr size_t kHoldBytes = 65536;
constexpr int64_t kStreamMs = 500;
// A stream that cannot take this much is no longer kept up with: it is given up.
constexpr size_t kMostHeld = 16 * kHoldBytes;
// A terminal is repainted at least this often while text is written to it.
constexpr int64_t kRepaintMs = 50;
// While the program waits for a slow line, the display is brought up to date this often.
constexpr int64_t kOutputWaitMs = 250;

}  // namespace

struct Console::Impl {
  Impl(Clock& c, ExitPath& e, ScreenModel& screen) : clock(c), exits(e), worker(screen) {}

  Clock& clock;
  ExitPath& exits;
  ScreenWorker worker;  // long writes to the model; caught up before the model is used

  enum class Show { kNowhere, kTerminal, kStream };
  enum class Keys { kNone, kTerminal, kStream, kQueue };

  Show show = Show::kNowhere;
  int given_fd = -1;      // the descriptor the display was given
  Outlet out;             // the display's descriptor and what waits for it
  bool given_up = false;  // a stream that stalled: nothing more is written to it
  int notice_fd = -1;     // where a given-up display is reported
  std::optional<term::Frame>
      shown;          // what the terminal shows once `out` is written; none: not known
  bool left = false;  // the terminal was given back at the end
  int bells_shown = 0;
  bool utf8 = false;
  int64_t flushed_at = 0;  // when the display was last brought up to date
  int64_t ticked_at = 0;   // when an output wait last did so

  bool record = false;  // test mode: the character stream is kept for TakeStream
  std::string recorded;

  Keys keys = Keys::kNone;
  int in_fd = -1;
  bool break_key = false;
  bool ended = false;  // the keyboard's input has ended
  bool end_on_hangup = false;
  std::string raw;              // bytes read from the keyboard, not yet decoded
  int64_t raw_at = 0;           // when the last of them arrived
  std::deque<uint8_t> pending;  // decoded keys
  int tty_holder = 0;           // the keyboard terminal in the shared terminal table; 0: none
  bool raw_on = false;
  bool line_ended_by_cr = false;  // the last ReadLine ended at CR
  bool utf8_keys = false;         // the keyboard terminal types UTF-8
  bool locale_utf8 = true;        // terminals are drawn and read in UTF-8 (UseUtf8Terminals)

  int flush_hook = 0;
  int output_wait_hook = 0;
  int cleanup = 0;

  // A stream that has taken nothing for a second cannot be drawn again later: it is given up,
  // and that is said once where it can be.
  void CheckStream() {
    if (!out.Failed() && out.Stalled()) GiveUp();
  }
  void GiveUp() {
    out.Fail();
    given_up = true;
    clock.hooks().WatchForOutputRoom(-1);
    if (notice_fd < 0) return;
    static const char kNotice[] =
        "The local screen took no output for a second: nothing more is written to it.\n";
    pollfd p{notice_fd, POLLOUT, 0};
    if (poll(&p, 1, 0) == 1 && (p.revents & POLLOUT)) {
      ssize_t ignored = write(notice_fd, kNotice, sizeof kNotice - 1);
      (void)ignored;
    }
  }

  // After a flush: while output waits for room, the program's waits also end for that room.
  void Watch() {
    const bool waiting =
        !out.Failed() && (out.Pending() > 0 || (show == Show::kTerminal && !shown && !left));
    clock.hooks().WatchForOutputRoom(waiting ? out.Fd() : -1);
  }

  // Raw mode on the keyboard terminal; a keyboard that was put back becomes raw again when it
  // is read again.
  void RawMode() {
    if (raw_on || keys != Keys::kTerminal || in_fd < 0) return;
    if (tty_holder == 0) tty_holder = HoldTerminal(in_fd);
    const termios* found = TerminalAsFound(tty_holder);
    if (found == nullptr) return;
    if (SetTerminalMode(tty_holder, RawSettings(*found, RawFor::kKeyboard))) raw_on = true;
  }

  // Lets go of the keyboard terminal: it is put back as found once nothing else (the line
  // driver, on the same terminal in a local call) holds it.
  void RestoreKeyboard() {
    LetGoTerminal(tty_holder);
    tty_holder = 0;
    raw_on = false;
  }

  void ReadAvailable() {
    if ((keys != Keys::kTerminal && keys != Keys::kStream) || in_fd < 0 || ended) return;
    if (keys == Keys::kTerminal) RawMode();
    pollfd p{in_fd, POLLIN, 0};
    int n = poll(&p, 1, 0);
    if (n < 0) {
      if (errno != EINTR) ended = true;
      return;
    }
    if (n == 0) return;
    if (p.revents & POLLNVAL) {
      ended = true;
      WakeWaits();
      return;
    }
    char buf[256];
    ssize_t r = read(in_fd, buf, sizeof buf);
    if (r > 0) {
      raw.append(buf, static_cast<size_t>(r));
      raw_at = clock.Millis();
    } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
      ended = true;
      // No descriptor will say so again: the next wait returns at once, so that its caller
      // sees the keyboard's end (for a local call, the end of the call).
      WakeWaits();
    }
  }
  // Moves the keyboard's bytes into keys. The local break key ends the program when it is
  // the next key to be read, so keys typed before it are still read first.
  void Decode() {
    const bool timed_out = ended || clock.Millis() - raw_at >= kEscapeWaitMs;
    while (!raw.empty()) {
      if (break_key && raw[0] == '\x03') {
        if (!pending.empty()) return;
        Halt(255);  // the exit path's clean-ups put the screen and the terminal back
      }
      std::string decoded;
      size_t used = 1;
      if (keys == Keys::kTerminal) {
        used = term::DecodeKey(raw, timed_out, decoded, utf8_keys);
        if (used == 0) return;
      } else {
        decoded.push_back(raw[0]);
      }
      raw.erase(0, used);
      for (char c : decoded) pending.push_back(static_cast<uint8_t>(c));
    }
  }
};

Console::Console(Clock& clock, ExitPath& exits)
    : impl_(std::make_unique<Impl>(clock, exits, screen_)) {
  impl_->flush_hook = clock.hooks().AddFlush([this] { Flush(); });
  impl_->output_wait_hook = clock.hooks().AddOutputWait([this] {
    const int64_t now = impl_->clock.Millis();
    if (now - impl_->ticked_at < kOutputWaitMs) return;
    impl_->ticked_at = now;
    Flush();
  });
}

Console::Console(Clock& clock, ExitPath& exits, ForTest) : Console(clock, exits) {
  impl_->record = true;
  impl_->keys = Impl::Keys::kQueue;
}

Console::~Console() {
  Restore();
  WaitHooks& hooks = impl_->clock.hooks();
  hooks.RemoveFlush(impl_->flush_hook);
  hooks.RemoveOutputWait(impl_->output_wait_hook);
  if (impl_->cleanup != 0) impl_->exits.RemoveCleanup(impl_->cleanup);
  hooks.WatchForOutputRoom(-1);
  SetStopScreen(-1);
}

namespace {

// Every way out puts the terminal back; an earlier registration may have been used up by an
// end (an end takes each clean-up off as it runs it), so the clean-up is registered afresh.
void RegisterCleanup(ExitPath& exits, Console& con, int& id) {
  if (id != 0) exits.RemoveCleanup(id);
  id = exits.AddCleanup([&con] { con.Restore(); });
}

}  // namespace

void Console::ShowOn(int fd) {
  if (isatty(fd)) {
    ShowOnTerminal(fd);
  } else {
    ShowAsStream(fd);
  }
}

void Console::KeyboardFrom(int fd, bool break_key) {
  if (isatty(fd)) {
    KeyboardFromTerminal(fd, break_key);
  } else {
    KeyboardFromStream(fd, break_key);
  }
}

void Console::ShowOnTerminal(int fd) {
  Impl& k = *impl_;
  if (k.show == Impl::Show::kTerminal && fd == k.given_fd && !k.left) {
    // The same terminal again: only drawn anew.
    Flush();
    k.shown.reset();
    return;
  }
  LeaveDisplay();
  k.show = Impl::Show::kTerminal;
  k.given_fd = fd;
  k.out.Open(fd);
  k.given_up = false;
  k.left = false;
  k.shown.reset();
  k.bells_shown = Screen().bells();
  k.utf8 = impl_->locale_utf8;
  SetStopScreen(k.out.Fd());
  RegisterCleanup(impl_->exits, *this, k.cleanup);
}

namespace {

// True for a descriptor whose writes are all thrown away: the null device, a character device
// with the device number of /dev/null. A stream there is shown nowhere, at no cost.
bool Discards(int fd) {
  struct stat st {
  }, null{};
  return fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && stat("/dev/null", &null) == 0 &&
         S_ISCHR(null.st_mode) && st.st_rdev == null.st_rdev;
}

}  // namespace

void Console::ShowAsStream(int fd) {
  if (Discards(fd)) {
    ShowNowhere();
    return;
  }
  Impl& k = *impl_;
  LeaveDisplay();
  k.show = Impl::Show::kStream;
  k.given_fd = fd;
  k.out.Open(fd);
  k.given_up = false;
  RegisterCleanup(impl_->exits, *this, k.cleanup);
}

void Console::ShowNowhere() {
  Impl& k = *impl_;
  LeaveDisplay();
  k.show = Impl::Show::kNowhere;
  k.given_fd = -1;
  k.out.Close();
}

void Console::UseUtf8Terminals(bool utf8) { impl_->locale_utf8 = utf8; }

void Console::NoticeTo(int fd) { impl_->notice_fd = fd; }

bool Console::DisplayGivenUp() const { return impl_->given_up; }

bool Console::ShownOnTerminal() const { return impl_->show == Impl::Show::kTerminal; }

bool Console::ShownNowhere() const { return impl_->show == Impl::Show::kNowhere; }

void Console::KeyboardFromTerminal(int fd, bool break_key) {
  KeyboardFromStream(fd, break_key);
  impl_->keys = Impl::Keys::kTerminal;
  impl_->utf8_keys = impl_->locale_utf8;
  impl_->RawMode();
}

void Console::KeyboardFromStream(int fd, bool break_key) {
  NoKeyboard();
  impl_->keys = Impl::Keys::kStream;
  impl_->in_fd = fd;
  impl_->break_key = break_key;
  RegisterCleanup(impl_->exits, *this, impl_->cleanup);
}

void Console::NoKeyboard() {
  impl_->RestoreKeyboard();
  impl_->keys = Impl::Keys::kNone;
  impl_->in_fd = -1;
  impl_->ended = false;
  impl_->raw.clear();
  impl_->pending.clear();
}

void Console::EndOnHangupSignal(bool on) { impl_->end_on_hangup = on; }

void Console::Write(std::string_view text) {
  Screen().Write(text);
  Wrote(text);
}

ScreenModel& Console::Screen() {
  impl_->worker.CatchUp();
  return screen_;
}

int Console::WhereX() const {
  impl_->worker.CatchUp();
  return screen_.CursorX();
}

int Console::WhereY() const {
  impl_->worker.CatchUp();
  return screen_.CursorY();
}

void Console::WriteKeepingRows(std::string_view text, int last_row, bool plain) {
  impl_->worker.WriteKeepingRows(text, last_row, plain);
  Wrote(text);
}

void Console::Wrote(std::string_view text) {
  Impl& k = *impl_;
  if (k.record) k.recorded.append(text);
  if (k.show == Impl::Show::kStream && !k.given_up && !k.out.Failed()) {
    k.out.Add(text);
    if (k.out.Pending() >= kHoldBytes) {
      // A stream that is read more slowly than the door writes holds the door back, but
      // only while it keeps taking bytes.
      if (!k.out.Push()) k.out.Drain(kHoldBytes - 1);
      k.CheckStream();
      if (!k.out.Failed() && k.out.Pending() >= kMostHeld) k.GiveUp();
      k.Watch();
    } else if (k.clock.Millis() - k.flushed_at >= kStreamMs) {
      Flush();
    }
  } else if (k.show == Impl::Show::kTerminal) {
    // Long output with no wait in between still shows as it goes.
    if (k.clock.Millis() - k.flushed_at >= kRepaintMs) Flush();
  }
}

void Console::WriteLine(std::string_view text) {
  std::string line(text);
  line += "\r\n";
  Write(line);
}

void Console::GotoXY(int col, int row) {
  // As the PC console library does, a position off the screen is ignored.
  if (col < 1 || col > ScreenModel::kCols || row < 1 || row > ScreenModel::kRows) return;
  Screen().SetCursor(col, row);
}

void Console::ClrEol() { Screen().ClearToEol(); }
void Console::ClrScr() { Screen().ClearScreen(); }

void Console::TextColor(int color) {
  Screen().SetAttr(static_cast<uint8_t>((Screen().Attr() & 0x70) | (color & 0x8F)));
}

void Console::TextBackground(int color) {
  Screen().SetAttr(static_cast<uint8_t>((Screen().Attr() & 0x8F) | ((color & 0x07) << 4)));
}

void Console::TextAttr(uint8_t attr) { Screen().SetAttr(attr); }

bool Console::KeyPressed() {
  Impl& k = *impl_;
  if (k.keys == Impl::Keys::kQueue || k.keys == Impl::Keys::kNone) return !k.pending.empty();
  if (k.break_key && BreakSignalled()) Halt(255);
  k.ReadAvailable();
  k.Decode();
  // The start of a key sequence is given its few milliseconds here, so that a lone ESC is
  // seen without waiting for the caller's next wake-up.
  while (k.pending.empty() && !k.raw.empty() && !k.ended) {
    int64_t left = k.raw_at + kEscapeWaitMs - k.clock.Millis();
    if (left > 0) {
      pollfd p{k.in_fd, POLLIN, 0};
      poll(&p, 1, static_cast<int>(left));
    }
    k.ReadAvailable();
    if (left <= 0) k.raw_at = k.clock.Millis() - kEscapeWaitMs;
    k.Decode();
  }
  return !k.pending.empty();
}

uint8_t Console::ReadKey() {
  Impl& k = *impl_;
  while (true) {
    if (!k.pending.empty()) {
      uint8_t key = k.pending.front();
      k.pending.pop_front();
      return key;
    }
    if (k.keys == Impl::Keys::kQueue || k.keys == Impl::Keys::kNone) {
      RunError(100, unit::kConsole);
    }
    if ((k.break_key && BreakSignalled()) || (k.end_on_hangup && HangupSignalled())) Halt(255);
    k.ReadAvailable();
    k.Decode();
    if (!k.pending.empty()) continue;
    if (k.ended) RunError(100, unit::kConsole);
    const int fds[1] = {k.in_fd};
    const int64_t until = k.raw.empty() ? kForever : k.raw_at + kEscapeWaitMs;
    k.clock.WaitInput(fds, until);
  }
}

bool Console::KeyboardEnded() const {
  const Impl& k = *impl_;
  return (k.keys == Impl::Keys::kTerminal || k.keys == Impl::Keys::kStream) && k.ended &&
         k.raw.empty() && k.pending.empty();
}

int Console::KeyboardFd() const {
  const Impl& k = *impl_;
  if ((k.keys != Impl::Keys::kTerminal && k.keys != Impl::Keys::kStream) || k.ended) return -1;
  return k.in_fd;
}

std::string Console::ReadLine(int max) {
  std::string line;
  bool first = true;
  while (true) {
    const uint8_t key = ReadKey();
    // An LF straight after the CR that ended the last line belongs to that line's end; an
    // LF of its own ends a line, as lines piped in from a Linux file end.
    if (key == '\n' && first && impl_->line_ended_by_cr) {
      first = false;
      continue;
    }
    first = false;
    if (key == '\r' || key == '\n') {
      impl_->line_ended_by_cr = key == '\r';
      return line;
    }
    if (key == 0) {
      ReadKey();  // an extended key's scan code: no text
    } else if (key == '\b') {
      if (!line.empty()) {
        line.pop_back();
        Write("\b \b");
      }
    } else if (key == 0x1B) {
      std::string erase;
      for (size_t i = 0; i < line.size(); ++i) erase += "\b \b";
      line.clear();
      if (!erase.empty()) Write(erase);
    } else if (key >= 0x20 && static_cast<int>(line.size()) < max) {
      line.push_back(static_cast<char>(key));
      Write(std::string_view(&line.back(), 1));
    }
  }
}

void Console::Flush() {
  Impl& k = *impl_;
  k.flushed_at = k.clock.Millis();
  if (k.show == Impl::Show::kStream) {
    if (!k.given_up) {
      k.out.Push();
      k.CheckStream();
    }
  } else if (k.show == Impl::Show::kTerminal && !k.left && !k.out.Failed()) {
    if (TakeRedrawAfterContinue()) {
      // Back from a stop: the terminal was the shell's meanwhile.
      k.out.Drop();
      k.shown.reset();
    }
    bool draw = k.out.Push();
    if (!draw && k.out.Stalled()) {
      // What it did not take in a second is dropped; once it takes output again it gets the
      // whole screen anew.
      k.out.Drop();
      k.shown.reset();
      draw = true;
    }
    // A frame still on its way goes first; the next one is the difference from it.
    if (draw && (k.shown || k.out.Writable())) {
      term::Frame frame = term::Snapshot(Screen());
      std::string bytes = term::Render(k.shown ? &*k.shown : nullptr, frame, k.utf8);
      if (Screen().bells() != k.bells_shown) {
        bytes += '\a';
        k.bells_shown = Screen().bells();
      }
      k.out.Add(bytes);
      k.shown = frame;
      k.out.Push();
    }
  }
  k.Watch();
}

void Console::LeaveDisplay() {
  Impl& k = *impl_;
  Flush();
  if (k.show == Impl::Show::kStream && !k.given_up) {
    k.out.Drain();
  } else if (k.show == Impl::Show::kTerminal && !k.left) {
    // The last frame, then the terminal as the shell expects it: colours reset, the cursor
    // shown, on a fresh line below the last text. All of it only as far as the terminal
    // takes it: a stuck screen never holds the end.
    k.out.Drain();
    if (k.shown && k.out.Pending() == 0) {
      k.out.Add(term::Leave(*k.shown));
      k.out.Drain();
    }
    k.left = true;
    SetStopScreen(-1);
  }
  k.clock.hooks().WatchForOutputRoom(-1);
}

void Console::Restore() {
  LeaveDisplay();
  impl_->RestoreKeyboard();
}

void Console::QueueKeys(std::string_view keys) {
  for (char c : keys) impl_->pending.push_back(static_cast<uint8_t>(c));
}

std::string Console::TakeStream() {
  std::string out = std::move(impl_->recorded);
  impl_->recorded.clear();
  return out;
}

}  // namespace platform
