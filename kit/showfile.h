// Display files: NAME.ANS or NAME.ASC to the caller and the local screen.
#pragma once

#include <string_view>

namespace kit {

class Lintel;

void ShowFile(Lintel& k, std::string_view name);

}  // namespace kit
