// Fuzzes line input: any keys typed into InputLine give lines that hold no control byte (no
// Enter, no LF: an answer is one line of the answer file), are no longer than the limit
// allows, are upper-cased when asked, and are what InputBuffer holds with its closing CR. A
// line typed in plain characters within one screen row shows on both screens as it was
// returned, whatever editing led to it.
//
// From a BBS terminal no byte above 7Eh enters a line; to a UTF-8 caller (ASKWELL_TERMINAL=utf8)
// the door sends well-formed UTF-8 only, and never the byte FFh.
//
// Input: the upper-case switch (one byte), the maximum length (two bytes, little-endian,
// signed), one byte of settings (bit 0: the keys come from the local keyboard; bit 1: lines
// are kept only with 2 characters other than blanks, as after REQUIRE 2; bit 2: the caller's
// terminal is a UTF-8 one), then the keys. Lines are read until the keys run out.
#include "kit/inputline.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_platform.h"
#include "kit/lintel.h"
#include "kit/terminal_kind.h"
#include "platform/console/console.h"
#include "quest/script.h"

namespace {

// True when the keys up to the first Enter (CR or LF) move the cursor only along the row: no
// erasing or tab, no key from the local keyboard's extended keys.
bool PlainKeys(std::string_view keys) {
  for (char c : keys) {
    if (c == '\r' || c == '\n') return true;
    const unsigned char u = static_cast<unsigned char>(c);
    if (u == 0 || (u >= 7 && u <= 12)) return false;
  }
  return true;
}

// True when `bytes` is well-formed UTF-8.
bool WellFormedUtf8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    const unsigned char lead = static_cast<unsigned char>(bytes[i]);
    const size_t n = lead < 0x80                    ? 1
                     : lead >= 0xC2 && lead <= 0xDF ? 2
                     : lead >= 0xE0 && lead <= 0xEF ? 3
                                                    : 0;
    if (n == 0 || i + n > bytes.size()) return false;
    for (size_t j = 1; j < n; ++j) {
      if ((static_cast<unsigned char>(bytes[i + j]) & 0xC0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}

// The first row of a screen that was fed `stream` from a clear screen.
std::string FirstRow(std::string_view stream) {
  platform::ScreenModel screen;
  screen.Write(stream);
  return screen.RowText(1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  fuzzing::Session p;
  const uint16_t upper = data[0];
  const int16_t max = static_cast<int16_t>(data[1] | (data[2] << 8));
  const std::string_view keys(reinterpret_cast<const char*>(data + 4), size - 4);
  p.state().LocalMode = (data[3] & 1) != 0;
  const bool utf8 = (data[3] & 4) != 0;
  if (utf8) kit::SetTerminalKind(p.lintel(), kit::TerminalKind::kUtf8);
  if (p.state().LocalMode) {
    p.console().QueueKeys(keys);
  } else {
    p.fossil().Type(keys);
  }
  const std::size_t limit = max < 0 ? 0 : max > 254 ? 254 : static_cast<std::size_t>(max);
  const bool kept = (data[3] & 2) != 0;
  const kit::LineRule rule = [](std::string_view line) { return quest::LongEnough(line, 2); };

  p.Run([&] {
    for (int lines = 0; lines <= static_cast<int>(keys.size()); ++lines) {
      const std::string line = kept ? kit::InputLineKept(p.lintel(), upper, max, rule)
                                    : kit::InputLine(p.lintel(), upper, max);
      if (line.size() > limit) __builtin_trap();
      if (kept && !quest::LongEnough(line, 2)) __builtin_trap();
      for (char c : line) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || (u > 0x7F && !utf8)) __builtin_trap();
      }
      if (utf8 &&
          (!WellFormedUtf8(p.fossil().sent) || p.fossil().sent.find('\xff') != std::string::npos)) {
        __builtin_trap();
      }
      if (upper == 1) {
        for (char c : line) {
          if (c >= 'a' && c <= 'z') __builtin_trap();
        }
      }
      if (!(p.state().InputBuffer == line + '\r')) __builtin_trap();
      if (!kept && lines == 0 && limit <= 79 && PlainKeys(keys)) {
        std::string row = line;
        row.resize(80, ' ');
        if (FirstRow(p.console().TakeStream()) != row) __builtin_trap();
        if (!p.state().LocalMode && !utf8 && FirstRow(p.fossil().sent) != row) __builtin_trap();
      }
    }
  });
  return 0;
}
