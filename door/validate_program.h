// VALIDATE through a program of the sysop's: for a BBS whose user database is not the DOS
// package's USER.LST, the setting ASKWELL_VALIDATE_PROGRAM names a program that changes the
// caller's levels itself, and the door runs it in place of rewriting USER.LST.
#pragma once

#include <string>
#include <vector>

namespace door {

class Door;

// The setting's name, and the environment variables the program receives.
inline constexpr char kValidateProgramSetting[] = "ASKWELL_VALIDATE_PROGRAM";
inline constexpr char kCallerNameVariable[] = "ASKWELL_CALLER_NAME";
inline constexpr char kNodeVariable[] = "ASKWELL_NODE";
inline constexpr char kDropFileVariable[] = "ASKWELL_DROP_FILE";
inline constexpr char kQuestionnaireVariable[] = "ASKWELL_QUESTIONNAIRE";

// When ASKWELL_VALIDATE_PROGRAM names a program (it is set and not empty): runs it for the
// current VALIDATE level and returns true, whatever became of it. Otherwise returns false at
// once and nothing has happened.
//
// The program is started without a shell, from an argument vector: its only argument is the
// level in decimal, and the caller's name (DropUserName: the drop file's own bytes, not
// recoded), the node number, the drop file's path and the questionnaire id come in the
// environment variables above. Its standard input is /dev/null; its standard output and error
// become local lines on the sysop's console, never anything on the caller's line, and it
// inherits no other descriptor of the door. It runs in a process group of its own.
//
// Exit status 0 is success and says nothing more. Any other status, a program that cannot be
// started, and one still running at the stall bound (ASKWELL_STALL_SECONDS, counted in real
// time; it is then killed) each give one local line naming what happened and the program's
// first line of standard error; the caller sees nothing of it and the script goes on.
// A hang-up or SIGHUP/SIGTERM while it runs is noticed within a second: the program's group
// is killed and reaped, and the door ends with the lost carrier's code.
bool RunValidateProgram(Door& d);

// The environment the program gets: `base` (NAME=VALUE entries) without any earlier value of
// the four variables, then theirs.
std::vector<std::string> ValidateProgramEnvironment(const std::vector<std::string>& base,
                                                    const std::string& caller_name,
                                                    const std::string& node,
                                                    const std::string& drop_file,
                                                    const std::string& questionnaire);

}  // namespace door
