// Code page 437 and UTF-8, in one place: the glyph of every CP437 byte, the UTF-8 encoder,
// the UTF-8 decoder and the way back from a character to its CP437 byte. The caller's line,
// the local terminal, the drop-file readers and the maker's reports all convert through here.
//
// UTF-8 is read by one strict rule: a character begins with a byte below 80h or a lead byte
// C2h-F4h, goes on with continuation bytes 80h-BFh, is written in its shortest form, is no
// surrogate (U+D800-U+DFFF) and is at most U+10FFFF. Anything else is malformed, and a
// malformed stretch is as short as the rule allows: a byte that can begin nothing is one
// stretch of its own, and a character cut short is its lead and the continuation bytes that
// fitted, never the byte that did not.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::text {

// The Unicode code point drawn for each CP437 byte (00h a blank, 01h-1Fh and 7Fh their
// PC glyphs, FFh a no-break space). Every one is printable and below U+10000.
inline constexpr std::array<char32_t, 256> kCp437 = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 28
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 38
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 48
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 58
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 68
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  // 78
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// Writes the UTF-8 form of `u` (at most U+10FFFF, no surrogate) at `out`, 1 to 4 bytes;
// returns how many.
constexpr std::size_t EncodeUtf8(char32_t u, char* out) {
  if (u < 0x80) {
    out[0] = static_cast<char>(u);
    return 1;
  }
  if (u < 0x800) {
    out[0] = static_cast<char>(0xC0 | (u >> 6));
    out[1] = static_cast<char>(0x80 | (u & 0x3F));
    return 2;
  }
  if (u < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (u >> 12));
    out[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (u & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (u >> 18));
  out[1] = static_cast<char>(0x80 | ((u >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (u & 0x3F));
  return 4;
}

// The UTF-8 bytes of one CP437 glyph: 1 to 3 of them, as every glyph is below U+10000.
struct Utf8Glyph {
  char bytes[3];
  uint8_t size;
};

// kCp437 in UTF-8, made when the program is compiled.
inline constexpr std::array<Utf8Glyph, 256> kCp437Utf8 = [] {
  std::array<Utf8Glyph, 256> t{};
  for (std::size_t b = 0; b < 256; ++b) {
    char bytes[4] = {};
    const std::size_t n = EncodeUtf8(kCp437[b], bytes);
    t[b] = Utf8Glyph{{bytes[0], bytes[1], bytes[2]}, static_cast<uint8_t>(n)};
  }
  return t;
}();

// The UTF-8 bytes of the glyph of CP437 byte `ch`; they live as long as the program.
constexpr std::string_view GlyphUtf8(uint8_t ch) {
  return std::string_view(kCp437Utf8[ch].bytes, kCp437Utf8[ch].size);
}

// CP437 text as UTF-8, every byte as its glyph (so 00h is a blank and FFh U+00A0).
std::string Cp437ToUtf8(std::string_view cp437);

// The CP437 byte of character `u`: itself below 80h, else the byte 80h-FFh whose glyph it
// is; none for any other character. The glyphs of the control bytes 01h-1Fh and 7Fh (a
// smiling face, a house) give none: they are never read back into controls.
std::optional<uint8_t> Cp437Of(char32_t u);

// Reads UTF-8 one byte at a time by the strict rule above. Keeps no more than the character
// being read.
class Utf8Reader {
 public:
  enum class Step : uint8_t {
    kChar,      // the byte ends a character (a byte below 80h is one alone): see Char()
    kMore,      // the byte begins a character or goes on with it: feed the next one
    kBadByte,   // the byte can begin no character (80h-C1h, F5h-FFh); it is used up
    kCutShort,  // the bytes before this one began a character that this byte cannot go on
                // with: those bytes are malformed, and this one is not used; feed it again
  };

  Step Feed(uint8_t b);
  // The character that the last kChar ended.
  char32_t Char() const { return code_; }
  // True while a character has begun and is not yet whole.
  bool Busy() const { return need_ > 0; }
  // Forgets a character begun (one that silence or the end of the text cut short).
  void Reset() { need_ = 0; }

 private:
  char32_t code_ = 0;
  int need_ = 0;                      // continuation bytes still to come
  uint8_t low_ = 0x80, high_ = 0xBF;  // the range the next continuation byte must be in
};

// One UTF-8 character at the front of a text.
struct Utf8Read {
  enum class Kind : uint8_t {
    kChar,        // `code` is a character of `used` bytes
    kMalformed,   // the first `used` bytes are a malformed stretch (at least one byte)
    kIncomplete,  // all `used` bytes (the whole text) are the beginning of a character
  };
  Kind kind;
  char32_t code;
  std::size_t used;
};
// Reads the character at the front of `in`; an empty `in` is kIncomplete with nothing used.
Utf8Read ReadUtf8(std::string_view in);

// UTF-8 text as CP437: each character as its byte (Cp437Of), and `missing` for a character
// that CP437 lacks, for each malformed stretch and for a character cut short at the end.
std::string Utf8ToCp437(std::string_view utf8, char missing = '?');

}  // namespace platform::text
