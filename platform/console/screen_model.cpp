#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/console/console.h"

namespace platform {
namespace {

// ANSI colour digit to PC colour number (the inverse of the PC-to-ANSI map).
constexpr uint8_t kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// An ESC [ sequence longer than this is broken; it is consumed up to its final byte and
// dropped.
constexpr size_t kMaxEscArgs = 32;

constexpr uint8_t kEsc = 0x1B;

}  // namespace

ScreenModel::ScreenModel() {
  for (int i = 0; i < kBytes; i += 2) {
    mem_[i] = ' ';
    mem_[i + 1] = 0x07;
  }
}

Cell ScreenModel::At(int col, int row) const {
  if (col < 1 || col > kCols || row < 1 || row > kRows) return Cell{};
  const int i = ((row - 1) * kCols + (col - 1)) * 2;
  return Cell{mem_[i], mem_[i + 1]};
}

void ScreenModel::Put(int col, int row, Cell cell) {
  if (col < 1 || col > kCols || row < 1 || row > kRows) return;
  const int i = ((row - 1) * kCols + (col - 1)) * 2;
  mem_[i] = cell.ch;
  mem_[i + 1] = cell.attr;
}

std::string ScreenModel::RowText(int row) const {
  std::string text(kCols, ' ');
  if (row < 1 || row > kRows) return text;
  for (int c = 0; c < kCols; ++c) text[c] = static_cast<char>(mem_[((row - 1) * kCols + c) * 2]);
  return text;
}

void ScreenModel::SetCursor(int col, int row) {
  cx_ = std::clamp(col, 1, kCols);
  cy_ = std::clamp(row, 1, kRows);
}

void ScreenModel::ClearScreen() {
  for (int i = 0; i < kBytes; i += 2) {
    mem_[i] = ' ';
    mem_[i + 1] = attr_;
  }
  cx_ = cy_ = 1;
}

void ScreenModel::ClearToEol() {
  for (int c = cx_; c <= kCols; ++c) Put(c, cy_, Cell{' ', attr_});
}

void ScreenModel::ScrollUp() {
  std::memmove(mem_, mem_ + kCols * 2, (kRows - 1) * kCols * 2);
  for (int c = 1; c <= kCols; ++c) Put(c, kRows, Cell{' ', attr_});
}

void ScreenModel::LineFeed() {
  if (cy_ == kRows) {
    ScrollUp();
  } else {
    ++cy_;
  }
}

// A character drawn at the cursor; the cursor wraps to the next row at once after column 80,
// as the PC's teletype output does, scrolling when that row was the last.
void ScreenModel::PutChar(uint8_t ch) {
  Put(cx_, cy_, Cell{ch, attr_});
  if (++cx_ > kCols) {
    cx_ = 1;
    LineFeed();
  }
}

void ScreenModel::Write(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const uint8_t b = static_cast<uint8_t>(bytes[i]);
    if (esc_state_ != 0) {
      EscapeByte(b);
      continue;
    }
    switch (b) {
      case '\r':
        cx_ = 1;
        break;
      case '\n':
        LineFeed();
        break;
      case '\b':
        if (cx_ > 1) --cx_;
        break;
      case 0x07:
        ++bells_;
        break;
      case '\t':
        do {
          PutChar(' ');
        } while ((cx_ - 1) % 8 != 0);
        break;
      case kEsc:
        esc_state_ = 1;
        esc_args_.clear();
        break;
      default: {
        // Drawn bytes up to the end of the row go in at once; the last of them may wrap.
        std::size_t n = 1;
        const std::size_t room = static_cast<std::size_t>(kCols - cx_ + 1);
        while (n < room && i + n < bytes.size() && Draws(static_cast<uint8_t>(bytes[i + n]))) ++n;
        uint8_t* cell = mem_ + ((cy_ - 1) * kCols + (cx_ - 1)) * 2;
        for (std::size_t k = 0; k < n; ++k, cell += 2) {
          cell[0] = static_cast<uint8_t>(bytes[i + k]);
          cell[1] = attr_;
        }
        i += n - 1;
        cx_ += static_cast<int>(n);
        if (cx_ > kCols) {
          cx_ = 1;
          LineFeed();
        }
        break;
      }
    }
  }
}

namespace {

// The numeric parameters of an ESC [ sequence; an empty parameter is -1 (the default).
std::vector<int> Params(const std::string& args) {
  std::vector<int> out;
  int value = -1;
  for (char c : args) {
    if (c >= '0' && c <= '9') {
      value = (value < 0 ? 0 : value);
      if (value < 10000) value = value * 10 + (c - '0');
    } else if (c == ';') {
      out.push_back(value);
      value = -1;
    }
  }
  out.push_back(value);
  return out;
}

int Count(const std::vector<int>& p, size_t i) {
  if (i >= p.size() || p[i] <= 0) return 1;
  return p[i];
}

}  // namespace

void ScreenModel::EscapeByte(uint8_t b) {
  if (esc_state_ == 1) {
    if (b == '[') {
      esc_state_ = 2;
      return;
    }
    // ESC not followed by '[' is no sequence: the ESC is dropped, the byte stands as written.
    esc_state_ = 0;
    Write(std::string_view(reinterpret_cast<const char*>(&b), 1));
    return;
  }
  // Inside ESC [: parameter bytes are collected until a final byte.
  if ((b >= '0' && b <= '9') || b == ';' || b == '?' || b == '=' || b == '"') {
    if (!esc_args_.empty() && esc_args_[0] == '!') return;
    if (esc_args_.size() < kMaxEscArgs) {
      esc_args_.push_back(static_cast<char>(b));
    } else {
      esc_args_ = "!";  // too long: marked broken, dropped at its final byte
    }
    return;
  }
  esc_state_ = 0;
  if (b < 0x40 || b > 0x7E) {
    // A byte that cannot end a sequence breaks it; the byte itself is written as usual.
    Write(std::string_view(reinterpret_cast<const char*>(&b), 1));
    return;
  }
  if (esc_args_.find_first_of("!?=\"") != std::string::npos) return;  // modes, broken: dropped
  const std::vector<int> p = Params(esc_args_);
  switch (b) {
    case 'm':
      for (int v : p) {
        if (v <= 0) {
          attr_ = 0x07;
        } else if (v == 1) {
          attr_ |= 0x08;
        } else if (v == 5) {
          attr_ |= 0x80;
        } else if (v == 7) {
          // Reverse: black on light grey, intensity and blink kept.
          attr_ = static_cast<uint8_t>((attr_ & 0x88) | 0x70);
        } else if (v == 8) {
          // Concealed: the foreground takes the background's colour.
          attr_ = static_cast<uint8_t>((attr_ & 0xF0) | ((attr_ >> 4) & 0x07));
        } else if (v == 22) {
          attr_ &= ~0x08;
        } else if (v == 25) {
          attr_ &= ~0x80;
        } else if (v == 27) {
          attr_ = static_cast<uint8_t>((attr_ & 0x88) | 0x07);
        } else if (v >= 30 && v <= 37) {
          attr_ = static_cast<uint8_t>((attr_ & 0xF8) | kAnsiToPc[v - 30]);
        } else if (v == 39) {
          attr_ = static_cast<uint8_t>((attr_ & 0xF8) | 0x07);
        } else if (v >= 40 && v <= 47) {
          attr_ = static_cast<uint8_t>((attr_ & 0x8F) | (kAnsiToPc[v - 40] << 4));
        } else if (v == 49) {
          attr_ &= 0x8F;
        }
      }
      break;
    case 'H':
    case 'f':
      SetCursor(Count(p, 1), Count(p, 0));
      break;
    case 'A':
      cy_ = std::max(1, cy_ - Count(p, 0));
      break;
    case 'B':
      cy_ = std::min(kRows, cy_ + Count(p, 0));
      break;
    case 'C':
      cx_ = std::min(kCols, cx_ + Count(p, 0));
      break;
    case 'D':
      cx_ = std::max(1, cx_ - Count(p, 0));
      break;
    case 'J':
      if (p[0] == 2) ClearScreen();
      break;
    case 'K':
      if (p[0] <= 0) ClearToEol();
      break;
    case 's':
      saved_x_ = cx_;
      saved_y_ = cy_;
      break;
    case 'u':
      cx_ = saved_x_;
      cy_ = saved_y_;
      break;
    default:
      break;  // unknown: dropped
  }
}

}  // namespace platform
