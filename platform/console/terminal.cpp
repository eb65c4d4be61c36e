#include "platform/console/terminal.h"

#include <algorithm>

#include "platform/console/pc_colours.h"

namespace platform::term {

const std::array<char32_t, 256> kCp437 = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 28
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 38
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 48
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 58
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 68
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  // 78
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

std::string GlyphUtf8(uint8_t ch) {
  const char32_t u = kCp437[ch];
  std::string out;
  if (u < 0x80) {
    out.push_back(static_cast<char>(u));
  } else if (u < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (u >> 6)));
    out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (u >> 12)));
    out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
  }
  return out;
}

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

// A UTF-8 character at the front of `in` as its CP437 byte (see DecodeKey).
size_t DecodeUtf8(std::string_view in, bool timed_out, std::string& out) {
  const uint8_t lead = static_cast<uint8_t>(in[0]);
  const size_t n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  char32_t u = lead & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
  for (size_t i = 1; i < n; ++i) {
    if (i >= in.size()) {
      if (timed_out) break;
      return 0;
    }
    const uint8_t c = static_cast<uint8_t>(in[i]);
    if ((c & 0xC0) != 0x80) break;
    u = (u << 6) | (c & 0x3F);
    if (i == n - 1) {
      for (int b = 0x80; b < 0x100; ++b) {
        if (kCp437[b] == u) {
          out.push_back(static_cast<char>(b));
          break;
        }
      }
      return n;
    }
  }
  // Not UTF-8 after all: the byte as it is.
  out.push_back(static_cast<char>(lead));
  return 1;
}

}  // namespace

size_t DecodeKey(std::string_view in, bool timed_out, std::string& out, bool utf8) {
  if (in.empty()) return 0;
  const char b = in[0];
  if (utf8 && static_cast<uint8_t>(b) >= 0xC2 && static_cast<uint8_t>(b) <= 0xF4) {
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
