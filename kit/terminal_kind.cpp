// The caller's terminal: kinds, the UTF-8 form of the door's output, the decoding of the
// caller's keys and the probe of `auto`.
#include "kit/terminal_kind.h"

#include <array>
#include <cstring>
#include <string>

#include "kit/fossillayer.h"
#include "kit/lintel.h"
#include "kit/timekeys.h"
#include "platform/dos/clock.h"
#include "platform/fossil/fossil.h"
#include "platform/text/cp437.h"
#include "quest/ascii.h"

namespace kit {
namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kFormFeed = 0x0C;
constexpr char kClearAndHome[] = "\x1b[H\x1b[2J";
// The probe's character: two bytes in UTF-8 (U+00E9), two printable glyphs on an 8-bit
// terminal (CP437 and Latin-1 alike).
constexpr char kProbe[] = "\x1b[6n\xc3\xa9\x1b[6n";
// Bytes of one key read between two time checks.
constexpr uint64_t kChecksEvery = 256;
// What the probe reads before it gives up: two reports are a few bytes.
constexpr size_t kProbeReadLimit = 1024;

struct Glyph {
  char bytes[7];
  uint8_t size;
};
static_assert(sizeof(Glyph) == 8);

// What each byte becomes for a UTF-8 terminal. Control bytes keep their meaning, so they
// stay as they are, but FF, which a BBS terminal takes as "clear the screen", becomes the
// sequence that does so on an ordinary one. FFh (CP437's no-break space) is a blank, as the
// line sends it to every terminal.
const std::array<Glyph, 256>& Utf8Glyphs() {
  static const std::array<Glyph, 256> table = [] {
    std::array<Glyph, 256> t{};
    for (int b = 0; b < 256; ++b) {
      Glyph& g = t[static_cast<size_t>(b)];
      if (b < 0x80) {
        g.bytes[0] = static_cast<char>(b);
        g.size = 1;
      } else if (b == 0xFF) {
        g.bytes[0] = ' ';
        g.size = 1;
      } else {
        const std::string_view glyph = platform::text::GlyphUtf8(static_cast<uint8_t>(b));
        std::memcpy(g.bytes, glyph.data(), glyph.size());
        g.size = static_cast<uint8_t>(glyph.size());
      }
    }
    Glyph& ff = t[kFormFeed];
    std::memcpy(ff.bytes, kClearAndHome, sizeof kClearAndHome - 1);
    ff.size = sizeof kClearAndHome - 1;
    return t;
  }();
  return table;
}

bool IsFinal(uint8_t b) { return b >= 0x40 && b <= 0x7E; }
bool IsParameter(uint8_t b) { return b >= 0x30 && b <= 0x3F; }
bool IsIntermediate(uint8_t b) { return b >= 0x20 && b <= 0x2F; }

// Takes the next byte of the caller's: one kept back first, then one the line has waiting.
// False when neither has one; `line_down` tells whether the line went down.
bool NextByte(Lintel& k, uint8_t& b, bool& line_down) {
  CallerTerminal& t = k.terminal;
  if (!t.typed_ahead.empty()) {
    b = static_cast<uint8_t>(t.typed_ahead.front());
    t.typed_ahead.erase(0, 1);
    return true;
  }
  const uint16_t status = PortStatus(k);
  if (status & platform::kStatusCharWaiting) {
    b = ReceiveChar(k);
    return true;
  }
  line_down = !(status & platform::kStatusCarrier);
  return false;
}

// Waits until the line has a byte, goes down, or the clock reaches `until_ms`.
void WaitForByte(Lintel& k, int64_t until_ms) {
  const int fd = k.line ? k.line->WaitFd() : -1;
  k.clock.WaitInput(std::span<const int>(&fd, 1), until_ms);
}

struct Report {
  int row = 0, column = 0;
};

// Removes the cursor reports (ESC [ row ; column R) from `bytes`, storing them in `reports`
// after the `found` already there, as far as there is room; returns the count found in all.
int TakeReports(std::string& bytes, Report (&reports)[2], int found) {
  size_t at = 0;
  while ((at = bytes.find("\x1b[", at)) != std::string::npos) {
    size_t i = at + 2;
    int numbers[2] = {0, 0};
    int n = 0;
    bool ok = true;
    for (; n < 2 && ok; ++n) {
      const size_t start = i;
      while (i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9' && i - start < 5) {
        numbers[n] = numbers[n] * 10 + (bytes[i] - '0');
        ++i;
      }
      const char end = n == 0 ? ';' : 'R';
      ok = i > start && i < bytes.size() && bytes[i] == end;
      ++i;
    }
    if (!ok) {
      at += 2;
      continue;
    }
    if (found < 2) reports[found] = Report{numbers[0], numbers[1]};
    ++found;
    bytes.erase(at, i - at);
  }
  return found;
}

}  // namespace

TerminalSetting ParseTerminalSetting(std::string_view value) {
  std::string v;
  for (char c : value) v.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  if (v == "bbs") return TerminalSetting::kBbs;
  if (v == "utf8" || v == "utf-8") return TerminalSetting::kUtf8;
  if (v == "auto") return TerminalSetting::kAuto;
  return TerminalSetting::kUnset;
}

TerminalKind KindOfCharacterSet(std::string_view name) {
  std::string v;
  for (char c : name) {
    if (c == '-' || c == '_' || c == ' ') continue;
    v.push_back(quest::UpperAscii(c));
  }
  return v == "UTF8" || v == "CSUTF8" ? TerminalKind::kUtf8 : TerminalKind::kBbs;
}

CallerKeyDecoder::Step CallerKeyDecoder::Feed(uint8_t b, uint8_t& key) {
  switch (state_) {
    case State::kIdle:
      if (b == kEsc) {
        state_ = State::kEsc;
        length_ = 1;
        return Step::kMore;
      }
      if (utf8_ && b >= 0x80) {
        if (utf8_char_.Feed(b) == platform::text::Utf8Reader::Step::kBadByte) {
          return Step::kNothing;  // a continuation byte or a lead that UTF-8 never uses
        }
        state_ = State::kUtf8;
        return Step::kMore;
      }
      key = b;
      return Step::kKey;

    case State::kEsc:
      ++length_;
      if (b == '[') {
        state_ = State::kCsi;
        report_ = true;
        groups_ = 0;
        in_number_ = false;
        return Step::kMore;
      }
      if (b == 'O') {
        state_ = State::kSs3;
        report_ = false;
        return Step::kMore;
      }
      if (b >= 0x20 && b <= 0x7E) {
        key = kSequenceKey;  // ESC and a character: the Alt form of a key
        return Reset(Step::kKey);
      }
      key = kEsc;  // the ESC key, and then a key of its own
      return Reset(Step::kKeyAndAgain);

    case State::kCsi:
    case State::kSs3:
      ++length_;
      if (length_ > kMaxSequence) {
        state_ = State::kSkip;
        return IsFinal(b) ? Reset(Step::kNothing) : Step::kMore;
      }
      if (state_ == State::kCsi && length_ == 3 && b == '[') {
        state_ = State::kLinuxFn;  // the linux console's F1-F5: ESC [ [ A to E
        return Step::kMore;
      }
      if (IsParameter(b)) {
        if (b >= '0' && b <= '9') {
          if (!in_number_) ++groups_;
          in_number_ = true;
        } else if (b == ';' && in_number_) {
          in_number_ = false;
        } else {
          report_ = false;
        }
        return Step::kMore;
      }
      if (IsIntermediate(b)) {
        report_ = false;
        return Step::kMore;
      }
      if (IsFinal(b)) {
        final_ = static_cast<char>(b);
        return EndSequence(key);
      }
      // A control byte or a byte above 7Eh cuts the sequence short: what came before it
      // is dropped, and the byte is a key of its own.
      return Reset(Step::kAgainNoKey);

    case State::kLinuxFn:
      if (IsFinal(b)) {
        key = kSequenceKey;
        return Reset(Step::kKey);
      }
      return Reset(Step::kAgainNoKey);

    case State::kSkip:
      if (IsFinal(b)) return Reset(Step::kNothing);
      if (IsParameter(b) || IsIntermediate(b)) return Step::kMore;
      return Reset(Step::kAgainNoKey);

    case State::kUtf8:
      switch (utf8_char_.Feed(b)) {
        case platform::text::Utf8Reader::Step::kMore: return Step::kMore;
        case platform::text::Utf8Reader::Step::kChar:
          // kRefusedKey (0) when CP437 lacks the character
          key = platform::text::Cp437Of(utf8_char_.Char()).value_or(kRefusedKey);
          return Reset(Step::kKey);
        case platform::text::Utf8Reader::Step::kBadByte:
        case platform::text::Utf8Reader::Step::kCutShort: return Reset(Step::kAgainNoKey);
      }
      break;
  }
  return Reset(Step::kNothing);
}

CallerKeyDecoder::Step CallerKeyDecoder::EndSequence(uint8_t& key) {
  // ESC [ row ; column R: a terminal's answer to ESC [6n, never a key. (xterm's Shift-F3
  // is written the same way, ESC [1;2R, and is passed by with it.)
  if (state_ == State::kCsi && final_ == 'R' && report_ && groups_ == 2 && in_number_) {
    return Reset(Step::kNothing);
  }
  key = kSequenceKey;
  return Reset(Step::kKey);
}

CallerKeyDecoder::Step CallerKeyDecoder::Timeout(uint8_t& key) {
  if (state_ == State::kEsc) {
    key = kEsc;
    return Reset(Step::kKey);
  }
  // A sequence or a character cut short by silence is dropped.
  utf8_char_.Reset();
  return Reset(Step::kNothing);
}

int64_t CallerKeyDecoder::WaitMs() const { return state_ == State::kEsc ? kLoneEscMs : kRestMs; }

void SetTerminalKind(Lintel& k, TerminalKind kind) {
  k.terminal.kind = kind;
  k.terminal.keys.SetUtf8(kind == TerminalKind::kUtf8);
}

size_t Utf8Char(uint8_t c, char* out) {
  const Glyph& g = Utf8Glyphs()[c];
  std::memcpy(out, g.bytes, sizeof g.bytes);
  return g.size;
}

std::string_view Utf8Piece(Lintel& k, std::string_view bytes) {
  const char* in = bytes.data();
  const size_t n = bytes.size();
  // Runs of ASCII other than FF, eight bytes at a time: they go out as they are.
  constexpr uint64_t kHigh = 0x8080808080808080ULL;
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  auto plain8 = [&](size_t at) {
    uint64_t w;
    std::memcpy(&w, in + at, sizeof w);
    const uint64_t ff = w ^ (kOnes * kFormFeed);
    return (w & kHigh) == 0 && ((ff - kOnes) & ~ff & kHigh) == 0;
  };
  auto special = [](char ch) {
    const uint8_t c = static_cast<uint8_t>(ch);
    return c >= 0x80 || c == kFormFeed;
  };
  size_t i = 0;
  while (i + 8 <= n && plain8(i)) i += 8;
  while (i < n && !special(in[i])) ++i;
  if (i == n) return bytes;  // nothing to change

  const std::array<Glyph, 256>& table = Utf8Glyphs();
  std::vector<char>& buf = k.terminal.piece;
  // Each byte takes at most a whole glyph; a glyph is stored as its eight bytes at once.
  const size_t room = n * sizeof(Glyph::bytes) + sizeof(Glyph);
  if (buf.size() < room) buf.resize(room);
  char* out = buf.data();
  std::memcpy(out, in, i);
  out += i;
  while (i < n) {
    if (i + 8 <= n && plain8(i)) {
      std::memcpy(out, in + i, 8);
      out += 8;
      i += 8;
      continue;
    }
    const char ch = in[i++];
    if (!special(ch)) {
      *out++ = ch;
      continue;
    }
    const Glyph& g = table[static_cast<uint8_t>(ch)];
    std::memcpy(out, &g, sizeof g);
    out += g.size;
  }
  return std::string_view(buf.data(), static_cast<size_t>(out - buf.data()));
}

bool TypedAhead(const Lintel& k) { return !k.terminal.typed_ahead.empty(); }

bool ReadCallerKey(Lintel& k, uint8_t& key) {
  CallerKeyDecoder& keys = k.terminal.keys;
  bool line_down = false;
  uint8_t b = 0;
  if (!NextByte(k, b, line_down)) return false;
  CallerKeyDecoder::Step step = keys.Feed(b, key);
  uint64_t read = 1;
  while (true) {
    switch (step) {
      case CallerKeyDecoder::Step::kKey: return true;
      case CallerKeyDecoder::Step::kKeyAndAgain:
        k.terminal.typed_ahead.insert(k.terminal.typed_ahead.begin(), static_cast<char>(b));
        return true;
      case CallerKeyDecoder::Step::kNothing: return false;
      case CallerKeyDecoder::Step::kAgainNoKey:
        step = keys.Feed(b, key);  // the decoder starts afresh with it
        break;
      case CallerKeyDecoder::Step::kMore: {
        // A sequence that never ends (a caller who sends parameter bytes without end) must
        // not keep the time check from running: it runs before every wait and every
        // kChecksEvery bytes, so the time limit and a lost carrier still end the call.
        if (++read % kChecksEvery == 0) TimeCheck(k);
        const int64_t until = k.clock.Millis() + keys.WaitMs();
        bool got = false;
        while (!(got = NextByte(k, b, line_down)) && !line_down && k.clock.Millis() < until) {
          TimeCheck(k);
          WaitForByte(k, until);
        }
        step = got ? keys.Feed(b, key) : keys.Timeout(key);
        break;
      }
    }
  }
}

void StartCallerTerminal(Lintel& k, TerminalSetting setting) {
  switch (setting) {
    case TerminalSetting::kUtf8: SetTerminalKind(k, TerminalKind::kUtf8); break;
    case TerminalSetting::kAuto:
      SetTerminalKind(k, k.DoorState.LocalMode ? TerminalKind::kBbs : ProbeTerminal(k));
      break;
    case TerminalSetting::kUnset:
      // No setting: the drop file's word for the caller's character set, where it has one.
      SetTerminalKind(k, KindOfCharacterSet(k.DoorState.CharacterSet.str()));
      break;
    case TerminalSetting::kBbs: SetTerminalKind(k, TerminalKind::kBbs); break;
  }
}

TerminalKind ProbeTerminal(Lintel& k) {
  SetTerminalKind(k, TerminalKind::kBbs);  // the probe's bytes go out as they are
  SendChars(k, std::string_view(kProbe, sizeof kProbe - 1));
  const int64_t until = k.clock.Millis() + kProbeMs;
  std::string got;
  Report reports[2];
  int found = 0;
  while (found < 2 && got.size() < kProbeReadLimit) {
    bool line_down = false;
    uint8_t b = 0;
    if (NextByte(k, b, line_down)) {
      got.push_back(static_cast<char>(b));
      if (b == 'R') found = TakeReports(got, reports, found);
      continue;
    }
    if (line_down || k.clock.Millis() >= until) break;
    WaitForByte(k, until);
  }
  // What the caller typed meanwhile is kept for the first key reads; an answer still on its
  // way is dropped by the key decoder when it comes.
  k.terminal.typed_ahead.insert(0, got);

  const bool same_row = found >= 2 && reports[1].row == reports[0].row;
  const int advance = same_row ? reports[1].column - reports[0].column : 0;
  // Erase the probe's character: from where the first report put the cursor, or, with no
  // report, by backing over the two columns an 8-bit terminal would have used.
  std::string erase;
  if (found >= 1) {
    const std::string home =
        "\x1b[" + std::to_string(reports[0].row) + ";" + std::to_string(reports[0].column) + "H";
    erase = home + std::string(advance == 1 ? 1 : 2, ' ') + home;
  } else {
    erase = "\b\b  \b\b";
  }
  SendChars(k, erase);
  return advance == 1 ? TerminalKind::kUtf8 : TerminalKind::kBbs;
}

}  // namespace kit
