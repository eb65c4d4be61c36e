// Display files: NAME.ANS or NAME.ASC to the caller and the local screen.
#pragma once

#include <string_view>

namespace kit {

class Lintel;

// Shows the display file `name` (NAME.ANS with ANSI when it exists, else NAME.ASC, when the
// name has no extension) to the caller and the local screen; a file that is missing or no
// regular file is said to the caller as "ShowFile Error: missing file: " and its name.
// Blocks while the line is slow and at the file's pauses and prompts (keys from GetKey), and
// may end the program with 1, 2 or 3 as SendChar and GetKey do.
void ShowFile(Lintel& k, std::string_view name);

}  // namespace kit
