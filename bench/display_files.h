// The display benchmarks' files, made with a fixed seed, so that every benchmark that shows,
// lexes or interprets them measures the same bytes: dense colour ANSI art, lines of lightly
// coloured text and plain text.
#ifndef ASKWELL_BENCH_DISPLAY_FILES_H_
#define ASKWELL_BENCH_DISPLAY_FILES_H_

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace bench {

// A fixed-seed generator (SplitMix64): the same files on every machine and every run.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  int Below(int n) { return static_cast<int>(Next() % static_cast<uint64_t>(n)); }

 private:
  uint64_t state_;
};

// Rows of dense colour ANSI art given to `out` (out.Add(row), out.size() the bytes so far)
// while out.size() + 129 stays below `bytes`, leaving room for a 1Ah and a SAUCE record;
// returns how many rows. Every row is exactly 80 columns, drawn with CP437 blocks and shades
// between colour changes of every common form and cursor-forward moves; a row ends with
// CR LF or, about half the time, with nothing, leaving the next row to the wrap at column 80
// (a row never ends on a move: its 80th column is drawn). No byte of it is a display command.
template <typename Out>
int DenseAnsRows(Out& out, uint64_t bytes, uint64_t seed) {
  static const char kCells[] = "\xdb\xdb\xdb\xb0\xb1\xb2\xdc\xdf\xdd\xde   ";
  Random rnd(seed);
  std::string row;
  int rows = 0;
  char seq[32];
  auto sgr = [&]() {
    const int fg = 30 + rnd.Below(8), bg = 40 + rnd.Below(8);
    switch (rnd.Below(10)) {
      case 0:
      case 1:
      case 2: std::snprintf(seq, sizeof seq, "\x1b[0;1;%d;%dm", fg, bg); break;
      case 3:
      case 4: std::snprintf(seq, sizeof seq, "\x1b[1;%d;%dm", fg, bg); break;
      case 5: std::snprintf(seq, sizeof seq, "\x1b[0;%d;%dm", fg, bg); break;
      case 6: std::snprintf(seq, sizeof seq, "\x1b[%d;%dm", fg, bg); break;
      case 7: std::snprintf(seq, sizeof seq, "\x1b[1;%dm", fg); break;
      case 8: std::snprintf(seq, sizeof seq, "\x1b[%dm", rnd.Below(2) ? fg : bg); break;
      default: std::snprintf(seq, sizeof seq, "\x1b[0m"); break;
    }
    row += seq;
  };
  while (out.size() + 129 < bytes) {
    row.clear();
    int col = 0;
    while (col < 80) {
      const int r = rnd.Below(100);
      if (r < 12 && col > 0 && col < 70) {
        const int n = 1 + rnd.Below(9);
        std::snprintf(seq, sizeof seq, "\x1b[%dC", n);
        row += seq;
        col += n;
        continue;
      }
      if (r < 84) sgr();
      const int run = std::min(80 - col, 1 + rnd.Below(23));
      const char cell = kCells[rnd.Below(sizeof kCells - 1)];
      for (int i = 0; i < run; ++i)
        row += rnd.Below(4) == 0 ? kCells[rnd.Below(sizeof kCells - 1)] : cell;
      col += run;
    }
    if (rnd.Below(2) == 0) row += "\r\n";
    out.Add(row);
    ++rows;
  }
  return rows;
}

// Plain text given to `out` (out.Add, out.size() as above) up to about `bytes`: one 05h (no
// pauses, so that it runs without the page prompt), then lines of words up to 79 columns and a
// few empty ones, each ending with CR LF. No other byte of it is a display command.
template <typename Out>
void PlainAscLines(Out& out, uint64_t bytes, uint64_t seed) {
  static const char kLetters[] = "etaoinshrdlucmfwypvbgkjqxzETAOINSHRDLU0123456789";
  static const char kPunct[] = ".,;:!?'\"()-";
  Random rnd(seed);
  out.Add("\x05");
  std::string line;
  while (out.size() + 81 < bytes) {
    line.clear();
    const int width = rnd.Below(20) == 0 ? 0 : 20 + rnd.Below(60);
    while (static_cast<int>(line.size()) < width) {
      const int word = 1 + rnd.Below(10);
      for (int i = 0; i < word; ++i) line += kLetters[rnd.Below(sizeof kLetters - 1)];
      if (rnd.Below(6) == 0) line += kPunct[rnd.Below(sizeof kPunct - 1)];
      line += ' ';
    }
    line.resize(static_cast<std::size_t>(width));
    line += "\r\n";
    out.Add(line);
  }
}

// Lines of text given to `out` while out.size() + 100 stays below `bytes`, each of 20 to 79
// columns and ending with CR LF, about one in four changing its colour once (ESC[0;3Nm or
// ESC[1;3Nm) somewhere along it: the light colour of a bulletin or a menu. No byte of it is a
// display command.
template <typename Out>
void LightAnsLines(Out& out, uint64_t bytes, uint64_t seed) {
  static const char kLetters[] = "etaoinshrdlucmfwypvbgkjqxzETAOINSHRDLU0123456789";
  Random rnd(seed);
  std::string line;
  while (out.size() + 100 < bytes) {
    line.clear();
    const int width = 20 + rnd.Below(60);
    const int colour_at = rnd.Below(4) == 0 ? rnd.Below(width) : -1;
    int col = 0;
    while (col < width) {
      if (col == colour_at ||
          (colour_at >= 0 && col > colour_at && line.find('\x1b') == line.npos)) {
        line += std::string("\x1b[") + (rnd.Below(2) ? "0;" : "1;") +
                std::to_string(30 + rnd.Below(8)) + "m";
      }
      line += rnd.Below(6) == 0 ? ' ' : kLetters[rnd.Below(sizeof kLetters - 1)];
      ++col;
    }
    line += "\r\n";
    out.Add(line);
  }
}

// A file made in memory, for the generators above.
struct InMemory {
  std::string bytes;
  void Add(std::string_view s) { bytes.append(s); }
  uint64_t size() const { return bytes.size(); }
};

}  // namespace bench

#endif  // ASKWELL_BENCH_DENSE_ANS_H_
