// The local status line on rows 24 and 25 of the sysop's screen.
#pragma once

#include <string>
#include <string_view>

namespace kit {

class Lintel;

void DrawStatusLine(Lintel& k);
std::string FirstWords(std::string_view text, int count);

}  // namespace kit
