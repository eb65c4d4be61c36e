// Line input: one line typed by the caller or at the local keyboard.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kit {

class Lintel;

// The longest line InputLine takes, whatever the maximum asked for.
inline constexpr int kLongestAnswer = 254;

// The typed line without its CR, echoed to the caller and the local screen. Blocks in GetKey
// until Enter, so it may end the program with 1, 2 or 3 as GetKey does.
std::string InputLine(Lintel& k, uint16_t upper_case, int16_t max_length);

// Whether a typed line may stand as the answer.
using LineRule = std::function<bool(std::string_view line)>;
// As InputLine, but Enter on a line the rule refuses does not end it: a bell, the typed text
// erased with backspaces on both screens, and the caller types again at the same place.
// With `key_rule`, each ordinary character is first offered to it as the line would stand with
// the character added: one it refuses draws a bell, is not echoed and is not kept. Blocks and
// may end the program as InputLine does.
std::string InputLineKept(Lintel& k, uint16_t upper_case, int16_t max_length, const LineRule& rule,
                          const LineRule* key_rule = nullptr);

}  // namespace kit
