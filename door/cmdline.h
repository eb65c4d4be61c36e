// The door's command line: `askwell1 [--] ID [FOLDER or DROPFILE]`, --help (-h) and --version.
#pragma once

#include <string>
#include <vector>

namespace door {

struct DoorArguments {
  enum class Action { kRun, kHelp, kVersion, kWrong };
  Action action = Action::kRun;
  std::string id;     // the questionnaire id (empty when none is given)
  std::string where;  // the drop file's folder or the drop file (empty: the current folder)
  std::string error;  // for kWrong: the one line for standard error, with its hint
};

// Reads the arguments after the program's name. Anything that starts with '-' (other than '-'
// itself) before a "--" is an option; after "--" every argument is taken as it is, so an id that
// starts with '-' can be given. Arguments after the second are ignored, as they always were.
DoorArguments ReadDoorArguments(const std::vector<std::string>& args);

// A setting the door reads from its environment, and its text in --help.
struct SettingHelp {
  const char* name;
  const char* help;  // lines separated by '\n'
};
// Every setting the door reads (platform::ReadSettings), in the order --help lists them; the
// sysop guide's table of settings names the same.
const std::vector<SettingHelp>& DoorSettings();

// The texts --help and --version print on standard output.
std::string DoorUsage();
std::string DoorVersion();

}  // namespace door
