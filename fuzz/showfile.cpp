// Fuzzes ShowFile's interpreter: any bytes as a display file, shown to a caller who answers
// its prompts with the given keys, end the display, end the program, or wait for a key
// nobody types; the local cursor stays on the screen and, with the status line on, out of
// the status rows. Shown to a remote caller, the file gives the same bytes on the line and
// the same local screen whether the output is buffered (sent and echoed in runs) or not
// (byte by byte).
//
// Before that, the lexer alone: every way it has of finding runs of text (bytes, SSE2, AVX2)
// gives the same events for the file, held in pieces of a size the settings give.
//
// Input: one byte of settings, the file bytes, then 1Fh, then the caller's keys.
// Settings: bit 0 the file is a .ANS (shown to an ANSI caller), otherwise a .ASC; bit 1 the
// status line on; bit 2 a local call (keys on the local keyboard); bit 3 the name is given
// with its extension; bits 4-7, n: the lexer alone holds 4 + 9n bytes at a time.
#include "kit/showfile.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/fuzz_platform.h"
#include "kit/display_lexer.h"
#include "kit/display_lexer_paths.h"
#include "kit/lintel.h"
#include "platform/console/console.h"

namespace {

struct Shown {
  std::string sent;
  uint8_t cells[platform::ScreenModel::kBytes];
  int x, y;
};

void ShowOnce(uint8_t settings, std::string_view file, std::string_view keys, bool buffered,
              Shown& shown) {
  fuzzing::Session p;
  const bool ansi = (settings & 1) != 0;
  kit::DoorStateRecord& s = p.state();
  s.StatusLineOn = (settings & 2) != 0;
  s.LocalMode = (settings & 4) != 0;
  s.OutputBuffered = buffered;
  s.GraphicsMode = 1;
  s.UserName = "Ann Lee";
  s.UserFirstName = "ANN";
  s.UserLocation = "willow creek";
  s.BaudText = "2400 BAUD";
  if (s.LocalMode) {
    p.console().QueueKeys(keys);
  } else {
    p.fossil().Type(keys);
  }
  p.Write(ansi ? "ART.ANS" : "ART.ASC", file);
  // The buffered way leaves out of every write to the local screen what it can prove scrolls
  // away unseen; the byte-by-byte way interprets every byte.
  p.console().Screen().SkipFromBytes(buffered ? 0 : SIZE_MAX);

  p.Run(
      [&] { kit::ShowFile(p.lintel(), (settings & 8) ? (ansi ? "art.ans" : "art.asc") : "art"); });

  const platform::ScreenModel& screen = p.console().Screen();
  const int last_row = s.StatusLineOn ? 23 : 25;
  if (screen.CursorX() < 1 || screen.CursorX() > 80 || screen.CursorY() < 1 ||
      screen.CursorY() > last_row) {
    __builtin_trap();
  }
  shown.sent = p.fossil().sent;
  std::memcpy(shown.cells, screen.Memory(), sizeof shown.cells);
  shown.x = screen.CursorX();
  shown.y = screen.CursorY();
}

// The events of `file` the way `path` finds runs of text, held `piece` bytes at a time (more
// where an event needs them), as one string.
std::string Lexed(kit::display_lexer_paths::Path path, std::string_view file, std::size_t piece,
                  bool whole_lines) {
  std::string events;
  std::size_t at = 0, held = piece;
  while (true) {
    held = std::min(held, file.size() - at);
    const kit::DisplayEvent e = kit::display_lexer_paths::NextDisplayEvent(
        path, file.substr(at, held), at + held == file.size(), whole_lines);
    if (e.kind == kit::DisplayEvent::Kind::kMore) {
      ++held;
      continue;
    }
    if (e.kind == kit::DisplayEvent::Kind::kEnd) return events;
    if (e.used == 0 || e.used > held) __builtin_trap();
    events += std::to_string(static_cast<int>(e.kind)) + ' ' + std::to_string(e.used) + ' ' +
              std::to_string(e.line_ends) + (e.plain ? 'p' : '-') + std::to_string(e.code) + ';';
    at += e.used;
    held = piece;
  }
}

void LexersAgree(std::string_view file, std::size_t piece) {
  using kit::display_lexer_paths::Path;
  for (bool whole_lines : {true, false}) {
    const std::string bytes = Lexed(Path::kBytes, file, piece, whole_lines);
    for (Path path : {Path::kSse2, Path::kAvx2}) {
      if (kit::display_lexer_paths::Runs(path) && Lexed(path, file, piece, whole_lines) != bytes) {
        __builtin_trap();
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t settings = data[0];
  std::string_view file, keys;
  fuzzing::SplitAt(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1), '\x1F',
                   &file, &keys);
  LexersAgree(file, 4 + 9 * static_cast<std::size_t>(settings >> 4));
  static Shown buffered, single;
  ShowOnce(settings, file, keys, true, buffered);
  if (settings & 4) return 0;  // a local call sends nothing and has no unbuffered way
  ShowOnce(settings, file, keys, false, single);
  if (buffered.sent != single.sent ||
      std::memcmp(buffered.cells, single.cells, sizeof single.cells) != 0 ||
      buffered.x != single.x || buffered.y != single.y) {
    __builtin_trap();
  }
  return 0;
}
