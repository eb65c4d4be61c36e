// The display file interpreter without I/O: a lexer that turns a display file's bytes into
// events, and a pager that counts the lines shown and says when the page prompt is due.
// ShowFile reads the file, feeds the lexer and acts on each event; both output ways (byte by
// byte, and runs with OUTBUFF on) consume the same events.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kit {

struct DisplayEvent {
  enum class Kind {
    kMore,          // the bytes held do not tell yet: hand over more (nothing is used)
    kEnd,           // the file has ended: its last byte, or a 1Ah (nothing after it counts)
    kText,          // `text` stands for itself
    kLineEnd,       // CR LF, CR or LF: a CR LF goes out
    kWaitForEnter,  // 01h
    kNothing,       // 02h, 03h, or an information code at the end of a line or file
    kPausesOn,      // 04h
    kPausesOff,     // 05h
    kClearScreen,   // 0Ch, or ESC [2J
    kOneSecond,     // 17h
    kCallerInfo,    // 06h and its code
    kSystemInfo,    // 0Bh and its code
  };
  Kind kind = Kind::kMore;
  std::size_t used = 0;   // bytes of the file the event stands for
  std::string_view text;  // kText: the first `used` bytes handed over
  int line_ends = 0;      // kText: the CR LFs inside it (only when whole lines were asked for)
  // kText: every byte of `text` is 20h or above, apart from the CR LFs counted in line_ends
  // (no ESC, no other control byte). False for every other kind.
  bool plain = false;
  uint8_t code = 0;  // kCallerInfo, kSystemInfo: the code character
};

// The next event from `held`, the file's bytes from the current place on (a 1Ah among them
// ends the file). `ended`: no bytes follow those held. With `whole_lines` (no page can
// end) a CR LF inside text stays in the run of text, counted in line_ends. The bytes of an
// event are used up: the next call is given what follows them. An event never needs more
// than three bytes after the one it begins with; whatever the split of the file into pieces,
// the same events come.
DisplayEvent NextDisplayEvent(std::string_view held, bool ended, bool whole_lines);

// Counts the lines of a display file as its events go by, and says when to prompt: a file
// that pauses stops after every 24th line that is not empty, unless 05h turned pauses off.
class DisplayPager {
 public:
  static constexpr int kPageLines = 24;
  explicit DisplayPager(bool pausing) : pausing_(pausing) {}

  // True while no page can end: CR LFs may go inside runs of text.
  bool WholeLines() const { return !pausing_ || nonstop_; }
  void PausesOn() { nonstop_ = false; }
  void PausesOff() { nonstop_ = true; }

  // The event `e`, about to be acted on (any but kMore and kEnd).
  void Before(const DisplayEvent& e) {
    if (at_line_start_) {
      ++lines_;
      at_line_start_ = false;
      empty_line_ = e.kind == DisplayEvent::Kind::kLineEnd;
    }
    if (e.kind == DisplayEvent::Kind::kText && e.line_ends > 0) {
      const bool ended = e.text.back() == '\n';
      lines_ = static_cast<uint16_t>(lines_ + e.line_ends - (ended ? 1 : 0));
      if (ended) at_line_start_ = true;  // never a prompt: these come only with whole lines
    }
  }
  // True while a line has begun and not ended: the end of the file ends it.
  bool InLine() const { return !at_line_start_; }
  // The line under way has ended (a line end, or the end of the file). True when the page
  // prompt is due.
  bool LineEnded() {
    at_line_start_ = true;
    if (empty_line_) {
      empty_line_ = false;
      return false;  // an empty line never leads to a pause
    }
    return pausing_ && !nonstop_ && lines_ % kPageLines == 0;
  }

 private:
  bool pausing_;
  bool nonstop_ = false;
  bool at_line_start_ = true;
  bool empty_line_ = false;
  uint16_t lines_ = 0;
};

}  // namespace kit
