// ShowFile: a display file from disk to the caller and the local screen. Single control
// characters in the file are display commands (wait for Enter, clear the screen, a one-second
// pause, page control), two-character information codes become details of the caller and the
// system, and a plain file stops every 24 lines with a prompt.
//
// The file is streamed through a buffer of a run's size (64 KB, or 256 KB on a fast line); a
// line can be of any length. Real ANSI art has lines of thousands of bytes that rely on the
// terminal's wrap at column 80, so lines are shown whole, never cut. A line ends at CR LF, CR or LF
// alone (art made on Unix ends its lines with LF); the line end sent is always CR LF. A 1Ah byte,
// or the physical end, ends the file. The bytes become events in the display lexer
// (display_lexer.h), which does no I/O; this unit reads the file, acts on each event and asks the
// pager when to prompt.
//
// File text goes to the caller with SendChar and to the local screen directly, not through
// the text writer, so the file's own colour sequences do not touch CurrentColor. With buffered
// output the local screen follows the caller (Pending).
#include "kit/showfile.h"

#include <fcntl.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kit/display_lexer.h"
#include "kit/dropfile.h"
#include "kit/fossillayer.h"
#include "kit/lintel.h"
#include "kit/screen.h"
#include "kit/statusline.h"
#include "kit/textout.h"
#include "kit/timekeys.h"
#include "platform/console/console.h"
#include "platform/dos/clock.h"
#include "platform/dos/exit.h"
#include "platform/dos/files.h"
#include "platform/fossil/fossil.h"
#include "platform/video/video.h"

namespace kit {
namespace {

constexpr uint8_t kCarriageReturn = 0x0D;

constexpr int kPauseMs = 1000;
constexpr int kLastTextRow = 23;
constexpr std::size_t kPieceWidth = 80;  // the text formed for one character of the file
// Shown text is held up to about this many bytes before it goes to the caller and the local
// screen in one piece, and always before anything that waits, pauses or clears.
constexpr std::size_t kChunkBytes = 65536;
constexpr std::size_t kRunCapacity = kChunkBytes + kPieceWidth + 2;
// The same on a line known to take at least this much within the echo's lead (below): a
// caller waiting for more is woken once a send, and fewer, longer sends wake it less often.
constexpr std::size_t kLongRunBytes = 262144;
// The local echo of buffered text runs at most this much of the line's time ahead of the
// caller; while it waits for the line, it looks again at least this often.
constexpr int64_t kEchoLeadMs = 1000;
constexpr int64_t kEchoStepMs = 100;
// How many runs may go out ahead of their echo while the line's rate is not known yet.
constexpr std::size_t kRunsAhead = 3;
// What the line may still hold of earlier text for a caller to count as having caught up.
constexpr uint64_t kCaughtUpBytes = 4096;
constexpr char kPrompt[] = "More? (Y,n) ";
constexpr int kPromptLength = sizeof(kPrompt) - 1;

// The bytes of an open display file, with a few bytes of look-ahead (the lexer ends the file
// at its first 1Ah). The file is closed with the reader, on every way out.
class DisplayReader {
 public:
  DisplayReader(platform::Files& files, platform::File file)
      : files_(files), file_(std::move(file)), buf_(new char[kLongRunBytes]) {}
  DisplayReader(const DisplayReader&) = delete;
  DisplayReader& operator=(const DisplayReader&) = delete;

  // The bytes held from the current one on: at least `at_least` (a few) of them unless the
  // file ends before, read so that at most `piece` (at most kLongRunBytes) are held. Valid
  // until the next call.
  std::string_view Held(std::size_t at_least, std::size_t piece) {
    while (len_ - pos_ < at_least && !ended_) Fill(piece);
    return std::string_view(buf_.get() + pos_, len_ - pos_);
  }
  // True when no bytes follow the ones held.
  bool Ended() const { return ended_; }
  void Skip(std::size_t n) { pos_ += n; }

 private:
  void Fill(std::size_t piece) {
    if (pos_ > 0) {
      std::memmove(buf_.get(), buf_.get() + pos_, len_ - pos_);
      len_ -= pos_;
      pos_ = 0;
    }
    std::size_t n = 0;
    // What is held is fewer bytes than an event needs, far fewer than a piece.
    const platform::Status read = files_.Read(file_, buf_.get() + len_, piece - len_, &n);
    if (!read.ok()) platform::RunError(read.code(), platform::unit::kShowFile);
    if (n == 0) {
      ended_ = true;
      return;
    }
    len_ += n;
  }

  platform::Files& files_;
  platform::File file_;
  std::unique_ptr<char[]> buf_;  // kLongRunBytes; its pages are touched only as far as read
  std::size_t pos_ = 0, len_ = 0;
  bool ended_ = false;
};

std::string YesNo(const Lintel& k) { return k.DoorState.GraphicsMode == 1 ? "YES" : "NO"; }

// 06h followed by `code`.
std::string CallerInfo(Lintel& k, int code) {
  const DoorStateRecord& state = k.DoorState;
  switch (code) {
    case 'A': return ProperCase(state.UserName.str());
    case 'B': return ProperCase(state.UserLocation.str());
    case 'C': return "Hidden";
    case 'W': return ProperCase(state.UserFirstName.str());
    case 'X': return YesNo(k);
    default: return "N/A";
  }
}

// 0Bh followed by `code`.
std::string SystemInfo(Lintel& k, int code) {
  const DoorStateRecord& state = k.DoorState;
  switch (code) {
    case 'I': return ClockText(k);
    case 'J': return DashedDate(k);
    case 'L':
    case 'N':
    case 'P': return "0";
    case 'O': return std::to_string(state.MinutesLeft);
    case 'R': {
      // The speed is the baud text's first word; a text with no blank gives nothing.
      const std::string& baud = state.BaudText.str();
      const std::size_t blank = baud.find(' ');
      return blank == std::string::npos ? std::string() : baud.substr(0, blank);
    }
    case 'W': return state.UserFirstName.str();
    case 'X': return YesNo(k);
    default: return "N/A";
  }
}

// How many bytes from the start of `text` can go to the local screen in one write with the
// same result as byte by byte under the rule below: bytes that only draw at the cursor, up to
// the one that wraps at column 80. Control bytes, and every byte inside an ESC sequence
// (whose final byte may move the cursor anywhere), go one at a time.
std::size_t LocalRun(std::string_view text, const platform::ScreenModel& screen) {
  if (screen.InSequence() || screen.CursorY() > kLastTextRow) return 1;
  const int columns_left = platform::ScreenModel::kCols - screen.CursorX() + 1;
  const std::size_t room = static_cast<std::size_t>(columns_left);
  std::size_t n = 0;
  while (n < text.size() && n < room && platform::ScreenModel::Draws(static_cast<uint8_t>(text[n])))
    ++n;
  return n == 0 ? 1 : n;
}

// True when the text area's scroll (KeepTextArea) is a plain move of the console's own cells,
// so that the console can keep the area itself while it writes: the video memory is the
// console's screen and no retrace is waited for.
bool ScrollsInTheModel(Lintel& k) {
  const DirectScreen& s = k.screen;
  return s.SnowCheck == 0 && s.video.IsConsoleScreen(s.VideoSeg, s.VideoOfs);
}

// File text on the local screen. The echo stays out of the status line's rows: whenever a
// character leaves the local cursor below row 23, rows 1-23 scroll and the cursor goes back to
// row 23 at its column. The text goes in one write that keeps the text area itself (or, when
// the scroll has to go through the video adapter cell by cell, in runs that end wherever the
// cursor may change rows); text cut anywhere shows as the same text in one piece.
// `plain`: no byte of `text` is below 20h but CR and LF, which lets the console skip the
// rows that scroll away unseen. `in_model`: ScrollsInTheModel, as found when the file began.
void ShowLocally(Lintel& k, std::string_view text, bool plain, bool in_model) {
  platform::Console& console = k.console;
  if (!k.DoorState.StatusLineOn) {
    LocalWrite(k, text);
    return;
  }
  if (in_model) {
    console.WriteKeepingRows(text, kLastTextRow, plain);
    return;
  }
  while (!text.empty()) {
    const std::size_t n = LocalRun(text, console.Screen());
    LocalWrite(k, text.substr(0, n));
    text.remove_prefix(n);
    if (console.WhereY() > kLastTextRow) KeepTextArea(k);
  }
}

// File text to both screens when no local echo waits for the line: unbuffered, every byte
// waits for the line before it goes, so the echo keeps pace byte by byte; in local mode there
// is no line.
void Show(Lintel& k, std::string_view text, bool plain, bool in_model) {
  platform::Console& console = k.console;
  if (k.DoorState.LocalMode) {
    ShowLocally(k, text, plain, in_model);
    return;
  }
  for (char c : text) {
    SendChar(k, static_cast<uint8_t>(c));
    LocalWrite(k, std::string_view(&c, 1));
    if (k.DoorState.StatusLineOn && console.WhereY() > kLastTextRow) KeepTextArea(k);
  }
}

// The page prompt. Returns false when the caller answered N (stop the file).
bool MorePrompt(Lintel& k) {
  SetColor(k, 0, 3, 0);
  SendText(k, 0, 3, 0, kPrompt);
  uint8_t answer;
  do {
    answer = GetKey(k);
    if (answer == kCarriageReturn) answer = 'Y';
    if (answer == 'y' || answer == 'n') answer = static_cast<uint8_t>(answer - 'a' + 'A');
  } while (answer != 'Y' && answer != 'N');
  for (int i = 0; i < kPromptLength; ++i) EraseLeft(k, ' ');
  return answer == 'Y';
}

// The text shown so far and not yet sent, in runs of up to about kChunkBytes.
//
// With buffered output a run goes to the line in one call, and its local echo follows the
// caller: it is shown as the caller receives it, at most about a second of the line's time
// ahead (by what the driver and the kernel still hold, and the rate at which the line has
// been taking it), so that the sysop sees what the caller sees. On a slow line the next run
// is not sent before the last one may be shown whole, and the last one is shown as it goes
// out; the same wait comes before anything that waits, pauses or clears. While the echo
// waits, the time check runs: a caller who reads slowly is still cut off at the time limit,
// and a line that takes nothing for the stall bound ends the call as a lost carrier.
//
// A fast line is not kept waiting while its rate is measured. The first whole run, sent to a
// caller who had received everything before it, is shown at once when the kernel took all of
// it (so a slow caller behind a kernel buffer larger than a run, as a local socket has by
// default, may see that one run shown early); after it, while the rate is still unknown and
// the kernel takes each run whole, a few runs may go out before they are shown.
//
// Runs are of kChunkBytes, or of kLongRunBytes once the line is known to take that much
// within the echo's lead: then a long run goes out no further ahead of its echo than the lead
// lets a short one. Only text sent from where it was read is long; what is gathered here stays
// within a short run, so that the memory held does not grow with the runs. A UTF-8 caller's
// runs stay short, since each is translated into a copy up to three times its size.
class Pending {
 public:
  // The screen's text area is kept by the console itself when `in_model` (ScrollsInTheModel:
  // nothing a display file does changes that while it is shown).
  Pending(Lintel& k, bool in_model)
      : k_(k), in_model_(in_model), long_runs_(k.terminal.kind != TerminalKind::kUtf8) {
    text_.reserve(kRunCapacity);
  }
  // How long a run may be now, by the line as last looked at.
  std::size_t RunBytes() const {
    return long_runs_ && line_.rate * kEchoLeadMs / 1000 >= kLongRunBytes ? kLongRunBytes
                                                                          : kChunkBytes;
  }
  // How much more text the next event may take: a long run only when nothing is held before
  // it (it goes out from where it was read), so that what is held stays within a short run.
  std::size_t Room() const {
    return text_.empty() ? RunBytes() : kChunkBytes - std::min(kChunkBytes, text_.size());
  }
  // `text` joins what is held; `plain`: no byte of it is below 20h but CR and LF.
  void Add(std::string_view text, bool plain) {
    text_.append(text);
    plain_ = plain_ && plain;
  }
  // Text that fills about a run by itself, with nothing held before it, goes to the line as
  // a run at once, from where it is: it is copied only when its echo has to wait for the
  // caller. False (nothing done) for any other text, which is to be added.
  bool SentWhole(std::string_view text, bool plain) {
    if (!text_.empty() || text.size() < kChunkBytes / 2 || !k_.DoorState.OutputBuffered ||
        k_.DoorState.LocalMode) {
      return false;
    }
    SendRun(text, plain, nullptr);
    return true;
  }
  // Sends what is held and shows all of it.
  void Flush() {
    Send();
    WaitToShow(0);
  }
  void FlushWhenFull() {
    if (text_.size() >= kChunkBytes) Send();
  }

 private:
  struct Run {
    std::string text;
    uint64_t at = 0;     // the place of its first byte among all bytes handed to the line
    bool plain = false;  // no byte below 20h but CR and LF
  };

  void Send() {
    if (text_.empty()) return;
    if (!k_.DoorState.OutputBuffered || k_.DoorState.LocalMode) {
      Show(k_, text_, plain_, in_model_);
      text_.clear();
      plain_ = true;
      return;
    }
    SendRun(text_, plain_, &text_);
    plain_ = true;
  }

  // Sends `text` as a run and shows it as far as the caller has it. `owned`, when given, holds
  // the text and is handed over to the run (and given an empty buffer back); otherwise the
  // text is copied only for what cannot be shown at once.
  void SendRun(std::string_view text, bool plain, std::string* owned) {
    platform::FossilDriver* driver = k_.line;
    const bool rate_unknown = line_.rate == 0;
    WaitToShow(rate_unknown && line_.in_driver == 0 ? kRunsAhead - 1 : 0);
    const bool caught_up =
        rate_unknown && sent_.empty() && driver && driver->LineBacklog().held < kCaughtUpBytes;
    SendChars(k_, text);
    line_ = driver ? driver->LineBacklog() : platform::FossilDriver::Backlog{};
    // Nothing else has gone to the line since: the run is the last of what was handed over.
    const uint64_t at = line_.handed - std::min<uint64_t>(line_.handed, text.size());
    const bool at_once = caught_up && line_.in_driver == 0 && text.size() >= kChunkBytes;
    const uint64_t reach = at_once ? UINT64_MAX : Reach();
    Run run;
    run.at = at;
    run.plain = plain;
    if (owned == nullptr && sent_.empty()) {
      // What the caller may be seen to have is shown from where it is; only the rest is kept.
      const std::size_t now =
          reach > at ? static_cast<std::size_t>(std::min<uint64_t>(text.size(), reach - at)) : 0;
      if (now > 0) ShowLocally(k_, text.substr(0, now), plain, in_model_);
      if (now == text.size()) return;
      run.at = at + now;
      text.remove_prefix(now);
    }
    if (owned != nullptr) {
      run.text.swap(*owned);
      owned->clear();
      if (!spare_.empty()) {
        owned->swap(spare_.back());
        spare_.pop_back();
      } else {
        owned->reserve(kRunCapacity);
      }
    } else {
      if (!spare_.empty()) {
        run.text.swap(spare_.back());
        spare_.pop_back();
      }
      run.text.assign(text);
    }
    sent_.push_back(std::move(run));
    ShowUpTo(reach);
  }

  // How far the sysop may see, as a place among the bytes handed to the line: what the
  // caller has received by line_, and about a second of the line's time more.
  uint64_t Reach() const {
    if (line_.held == 0) return UINT64_MAX;
    const uint64_t received = line_.held >= line_.handed ? 0 : line_.handed - line_.held;
    return received + line_.rate * kEchoLeadMs / 1000;
  }

  // Shows the sent runs, in order, up to the place `reach`.
  void ShowUpTo(uint64_t reach) {
    while (!sent_.empty() && reach > sent_.front().at + shown_) {
      Run& run = sent_.front();
      const std::size_t upto =
          static_cast<std::size_t>(std::min<uint64_t>(run.text.size(), reach - run.at));
      ShowLocally(k_, std::string_view(run.text).substr(shown_, upto - shown_), run.plain,
                  in_model_);
      shown_ = upto;
      if (shown_ < run.text.size()) return;
      shown_ = 0;
      run.text.clear();
      spare_.push_back(std::move(run.text));
      sent_.pop_front();
    }
  }

  // Waits for the line until at most `keep` sent runs are left to show, showing them as the
  // caller receives them.
  void WaitToShow(std::size_t keep) {
    platform::FossilDriver* driver = k_.line;
    const platform::Clock& clock = k_.clock;
    int64_t stall_at = -1;
    uint64_t got = 0;
    int64_t pause_ms = 1;
    while (sent_.size() > keep) {
      line_ = driver ? driver->LineBacklog() : platform::FossilDriver::Backlog{};
      ShowUpTo(Reach());
      if (sent_.size() <= keep) return;
      const uint64_t received = line_.held >= line_.handed ? 0 : line_.handed - line_.held;
      const int64_t now = clock.Millis();
      if (stall_at < 0 || received > got) {
        got = received;
        stall_at = now + k_.settings.stall_ms;
      }
      if (now >= stall_at) {
        driver->MarkDown();
        TimeCheck(k_);
      }
      // What is shown so far reaches the sysop's screen before the door waits.
      k_.console.Flush();
      driver->WaitForLine(std::min(stall_at, now + pause_ms));
      pause_ms = std::min<int64_t>(pause_ms * 2, kEchoStepMs);
      TimeCheck(k_);
    }
  }

  Lintel& k_;
  const bool in_model_;
  const bool long_runs_;                  // runs may be long on a fast line
  std::string text_;                      // formed, not yet sent
  bool plain_ = true;                     // no byte of text_ below 20h but CR and LF
  std::deque<Run> sent_;                  // sent to the line, not yet shown whole
  std::size_t shown_ = 0;                 // how much of the first of them is shown
  std::vector<std::string> spare_;        // buffers of runs shown, for the next ones
  platform::FossilDriver::Backlog line_;  // the line as last looked at
};

// The page prompt, after what was shown before it. Returns false when the caller answered N.
bool PageEnd(Lintel& k, Pending& out) {
  out.Flush();
  return MorePrompt(k);
}

// Carries out the event `e` (its bytes used up): its text joins what is shown, and whatever
// came before a command that waits, pauses or clears is shown before it. Returns false when
// the caller stopped the file at the page prompt.
bool Act(Lintel& k, const DisplayEvent& e, DisplayPager& pager, Pending& out) {
  using Kind = DisplayEvent::Kind;
  switch (e.kind) {
    case Kind::kText:
      if (!out.SentWhole(e.text, e.plain)) out.Add(e.text, e.plain);
      return true;
    case Kind::kLineEnd: out.Add("\r\n", true); return !pager.LineEnded() || PageEnd(k, out);
    case Kind::kWaitForEnter:
      out.Flush();
      while (GetKey(k) != kCarriageReturn) {
      }
      return true;
    case Kind::kPausesOn: pager.PausesOn(); return true;
    case Kind::kPausesOff: pager.PausesOff(); return true;
    case Kind::kClearScreen:
      out.Flush();
      ClearScreen(k);
      return true;
    case Kind::kOneSecond:
      out.Flush();
      k.clock.Pause(kPauseMs);
      return true;
    case Kind::kCallerInfo:
    case Kind::kSystemInfo: {
      std::string text =
          e.kind == Kind::kCallerInfo ? CallerInfo(k, e.code) : SystemInfo(k, e.code);
      if (text.size() > kPieceWidth) text.resize(kPieceWidth);
      out.Add(text, false);
      return true;
    }
    default: return true;  // nothing to show
  }
}

}  // namespace

void ShowFile(Lintel& k, std::string_view name) {
  if (k.DoorState.StatusLineOn) DrawStatusLine(k);

  std::string path = UpperText(name);
  bool pausing = true;
  if (path.find('.') == std::string::npos) {
    if (k.DoorState.GraphicsMode == 1 && FileExists(path + ".ANS")) {
      path += ".ANS";
      pausing = false;  // ANSI art is shown without pauses
    } else {
      path += ".ASC";
    }
  }

  // Only a regular file is a display file. A directory cannot be opened for reading on DOS;
  // a FIFO or a device (a named pipe nobody writes to, /dev/zero) would hold the caller for
  // ever, and opening a FIFO for reading would wait for a writer: the open does not wait, and
  // what it opened is looked at before anything is read.
  platform::File opened;
  platform::FileInfo info;
  if (!k.files.Open(path, O_RDONLY | O_NONBLOCK, 0, &opened).ok() ||
      !k.files.Info(opened, &info).ok() || !info.regular) {
    SendText(k, 0, 1, 0, "ShowFile Error: missing file: ");
    SendLine(k, 0, 5, 0, path);
    return;
  }

  DisplayReader file(k.files, std::move(opened));
  DisplayPager pager(pausing);
  Pending out(k, ScrollsInTheModel(k));
  std::size_t wanted = 1;  // bytes the next event needs held
  while (true) {
    const std::string_view held = file.Held(wanted, out.RunBytes());
    // Four bytes tell any event.
    const std::size_t room = std::max<std::size_t>(4, out.Room());
    const DisplayEvent e = NextDisplayEvent(
        held.substr(0, room), file.Ended() && held.size() <= room, pager.WholeLines());
    if (e.kind == DisplayEvent::Kind::kMore) {
      wanted = held.size() + 1;
      continue;
    }
    wanted = 1;
    if (e.kind == DisplayEvent::Kind::kEnd) break;
    pager.Before(e);
    file.Skip(e.used);
    if (!Act(k, e, pager, out)) return;
    out.FlushWhenFull();
  }
  if (pager.InLine()) {
    // The last line ends with the file.
    out.Add("\r\n", true);
    if (pager.LineEnded() && !PageEnd(k, out)) return;
  }
  out.Flush();
  if (k.DoorState.StatusLineOn) DrawStatusLine(k);
}

}  // namespace kit
