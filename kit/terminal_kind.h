// The caller's terminal: what kind it is (ASKWELL_TERMINAL), how the door's bytes reach it and
// how its bytes become keys.
//
// A BBS terminal (`bbs`, the default) takes CP437 as it is and clears on FF. An ordinary
// terminal in UTF-8 (`utf8`) gets every byte 80h-FFh as the UTF-8 of its CP437 character and
// ESC [H ESC [2J for FF, and types UTF-8, which becomes the CP437 byte of the character. `auto`
// asks the terminal at the start of the call (ProbeTerminal).
//
// For every kind, a caller's escape sequence (CSI, SS3: cursor and function keys) is one key
// that is no character, and a cursor-position report is no key at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/cp437.h"

namespace kit {

class Lintel;

enum class TerminalKind : uint8_t { kBbs, kUtf8 };

// What ASKWELL_TERMINAL asks for.
enum class TerminalSetting : uint8_t { kUnset, kBbs, kUtf8, kAuto };

// The setting named by `value` (case does not count); kUnset for an empty or unknown value.
TerminalSetting ParseTerminalSetting(std::string_view value);

// The kind for a terminal whose character set has this IANA name (BBSDEV.DRP's line 12):
// UTF-8 (in any case, with or without its dash) is utf8; anything else, IBM437 included, bbs.
TerminalKind KindOfCharacterSet(std::string_view name);

// The key returned for an escape sequence: a key, but no character (InputLine, the choices and
// the prompts all pass it by).
inline constexpr uint8_t kSequenceKey = 0x1B;
// The key returned for a typed character that the door cannot take (one CP437 lacks).
inline constexpr uint8_t kRefusedKey = 0x00;

// Turns the caller's bytes into keys, one byte at a time; does no I/O and keeps no clock.
class CallerKeyDecoder {
 public:
  enum class Step {
    kKey,          // `key` is a key
    kKeyAndAgain,  // `key` is a key, and the byte just fed is not part of it: feed it again
    kNothing,      // the bytes so far made no key (a cursor report, invalid UTF-8); go on
    kAgainNoKey,   // the bytes before made no key, and the byte just fed is not part of them:
                   // feed it again
    kMore,         // a sequence has begun: feed the next byte, or Timeout() when none comes
  };

  CallerKeyDecoder() = default;
  explicit CallerKeyDecoder(bool utf8) : utf8_(utf8) {}
  void SetUtf8(bool utf8) { utf8_ = utf8; }

  Step Feed(uint8_t b, uint8_t& key);
  // No byte came within WaitMs() of the last one.
  Step Timeout(uint8_t& key);
  // How long to wait for the next byte of what has begun: a lone ESC is the ESC key once
  // about 100 ms pass without another byte; the rest of a sequence or of a character is
  // given longer, as a slow network may split it.
  int64_t WaitMs() const;

  // Bytes of a sequence beyond this many make it no key; it is dropped up to its end.
  static constexpr size_t kMaxSequence = 32;
  static constexpr int64_t kLoneEscMs = 100;
  static constexpr int64_t kRestMs = 1000;

 private:
  enum class State : uint8_t { kIdle, kEsc, kCsi, kSs3, kLinuxFn, kSkip, kUtf8 };
  Step EndSequence(uint8_t& key);
  Step Reset(Step step) {
    state_ = State::kIdle;
    return step;
  }

  bool utf8_ = false;
  State state_ = State::kIdle;
  size_t length_ = 0;    // bytes of the sequence so far, ESC included
  bool report_ = false;  // the parameters so far may be a cursor report: digits ';' digits
  int groups_ = 0;       // numbers seen in a cursor report's parameters
  bool in_number_ = false;
  char final_ = 0;
  platform::text::Utf8Reader utf8_char_;  // the UTF-8 character being read
};

// The caller's terminal as the kit keeps it (the Lintel's `terminal`).
struct CallerTerminal {
  TerminalKind kind = TerminalKind::kBbs;
  CallerKeyDecoder keys;
  // Bytes read from the line before any key was asked for (typed during the probe, or fed
  // back by the decoder), taken before the line's own.
  std::string typed_ahead;
  // Scratch for the UTF-8 form of a piece of output, kept between pieces.
  std::vector<char> piece;
};

// Sets the kind, for output and for the decoding of keys.
void SetTerminalKind(Lintel& k, TerminalKind kind);

// The bytes for the caller of `bytes` in CP437 when the kind is utf8: the UTF-8 of each CP437
// character 80h-FEh, FF (clear screen) as ESC [H ESC [2J, FFh (CP437's no-break space) as a
// blank as on every line, and all other bytes as they are. Returns the translated bytes,
// which stay valid until the next call.
std::string_view Utf8Piece(Lintel& k, std::string_view bytes);
// The same for one byte: up to 7 bytes at `out`; returns how many.
size_t Utf8Char(uint8_t c, char* out);

// Reads one key from the caller: the first byte is waiting (in typed_ahead or on the line).
// Reads on, briefly, while a sequence or a character is incomplete. Returns false when the
// bytes read made no key. Blocks at most WaitMs() for each further byte, with the time check
// running, which may end the program with 1 or 2.
bool ReadCallerKey(Lintel& k, uint8_t& key);
// True when typed_ahead holds a byte for ReadCallerKey.
bool TypedAhead(const Lintel& k);

// Chooses the kind at the start of the call from ASKWELL_TERMINAL (`setting`): `auto` probes
// the caller's terminal, unless the call is local. With no setting, the character set the
// drop file gave (DoorState.CharacterSet) decides. Sends nothing but for the probe (which
// blocks and may end the program as ProbeTerminal says).
void StartCallerTerminal(Lintel& k, TerminalSetting setting);

// The probe of `auto`: asks the terminal for its cursor position (ESC [6n), sends one
// two-byte UTF-8 character, asks again, and erases what the character left. A column advance
// of 1 is a UTF-8 terminal; 2, or no answer within kProbeMs, an 8-bit one. The replies never
// become keys; other bytes typed meanwhile are kept for the first key reads. Blocks up to
// kProbeMs for each answer; sends through SendChars, so it may end the program with 1 or 2.
TerminalKind ProbeTerminal(Lintel& k);
inline constexpr int64_t kProbeMs = 1500;

}  // namespace kit
