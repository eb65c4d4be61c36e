// Prints how fast the display lexer turns large display files into events, for each way of
// finding runs of text the machine has (bytes, SSE2, AVX2) and for the way the door takes:
//   dense .ANS   the dense colour .ANS of bench_display_limit (colour SGRs, ESC[nC, CP437
//                blocks, rows of 80 columns, half of them ending with CR LF), up to its 1Ah
//   plain .ASC   its plain text lines, each ending with CR LF, after one 05h
// Beside them, the C library's memchr over the same bytes for one that is not there: about
// what reading them costs on this machine.
// Both are lexed as ShowFile lexes them: with whole lines (no page can end), up to 64 KB held
// at a time. The files are made in memory with the same generator and seed as
// bench_display_limit's; every way must give the same events, which is checked.
//
// Usage: bench_display_lexer [--mb N] [--runs N]
//   --mb    size of each file in MB of 10^6 bytes (default 100)
//   --runs  timed runs of each way; the figures are their medians (default 5)
#include "kit/display_lexer.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "display_files.h"
#include "kit/display_lexer_paths.h"

namespace {

using kit::display_lexer_paths::Path;

// ---- The files, as bench_display_limit makes them ----

constexpr uint64_t kSeed = 19;
constexpr double kMB = 1e6;

// Dense colour ANSI art of about `bytes` bytes, without the 1Ah and SAUCE record after it.
std::string DenseAns(uint64_t bytes, uint64_t seed) {
  bench::InMemory out;
  out.bytes.reserve(bytes);
  bench::DenseAnsRows(out, bytes, seed);
  return std::move(out.bytes);
}

// Lightly coloured lines of about `bytes` bytes.
std::string LightAns(uint64_t bytes, uint64_t seed) {
  bench::InMemory out;
  out.bytes.reserve(bytes);
  bench::LightAnsLines(out, bytes, seed);
  return std::move(out.bytes);
}

// Plain text of about `bytes` bytes.
std::string PlainAsc(uint64_t bytes, uint64_t seed) {
  bench::InMemory out;
  out.bytes.reserve(bytes);
  bench::PlainAscLines(out, bytes, seed);
  return std::move(out.bytes);
}

// ---- Lexing ----

// What the events of a file came to: compared between the ways, so that none is timed doing
// less than the others.
struct Tally {
  uint64_t events = 0, text_events = 0, plain_bytes = 0, line_ends = 0;
  bool operator==(const Tally&) const = default;
};

// All the events of `file`, up to 64 KB held at a time; `door`: the way NextDisplayEvent
// takes, otherwise `path`.
Tally Lex(std::string_view file, bool door, Path path) {
  constexpr std::size_t kHeld = 65536;
  Tally t;
  std::size_t at = 0, wanted = 1;
  while (true) {
    const std::size_t held = std::min(file.size() - at, std::max(kHeld, wanted));
    const std::string_view bytes = file.substr(at, held);
    const bool ended = at + held == file.size();
    const kit::DisplayEvent e =
        door ? kit::NextDisplayEvent(bytes, ended, true)
             : kit::display_lexer_paths::NextDisplayEvent(path, bytes, ended, true);
    if (e.kind == kit::DisplayEvent::Kind::kMore) {
      wanted = held + 1;
      continue;
    }
    wanted = 1;
    if (e.kind == kit::DisplayEvent::Kind::kEnd) break;
    ++t.events;
    if (e.kind == kit::DisplayEvent::Kind::kText) {
      ++t.text_events;
      t.line_ends += static_cast<uint64_t>(e.line_ends);
      if (e.plain) t.plain_bytes += e.used;
    }
    at += e.used;
  }
  return t;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

int Usage() {
  std::fprintf(stderr, "usage: bench_display_lexer [--mb N] [--runs N]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  double mb = 100;
  int runs = 5;
  for (int i = 1; i < argc; ++i) {
    if (i + 1 >= argc) return Usage();
    const std::string a = argv[i];
    const char* v = argv[++i];
    if (a == "--mb") {
      mb = std::atof(v);
    } else if (a == "--runs") {
      runs = std::atoi(v);
    } else {
      return Usage();
    }
  }
  if (mb <= 0 || runs < 1) return Usage();

  struct Way {
    const char* name;
    bool door;
    Path path;
  };
  std::vector<Way> ways;
  for (const Way& w : {Way{"bytes", false, Path::kBytes}, Way{"SSE2", false, Path::kSse2},
                       Way{"AVX2", false, Path::kAvx2}}) {
    if (kit::display_lexer_paths::Runs(w.path)) ways.push_back(w);
  }
  ways.push_back({"the door's way", true, Path::kBytes});

  std::printf("display_lexer: medians of %d runs; MB = 10^6 bytes; files of seed %llu\n", runs,
              static_cast<unsigned long long>(kSeed));
  const uint64_t bytes = static_cast<uint64_t>(mb * kMB);
  const struct {
    const char* name;
    std::string file;
  } files[] = {{"dense .ANS", DenseAns(bytes, kSeed)},
               {"light .ANS", LightAns(bytes, kSeed)},
               {"plain .ASC", PlainAsc(bytes, kSeed)}};
  for (const auto& f : files) {
    std::printf("%.0f MB %s\n", static_cast<double>(f.file.size()) / kMB, f.name);
    {
      std::vector<double> rates;
      for (int r = 0; r < runs; ++r) {
        const auto start = std::chrono::steady_clock::now();
        const void* found = std::memchr(f.file.data(), 0x7F, f.file.size());
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (found != nullptr) return 1;  // no file holds 7Fh
        rates.push_back(static_cast<double>(f.file.size()) / kMB / took.count());
      }
      std::printf("    %-16s %8.0f MB/s (%.0f-%.0f)\n", "memchr, to compare", Median(rates),
                  *std::min_element(rates.begin(), rates.end()),
                  *std::max_element(rates.begin(), rates.end()));
    }
    Tally first;
    for (const Way& w : ways) {
      std::vector<double> rates;
      Tally t;
      for (int r = 0; r < runs; ++r) {
        const auto start = std::chrono::steady_clock::now();
        t = Lex(f.file, w.door, w.path);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        rates.push_back(static_cast<double>(f.file.size()) / kMB / took.count());
      }
      if (&w == &ways.front()) {
        first = t;
      } else if (!(t == first)) {
        std::printf("    %s gives other events than %s\n", w.name, ways.front().name);
        return 1;
      }
      std::printf(
          "    %-16s %8.0f MB/s (%.0f-%.0f)   %llu events, %.1f%% of the bytes in plain "
          "text, %llu line ends taken along\n",
          w.name, Median(rates), *std::min_element(rates.begin(), rates.end()),
          *std::max_element(rates.begin(), rates.end()), static_cast<unsigned long long>(t.events),
          100.0 * static_cast<double>(t.plain_bytes) / static_cast<double>(f.file.size()),
          static_cast<unsigned long long>(t.line_ends));
    }
  }
  return 0;
}
