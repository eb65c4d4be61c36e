#include "kit/display_lexer.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/console/console.h"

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
constexpr uint8_t kEscape = 0x1B;

using Kind = DisplayEvent::Kind;

// True for a control byte (below 20h) that stands for itself wherever it is: no display
// command, no information code, no line end, no ESC (which may begin the clear-screen
// sequence).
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
    case kEscape:
    case kLineFeed:
    case kCarriageReturn: return false;
    default: return true;
  }
}

// ESC [2J as the bytes of a uint32_t in memory order.
constexpr uint32_t kClearScreenBytes =
    std::endian::native == std::endian::little ? 0x4A325B1Bu : 0x1B5B324Au;

// The set bits of a sixteen's mask, without a library call where the machine has no such
// instruction by default.
int Ones(unsigned m) {
  m = m - ((m >> 1) & 0x5555u);
  m = (m & 0x3333u) + ((m >> 2) & 0x3333u);
  m = (m + (m >> 4)) & 0x0F0Fu;
  return static_cast<int>((m + (m >> 8)) & 0x1Fu);
}

bool ClearsScreen(std::string_view held, std::size_t at) {
  return held[at + 1] == '[' && held[at + 2] == '2' && held[at + 3] == 'J';
}

// How many bytes from the start of `held` stand for themselves. An ESC counts among them when
// the three bytes after it are held and are not the rest of the clear-screen sequence. With
// `whole_lines`, so does a CR LF; `line_ends` is set to how many of those the run holds.
//
// The bytes are looked at sixteen at a time for control bytes (ControlFreeRun's test); only
// those found are looked at one by one.
std::size_t TextRun(std::string_view held, bool whole_lines, int* line_ends) {
  const std::size_t size = held.size();
  *line_ends = 0;
  // Whether the control byte at `at` ends the run; a CR LF taken along moves `at` onto its LF.
  auto stops = [&](std::size_t& at) {
    const uint8_t c = static_cast<uint8_t>(held[at]);
    if (c == kEscape) {
      // The commonest control byte of ANSI art, told by its four bytes at once.
      if (size - at < 4) return true;
      uint32_t four;
      std::memcpy(&four, held.data() + at, 4);
      return four == kClearScreenBytes;
    }
    if (OrdinaryControl(c)) return false;
    if (c == kCarriageReturn && whole_lines && at + 1 < size && held[at + 1] == kLineFeed) {
      ++*line_ends;
      ++at;
      return false;
    }
    return true;
  };
  std::size_t n = 0;
#if defined(__SSE2__)
  // Sixteen at a time: a byte is below 20h when its top three bits are clear. A CR LF taken
  // along may leave its LF at the start of the next sixteen: `skip` is then 1.
  const __m128i tops = _mm_set1_epi8(static_cast<char>(0xE0));
  const __m128i zero = _mm_setzero_si128();
  std::size_t skip = 0;
  {
    // While the three bytes after a sixteen are held, whether each of its control bytes ends
    // the run is told for all sixteen at once, from the sixteens that start one, two and
    // three bytes later.
    auto mask = [](__m128i m) { return static_cast<unsigned>(_mm_movemask_epi8(m)); };
    auto in_range = [](__m128i c, char low, char count) {  // low <= c < low + count
      const __m128i d = _mm_sub_epi8(c, _mm_set1_epi8(low));
      return _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(static_cast<char>(count - 1))), d);
    };
    unsigned cr_before = 0;  // 1: the last sixteen ended with a CR taken along with its LF
    for (; n + 19 <= size; n += 16) {
      const char* at = held.data() + n;
      const __m128i c0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      const unsigned controls = mask(_mm_cmpeq_epi8(_mm_and_si128(c0, tops), zero));
      if (controls == 0) {
        cr_before = 0;
        continue;
      }
      const __m128i c1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1));
      const __m128i c2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 2));
      const __m128i c3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 3));
      const unsigned clears =
          mask(_mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(c0, _mm_set1_epi8(kEscape)),
                                           _mm_cmpeq_epi8(c1, _mm_set1_epi8('['))),
                             _mm_and_si128(_mm_cmpeq_epi8(c2, _mm_set1_epi8('2')),
                                           _mm_cmpeq_epi8(c3, _mm_set1_epi8('J')))));
      // 01h-06h, 0Bh, 0Ch, 17h: display commands and information codes.
      const unsigned commands = mask(
          _mm_or_si128(_mm_or_si128(in_range(c0, kWaitForEnter, 6), in_range(c0, kSystemInfo, 2)),
                       _mm_cmpeq_epi8(c0, _mm_set1_epi8(kOneSecond))));
      const unsigned crs = mask(_mm_cmpeq_epi8(c0, _mm_set1_epi8(kCarriageReturn)));
      const unsigned lfs = mask(_mm_cmpeq_epi8(c0, _mm_set1_epi8(kLineFeed)));
      const unsigned taken_crs =
          whole_lines ? crs & mask(_mm_cmpeq_epi8(c1, _mm_set1_epi8(kLineFeed))) : 0;
      const unsigned taken_lfs = lfs & ((taken_crs << 1) | cr_before);
      const unsigned stops_here = commands | clears | (crs & ~taken_crs) | (lfs & ~taken_lfs);
      if (stops_here != 0) {
        const unsigned first = static_cast<unsigned>(__builtin_ctz(stops_here));
        *line_ends += Ones(taken_crs & ((1u << first) - 1));
        return n + first;
      }
      *line_ends += Ones(taken_crs);
      cr_before = (taken_crs >> 15) & 1;
    }
    skip = cr_before;
  }
  for (; n + 16 <= size; n += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(held.data() + n));
    unsigned controls =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(chunk, tops), zero)));
    controls &= ~((1u << skip) - 1);
    skip = 0;
    while (controls != 0) {
      std::size_t at = n + static_cast<std::size_t>(__builtin_ctz(controls));
      if (stops(at)) return at;
      const std::size_t next = at + 1 - n;  // the place after what was taken, in this sixteen
      if (next >= 16) {
        skip = next - 16;
        break;
      }
      controls &= ~((1u << next) - 1);
    }
  }
  n += skip;
#endif
  while (n < size) {
    n += platform::ControlFreeRun(held.substr(n));
    if (n == size) break;
    if (stops(n)) break;
    ++n;
  }
  return n;
}

DisplayEvent Event(Kind kind, std::size_t used) {
  DisplayEvent e;
  e.kind = kind;
  e.used = used;
  return e;
}

}  // namespace

DisplayEvent NextDisplayEvent(std::string_view held, bool ended, bool whole_lines) {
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
    case kLineFeed: return Event(Kind::kLineEnd, 1);
    case kCarriageReturn:
      if (!has(1) && !ended) return Event(Kind::kMore, 0);
      return Event(Kind::kLineEnd, has(1) && held[1] == kLineFeed ? 2 : 1);
    case kCallerInfo:
    case kSystemInfo: {
      if (!has(1) && !ended) return Event(Kind::kMore, 0);
      // A code at the very end of a line has no code character: it stands for nothing.
      if (!has(1) || held[1] == kCarriageReturn || held[1] == kLineFeed) {
        return Event(Kind::kNothing, 1);
      }
      DisplayEvent e = Event(c == kCallerInfo ? Kind::kCallerInfo : Kind::kSystemInfo, 2);
      e.code = static_cast<uint8_t>(held[1]);
      return e;
    }
    case kEscape:
      if (unknown_ahead) return Event(Kind::kMore, 0);
      if (held.size() >= 4 && ClearsScreen(held, 0)) return Event(Kind::kClearScreen, 4);
      break;  // an ESC that stands for itself
    default: break;
  }
  DisplayEvent e;
  e.kind = Kind::kText;
  if (c == kEscape) {
    // An ESC at the end of the file, or one whose sequence is not the clear-screen one,
    // stands for itself; the run goes on after it.
    int line_ends = 0;
    e.used = 1 + TextRun(held.substr(1), whole_lines, &line_ends);
    e.line_ends = line_ends;
  } else {
    e.used = TextRun(held, whole_lines, &e.line_ends);
  }
  e.text = held.substr(0, e.used);
  return e;
}

}  // namespace kit
