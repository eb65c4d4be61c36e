// The questionnaire maker askmaker: start-up, naming, the command menu, the dialogues of the
// commands, and the listing of the finished script.
#pragma once

#include <string>
#include <string_view>

namespace maker {

// The whole run; returns the exit code (0) or ends the program on a file failure.
int MakerMain();

}  // namespace maker
