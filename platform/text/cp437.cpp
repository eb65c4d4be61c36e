/*
 * Converts text between code page 437 and UTF-8. Towards UTF-8 each byte is a table lookup; the
 * way back decodes a character and searches the upper 128 glyphs, sorted when the program is
 * compiled. ReadUtf8 runs a fresh Utf8Reader over the front of a text, and Utf8ToCp437 repeats
 * that on what is left.
 */
#include "platform/text/cp437.h"

#include <algorithm>

namespace platform::text {
namespace {

struct CodeByte {
  char32_t code;
  uint8_t byte;
};

// The characters of bytes 80h-FFh in code point order, for a binary search.
constexpr std::array<CodeByte, 128> kByCode = [] {
  std::array<CodeByte, 128> t{};
  for (std::size_t i = 0; i < t.size(); ++i) {
    t[i] = CodeByte{kCp437[0x80 + i], static_cast<uint8_t>(0x80 + i)};
  }
  std::sort(t.begin(), t.end(), [](CodeByte a, CodeByte b) { return a.code < b.code; });
  return t;
}();
static_assert(std::adjacent_find(kByCode.begin(), kByCode.end(),
                                 [](CodeByte a, CodeByte b) { return a.code == b.code; }) ==
                  kByCode.end(),
              "no two bytes 80h-FFh share a glyph, so the way back is one byte");
static_assert(kByCode.front().code >= 0x80, "no byte 80h-FFh draws as ASCII");

}  // namespace

std::string Cp437ToUtf8(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  for (char c : cp437) out += GlyphUtf8(static_cast<uint8_t>(c));
  return out;
}

std::optional<uint8_t> Cp437Of(char32_t u) {
  if (u < 0x80) return static_cast<uint8_t>(u);
  const auto at = std::lower_bound(kByCode.begin(), kByCode.end(), u,
                                   [](CodeByte e, char32_t code) { return e.code < code; });
  // The search gives the first entry not below `u`, which may be a greater one or the end, so both
  // are ruled out first.
  if (at == kByCode.end() || at->code != u) return std::nullopt;
  return at->byte;
}

// Each continuation byte adds six bits to code_: E2h 95h 90h makes it 2h, 95h, then 2550h, and the
// third byte gives kChar.
Utf8Reader::Step Utf8Reader::Feed(uint8_t b) {
  if (need_ == 0) {
    low_ = 0x80;
    high_ = 0xBF;
    if (b < 0x80) {
      code_ = b;
      return Step::kChar;
    }
    // The lead byte gives the length and the range of the first continuation byte, which
    // is what keeps out overlong forms (E0h, F0h), surrogates (EDh) and U+110000 up (F4h).
    if (b >= 0xC2 && b <= 0xDF) {
      need_ = 1;
      code_ = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need_ = 2;
      code_ = b & 0x0F;
      if (b == 0xE0) low_ = 0xA0;
      if (b == 0xED) high_ = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need_ = 3;
      code_ = b & 0x07;
      if (b == 0xF0) low_ = 0x90;
      if (b == 0xF4) high_ = 0x8F;
    } else {
      return Step::kBadByte;
    }
    return Step::kMore;
  }
  if (b < low_ || b > high_) {
    // Dropping the character here lets the same byte, fed again, be judged as the first of a new
    // one.
    need_ = 0;
    return Step::kCutShort;
  }
  code_ = (code_ << 6) | (b & 0x3F);
  // Only the first continuation byte can have a narrowed range; later ones take all of 80h-BFh.
  low_ = 0x80;
  high_ = 0xBF;
  return --need_ > 0 ? Step::kMore : Step::kChar;
}

Utf8Read ReadUtf8(std::string_view in) {
  Utf8Reader reader;
  for (std::size_t i = 0; i < in.size(); ++i) {
    switch (reader.Feed(static_cast<uint8_t>(in[i]))) {
      case Utf8Reader::Step::kChar: return {Utf8Read::Kind::kChar, reader.Char(), i + 1};
      case Utf8Reader::Step::kMore: break;
      case Utf8Reader::Step::kBadByte: return {Utf8Read::Kind::kMalformed, 0, 1};
      // A cut needs a lead byte before it, so `i` is at least 1 here.
      case Utf8Reader::Step::kCutShort: return {Utf8Read::Kind::kMalformed, 0, i};
    }
  }
  return {Utf8Read::Kind::kIncomplete, 0, in.size()};
}

std::string Utf8ToCp437(std::string_view utf8, char missing) {
  std::string out;
  out.reserve(utf8.size());
  while (!utf8.empty()) {
    const Utf8Read r = ReadUtf8(utf8);
    const std::optional<uint8_t> b =
        r.kind == Utf8Read::Kind::kChar ? Cp437Of(r.code) : std::nullopt;
    out.push_back(b ? static_cast<char>(*b) : missing);
    // At least one byte is used while text remains, so the loop ends.
    utf8.remove_prefix(r.used);
  }
  return out;
}

}  // namespace platform::text
