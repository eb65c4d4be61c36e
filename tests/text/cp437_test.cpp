/*
 * These tests pin the CP437 and UTF-8 conversions in both directions, from single characters up to
 * whole strings. One walks all 256 bytes through glyph, code point and back. A table then fixes
 * which byte sequences count as a character, as malformed or as incomplete, and runs each row
 * through both the one-shot ReadUtf8 and the byte-fed Utf8Reader, so the two cannot drift apart.
 * The last table checks whole-string conversion, where what has no CP437 byte becomes a
 * replacement character.
 */
#include "platform/text/cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::text {
namespace {

using Kind = Utf8Read::Kind;

// Every CP437 byte's glyph is one character of UTF-8 that reads back as that glyph, and the
// way back gives the byte again wherever it is not the picture of a control.
TEST(Cp437Codec, EveryGlyphGoesThereAndBack) {
  std::string all_bytes, all_glyphs;
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would never end.
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const uint8_t byte = static_cast<uint8_t>(b);
    const std::string_view glyph = GlyphUtf8(byte);
    char encoded[4];
    // EncodeUtf8 returns the number of bytes it wrote and adds no terminator that the test relies
    // on, so the view takes its length from that result.
    ASSERT_EQ(std::string_view(encoded, EncodeUtf8(kCp437[byte], encoded)), glyph);
    const Utf8Read r = ReadUtf8(glyph);
    EXPECT_EQ(r.kind, Kind::kChar);
    EXPECT_EQ(r.code, kCp437[byte]);
    EXPECT_EQ(r.used, glyph.size());
    // 00h draws as a blank, which reads back as the blank 20h.
    const std::optional<uint8_t> back = b == 0                  ? std::optional<uint8_t>(0x20)
                                        : b < 0x20 || b == 0x7F ? std::nullopt
                                                                : std::optional(byte);
    // The control pictures go one way only: 01h has a glyph, but looking that glyph up gives
    // nothing, while 41h comes back as 41h.
    EXPECT_EQ(Cp437Of(kCp437[byte]), back);
    all_bytes.push_back(static_cast<char>(byte));
    all_glyphs += glyph;
  }
  EXPECT_EQ(Cp437ToUtf8(all_bytes), all_glyphs);
  EXPECT_EQ(Cp437Of(U'\u20AC'), std::nullopt);  // the euro sign: not in CP437
  EXPECT_EQ(Cp437Of(U'\U0010FFFF'), std::nullopt);
  char four[4];
  EXPECT_EQ(std::string(four, EncodeUtf8(U'\U0001F600', four)), "\xF0\x9F\x98\x80");
}

// The one rule for what is UTF-8, and how much of a text that is not is one malformed stretch.
TEST(Cp437Codec, ReadsUtf8ByTheStrictRule) {
  struct Row {
    const char* name;
    std::string bytes;
    Kind kind;
    // Compared only in the kChar rows; the 0 in the others is a filler.
    char32_t code;
    // For a malformed row this is the length of the bad stretch, which can be shorter than the
    // text.
    std::size_t used;
  } rows[] = {
      {"ASCII", "Ab", Kind::kChar, U'A', 1},
      {"NUL is a character", std::string(1, '\0'), Kind::kChar, 0, 1},
      {"the least two-byte character", "\xC2\x80", Kind::kChar, 0x80, 2},
      {"the greatest two-byte character", "\xDF\xBF", Kind::kChar, 0x7FF, 2},
      {"the least three-byte character", "\xE0\xA0\x80", Kind::kChar, 0x800, 3},
      {"just below the surrogates", "\xED\x9F\xBF", Kind::kChar, 0xD7FF, 3},
      {"just above the surrogates", "\xEE\x80\x80", Kind::kChar, 0xE000, 3},
      {"the least four-byte character", "\xF0\x90\x80\x80", Kind::kChar, 0x10000, 4},
      {"the greatest character", "\xF4\x8F\xBF\xBF", Kind::kChar, 0x10FFFF, 4},
      {"C0: an overlong lead", "\xC0\x80", Kind::kMalformed, 0, 1},
      {"C1: an overlong lead", "\xC1\xBF", Kind::kMalformed, 0, 1},
      {"an overlong three-byte form", "\xE0\x9F\xBF", Kind::kMalformed, 0, 1},
      {"an overlong four-byte form", "\xF0\x8F\xBF\xBF", Kind::kMalformed, 0, 1},
      {"a surrogate", "\xED\xA0\x80", Kind::kMalformed, 0, 1},
      {"above U+10FFFF", "\xF4\x90\x80\x80", Kind::kMalformed, 0, 1},
      {"F5h: a lead for nothing", "\xF5\x80\x80\x80", Kind::kMalformed, 0, 1},
      {"F8h", "\xF8\x88\x80\x80\x80", Kind::kMalformed, 0, 1},
      {"FFh", "\xFF", Kind::kMalformed, 0, 1},
      {"a stray continuation byte",
       "\x80"
       "a",
       Kind::kMalformed, 0, 1},
      {"cut short by ASCII: the lead and the fitting byte", "\xE2\x95x", Kind::kMalformed, 0, 2},
      {"cut short by a new lead", "\xC3\xC3\xA9", Kind::kMalformed, 0, 1},
      {"the end of the text inside a character", "\xF0\x9F\x98", Kind::kIncomplete, 0, 3},
      {"an empty text", "", Kind::kIncomplete, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const Utf8Read got = ReadUtf8(r.bytes);
    EXPECT_EQ(got.kind, r.kind);
    EXPECT_EQ(got.used, r.used);
    if (r.kind == Kind::kChar) {
      EXPECT_EQ(got.code, r.code);
    }
    // Fed a byte at a time, the reader agrees.
    Utf8Reader reader;
    Utf8Reader::Step step = Utf8Reader::Step::kMore;
    std::size_t fed = 0;
    // The byte that settles the outcome is not counted, so fed ends as its index, or as the text's
    // size if every byte asked for more.
    while (fed < r.bytes.size() &&
           (step = reader.Feed(static_cast<uint8_t>(r.bytes[fed]))) == Utf8Reader::Step::kMore) {
      ++fed;
    }
    switch (r.kind) {
      case Kind::kChar:
        EXPECT_EQ(step, Utf8Reader::Step::kChar);
        EXPECT_EQ(reader.Char(), r.code);
        break;
      case Kind::kMalformed:
        // If the bad stretch includes the deciding byte, that byte is itself bad: C0h stops at fed
        // 0 with used 1. Otherwise it cut short what came before: for E2h 95h 'x', fed is 2 and
        // used is 2, so the 'x' is outside the stretch.
        EXPECT_EQ(step,
                  r.used == fed + 1 ? Utf8Reader::Step::kBadByte : Utf8Reader::Step::kCutShort);
        EXPECT_FALSE(reader.Busy());
        break;
      // An empty text feeds nothing and leaves the reader idle, while F0h 9Fh 98h leaves it
      // waiting for a fourth byte.
      case Kind::kIncomplete: EXPECT_EQ(reader.Busy(), !r.bytes.empty()); break;
    }
  }
}

TEST(Cp437Codec, Utf8TextAsCp437) {
  struct Row {
    const char* name;
    std::string utf8;
    std::string cp437;
  } rows[] = {
      {"letters, box drawing and the no-break space", "caf\xC3\xA9 \xC2\xA0\xE2\x95\x94",
       "caf\x82 \xFF\xC9"},
      {"a character CP437 lacks", "1\xE2\x82\xAC", "1?"},
      {"the pictures of controls stay pictures", "\xE2\x98\xBA", "?"},
      {"each byte of an overlong form", "\xE0\x83\xA9", "???"},
      {"a character cut short at the end", "ok\xC3", "ok?"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(Utf8ToCp437(r.utf8), r.cp437);
  }
  // One replacement stands for a whole character or malformed stretch, not for each byte: the
  // three bytes of the euro sign give one underscore and the lone FFh gives the other.
  EXPECT_EQ(Utf8ToCp437("\xE2\x82\xAC\xFF", '_'), "__");
}

}  // namespace
}  // namespace platform::text
