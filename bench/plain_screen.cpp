// Prints how fast the local screen takes a plain display file: a text of lines up to 80
// columns and longer (a fixed seed), ended by CR LF, written in 64 KB pieces into the text
// area of rows 1-23 (as a display file is shown), with the promise of plain text and without
// it, in MB/s: the median of the runs, the slowest and fastest in brackets. The two final
// screens are compared, and the figures are only printed when they are the same.
// Usage: bench_plain_screen [megabytes] [runs]   (default 100 and 5)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console/console.h"

namespace {

constexpr std::size_t kPiece = 64 * 1024;
constexpr int kLastTextRow = 23;

// Lines of printable ASCII and code page 437 bytes: most of up to 80 columns, some of
// exactly 80, some longer ones that wrap, a few empty.
std::string PlainText(std::size_t size) {
  std::mt19937 rng(19);
  std::string text;
  text.reserve(size + 512);
  while (text.size() < size) {
    const unsigned kind = rng() % 20;
    const std::size_t length = kind == 0   ? 0
                               : kind == 1 ? 80
                               : kind == 2 ? 81 + rng() % 240
                                           : rng() % 80;
    for (std::size_t i = 0; i < length; ++i) {
      text += static_cast<char>(rng() % 8 == 0 ? 0x80 + rng() % 0x80 : 0x20 + rng() % 0x5F);
    }
    text += "\r\n";
  }
  text.resize(size);  // the end may cut a CR LF, as a piece may
  return text;
}

// Seconds to write `text` in pieces into `screen`.
double WriteAll(platform::ScreenModel& screen, std::string_view text, bool plain) {
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t at = 0; at < text.size(); at += kPiece) {
    screen.WriteKeepingRows(text.substr(at, kPiece), kLastTextRow, plain);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool SameScreen(const platform::ScreenModel& a, const platform::ScreenModel& b) {
  return std::memcmp(a.Memory(), b.Memory(), platform::ScreenModel::kBytes) == 0 &&
         a.CursorX() == b.CursorX() && a.CursorY() == b.CursorY() && a.Attr() == b.Attr();
}

void Print(const char* what, std::vector<double> mbps) {
  std::sort(mbps.begin(), mbps.end());
  std::printf("%-24s %10.1f MB/s  [%.1f-%.1f]\n", what, mbps[mbps.size() / 2], mbps.front(),
              mbps.back());
}

}  // namespace

int main(int argc, char** argv) {
  const long megabytes = argc > 1 ? std::atol(argv[1]) : 100;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  if (megabytes <= 0 || runs <= 0) {
    std::fprintf(stderr, "usage: bench_plain_screen [megabytes] [runs]\n");
    return 2;
  }
  const std::string text = PlainText(static_cast<std::size_t>(megabytes) << 20);
  const double mb = static_cast<double>(text.size()) / (1 << 20);
  std::vector<double> promised, unpromised;
  for (int run = 0; run < runs; ++run) {
    // Taken in turn, so that a busy machine weighs on both alike.
    platform::ScreenModel with, without;
    with.SetCursor(1, kLastTextRow);
    without.SetCursor(1, kLastTextRow);
    unpromised.push_back(mb / WriteAll(without, text, false));
    promised.push_back(mb / WriteAll(with, text, true));
    if (!SameScreen(with, without)) {
      std::fprintf(stderr, "bench_plain_screen: the promise changed the screen\n");
      return 1;
    }
  }
  std::printf("%ld MB of plain text in 64 KB pieces into rows 1-%d, %d runs, the same screens\n",
              megabytes, kLastTextRow, runs);
  Print("without the promise", unpromised);
  Print("with the promise", promised);
  std::sort(promised.begin(), promised.end());
  std::sort(unpromised.begin(), unpromised.end());
  std::printf("%-24s %10.1fx\n", "gain (medians)",
              promised[promised.size() / 2] / unpromised[unpromised.size() / 2]);
  return 0;
}
