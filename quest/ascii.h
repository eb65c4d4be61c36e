// ASCII letter case: the one place a-z becomes A-Z. Only the 26 ASCII letters change; every
// other byte (digits, punctuation, CP437 letters above 0x7F) is kept as it is, so that names
// and keys from the caller's terminal compare the same way wherever they are upper-cased.
#pragma once

#include <string>
#include <string_view>

namespace quest {

inline constexpr char UpperAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string UpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = UpperAscii(c);
  return out;
}

}  // namespace quest
