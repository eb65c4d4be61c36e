// Line input: one line typed by the caller or at the local keyboard, with echo, backspace
// editing, an optional upper-casing of letters and a length limit. Keys come from GetKey,
// so the time limit, the inactivity count and the carrier check run while the line is typed.
//
// A line never holds a control byte (below 20h): an answer is written to the answer file as
// a line of its own, so a caller who could type LF or the like into it could make up lines
// and blocks there. Enter is CR, or LF from a terminal that sends LF alone; the LF of a
// CR LF pair belongs to the line end before it.
#include "kit/inputline.h"

#include <algorithm>
#include <string>

#include "kit/lintel.h"
#include "kit/statusline.h"
#include "kit/terminal_kind.h"
#include "kit/textout.h"
#include "kit/timekeys.h"
#include "quest/ascii.h"

namespace kit {
namespace {

constexpr char kBell = 0x07;
constexpr char kCarriageReturn = 0x0D;
constexpr uint8_t kLineFeed = 0x0A;
// InputBuffer is a String[255] that must still hold the closing CR, so a line is at most
// 254 characters long; a larger maximum acts as this one.
constexpr int kLongestLine = kLongestAnswer;

enum class KeyKind { kIgnored, kErase, kEnd, kOrdinary };

// `characters_above_127`: a UTF-8 caller's keys above 127 are the CP437 characters typed.
KeyKind Classify(uint8_t key, bool characters_above_127) {
  switch (key) {
    case 8:    // BS
    case 16:   // DLE
    case 127:  // DEL
      return KeyKind::kErase;
    case kCarriageReturn:
    case kLineFeed: return KeyKind::kEnd;
    default: break;
  }
  // Other controls (BEL, VT, FF, ESC, ...), NUL and, but from a UTF-8 caller, everything
  // above 127.
  if (key < 0x20 || key == 127) return KeyKind::kIgnored;
  if (key > 127 && !characters_above_127) return KeyKind::kIgnored;
  return KeyKind::kOrdinary;
}

// Every echo and the bell go out in the triple already applied, so editing never sends a
// colour sequence.
void Echo(Lintel& k, std::string_view text) {
  const ColorTriple& c = k.DoorState.CurrentColor;
  SendText(k, c.background, c.foreground, c.blink, text);
}

std::string ReadLine(Lintel& k, uint16_t upper_case, int16_t max_length, const LineRule* rule,
                     const LineRule* key_rule) {
  DoorStateRecord& state = k.DoorState;
  const std::size_t max = static_cast<std::size_t>(std::clamp<int>(max_length, 0, kLongestLine));
  std::string line;
  state.InputBuffer = line;
  // Only the very first key can be the LF of the last line's CR LF.
  bool after_cr = state.LineEndedByCr;
  state.LineEndedByCr = false;
  while (true) {
    const uint8_t key = GetKey(k);
    const bool rest_of_cr_lf = after_cr && key == kLineFeed;
    after_cr = false;
    if (rest_of_cr_lf) continue;
    const KeyKind kind = Classify(key, k.terminal.kind == TerminalKind::kUtf8);
    if (kind == KeyKind::kEnd) {
      state.LineEndedByCr = key == kCarriageReturn;
      if (rule == nullptr || (*rule)(line)) break;
      // Refused: the line is typed again where it began; the LF of a CR LF is still to come.
      Echo(k, std::string_view(&kBell, 1));
      for (std::size_t i = 0; i < line.size(); ++i) EraseLeft(k, ' ');
      line.clear();
      state.InputBuffer = line;
      after_cr = state.LineEndedByCr;
      state.LineEndedByCr = false;
      continue;
    }
    if (kind == KeyKind::kIgnored) continue;
    if (kind == KeyKind::kErase) {
      if (line.empty()) continue;
      line.pop_back();
      state.InputBuffer = line;
      EraseLeft(k, ' ');
      continue;
    }
    char c = static_cast<char>(key);
    if (upper_case == 1) c = quest::UpperAscii(c);
    if (line.size() >= max || (key_rule != nullptr && !(*key_rule)(line + c))) {
      Echo(k, std::string_view(&kBell, 1));
      continue;
    }
    line.push_back(c);
    state.InputBuffer = line;
    Echo(k, std::string_view(&c, 1));
  }
  state.InputBuffer = line + kCarriageReturn;
  NewLine(k);
  if (state.StatusLineOn) DrawStatusLine(k);
  return line;
}

}  // namespace

std::string InputLine(Lintel& k, uint16_t upper_case, int16_t max_length) {
  return ReadLine(k, upper_case, max_length, nullptr, nullptr);
}

std::string InputLineKept(Lintel& k, uint16_t upper_case, int16_t max_length, const LineRule& rule,
                          const LineRule* key_rule) {
  return ReadLine(k, upper_case, max_length, &rule, key_rule);
}

}  // namespace kit
