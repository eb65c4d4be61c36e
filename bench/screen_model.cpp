// The local screen model's own speed on dense colour ANSI art (the art of the display
// benchmark, same generator and seed), with no door, file or socket around it: the bytes go
// through ScreenModel in 64 KB pieces, as the door hands a display file's output to its local
// screen. Rows: WriteKeepingRows with rows 1-23 kept (the door's way with a status line), the
// same with every byte interpreted (nothing left out that scrolls away unseen), and plain
// Write. Each prints the median of its runs in MB/s and nanoseconds per escape
// sequence, with the spread, and a digest of the final screen, cursor and attribute (the same
// on every run and every build that keeps the model exact).
//
//   bench_screen_model [--mb N] [--runs N] [--only keep|every|write]
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "display_files.h"
#include "door_run.h"
#include "platform/console/console.h"

namespace {

constexpr uint64_t kSeed = 19;  // the display benchmark's
constexpr std::size_t kPiece = 64 * 1024;
constexpr int kKeptRows = 23;

struct Art {
  std::string bytes;
  void Add(std::string_view s) { bytes.append(s); }
  uint64_t size() const { return bytes.size(); }
};

// FNV-1a over the cells, the cursor and the attribute.
uint64_t Digest(const platform::ScreenModel& m) {
  uint64_t h = 0xCBF29CE484222325ULL;
  auto mix = [&](uint8_t b) { h = (h ^ b) * 0x100000001B3ULL; };
  for (int i = 0; i < platform::ScreenModel::kBytes; ++i) mix(m.Memory()[i]);
  mix(static_cast<uint8_t>(m.CursorX()));
  mix(static_cast<uint8_t>(m.CursorY()));
  mix(m.Attr());
  return h;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

template <typename WriteFn>
void RunRow(const char* name, const std::string& art, long sequences, int runs, WriteFn write) {
  std::vector<double> seconds;
  uint64_t digest = 0;
  for (int r = 0; r < runs; ++r) {
    auto* model = new platform::ScreenModel;
    const double start = bench::Now();
    for (std::size_t at = 0; at < art.size(); at += kPiece) {
      write(*model, std::string_view(art).substr(at, kPiece));
    }
    seconds.push_back(bench::Now() - start);
    const uint64_t d = Digest(*model);
    if (r > 0 && d != digest) {
      std::printf("%s: the screen differs between runs\n", name);
      std::exit(1);
    }
    digest = d;
    delete model;
  }
  const double mb = art.size() / 1e6;
  const double lo = *std::min_element(seconds.begin(), seconds.end());
  const double hi = *std::max_element(seconds.begin(), seconds.end());
  const double med = Median(seconds);
  std::printf("%-34s %7.0f MB/s (%.0f-%.0f)   %6.2f ns per sequence   runs %d   screen %016llx\n",
              name, mb / med, mb / hi, mb / lo, med * 1e9 / sequences, runs,
              static_cast<unsigned long long>(digest));
}

}  // namespace

int main(int argc, char** argv) {
  double mb = 100;
  int runs = 5;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--mb" && i + 1 < argc) {
      mb = std::atof(argv[++i]);
    } else if (arg == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--only" && i + 1 < argc) {
      only = argv[++i];
    } else {
      std::fprintf(stderr,
                   "usage: bench_screen_model [--mb N] [--runs N] [--only keep|every|write]\n");
      return 2;
    }
  }
  Art art;
  art.bytes.reserve(static_cast<std::size_t>(mb * 1e6) + 256);
  const int rows = bench::DenseAnsRows(art, static_cast<uint64_t>(mb * 1e6), kSeed);
  const long sequences = std::count(art.bytes.begin(), art.bytes.end(), '\x1b');
  std::printf("dense .ANS: %zu bytes, %d rows, %ld escape sequences; %zu KB pieces\n",
              art.bytes.size(), rows, sequences, kPiece / 1024);
  if (only.empty() || only == "keep") {
    RunRow("WriteKeepingRows(piece, 23)", art.bytes, sequences, runs,
           [](platform::ScreenModel& m, std::string_view piece) {
             m.WriteKeepingRows(piece, kKeptRows);
           });
  }
  if (only.empty() || only == "every") {
    // The same with every byte interpreted: the screen must be the same as the row above's.
    RunRow("WriteKeepingRows, every byte", art.bytes, sequences, runs,
           [](platform::ScreenModel& m, std::string_view piece) {
             m.SkipFromBytes(SIZE_MAX);
             m.WriteKeepingRows(piece, kKeptRows);
           });
  }
  if (only.empty() || only == "write") {
    RunRow("Write(piece)", art.bytes, sequences, runs,
           [](platform::ScreenModel& m, std::string_view piece) { m.Write(piece); });
  }
  return 0;
}
