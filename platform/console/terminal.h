// The console's terminal side, kept free of I/O so that it can be tested as data in, data
// out: the renderer that turns two screen frames into the bytes that change a terminal from
// one to the other, and the decoder of a terminal's key sequences.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/console/console.h"
#include "platform/text/cp437.h"

namespace platform::term {

// The glyphs the renderer draws, as platform/text/cp437.h gives them.
using text::GlyphUtf8;
using text::kCp437;

// What a terminal shows: the cells as video memory and the cursor.
struct Frame {
  std::array<uint8_t, ScreenModel::kBytes> mem{};
  int cx = 1, cy = 1;
};

Frame Snapshot(const ScreenModel& screen);

// The SGR sequence that sets a PC attribute: ESC [ 0 ; [5 ;] fg ; bg m, with the
// foreground 30-37 or, for the bright colours 8-15, 90-97.
std::string AttrSgr(uint8_t attr);

// The bytes that turn a terminal showing `prev` into one showing `next`: only cells that
// differ are sent, each run after one cursor move, with an SGR sequence whenever the
// attribute changes; then the cursor is placed at `next`'s cursor. With no `prev` (a
// terminal whose contents are unknown) it resets the colours, clears and sends every cell.
// `utf8`: glyphs as UTF-8; otherwise the raw CP437 bytes, with the bytes that are controls
// in an 8-bit code page (00h-1Fh, 7Fh and the C1 range 80h-9Fh) drawn as '?', so that no
// cell ever reaches the terminal as a control. An unchanged frame gives "".
std::string Render(const Frame* prev, const Frame& next, bool utf8);

// The bytes that give a terminal showing `frame` back at the end of a run: colours reset, the
// cursor on column 1 of a fresh line below the last row that shows anything (and not above
// the cursor's row), scrolling the screen by one line when that is row 25, and the cursor
// shown. The text stays; whatever is printed next starts on a clean row.
std::string Leave(const Frame& frame);

// Decodes the key at the front of `in` (bytes read from a terminal in raw mode) into the
// keys of this console: a byte as it is, 7Fh as 8 (Backspace), and the escape sequences of
// the cursor and function keys as 0 followed by the PC scan code. Returns how many bytes it
// used and appends the keys to `out` (an unknown sequence uses its bytes and gives nothing).
// Returns 0 when `in` holds the start of a sequence that may still go on; once no more
// bytes have come for a while, call again with `timed_out`: the ESC is then a key of its own.
// With `utf8` (a terminal under a UTF-8 locale) a typed character is UTF-8 and becomes its
// CP437 byte; a character that CP437 lacks gives nothing.
size_t DecodeKey(std::string_view in, bool timed_out, std::string& out, bool utf8 = false);

}  // namespace platform::term
