// The local status line on rows 24 and 25 of the sysop's screen.
#pragma once

#include <string>
#include <string_view>

namespace kit {

class Lintel;

// Paints rows 24 and 25 of the local screen from DoorState; sends nothing, never waits.
void DrawStatusLine(Lintel& k);
// `text` up to its `count`th blank (that blank left out); all of it when it has fewer.
std::string FirstWords(std::string_view text, int count);

}  // namespace kit
