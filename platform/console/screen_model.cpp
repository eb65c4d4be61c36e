#include <algorithm>
#include <array>
#include <bit>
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

}  // namespace

ScreenModel::ScreenModel() {
  for (int i = 0; i < kBytes; i += 2) {
    mem_[i] = ' ';
    mem_[i + 1] = 0x07;
  }
  std::memset(mem_ + kBytes, 0, kCellSlack);
}

Cell ScreenModel::At(int col, int row) const {
  if (col < 1 || col > kCols || row < 1 || row > kRows) return Cell{};
  const uint8_t* cell = Row(row) + (col - 1) * 2;
  return Cell{cell[0], cell[1]};
}

void ScreenModel::Put(int col, int row, Cell cell) {
  if (col < 1 || col > kCols || row < 1 || row > kRows) return;
  uint8_t* at = Row(row) + (col - 1) * 2;
  at[0] = cell.ch;
  at[1] = cell.attr;
}

std::string ScreenModel::RowText(int row) const {
  std::string text(kCols, ' ');
  if (row < 1 || row > kRows) return text;
  const uint8_t* cells = Row(row);
  for (int c = 0; c < kCols; ++c) text[c] = static_cast<char>(cells[c * 2]);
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
  Settle();
  std::memmove(mem_, mem_ + kCols * 2, (kRows - 1) * kCols * 2);
  uint8_t* const last = mem_ + (kRows - 1) * kCols * 2;
  for (int c = 0; c < kCols * 2; c += 2) {
    last[c] = ' ';
    last[c + 1] = attr_;
  }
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

std::size_t ControlFreeRun(std::string_view bytes) {
  const char* p = bytes.data();
  const std::size_t size = bytes.size();
  std::size_t n = 0;
#if defined(__SSE2__)
  // Sixteen at a time: a byte is below 20h when its top three bits are clear.
  const __m128i tops = _mm_set1_epi8(static_cast<char>(0xE0));
  const __m128i zero = _mm_setzero_si128();
  auto controls_at = [&](std::size_t at) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(chunk, tops), zero)));
  };
  while (n + 16 <= size) {
    const unsigned controls = controls_at(n);
    if (controls != 0) return n + static_cast<std::size_t>(__builtin_ctz(controls));
    n += 16;
  }
  if (n < size && size >= 16) {
    // The last few bytes, as the end of a sixteen that overlaps the ones already looked at.
    const std::size_t at = size - 16;
    const unsigned controls = controls_at(at) >> (n - at);
    return controls != 0 ? n + static_cast<std::size_t>(__builtin_ctz(controls)) : size;
  }
#else
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kTops = 0x8080808080808080ULL;
  while (n + 8 <= size) {
    uint64_t word;
    std::memcpy(&word, p + n, 8);
    // Taking 20h from every byte borrows into the top bit of a byte below 20h (whose top bit
    // was clear); no borrow reaches a byte of 20h or above unless one below it is found.
    if ((word - kOnes * 0x20) & ~word & kTops) break;
    n += 8;
  }
#endif
  while (n < size && static_cast<uint8_t>(p[n]) >= 0x20) ++n;
  return n;
}

namespace {

// How many bytes from the start of `bytes` draw at the cursor.
std::size_t DrawnRun(std::string_view bytes) {
  std::size_t n = 0;
  while (n < bytes.size()) {
    n += ControlFreeRun(bytes.substr(n));
    if (n == bytes.size() || !ScreenModel::Draws(static_cast<uint8_t>(bytes[n]))) break;
    ++n;
  }
  return n;
}

// `n` characters from `text` into consecutive cells, each with `attr`.
void PutCells(uint8_t* cell, const char* text, std::size_t n, uint8_t attr) {
  std::size_t k = 0;
#if defined(__SSE2__)
  const __m128i attrs = _mm_set1_epi8(static_cast<char>(attr));
  for (; k + 16 <= n; k += 16, cell += 32) {
    const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + k));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cell), _mm_unpacklo_epi8(chars, attrs));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cell + 16), _mm_unpackhi_epi8(chars, attrs));
  }
  if (k + 8 <= n) {
    const __m128i chars = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(text + k));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cell), _mm_unpacklo_epi8(chars, attrs));
    k += 8;
    cell += 16;
  }
#endif
  for (; k < n; ++k, cell += 2) {
    cell[0] = static_cast<uint8_t>(text[k]);
    cell[1] = attr;
  }
}

#if defined(__SSE2__)
// The 32 bytes from `p` (all there), and how many of them at the start are of 20h and above.
struct RunAhead {
  __m128i chunk[2];
  std::size_t clear = 0;

  RunAhead() = default;  // the chunks filled in by the caller, `clear` not used
  explicit RunAhead(const char* p) {
    const __m128i tops = _mm_set1_epi8(static_cast<char>(0xE0));
    uint64_t controls = 1ULL << 32;
    for (int i = 0; i < 2; ++i) {
      chunk[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p) + i);
      const auto mask = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(chunk[i], tops), _mm_setzero_si128())));
      controls |= static_cast<uint64_t>(mask) << (16 * i);
    }
    clear = static_cast<std::size_t>(__builtin_ctzll(controls));
  }
  // The first `n` (up to 32) of them into the cells from `cell` with `attr`, without a branch
  // on `n`: the 32 cells from `cell` are read and those after the first `n` stored as they
  // were, so that up to 64 bytes from `cell` must be there to read and write.
  void Store(uint8_t* cell, std::size_t n, uint8_t attr) const {
    const __m128i count = _mm_set1_epi8(static_cast<char>(n));
    const __m128i attrs = _mm_set1_epi8(static_cast<char>(attr));
    __m128i* const at = reinterpret_cast<__m128i*>(cell);
    for (int i = 0; i < 2; ++i) {
      const __m128i lanes =
          _mm_add_epi8(_mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                       _mm_set1_epi8(static_cast<char>(16 * i)));
      const __m128i in_run = _mm_cmplt_epi8(lanes, count);
      const __m128i masks[2] = {_mm_unpacklo_epi8(in_run, in_run),
                                _mm_unpackhi_epi8(in_run, in_run)};
      const __m128i cells[2] = {_mm_unpacklo_epi8(chunk[i], attrs),
                                _mm_unpackhi_epi8(chunk[i], attrs)};
      for (int half = 0; half < 2; ++half) {
        __m128i* const to = at + 2 * i + half;
        const __m128i old = _mm_loadu_si128(to);
        _mm_storeu_si128(to, _mm_or_si128(_mm_and_si128(masks[half], cells[half]),
                                          _mm_andnot_si128(masks[half], old)));
      }
    }
  }
};
#endif

}  // namespace

// The sixteen bytes after the '[' of the sequence at `p` (when all are there), up to the first
// with bit 6 set, the rest zero; returns the length from the ESC to that byte, 0 when none of
// them has it. Parameter bytes (30h-3Fh) have it clear and final bytes (40h-7Eh) set, so a
// well-formed sequence of up to fifteen parameter bytes is all of its key, and the length is
// the sequence's.
int ScreenModel::KeyOf(const char* p, const char* end, SequenceBytes* key) {
  if constexpr (std::endian::native != std::endian::little) return 0;
  if (end - p < 18) return 0;
  constexpr uint64_t kBit6 = 0x4040404040404040ULL;
  uint64_t w0, w1;
  std::memcpy(&w0, p + 2, 8);
  std::memcpy(&w1, p + 10, 8);
  const uint64_t m0 = w0 & kBit6, m1 = w1 & kBit6;
  if ((m0 | m1) == 0) return 0;
  // The lowest bit 6 times four, less one: ones in its byte and every byte below it (all of
  // the word when that byte is the top one, or when there is none, the multiple being 0).
  const uint64_t upto0 = (m0 & (0 - m0)) * 4 - 1;
  const uint64_t upto1 = ((m1 & (0 - m1)) * 4 - 1) & (0 - static_cast<uint64_t>(m0 == 0));
  key->bytes[0] = w0 & upto0;
  key->bytes[1] = w1 & upto1;
  const int bit = std::countr_zero(m0) + (m0 == 0 ? std::countr_zero(m1) : 0);
  return 3 + bit / 8;
}

void ScreenModel::Write(std::string_view bytes) { WriteStream(bytes); }

namespace {

// Plain text (no byte below 20h but CR and LF) written on a text area's bottom row: the latest
// place in `bytes` just after a CR LF from which the rest makes at least `breaks` row breaks
// (a LF, or a wrap after column 80), found line by line from the end; nullptr when there is
// none, or when a lone CR or LF is met on the way (its line's breaks depend on its column).
// A CR at the very end is the first half of a pair whose LF comes in the next write.
const char* PlainTailStart(std::string_view bytes, long breaks) {
  if (bytes.empty()) return nullptr;
  const char* const begin = bytes.data();
  const char* line_end = begin + bytes.size();  // after the last character of a line
  if (line_end[-1] == '\r') --line_end;
  long made = 0;
  for (bool last = true;; last = false) {
    const void* lf = memrchr(begin, '\n', static_cast<std::size_t>(line_end - begin));
    const char* const line = lf != nullptr ? static_cast<const char*>(lf) + 1 : begin;
    const std::size_t n = static_cast<std::size_t>(line_end - line);
    if (ControlFreeRun(std::string_view(line, n)) != n) return nullptr;
    // From column 1, n characters wrap n / 80 times; a whole line's LF breaks once more.
    made += static_cast<long>(n / ScreenModel::kCols) + (last ? 0 : 1);
    if (lf == nullptr || line - 1 == begin || line[-2] != '\r') return nullptr;
    if (made >= breaks) return line;
    line_end = line - 2;  // the CR that ends the line before
  }
}

// True when every cell of the row of `cells` has the attribute `attr`.
bool AttributesAre(const uint8_t* cells, uint8_t attr) {
  for (int c = 0; c < ScreenModel::kCols; ++c) {
    if (cells[c * 2 + 1] != attr) return false;
  }
  return true;
}

}  // namespace

void ScreenModel::WriteKeepingRows(std::string_view bytes, int last_row, bool plain) {
  kept_rows_ = std::clamp(last_row, 1, kRows);
  ring_top_ = 0;
  if (plain && kept_rows_ < kRows && cy_ == kept_rows_ && esc_state_ == 0 &&
      AttributesAre(Row(kept_rows_), attr_)) {
    // Plain text on the bottom row, which holds the current attribute in every cell, writes
    // its cells in that attribute and hands the same attributes on at every scroll. Just
    // after a CR LF the cursor is in column 1 of the bottom row and that row is blanks, the
    // rows above it scrolled away by the breaks that follow when there are kept_rows_ - 1 of
    // them; nothing before such a place shows, and the text goes in from there.
    if (const char* tail = PlainTailStart(bytes, kept_rows_ - 1); tail != nullptr) {
      uint8_t* const bottom = Row(kept_rows_);
      for (int c = 0; c < kCols; ++c) bottom[c * 2] = ' ';
      cx_ = 1;
      bytes.remove_prefix(static_cast<std::size_t>(tail - bytes.data()));
    }
  }
  if (cy_ > kept_rows_ && !bytes.empty()) {
    // A cursor left below the area is brought back after the first byte, whatever it is;
    // from then on it is inside the area at every byte.
    WriteStream(bytes.substr(0, 1));
    bytes.remove_prefix(1);
  }
  if (!plain && bytes.size() >= skip_from_bytes_) {
    int bells = 0;
    // The way that proved the last write is tried first: a file's pieces are much alike.
    const char* from = inherited_ ? InheritedEnd(bytes, &bells) : UnseenEnd(bytes, &bells);
    if (from == bytes.data()) {
      from = inherited_ ? UnseenEnd(bytes, &bells) : InheritedEnd(bytes, &bells);
      if (from != bytes.data()) inherited_ = !inherited_;
    }
    bells_ += bells;
    skipped_ += static_cast<uint64_t>(from - bytes.data());
    bytes.remove_prefix(static_cast<std::size_t>(from - bytes.data()));
  }
  WriteStream(bytes);
  Settle();
  kept_rows_ = 0;
}

// The text area's rows back in their order, row 1 first.
void ScreenModel::Settle() {
  if (ring_top_ == 0) return;
  uint8_t rows[kBytes];
  for (int r = 1; r <= kept_rows_; ++r) std::memcpy(rows + (r - 1) * kCols * 2, Row(r), kCols * 2);
  std::memcpy(mem_, rows, static_cast<std::size_t>(kept_rows_) * kCols * 2);
  ring_top_ = 0;
}

// With the cursor below the text area: the area scrolls up one and the cursor comes back to
// its last row. The rows below the area are not touched.
void ScreenModel::KeepTextArea() {
  const uint8_t* old_bottom = Row(kept_rows_);
  if (++ring_top_ == kept_rows_) ring_top_ = 0;
  uint8_t* bottom = Row(kept_rows_);  // row 1's cells until now
  int c = 0;
#if defined(__SSE2__)
  const __m128i attrs = _mm_set1_epi16(static_cast<short>(0xFF00));
  const __m128i blanks = _mm_set1_epi16(' ');
  for (; c < kCols * 2; c += 16) {
    const __m128i cells = _mm_loadu_si128(reinterpret_cast<const __m128i*>(old_bottom + c));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bottom + c),
                     _mm_or_si128(_mm_and_si128(cells, attrs), blanks));
  }
#endif
  for (; c < kCols * 2; c += 2) {
    bottom[c] = ' ';
    bottom[c + 1] = old_bottom[c + 1];
  }
  cy_ = kept_rows_;
}

void ScreenModel::WriteStream(std::string_view bytes) {
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  while (p < end) {
    if (esc_state_ == 0) {
      p = CommonSteps(p, end);
      if (p == end) break;
    }
    const uint8_t b = static_cast<uint8_t>(*p);
    if (esc_state_ != 0) {
      ++p;
      EscapeByte(b);
    } else if (b >= 0x20 || Draws(b)) {
      // Drawn bytes up to the end of the row go in at once; the last of them may wrap.
      const int columns_left = kCols - cx_ + 1;
      const std::size_t room = static_cast<std::size_t>(columns_left);
      const std::size_t n =
          DrawnRun(std::string_view(p, std::min(room, static_cast<std::size_t>(end - p))));
      PutCells(Row(cy_) + (cx_ - 1) * 2, p, n, attr_);
      p += n;
      cx_ += static_cast<int>(n);
      if (cx_ > kCols) {
        cx_ = 1;
        LineFeed();
      }
    } else {
      ++p;
      switch (b) {
        case '\r': cx_ = 1; break;
        case '\n': LineFeed(); break;
        case '\b':
          if (cx_ > 1) --cx_;
          break;
        case 0x07: ++bells_; break;
        case '\t': do { PutChar(' ');
          } while ((cx_ - 1) % 8 != 0);
          break;
        case kEsc:
          esc_state_ = 1;
          esc_len_ = 0;
          esc_broken_ = false;
          // A sequence that is here whole goes in one step; any other goes byte by byte.
          p += WholeSequence(std::string_view(p, static_cast<std::size_t>(end - p)));
          break;
      }
    }
    if (kept_rows_ != 0 && cy_ > kept_rows_) KeepTextArea();
  }
}

namespace {

// Plain text (bytes of 20h and above, CR, LF) from `p` written from column `cx`, walked as far
// as it goes: the row breaks it makes (a LF, or a wrap after column 80), and for each of the
// last kBreaksKept of them where the next row's text begins, in which column, and the columns
// written before it (bit c - 1 for column c).
struct TextWalk {
  static constexpr int kBreaksKept = ScreenModel::kRows;
  struct Break {
    const char* p;
    int cx;
    uint64_t written[2];
  };
  const char* p;
  int cx;
  long breaks = 0;
  uint64_t written[2] = {0, 0};
  Break last[kBreaksKept];

  void Mark(int from, int to) {  // columns from-to, 1-80
    for (int c = from - 1; c < to;) {
      const int word = c / 64, bit = c % 64;
      const int span = std::min(to - c, 64 - bit);
      written[word] |= (span == 64 ? ~0ULL : ((1ULL << span) - 1)) << bit;
      c += span;
    }
  }
  void Broke() {
    last[breaks % kBreaksKept] = Break{p, cx, {written[0], written[1]}};
    ++breaks;
  }
  void Walk(const char* end) {
    while (p < end) {
      const uint8_t b = static_cast<uint8_t>(*p);
      if (b >= 0x20) {
        std::size_t n = ControlFreeRun(std::string_view(p, static_cast<std::size_t>(end - p)));
        while (n > 0) {
          const std::size_t take =
              std::min(n, static_cast<std::size_t>(ScreenModel::kCols - cx + 1));
          Mark(cx, cx + static_cast<int>(take) - 1);
          cx += static_cast<int>(take);
          p += take;
          n -= take;
          if (cx > ScreenModel::kCols) {
            cx = 1;
            Broke();
          }
        }
      } else if (b == '\r') {
        ++p;
        cx = 1;
      } else if (b == '\n') {
        ++p;
        Broke();
      } else {
        return;
      }
    }
  }
};

}  // namespace

// With the cursor on the text area's bottom row (column `cx`, attribute `attr`) and plain
// text from `p` on that makes at least as many row breaks as the area has rows: every row it
// writes before the last `kept_rows_` would scroll out of the area unseen, so none of them is
// written. The bottom row becomes the first of the rows that stay, as the scrolls would leave
// it: blanks whose attributes are the bottom row's, `attr` in every column the skipped rows
// wrote (each scroll hands the bottom row's attributes on to the next). Returns where that
// row's text begins, `cx` its column; nullptr (nothing changed) when the text is too short.
// `walked`: where the plain text ends.
const char* ScreenModel::SkipScrolledText(const char* p, const char* end, int& cx, uint8_t attr,
                                          const char** walked) {
  TextWalk walk;
  walk.p = p;
  walk.cx = cx;
  walk.Walk(end);
  *walked = walk.p;
  if (walk.breaks < kept_rows_) return nullptr;
  // The break into the first row that stays: kept_rows_ - 1 breaks before the last one.
  const TextWalk::Break& first = walk.last[(walk.breaks - kept_rows_) % TextWalk::kBreaksKept];
  uint8_t* bottom = Row(kept_rows_);
  for (int c = 0; c < kCols; ++c) {
    bottom[c * 2] = ' ';
    if ((first.written[c / 64] >> (c % 64)) & 1) bottom[c * 2 + 1] = attr;
  }
  cx = first.cx;
  return first.p;
}

// The cursor and attribute while the common steps run, held in locals rather than the members
// (cell stores could otherwise change them, for all the compiler knows), the text area's last
// row (0: none) and where skipping text that scrolls away may be tried again.
struct ScreenModel::Steps {
  int cx, cy;
  uint8_t attr;
  int kept;
  const char* next_try;
};

// Before a call that reads or changes the members, and back after it.
inline void ScreenModel::Save(const Steps& s) {
  cx_ = s.cx;
  cy_ = s.cy;
  attr_ = s.attr;
}

inline void ScreenModel::Load(Steps& s) {
  s.cx = cx_;
  s.cy = cy_;
  s.attr = attr_;
}

// LF, and the text area kept.
inline void ScreenModel::StepLineFeed(Steps& s) {
  if (s.cy == kRows) {
    Save(s);
    ScrollUp();
    Load(s);
  } else {
    ++s.cy;
  }
  if (s.kept != 0 && s.cy > s.kept) {
    Save(s);
    KeepTextArea();
    Load(s);
  }
}

#if defined(__SSE2__)
// ANSI art with 64 bytes ahead: runs of text and the known sequences after them, as many as
// come. True when it took any.
[[gnu::always_inline]] inline bool ScreenModel::ArtSteps(const char*& p, const char* const end,
                                                         Steps& s) {
  // Where skipping text that scrolls away is to be tried, the steps below stop.
  const char* art_end =
      s.kept != 0 && s.kept < kRows && s.cy == s.kept ? std::min(end, s.next_try) : end;
  if (end - p >= 64 && p < art_end) {
    // Steps of a run of text (perhaps none) that ends within the row and the 32 bytes
    // ahead, then a known sequence, as many as come, each found from the bytes ahead (64 of
    // them there): where the run ends and where the sequence after it ends are read off two
    // masks of those bytes, so that the next step waits for nothing else. Anything else ends
    // them, before its step, and is taken below.
    const char* const from = p;
    uint8_t* row = Row(s.cy);
    const __m128i tops = _mm_set1_epi8(static_cast<char>(0xE0));
    const __m128i lanes = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    do {
      RunAhead ahead;
      ahead.chunk[0] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      ahead.chunk[1] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p) + 1);
      const __m128i more = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p) + 2);
      auto below_20h = [&](__m128i chunk) {
        return static_cast<uint64_t>(static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(chunk, tops), _mm_setzero_si128()))));
      };
      auto with_bit6 = [](__m128i chunk) {
        return static_cast<uint64_t>(
            static_cast<unsigned>(_mm_movemask_epi8(_mm_slli_epi16(chunk, 1))));
      };
      // Of the 48 bytes ahead (as many as a step can take: 32 of text, an ESC, a '[', a key):
      // those below 20h, and those with bit 6 set.
      const uint64_t controls =
          below_20h(ahead.chunk[0]) | below_20h(ahead.chunk[1]) << 16 | below_20h(more) << 32;
      const uint64_t bit6 =
          with_bit6(ahead.chunk[0]) | with_bit6(ahead.chunk[1]) << 16 | with_bit6(more) << 32;
      const int run = std::countr_zero(controls);  // 64 when there is no control byte
      const int room = kCols - s.cx + 1;
      if (run >= room || run > 32) {
        // The row or the 32 bytes end first: as much text as they take.
        if (run >= room && room <= 32) {
          ahead.Store(row + (s.cx - 1) * 2, static_cast<std::size_t>(room), s.attr);
          p += room;
          s.cx = 1;
          StepLineFeed(s);
          row = Row(s.cy);
          art_end =
              s.kept != 0 && s.kept < kRows && s.cy == s.kept ? std::min(end, s.next_try) : end;
        } else {
          ahead.Store(row + (s.cx - 1) * 2, 32, s.attr);
          p += 32;
          s.cx += 32;
        }
        continue;
      }
      if (p[run] != kEsc || p[run + 1] != '[') break;
      const uint64_t finals = bit6 >> (run + 2);
      if (finals == 0) break;
      const int params = std::countr_zero(finals);
      if (params >= KnownSequence::kKeyBytes) break;
      // The key, as KeyOf makes it.
      const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + run + 2));
      const __m128i in_key = _mm_cmplt_epi8(lanes, _mm_set1_epi8(static_cast<char>(params + 1)));
      const __m128i bytes = _mm_and_si128(after, in_key);
      const auto key0 = static_cast<uint64_t>(_mm_cvtsi128_si64(bytes));
      const auto key1 = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(bytes, bytes)));
      const KnownSequence* const bucket = known_[KnownHash(key0, key1)];
      const KnownSequence* const known = bucket[0].Holds(key0, key1) ? &bucket[0] : &bucket[1];
      if (!known->Holds(key0, key1)) break;
      ahead.Store(row + (s.cx - 1) * 2, static_cast<std::size_t>(run), s.attr);
      s.cx += run;
      p += run + 2 + params + 1;
      s.attr = static_cast<uint8_t>((s.attr & known->keep()) | known->set());
      s.cx = std::min(kCols, s.cx + known->count());
    } while (end - p >= 64 && p < art_end);
    return p != from;
  }
  return false;
}
#endif

// The text up to the next control byte and the end of the row; none when `p` is at an ESC.
[[gnu::always_inline]] inline void ScreenModel::TextStep(const char*& p, const char* const end,
                                                         Steps& s) {
  // The text up to the next control byte and the end of the row; none when `p` is at
  // an ESC.
  const int columns_left = kCols - s.cx + 1;
  const std::size_t room = static_cast<std::size_t>(columns_left);
  uint8_t* const cell = Row(s.cy) + (s.cx - 1) * 2;
  std::size_t n = 0;
  bool long_run = true;
#if defined(__SSE2__)
  if (end - p >= 32) {
    const RunAhead ahead(p);
    if (ahead.clear < room && ahead.clear < 32) {
      // As between the sequences of ANSI art: the run ends before the row does, and
      // where it ends is found without a look at the cursor, which keeps the next step
      // from waiting for it.
      ahead.Store(cell, ahead.clear, s.attr);
      p += ahead.clear;
      s.cx += static_cast<int>(ahead.clear);
      long_run = false;
    } else if (room <= 32) {
      ahead.Store(cell, room, s.attr);
      p += room;
      s.cx = 1;
      StepLineFeed(s);
      long_run = false;
    } else {
      n = 32;  // all of them are text, and the row goes on
    }
  }
#endif
  if (long_run) {
    const std::size_t limit = std::min(room, static_cast<std::size_t>(end - p));
    n += ControlFreeRun(std::string_view(p + n, limit - n));
    PutCells(cell, p, n, s.attr);
    p += n;
    s.cx += static_cast<int>(n);
    if (s.cx > kCols) {
      s.cx = 1;
      StepLineFeed(s);
    }
  }
}

// The ESC [ sequence at `p`, when it is here whole and is no mode: read in one go. False when
// it is left to the byte-by-byte way.
[[gnu::always_inline]] inline bool ScreenModel::SequenceStep(const char*& p, const char* const end,
                                                             Steps& s) {
  if (end - p < 3 || p[1] != '[') return false;
  // A sequence met before is known by its bytes, without reading its parameters.
  SequenceBytes key{};
  // Only keys of up to kKeyBytes bytes are kept or looked for (a longer one could match an
  // entry in the bytes compared, an empty one among them).
  KnownSequence* bucket = nullptr;
  if (const int key_length = KeyOf(p, end, &key);
      key_length != 0 && key_length - 2 <= KnownSequence::kKeyBytes) {
    const uint64_t k0 = key.bytes[0], k1 = key.bytes[1];
    bucket = known_[KnownHash(k0, k1)];
    const KnownSequence* const known = bucket[0].Holds(k0, k1) ? &bucket[0] : &bucket[1];
    if (known->Holds(k0, k1)) {
      // Neither kind moves the cursor off its row: the text area needs no look.
      p += key_length;
      s.attr = static_cast<uint8_t>((s.attr & known->keep()) | known->set());
      s.cx = std::min(kCols, s.cx + known->count());
      return true;
    }
  }
  int params[kMaxEscArgs + 1];
  int count = 0;
  uint8_t final_byte = 0;
  const std::size_t length =
      ReadCsi(p + 1, static_cast<std::size_t>(end - p) - 1, params, count, final_byte);
  if (length == 0) return false;
  p += 1 + length;
  auto times = [&](int i) { return i >= count || params[i] <= 0 ? 1 : params[i]; };
  // Known from now on (the key holds it whole: its final byte is the first that is no digit
  // or ';', and the first with bit 6 set).
  auto learn = [&](uint8_t keep, uint8_t set, uint8_t moves) {
    if (bucket == nullptr) return;
    bucket[1] = bucket[0];
    bucket[0] = KnownSequence{key, keep, set, moves};
  };
  switch (final_byte) {
    case 'm': {
      // The parameters' changes as one: (a & k1 | s1) & k2 | s2 = a & (k1 & k2) | (s1 & k2 |
      // s2). Concealed (8) depends on more of the attribute and is not kept.
      SgrChange change;
      bool concealed = false;
      for (int i = 0; i < count; ++i) {
        s.attr = WithSgr(s.attr, params[i]);
        if (params[i] == 8) concealed = true;
        const SgrChange& one = kSgr[params[i] <= 0 ? 0 : std::min(params[i], kSgrCount - 1)];
        change.keep &= one.keep;
        change.set = static_cast<uint8_t>((change.set & one.keep) | one.set);
      }
      if (!concealed) learn(change.keep, change.set, 0);
      break;
    }
    case 'C':
      s.cx = std::min(kCols, s.cx + times(0));
      learn(0xFF, 0, static_cast<uint8_t>(std::min(times(0), 255)));
      break;
    case 'D': s.cx = std::max(1, s.cx - times(0)); break;
    case 'A': s.cy = std::max(1, s.cy - times(0)); break;
    case 'B': s.cy = std::min(kRows, s.cy + times(0)); break;
    case 'H':
    case 'f':
      s.cx = std::clamp(times(1), 1, kCols);
      s.cy = std::clamp(times(0), 1, kRows);
      break;
    default:
      Save(s);
      Apply(final_byte, params, count);
      Load(s);
      break;
  }
  if (s.kept != 0 && s.cy > s.kept) {
    Save(s);
    KeepTextArea();
    Load(s);
  }
  return true;
}

// The steps of WriteStream that most text is made of: runs of bytes of 20h and above, CR, LF,
// and whole ESC [ sequences of colour and cursor moves. Each step ends as in WriteStream, with
// the text area kept. Returns the place of the first byte it leaves to WriteStream (another
// control byte, a sequence not here whole, a mode, or any byte while the cursor is below the
// text area).
//
// In ANSI art text and sequences take turns, so each turn of the loop takes a run of text
// (perhaps none) and then the sequence after it, if any, without first asking which comes.
const char* ScreenModel::CommonSteps(const char* p, const char* const end) {
  Steps s{cx_, cy_, attr_, kept_rows_, p};
  // The first byte after a cursor left below the text area goes the slow way, which brings
  // the cursor back after it; from then on only a row change can take it out, and each is
  // followed by a look.
  if (s.kept != 0 && s.cy > s.kept) return p;
  while (p < end) {
    const uint8_t b = static_cast<uint8_t>(*p);
    if (s.kept != 0 && s.kept < kRows && s.cy == s.kept && p >= s.next_try &&
        (b >= 0x20 || b == '\r' || b == '\n')) {
      const char* walked = nullptr;
      const char* resume = SkipScrolledText(p, end, s.cx, s.attr, &walked);
      if (resume == nullptr) {
        // The plain text ahead (up to `walked`) is too little to scroll the whole area away,
        // from here or any place in it; not tried again before its end, nor for a while.
        s.next_try = std::max(walked, p + kSkipRetryBytes);
      } else {
        p = resume;
        continue;
      }
    }
    if (b == '\r') {
      ++p;
      s.cx = 1;
      continue;
    }
    if (b == '\n') {
      ++p;
      StepLineFeed(s);
      continue;
    }
    if (b < 0x20 && b != kEsc) break;
#if defined(__SSE2__)
    if (ArtSteps(p, end, s)) continue;
#endif
    TextStep(p, end, s);
    if (p == end || static_cast<uint8_t>(*p) != kEsc) continue;
    if (!SequenceStep(p, end, s)) break;
  }
  Save(s);
  return p;
}

namespace {

// The numeric parameters of an ESC [ sequence, read from its parameter bytes one at a time;
// an empty parameter is -1 (the default).
struct Params {
  int p[ScreenModel::kMaxEscArgs + 1];
  int count = 0;
  int value = -1;

  // False for a byte that is no digit and no ';' (as in a mode sequence).
  bool Take(char c) {
    if (c >= '0' && c <= '9') {
      value = (value < 0 ? 0 : value);
      if (value < 10000) value = value * 10 + (c - '0');
    } else if (c == ';') {
      p[count++] = value;
      value = -1;
    } else {
      return false;
    }
    return true;
  }
  void End() { p[count++] = value; }
};

bool IsParameterByte(uint8_t b) {
  return (b >= '0' && b <= '9') || b == ';' || b == '?' || b == '=' || b == '"';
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
    WriteStream(std::string_view(reinterpret_cast<const char*>(&b), 1));
    return;
  }
  // Inside ESC [: parameter bytes are collected until a final byte.
  if (IsParameterByte(b)) {
    if (esc_len_ < kMaxEscArgs) {
      esc_args_[esc_len_++] = static_cast<char>(b);
    } else {
      esc_broken_ = true;  // too long: dropped at its final byte
    }
    return;
  }
  esc_state_ = 0;
  if (b < 0x40 || b > 0x7E) {
    // A byte that cannot end a sequence breaks it; the byte itself is written as usual.
    WriteStream(std::string_view(reinterpret_cast<const char*>(&b), 1));
    return;
  }
  RunSequence(b);
}

// Just after an ESC: when `rest` holds the whole of a well-formed ESC [ sequence, runs it and
// returns how many bytes of `rest` it took; else 0, and the bytes go through EscapeByte.
std::size_t ScreenModel::WholeSequence(std::string_view rest) {
  if (rest.empty() || rest[0] != '[') return 0;
  int p[kMaxEscArgs + 1];
  int count = 0;
  uint8_t final_byte = 0;
  const std::size_t length = ReadCsi(rest.data(), rest.size(), p, count, final_byte);
  if (length == 0) return 0;
  esc_state_ = 0;
  Apply(final_byte, p, count);
  return length;
}

// The sequence whose parameter bytes are held, ended by `b`.
void ScreenModel::RunSequence(uint8_t b) {
  if (esc_broken_) return;
  Params params;
  for (int k = 0; k < esc_len_; ++k) {
    if (!params.Take(esc_args_[k])) return;  // modes (?, =, "): dropped
  }
  params.End();
  Apply(b, params.p, params.count);
}

// Carries out the sequence ended by `b` with the parameters `p` (`count` of them, at least
// one); a count of 0 or less counts as 1.
void ScreenModel::Apply(uint8_t b, const int* p, int count) {
  auto Count = [&](int i) { return i >= count || p[i] <= 0 ? 1 : p[i]; };
  switch (b) {
    case 'm':
      for (int k = 0; k < count; ++k) attr_ = WithSgr(attr_, p[k]);
      break;
    case 'H':
    case 'f': SetCursor(Count(1), Count(0)); break;
    case 'A': cy_ = std::max(1, cy_ - Count(0)); break;
    case 'B': cy_ = std::min(kRows, cy_ + Count(0)); break;
    case 'C': cx_ = std::min(kCols, cx_ + Count(0)); break;
    case 'D': cx_ = std::max(1, cx_ - Count(0)); break;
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
    default: break;  // unknown: dropped
  }
}

}  // namespace platform
