#include "platform/console/terminal.h"

#include <algorithm>

#include "platform/console/pc_colours.h"

namespace platform::term {

Frame Snapshot(const ScreenModel& screen) {
  Frame f;
  const uint8_t* mem = screen.Memory();
  std::copy(mem, mem + ScreenModel::kBytes, f.mem.begin());
  f.cx = screen.CursorX();
  f.cy = screen.CursorY();
  return f;
}

namespace {

std::string CursorTo(int col, int row) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H";
}

}  // namespace

std::string AttrSgr(uint8_t attr) {
  std::string s = "\x1b[0;";
  if (attr & 0x80) s += "5;";
  const int fg = platform::kPcAnsiColour[attr & 0x07];
  s += std::to_string(((attr & 0x08) ? 90 : 30) + fg);
  s += ";";
  s += std::to_string(40 + platform::kPcAnsiColour[(attr >> 4) & 0x07]);
  s += "m";
  return s;
}

std::string Render(const Frame* prev, const Frame& next, bool utf8) {
  std::string out;
  if (prev == nullptr) out = "\x1b[0m\x1b[H\x1b[2J";
  int at_col = 0, at_row = 0;  // where the terminal's cursor is; 0: not known
  int sgr = -1;                // the attribute last set; -1: not known
  bool changed = false;
  for (int row = 1; row <= ScreenModel::kRows; ++row) {
    for (int col = 1; col <= ScreenModel::kCols; ++col) {
      const int i = ((row - 1) * ScreenModel::kCols + (col - 1)) * 2;
      const uint8_t ch = next.mem[i], attr = next.mem[i + 1];
      if (prev != nullptr && prev->mem[i] == ch && prev->mem[i + 1] == attr) continue;
      changed = true;
      if (at_row != row || at_col != col) out += CursorTo(col, row);
      if (sgr != attr) {
        out += AttrSgr(attr);
        sgr = attr;
      }
      if (utf8) {
        out += GlyphUtf8(ch);
      } else if (ch == 0) {
        out.push_back(' ');
      } else if (ch < 0x20 || (ch >= 0x7F && ch <= 0x9F)) {
        // C0, DEL and C1: under an 8-bit locale the terminal would act on them (9Bh is a
        // CSI), and a name from a drop file may hold any byte.
        out.push_back('?');
      } else {
        out.push_back(static_cast<char>(ch));
      }
      // After column 80 a terminal's cursor waits to wrap: its place is not known.
      at_row = row;
      at_col = col < ScreenModel::kCols ? col + 1 : 0;
    }
  }
  if (changed || prev == nullptr || prev->cx != next.cx || prev->cy != next.cy) {
    if (at_row != next.cy || at_col != next.cx) out += CursorTo(next.cx, next.cy);
  }
  return out;
}

std::string Leave(const Frame& frame) {
  // A row shows something when a cell holds a glyph or a background colour.
  int last = 0;
  for (int row = ScreenModel::kRows; row >= 1 && last == 0; --row) {
    for (int col = 0; col < ScreenModel::kCols; ++col) {
      const int i = ((row - 1) * ScreenModel::kCols + col) * 2;
      const uint8_t ch = frame.mem[i], attr = frame.mem[i + 1];
      if ((ch != ' ' && ch != 0 && ch != 0xFF) || (attr & 0x70) != 0) {
        last = row;
        break;
      }
    }
  }
  std::string out = "\x1b[0m";
  const int row = std::max(last + 1, frame.cy);
  if (row <= ScreenModel::kRows) {
    out += CursorTo(1, row);
  } else {
    out += CursorTo(1, ScreenModel::kRows) + "\r\n";
  }
  out += "\x1b[?25h";
  return out;
}

namespace {

constexpr char kEsc = 0x1B;

// The scan code of the key a sequence's final letter names (cursor keys, Home, End, the
// F1-F4 of ESC O P and of modified CSI forms), or 0.
uint8_t LetterScan(char c) {
  switch (c) {
    case 'A': return 0x48;  // up
    case 'B': return 0x50;  // down
    case 'C': return 0x4D;  // right
    case 'D': return 0x4B;  // left
    case 'H': return 0x47;  // Home
    case 'F': return 0x4F;  // End
    case 'P': return 0x3B;  // F1
    case 'Q': return 0x3C;  // F2
    case 'R': return 0x3D;  // F3
    case 'S': return 0x3E;  // F4
    default: return 0;
  }
}

// The scan code of ESC [ n ~ (vt220, xterm, rxvt and linux-console numbering), or 0.
uint8_t TildeScan(int n) {
  switch (n) {
    case 1:
    case 7: return 0x47;  // Home
    case 2: return 0x52;  // Ins
    case 3: return 0x53;  // Del
    case 4:
    case 8: return 0x4F;   // End
    case 5: return 0x49;   // PgUp
    case 6: return 0x51;   // PgDn
    case 11: return 0x3B;  // F1
    case 12: return 0x3C;
    case 13: return 0x3D;
    case 14: return 0x3E;
    case 15: return 0x3F;  // F5
    case 17: return 0x40;  // F6
    case 18: return 0x41;
    case 19: return 0x42;
    case 20: return 0x43;
    case 21: return 0x44;  // F10
    case 23: return 0x85;  // F11
    case 24: return 0x86;  // F12
    default: return 0;
  }
}

void Extended(std::string& out, uint8_t scan) {
  if (scan == 0) return;
  out.push_back('\0');
  out.push_back(static_cast<char>(scan));
}

// A CSI sequence longer than this is not a key: its bytes are used up and give nothing.
constexpr size_t kMaxKeySequence = 16;

// A UTF-8 character at the front of `in` as its CP437 byte (see DecodeKey). Bytes that are
// no UTF-8 (a terminal that sends its own 8-bit code page) are taken one by one, as they are.
size_t DecodeUtf8(std::string_view in, bool timed_out, std::string& out) {
  const text::Utf8Read r = text::ReadUtf8(in);
  if (r.kind == text::Utf8Read::Kind::kChar) {
    if (const std::optional<uint8_t> b = text::Cp437Of(r.code))
      out.push_back(static_cast<char>(*b));
    return r.used;
  }
  if (r.kind == text::Utf8Read::Kind::kIncomplete && !timed_out) return 0;
  out.push_back(in[0]);
  return 1;
}

}  // namespace

size_t DecodeKey(std::string_view in, bool timed_out, std::string& out, bool utf8) {
  if (in.empty()) return 0;
  const char b = in[0];
  if (utf8 && static_cast<uint8_t>(b) >= 0x80) {
    return DecodeUtf8(in, timed_out, out);
  }
  if (b != kEsc) {
    out.push_back(b == 0x7F ? '\b' : b);
    return 1;
  }
  auto lone = [&]() -> size_t {
    out.push_back(kEsc);
    return 1;
  };
  if (in.size() < 2) return timed_out ? lone() : 0;
  if (in[1] == 'O') {
    if (in.size() < 3) return timed_out ? lone() : 0;
    Extended(out, LetterScan(in[2]));
    return 3;
  }
  if (in[1] != '[') return lone();
  if (in.size() < 3) return timed_out ? lone() : 0;
  if (in[2] == '[') {
    // The linux console's F1-F5: ESC [ [ A to E.
    if (in.size() < 4) return timed_out ? lone() : 0;
    if (in[3] >= 'A' && in[3] <= 'E') Extended(out, static_cast<uint8_t>(0x3B + (in[3] - 'A')));
    return 4;
  }
  // ESC [ parameters final: parameters are digits and ';', the final byte 40h-7Eh.
  size_t i = 2;
  int first = 0;
  bool in_first = true;
  while (i < in.size() && ((in[i] >= '0' && in[i] <= '9') || in[i] == ';')) {
    if (in[i] == ';') {
      in_first = false;
    } else if (in_first && first < 1000) {
      first = first * 10 + (in[i] - '0');
    }
    ++i;
    if (i > kMaxKeySequence) return i;
  }
  if (i == in.size()) return timed_out ? lone() : 0;
  const char final = in[i];
  if (final < 0x40 || final > 0x7E) return lone();
  if (final == '~') {
    Extended(out, TildeScan(first));
  } else {
    Extended(out, LetterScan(final));
  }
  return i + 1;
}

}  // namespace platform::term
