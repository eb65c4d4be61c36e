// Where a long write with a text area kept can begin without changing its result: the last
// place after which the bytes alone decide every cell of the area, the cursor and the
// attribute, whatever the screen held before, and before which nothing reaches what the tail
// leaves alone (the rows below the area, the saved cursor). Everything before that place
// scrolls away unseen; only its bells are counted.
//
// The proof, in two halves:
//   - The tail starts at a CR LF. A CR ends any sequence under way and takes the cursor to
//     column 1; the row it is on is somewhere in the area (1 to the area's last row, K), and
//     what that row and the others hold is not known. From there the tail is walked with the
//     text it writes row by row (a "segment" is what is written between two row breaks, a
//     LF or a wrap after column 80). After B breaks the cursor is on row K whenever B >= K - 1,
//     and rows 1 to K hold the last K segments. Segment i is on a row scrolled in by the break
//     before it for sure when i >= K (the cursor started on row 1 or below), and a row
//     scrolled in is blanks whose attributes are those of the row above it as that row was
//     left (a full-screen area: the attribute of the moment). So a cell is known when the tail
//     wrote it, or when its row was scrolled in for sure and the cell above it is known. The
//     tail proves the result when every cell of the last K segments is known, and the
//     attribute too (an SGR with a reset in it makes it known). Text, CR, LF, BS, TAB, BEL,
//     colours, ESC[nC, ESC[nD and ESC[K are followed; anything else (a move up, down or to a
//     place, a save or restore, a clear, a mode, a broken sequence) ends the proof.
//   - The bytes before it may do anything inside the area, which the tail's result does not
//     depend on, but must not clear the screen (ESC[...J), which reaches the rows below the
//     area, nor save the cursor (ESC[...s), which the tail does not set. Any byte 'J' or 's'
//     that may end such a sequence (after parameter bytes and a '[', or at the very start,
//     where a sequence from the write before may go on) keeps the whole write.
//
// Text of short lines never proves its screen that way: its last columns keep attributes
// handed down from rows scrolled long ago. InheritedEnd looks forward instead, from the screen
// as it is: when the bytes before a tail only write text short of column 80 (colours, CR, LF,
// BS and bells among it) and scroll every row of the area in, the columns past the last one
// they write hold blanks in the attributes of the area's last row as it was, on every row,
// and the cursor is on the last row; the tail then has to decide only the other columns.
#include <algorithm>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/console/console.h"
#include "platform/console/screen_csi.h"
#include "platform/console/screen_sgr.h"

namespace platform {
namespace {

constexpr uint8_t kEsc = 0x1B;

// A set of the 80 columns, bit c - 1 for column c.
struct Columns {
  uint64_t bits[2] = {0, 0};

  static Columns All() {
    Columns c;
    c.bits[0] = ~0ULL;
    c.bits[1] = (1ULL << (ScreenModel::kCols - 64)) - 1;
    return c;
  }
  bool Full() const {
    return bits[0] == ~0ULL && bits[1] == (1ULL << (ScreenModel::kCols - 64)) - 1;
  }
  // Columns from-to (1-80) put in (`on`) or taken out.
  void Mark(int from, int to, bool on) {
    for (int c = from - 1; c < to;) {
      const int word = c / 64, bit = c % 64;
      const int span = std::min(to - c, 64 - bit);
      const uint64_t mask = (span == 64 ? ~0ULL : ((1ULL << span) - 1)) << bit;
      bits[word] = on ? (bits[word] | mask) : (bits[word] & ~mask);
      c += span;
    }
  }
};

// What is known of one row as the tail left it.
struct RowKnown {
  Columns chars, attrs;
  bool Full() const { return chars.Full() && attrs.Full(); }
};

bool IsParameterByte(uint8_t b) {
  return (b >= '0' && b <= '9') || b == ';' || b == '?' || b == '=' || b == '"';
}

enum class Walked { kProves, kTooShort, kStops };

// The walk of the tail from `p` (a CR LF) to `end` with rows 1 to `kept` kept.
class TailWalk {
 public:
  explicit TailWalk(int kept) : kept_(kept) {}
  // A walk whose tail begins with the cursor on the area's last row (so that every break
  // scrolls a row in) and every row of the area holding what is known of it in `known`
  // columns (InheritedEnd).
  TailWalk(int kept, const Columns& known) : kept_(kept), on_last_row_(true) {
    rows_[0].chars = known;
    rows_[0].attrs = known;
  }

  Walked Walk(const char* p, const char* const end) {
    while (p < end) {
      const uint8_t b = static_cast<uint8_t>(*p);
      if (b == kEsc) {
        const char* const next = Sequence(p, end);
        if (next == nullptr) return Walked::kStops;
        p = next;
        continue;
      }
      if (ScreenModel::Draws(b)) {
        // Drawn bytes up to the next control byte or the end of the row.
        const int columns_left = ScreenModel::kCols - cx_ + 1;
        const std::size_t room = static_cast<std::size_t>(columns_left);
        const std::size_t most = std::min(room, static_cast<std::size_t>(end - p));
        std::size_t n = 0;
        while (n < most) {
          n += ControlFreeRun(std::string_view(p + n, most - n));
          if (n == most || !ScreenModel::Draws(static_cast<uint8_t>(p[n]))) break;
          ++n;
        }
        Write(static_cast<int>(n));
        p += n;
        continue;
      }
      ++p;
      switch (b) {
        case '\r': cx_ = 1; break;
        case '\n': Break(); break;
        case '\b': cx_ = std::max(1, cx_ - 1); break;
        case '\t': do { Write(1);
          } while ((cx_ - 1) % 8 != 0);
          break;
        default: break;  // BEL: a bell, counted by the model
      }
    }
    // At least K - 1 breaks bring the cursor to row K from any row; then rows 1 to K hold the
    // last K segments.
    if (!attr_known_ || breaks_ < kept_ - 1) return Walked::kTooShort;
    for (int i = 0; i < kept_; ++i) {
      if (!rows_[(breaks_ - i) % ScreenModel::kRows].Full()) return Walked::kTooShort;
    }
    return Walked::kProves;
  }
  long breaks() const { return breaks_; }

 private:
  RowKnown& Current() { return rows_[breaks_ % ScreenModel::kRows]; }

  // `n` cells written from the cursor, the last of them perhaps in column 80 (then a wrap).
  void Write(int n) {
    RowKnown& row = Current();
    row.chars.Mark(cx_, cx_ + n - 1, true);
    row.attrs.Mark(cx_, cx_ + n - 1, attr_known_);
    cx_ += n;
    if (cx_ > ScreenModel::kCols) {
      cx_ = 1;
      Break();
    }
  }

  void Break() {
    const RowKnown above = Current();
    ++breaks_;
    RowKnown& row = Current();
    row = RowKnown{};
    // Segment K and later are on rows scrolled in, whichever row the tail began on.
    if (breaks_ >= kept_ || on_last_row_) {
      row.chars = Columns::All();
      if (kept_ < ScreenModel::kRows) {
        row.attrs = above.attrs;  // the text area hands its bottom row's attributes on
      } else if (attr_known_) {
        row.attrs = Columns::All();  // the whole screen scrolls in the current attribute
      }
    }
  }

  // The ESC [ sequence at `p`: its end when the walk can follow it, or when it is not all
  // here (the end of the bytes: it goes on in a later write, after this result); nullptr when
  // it ends the proof.
  const char* Sequence(const char* p, const char* const end) {
    if (end - p < 2) return end;
    if (p[1] != '[') return nullptr;
    int params[ScreenModel::kMaxEscArgs + 1];
    int count = 0;
    uint8_t final_byte = 0;
    bool cut = false;
    const std::size_t length =
        ReadCsi(p + 1, static_cast<std::size_t>(end - p) - 1, params, count, final_byte, &cut);
    if (length == 0) return cut ? end : nullptr;
    const auto times = [&](int i) { return i >= count || params[i] <= 0 ? 1 : params[i]; };
    switch (final_byte) {
      case 'm':
        for (int i = 0; i < count; ++i) {
          if (params[i] <= 0) attr_known_ = true;
          attr_ = WithSgr(attr_, params[i]);
        }
        break;
      case 'C': cx_ = std::min(ScreenModel::kCols, cx_ + times(0)); break;
      case 'D': cx_ = std::max(1, cx_ - times(0)); break;
      case 'K':
        if (params[0] <= 0) {
          RowKnown& row = Current();
          row.chars.Mark(cx_, ScreenModel::kCols, true);
          row.attrs.Mark(cx_, ScreenModel::kCols, attr_known_);
        }
        break;
      default: return nullptr;
    }
    return p + 1 + length;
  }

  const int kept_;
  const bool on_last_row_ = false;
  int cx_ = 1;
  long breaks_ = 0;
  bool attr_known_ = false;
  uint8_t attr_ = 0x07;
  RowKnown rows_[ScreenModel::kRows];  // the last segments, by break count
};

// The CR of the last CR LF whose LF is among the first `size` bytes at `begin`; nullptr when
// there is none.
const char* LastCrLf(const char* begin, std::size_t size) {
  const void* lf = memrchr(begin, '\n', size);
  while (lf != nullptr) {
    const char* const at = static_cast<const char*>(lf);
    if (at > begin && at[-1] == '\r') return at - 1;
    lf = at > begin ? memrchr(begin, '\n', static_cast<std::size_t>(at - begin)) : nullptr;
  }
  return nullptr;
}

// The bytes before a tail: whether a byte 'J' or 's' in them may end a sequence (after
// parameter bytes, perhaps none, and a '[' that follows an ESC or starts the bytes, or after
// parameter bytes that start them), and their bells (every 07h is one, in a sequence or not:
// it breaks the sequence and is written).
struct Before {
  bool clears_or_saves = false;
  int bells = 0;
};

Before LookBefore(std::string_view bytes) {
  const char* const begin = bytes.data();
  const std::size_t size = bytes.size();
  auto ends_sequence = [&](std::size_t at) {
    std::size_t k = at;
    while (k > 0 && IsParameterByte(static_cast<uint8_t>(begin[k - 1]))) --k;
    if (k == 0) return true;
    if (begin[k - 1] != '[') return false;
    return k == 1 || static_cast<uint8_t>(begin[k - 2]) == kEsc;
  };
  Before found;
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i big_j = _mm_set1_epi8('J'), small_s = _mm_set1_epi8('s'), bel = _mm_set1_epi8(7);
  // Bells are counted in sixteen byte counters, each taking one from its lane's compare (all
  // ones, -1, at a bell), added up before any can pass 255.
  __m128i counts = _mm_setzero_si128();
  int in_counts = 0;
  auto add_up = [&] {
    const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
    found.bells += _mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4);
    counts = _mm_setzero_si128();
    in_counts = 0;
  };
  for (; i + 16 <= size; i += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin + i));
    counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(chunk, bel));
    if (++in_counts == 255) add_up();
    auto hits = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(chunk, big_j), _mm_cmpeq_epi8(chunk, small_s))));
    for (; hits != 0; hits ^= 1u << __builtin_ctz(hits)) {
      if (ends_sequence(i + static_cast<std::size_t>(__builtin_ctz(hits)))) {
        found.clears_or_saves = true;
        return found;
      }
    }
  }
  add_up();
#endif
  for (; i < size; ++i) {
    if (begin[i] == 0x07) ++found.bells;
    if ((begin[i] == 'J' || begin[i] == 's') && ends_sequence(i)) {
      found.clears_or_saves = true;
      return found;
    }
  }
  return found;
}

// What the bytes before a tail do when they only write text in the area without reaching
// column 80 (no wrap), and move only with CR, LF and BS, with colour sequences and bells among
// them: anything else (a TAB, any other sequence, one cut by the end) makes `plain_text`
// false. The last column they write, how many LFs and bells they hold.
struct Forward {
  bool plain_text = false;
  int bells = 0;
  long breaks = 0;
  int last_column = 0;
};

// The control bytes (below 20h) among the 64 bytes at `p`, a bit for each.
uint64_t ControlBits(const char* p) {
#if defined(__SSE2__)
  const __m128i top = _mm_set1_epi8(0x1F);
  uint64_t bits = 0;
  for (int i = 0; i < 4; ++i) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i * 16));
    const __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(c, top), top);
    bits |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(control))) << (i * 16);
  }
  return bits;
#else
  uint64_t bits = 0;
  for (int i = 0; i < 64; ++i) bits |= uint64_t{static_cast<uint8_t>(p[i]) < 0x20} << i;
  return bits;
#endif
}

Forward LookForward(std::string_view bytes, int x) {
  Forward f;
  const char* const end = bytes.data() + bytes.size();
  const char* run = bytes.data();  // where the text being drawn began
  const char* next = run;          // the first byte not yet looked at
  // The text from `run` to `to` is drawn; false when it would reach column 80.
  auto drawn = [&](const char* to) __attribute__((always_inline)) {
    x += static_cast<int>(to - run);
    f.last_column = std::max(f.last_column, x - 1);
    return x <= ScreenModel::kCols;
  };
  // The control byte at `c`; false when it is not one of those followed.
  auto control = [&](const char* c) __attribute__((always_inline)) {
    const uint8_t b = static_cast<uint8_t>(*c);
    if (b == '\r') {
      if (!drawn(c)) return false;
      x = 1;
      // A CR LF, the most common pair, is taken in one step.
      const bool pair = c + 1 < end && c[1] == '\n';
      f.breaks += pair;
      next = run = c + 1 + pair;
      return true;
    }
    if (b == kEsc) {
      if (!drawn(c)) return false;
      // ESC [ digits and semicolons m, whole.
      const char* q = c + 1;
      if (q == end || *q != '[') return false;
      for (++q; q < end && ((*q >= '0' && *q <= '9') || *q == ';'); ++q) {
        if (q - c > 2 + ScreenModel::kMaxEscArgs) return false;
      }
      if (q == end || *q != 'm') return false;
      next = run = q + 1;
      return true;
    }
    if (ScreenModel::Draws(b)) return true;  // a glyph: part of the text
    if (!drawn(c)) return false;
    next = run = c + 1;
    switch (b) {
      case '\n': ++f.breaks; return true;
      case '\b': x = std::max(1, x - 1); return true;
      case 0x07: ++f.bells; return true;
      default: return false;  // TAB
    }
  };
  const char* p = bytes.data();
  for (; end - p >= 64; p += 64) {
    for (uint64_t bits = ControlBits(p); bits != 0; bits &= bits - 1) {
      const char* const c = p + __builtin_ctzll(bits);
      if (c < next) continue;  // inside a sequence already read (a BEL in one ends the proof)
      if (!control(c)) return f;
    }
  }
  for (; p < end; ++p) {
    if (p >= next && static_cast<uint8_t>(*p) < 0x20 && !control(p)) return f;
  }
  if (!drawn(end)) return f;
  f.plain_text = true;
  return f;
}

}  // namespace

const char* ScreenModel::UnseenEnd(std::string_view bytes, int* bells) {
  const char* const begin = bytes.data();
  const char* const end = begin + bytes.size();
  // Tails are tried from about as long as the last one that proved it (a file's rows are
  // much alike), each half as long again as the one before; the longest is the longest worth
  // it.
  constexpr std::size_t kShortestTail = 256;
  const std::size_t longest = bytes.size() / 2;
  for (std::size_t want = std::max(kShortestTail, last_tail_ - last_tail_ / 8); want <= longest;
       want += std::max(kShortestTail, want / 2)) {
    // The last CR LF at least `want` bytes before the end.
    const char* const tail = LastCrLf(begin, bytes.size() - want + 1);
    if (tail == nullptr) return begin;
    TailWalk walk(kept_rows_);
    const Walked walked = walk.Walk(tail, end);
    if (walked == Walked::kStops) return begin;  // and so does every longer tail
    if (walked == Walked::kProves) {
      const Before before =
          LookBefore(std::string_view(begin, static_cast<std::size_t>(tail - begin)));
      if (before.clears_or_saves) return begin;
      *bells = before.bells;
      last_tail_ = static_cast<std::size_t>(end - tail);
      return tail;
    }
    // Rows left unknown after three times the area's rows of text are seldom known after
    // more (a column that no row of the tail writes, as in text of short lines, is not): the
    // tail is not tried longer.
    if (walk.breaks() >= 3L * kept_rows_) return begin;
    // A longer tail may prove it: it starts before this one's start at the least.
    want = std::max(want, static_cast<std::size_t>(end - tail));
  }
  return begin;
}

// The bytes before a tail may also be left out when they write only text that stays off
// some columns, with colour sequences, CR, LF, BS and bells (LookForward), and scroll every
// row of the area in: each row then holds, in the columns they never write, blanks in the
// attributes of the area's last row as it was before them (a row scrolled in takes the
// attributes of the one above it). The cursor is on the area's last row where the tail
// begins. With those columns known, the tail has to decide only the others; the rows are
// given those blanks before the tail is interpreted.
const char* ScreenModel::InheritedEnd(std::string_view bytes, int* bells) {
  const char* const begin = bytes.data();
  const char* const end = begin + bytes.size();
  // The tail is long enough for text of short lines to have written the columns that the
  // text before it wrote too, short enough to be a small part of a long write. (Writes
  // tried from shorter lengths, as the tests and fuzz targets ask, get shorter tails.)
  const std::size_t tail_bytes =
      skip_from_bytes_ >= kSkipFromBytes ? 16384 : std::max<std::size_t>(256, 2 * skip_from_bytes_);
  if (kept_rows_ >= kRows || esc_state_ != 0 || cy_ > kept_rows_ || bytes.size() < 4 * tail_bytes) {
    return begin;
  }
  const char* const tail = LastCrLf(begin, bytes.size() - tail_bytes);
  if (tail == nullptr) return begin;
  const Forward before =
      LookForward(std::string_view(begin, static_cast<std::size_t>(tail - begin)), cx_);
  // LFs on the way down to the last row do not scroll.
  if (!before.plain_text || before.breaks - (kept_rows_ - cy_) < kept_rows_) return begin;
  Columns known;
  if (before.last_column < kCols) known.Mark(before.last_column + 1, kCols, true);
  TailWalk walk(kept_rows_, known);
  if (walk.Walk(tail, end) != Walked::kProves) return begin;
  uint8_t attrs[kCols];
  const uint8_t* const last = Row(kept_rows_);
  for (int c = 0; c < kCols; ++c) attrs[c] = last[c * 2 + 1];
  for (int r = 1; r <= kept_rows_; ++r) {
    uint8_t* const row = Row(r);
    for (int c = 0; c < kCols; ++c) {
      if ((known.bits[c / 64] >> (c % 64)) & 1) {
        row[c * 2] = ' ';
        row[c * 2 + 1] = attrs[c];
      }
    }
  }
  cy_ = kept_rows_;
  *bells = before.bells;
  return tail;
}

}  // namespace platform
