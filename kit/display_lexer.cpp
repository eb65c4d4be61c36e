#include "kit/display_lexer.h"

#include <cstring>

#include "kit/display_lexer_paths.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace kit {
namespace {

constexpr uint8_t kWaitForEnter = 0x01;
constexpr uint8_t kNothing1 = 0x02;
constexpr uint8_t kNothing2 = 0x03;
constexpr uint8_t kPausesAllowed = 0x04;
constexpr uint8_t kNoPauses = 0x05;
constexpr uint8_t kCallerInfo = 0x06;
constexpr uint8_t kLineFeed = 0x0A;
constexpr uint8_t kSystemInfo = 0x0B;
constexpr uint8_t kFormFeed = 0x0C;
constexpr uint8_t kCarriageReturn = 0x0D;
constexpr uint8_t kOneSecond = 0x17;
constexpr uint8_t kEndOfFile = 0x1A;
constexpr uint8_t kEscape = 0x1B;

using Kind = DisplayEvent::Kind;

// True for a control byte (below 20h) that stands for itself wherever it is: no display
// command, no information code, no line end, no 1Ah (the end of the file), no ESC (which may
// begin the clear-screen sequence).
bool OrdinaryControl(uint8_t c) {
  switch (c) {
    case kWaitForEnter:
    case kNothing1:
    case kNothing2:
    case kPausesAllowed:
    case kNoPauses:
    case kCallerInfo:
    case kSystemInfo:
    case kFormFeed:
    case kOneSecond:
    case kEndOfFile:
    case kEscape:
    case kLineFeed:
    case kCarriageReturn: return false;
    default: return true;
  }
}

// Whether the three bytes after the ESC at `at`, all held, are the rest of ESC [2J.
bool ClearsScreen(const char* at) { return at[1] == '[' && at[2] == '2' && at[3] == 'J'; }

// The set bits of a mask, without a library call where the machine has no such instruction
// by default.
int Ones(uint64_t m) {
  m = m - ((m >> 1) & 0x5555555555555555ULL);
  m = (m & 0x3333333333333333ULL) + ((m >> 2) & 0x3333333333333333ULL);
  m = (m + (m >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
  return static_cast<int>((m * 0x0101010101010101ULL) >> 56);
}

// A run of text as far as it has been looked at. Its bytes are those from the start of what is
// held that stand for themselves: every byte of 20h and above, every control byte that is no
// display command, information code or line end, an ESC when the three bytes after it are held
// and are not the rest of ESC [2J, and, with whole lines, a CR LF.
struct Scan {
  std::size_t n = 0;    // the bytes known to be in the run
  int line_ends = 0;    // the CR LFs among them
  uint64_t impure = 0;  // nonzero once a byte below 20h, not of a CR LF taken along, is among them
  uint64_t lf_taken = 0;  // 1: the byte at n is the LF of a CR LF taken along
};

// The `width` bytes at s.n (at most 64), as masks (bit i for the byte at s.n + i): the bytes
// below 20h, the CRs, the LFs, and the bytes that end the run wherever they are (display
// commands, information codes, ESC [2J). `lf_after`: the byte after them is a LF. True when the
// run ends among them, s.n then on its end; otherwise s.n moves past them.
inline bool Block(Scan& s, int width, uint64_t controls, uint64_t crs, uint64_t lfs, uint64_t stops,
                  bool lf_after, bool whole_lines) {
  const uint64_t taken_crs =
      whole_lines ? crs & ((lfs >> 1) | (static_cast<uint64_t>(lf_after) << (width - 1))) : 0;
  const uint64_t taken_lfs = lfs & ((taken_crs << 1) | s.lf_taken);
  stops |= (crs & ~taken_crs) | (lfs & ~taken_lfs);
  const uint64_t kept = controls & ~(taken_crs | taken_lfs);
  if (stops != 0) [[unlikely]] {
    const int end = __builtin_ctzll(stops);
    const uint64_t within = (1ULL << end) - 1;
    s.line_ends += Ones(taken_crs & within);
    s.impure |= kept & within;
    s.n += static_cast<std::size_t>(end);
    return true;
  }
  // Moving on by the width alone keeps the next loads from waiting for the masks.
  s.line_ends += Ones(taken_crs);
  s.impure |= kept;
  s.n += static_cast<std::size_t>(width);
  s.lf_taken = taken_crs >> (width - 1);
  return false;
}

#if defined(__SSE2__)
// The masks of `kSixteens` sixteens of bytes from `at`, bit i for the byte at + i.
template <int kSixteens>
uint64_t Sse2Mask(const char* at, auto test) {
  uint64_t m = 0;
  for (int i = 0; i < kSixteens; ++i) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * i));
    m |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(test(c)))) << (16 * i);
  }
  return m;
}
inline __m128i Sse2Is(__m128i c, char x) { return _mm_cmpeq_epi8(c, _mm_set1_epi8(x)); }
inline __m128i Sse2Below20(__m128i c) {
  return _mm_cmpeq_epi8(_mm_min_epu8(c, _mm_set1_epi8(0x1F)), c);
}
inline __m128i Sse2InRange(__m128i c, char low, char count) {  // low <= c < low + count
  const __m128i d = _mm_sub_epi8(c, _mm_set1_epi8(low));
  return _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(static_cast<char>(count - 1))), d);
}
// Where ESC [2J begins among 16 x kSixteens bytes from `at`, the three bytes after them held.
template <int kSixteens>
uint64_t Sse2Clears(const char* at) {
  uint64_t m = 0;
  for (int i = 0; i < kSixteens; ++i) {
    auto is = [&](int ahead, char x) {
      return Sse2Is(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * i + ahead)), x);
    };
    const __m128i clears = _mm_and_si128(_mm_and_si128(is(0, kEscape), is(1, '[')),
                                         _mm_and_si128(is(2, '2'), is(3, 'J')));
    m |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(clears))) << (16 * i);
  }
  return m;
}

// 16 x kSixteens bytes at a time, while the three bytes after them are held (an ESC among them
// is then told at once). Each costs the same whatever its bytes: the masks of those below 20h,
// of the CRs and of the LFs, from which the CR LFs taken along are found and counted. Only where
// other control bytes are is ESC [2J looked for, from the bytes after each ESC all at once, and,
// where those are not all ESCs, the display commands. No branch depends on where the control
// bytes stand. True when the run has ended.
template <int kSixteens>
bool ScanSse2(const char* p, std::size_t size, bool whole_lines, Scan& s) {
  constexpr int kWidth = 16 * kSixteens;
  for (; s.n + kWidth + 3 <= size;) {
    const char* at = p + s.n;
    const uint64_t controls = Sse2Mask<kSixteens>(at, Sse2Below20);
    const uint64_t crs =
        Sse2Mask<kSixteens>(at, [](__m128i c) { return Sse2Is(c, kCarriageReturn); });
    const uint64_t lfs = Sse2Mask<kSixteens>(at, [](__m128i c) { return Sse2Is(c, kLineFeed); });
    uint64_t stops = 0;
    if (const uint64_t others = controls & ~(crs | lfs); others != 0) {
      const uint64_t escs = Sse2Mask<kSixteens>(at, [](__m128i c) { return Sse2Is(c, kEscape); });
      stops |= Sse2Clears<kSixteens>(at);
      if ((others & ~escs) != 0) {
        // 01h-06h, 0Bh, 0Ch, 17h, 1Ah.
        stops |= Sse2Mask<kSixteens>(at, [](__m128i c) {
          return _mm_or_si128(
              _mm_or_si128(Sse2InRange(c, kWaitForEnter, 6), Sse2InRange(c, kSystemInfo, 2)),
              _mm_or_si128(Sse2Is(c, kOneSecond), Sse2Is(c, kEndOfFile)));
        });
      }
    }
    if (Block(s, kWidth, controls, crs, lfs, stops, at[kWidth] == kLineFeed, whole_lines)) {
      return true;
    }
  }
  return false;
}
#endif

#if defined(__x86_64__) || defined(__i386__)
#define ASKWELL_LEXER_AVX2 1
// The same, thirty-two bytes to a vector, for processors with AVX2 (asked once, at the first
// event). The functions the vectors pass through carry the target too, so that they are
// inlined.
template <int kThirtyTwos, class Test>
[[gnu::target("avx2")]] inline uint64_t Avx2Mask(const char* at, Test test) {
  uint64_t m = 0;
  for (int i = 0; i < kThirtyTwos; ++i) {
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32 * i));
    m |= static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(test(c)))) << (32 * i);
  }
  return m;
}
[[gnu::target("avx2")]] inline __m256i Avx2Is(__m256i c, char x) {
  return _mm256_cmpeq_epi8(c, _mm256_set1_epi8(x));
}
// Which of the thirty-two bytes at `at` are `x`.
[[gnu::target("avx2")]] inline __m256i Avx2At(const char* at, char x) {
  return Avx2Is(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)), x);
}
[[gnu::target("avx2")]] inline __m256i Avx2InRange(__m256i c, char low, char count) {
  const __m256i d = _mm256_sub_epi8(c, _mm256_set1_epi8(low));
  return _mm256_cmpeq_epi8(_mm256_min_epu8(d, _mm256_set1_epi8(static_cast<char>(count - 1))), d);
}
struct Avx2Below20 {
  [[gnu::target("avx2")]] __m256i operator()(__m256i c) const {
    return _mm256_cmpeq_epi8(_mm256_min_epu8(c, _mm256_set1_epi8(0x1F)), c);
  }
};
template <char kByte>
struct Avx2Byte {
  [[gnu::target("avx2")]] __m256i operator()(__m256i c) const { return Avx2Is(c, kByte); }
};
struct Avx2Command {  // 01h-06h, 0Bh, 0Ch, 17h, 1Ah
  [[gnu::target("avx2")]] __m256i operator()(__m256i c) const {
    return _mm256_or_si256(
        _mm256_or_si256(Avx2InRange(c, kWaitForEnter, 6), Avx2InRange(c, kSystemInfo, 2)),
        _mm256_or_si256(Avx2Is(c, kOneSecond), Avx2Is(c, kEndOfFile)));
  }
};
template <int kThirtyTwos>
[[gnu::target("avx2")]] inline uint64_t Avx2Clears(const char* at) {
  uint64_t m = 0;
  for (int i = 0; i < kThirtyTwos; ++i) {
    const char* from = at + 32 * i;
    const __m256i clears =
        _mm256_and_si256(_mm256_and_si256(Avx2At(from, kEscape), Avx2At(from + 1, '[')),
                         _mm256_and_si256(Avx2At(from + 2, '2'), Avx2At(from + 3, 'J')));
    m |= static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(clears))) << (32 * i);
  }
  return m;
}

template <int kThirtyTwos>
[[gnu::target("avx2")]] bool ScanAvx2(const char* p, std::size_t size, bool whole_lines, Scan& s) {
  constexpr int kWidth = 32 * kThirtyTwos;
  for (; s.n + kWidth + 3 <= size;) {
    const char* at = p + s.n;
    const uint64_t controls = Avx2Mask<kThirtyTwos>(at, Avx2Below20{});
    const uint64_t crs = Avx2Mask<kThirtyTwos>(at, Avx2Byte<kCarriageReturn>{});
    const uint64_t lfs = Avx2Mask<kThirtyTwos>(at, Avx2Byte<kLineFeed>{});
    uint64_t stops = 0;
    if (const uint64_t others = controls & ~(crs | lfs); others != 0) {
      const uint64_t escs = Avx2Mask<kThirtyTwos>(at, Avx2Byte<kEscape>{});
      stops |= Avx2Clears<kThirtyTwos>(at);
      if ((others & ~escs) != 0) stops |= Avx2Mask<kThirtyTwos>(at, Avx2Command{});
    }
    if (Block(s, kWidth, controls, crs, lfs, stops, at[kWidth] == kLineFeed, whole_lines)) {
      return true;
    }
  }
  return false;
}

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

// One byte at a time (eight at a time over bytes of 20h and above), to the end of the run:
// the last few bytes held, and the whole run where the machine has no vector instructions.
void ScanBytes(const char* p, std::size_t size, bool whole_lines, Scan& s) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kTops = 0x8080808080808080ULL;
  std::size_t n = s.n + s.lf_taken;
  while (n < size) {
    // Whether any of eight bytes is below 20h: exact for the eight as a whole.
    for (uint64_t eight; n + 8 <= size; n += 8) {
      std::memcpy(&eight, p + n, 8);
      if (((eight - kOnes * 0x20) & ~eight & kTops) != 0) break;
    }
    if (n == size) break;
    const uint8_t c = static_cast<uint8_t>(p[n]);
    if (c >= 0x20) {
      ++n;
    } else if (c == kEscape) {
      if (size - n < 4 || ClearsScreen(p + n)) break;
      s.impure = 1;
      ++n;
    } else if (OrdinaryControl(c)) {
      s.impure = 1;
      ++n;
    } else if (c == kCarriageReturn && whole_lines && n + 1 < size && p[n + 1] == kLineFeed) {
      ++s.line_ends;
      n += 2;
    } else {
      break;
    }
  }
  s.n = n;
  s.lf_taken = 0;
}

DisplayEvent Event(Kind kind, std::size_t used) {
  DisplayEvent e;
  e.kind = kind;
  e.used = used;
  return e;
}

}  // namespace

namespace display_lexer_paths {

bool Runs(Path path) {
  switch (path) {
    case Path::kBytes: return true;
#if defined(__SSE2__)
    case Path::kSse2: return true;
#endif
#if defined(ASKWELL_LEXER_AVX2)
    case Path::kAvx2: return HasAvx2();
#endif
    default: return false;
  }
}

Path Best() {
  if (Runs(Path::kAvx2)) return Path::kAvx2;
  if (Runs(Path::kSse2)) return Path::kSse2;
  return Path::kBytes;
}

TextRun FindTextRun(Path path, std::string_view held, bool whole_lines) {
  const char* p = held.data();
  const std::size_t size = held.size();
  Scan s;
  bool ended = false;
#if defined(ASKWELL_LEXER_AVX2)
  if (path == Path::kAvx2 && HasAvx2()) ended = ScanAvx2<2>(p, size, whole_lines, s);
#endif
#if defined(__SSE2__)
  // The last bytes of a longer run, or the whole of a short one.
  if (!ended && path == Path::kSse2) ended = ScanSse2<4>(p, size, whole_lines, s);
  if (!ended && path != Path::kBytes) ended = ScanSse2<1>(p, size, whole_lines, s);
#endif
  if (!ended) ScanBytes(p, size, whole_lines, s);
  TextRun run;
  run.length = s.n;
  run.line_ends = s.line_ends;
  run.plain = s.impure == 0;
  return run;
}

DisplayEvent NextDisplayEvent(Path path, std::string_view held, bool ended, bool whole_lines) {
  if (held.empty()) return Event(ended ? Kind::kEnd : Kind::kMore, 0);
  const uint8_t c = static_cast<uint8_t>(held[0]);
  // Whether the byte `ahead` places on is held; when it is not and more bytes may follow, the
  // event cannot be told yet.
  const auto has = [&](std::size_t ahead) { return ahead < held.size(); };
  const bool unknown_ahead = !ended && held.size() < 4;
  switch (c) {
    case kWaitForEnter: return Event(Kind::kWaitForEnter, 1);
    case kNothing1:
    case kNothing2: return Event(Kind::kNothing, 1);
    case kPausesAllowed: return Event(Kind::kPausesOn, 1);
    case kNoPauses: return Event(Kind::kPausesOff, 1);
    case kFormFeed: return Event(Kind::kClearScreen, 1);
    case kOneSecond: return Event(Kind::kOneSecond, 1);
    case kEndOfFile: return Event(Kind::kEnd, 0);  // nothing after it belongs to the file
    case kLineFeed: return Event(Kind::kLineEnd, 1);
    case kCarriageReturn:
      if (!has(1) && !ended) return Event(Kind::kMore, 0);
      return Event(Kind::kLineEnd, has(1) && held[1] == kLineFeed ? 2 : 1);
    case kCallerInfo:
    case kSystemInfo: {
      if (!has(1) && !ended) return Event(Kind::kMore, 0);
      // A code at the very end of a line, or of the file, has no code character: it stands
      // for nothing.
      if (!has(1) || held[1] == kCarriageReturn || held[1] == kLineFeed || held[1] == kEndOfFile) {
        return Event(Kind::kNothing, 1);
      }
      DisplayEvent e = Event(c == kCallerInfo ? Kind::kCallerInfo : Kind::kSystemInfo, 2);
      e.code = static_cast<uint8_t>(held[1]);
      return e;
    }
    case kEscape:
      if (unknown_ahead) return Event(Kind::kMore, 0);
      if (held.size() >= 4 && ClearsScreen(held.data())) return Event(Kind::kClearScreen, 4);
      break;  // an ESC that stands for itself
    default: break;
  }
  DisplayEvent e;
  e.kind = Kind::kText;
  // An ESC at the end of the file, or one whose sequence is not the clear-screen one, stands
  // for itself; the run goes on after it.
  const std::size_t from = c == kEscape ? 1 : 0;
  const TextRun run = FindTextRun(path, held.substr(from), whole_lines);
  e.used = from + run.length;
  e.line_ends = run.line_ends;
  e.plain = from == 0 && run.plain;
  e.text = held.substr(0, e.used);
  return e;
}

}  // namespace display_lexer_paths

DisplayEvent NextDisplayEvent(std::string_view held, bool ended, bool whole_lines) {
  static const display_lexer_paths::Path best = display_lexer_paths::Best();
  return display_lexer_paths::NextDisplayEvent(best, held, ended, whole_lines);
}

}  // namespace kit
