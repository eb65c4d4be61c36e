// The questionnaire maker askmaker: start-up, naming, the command menu, the dialogues of the
// commands, and the listing of the finished script.
#pragma once

#include <string>
#include <string_view>

namespace maker {

// The whole run; returns the exit code (0) or ends the program on a file failure.
int MakerMain();

// The run on the console as it is already set up (shown and keyed as the caller arranged,
// as tests do): names the script, creates it in the current directory, runs the menu, offers
// the listing. Returns 0; a file failure ends the program with its DOS-style number after
// the message is shown.
int RunMaker();

// The script file name of the current (or last) run, "QUEST" + id + ".Q-A".
const std::string& ScriptName();

}  // namespace maker
