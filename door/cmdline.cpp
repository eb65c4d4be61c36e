#include "door/cmdline.h"

#include "askwell_version.h"

namespace door {

DoorArguments ReadDoorArguments(const std::vector<std::string>& args) {
  DoorArguments out;
  std::vector<const std::string*> plain;
  bool options = true;
  for (const std::string& arg : args) {
    if (options && arg == "--") {
      options = false;
      continue;
    }
    if (options && arg.size() > 1 && arg[0] == '-') {
      if (arg == "--help" || arg == "-h") {
        out.action = DoorArguments::Action::kHelp;
        return out;
      }
      if (arg == "--version") {
        out.action = DoorArguments::Action::kVersion;
        return out;
      }
      out.action = DoorArguments::Action::kWrong;
      out.error = "askwell1: unknown option " + arg +
                  " (try --help; an id that starts with '-' goes after --)";
      return out;
    }
    plain.push_back(&arg);
  }
  if (!plain.empty()) out.id = *plain[0];
  if (plain.size() > 1) out.where = *plain[1];
  return out;
}

std::string DoorVersion() { return "askwell1 (Askwell) " ASKWELL_VERSION "\n"; }

std::string DoorUsage() {
  return "Usage: askwell1 [--] ID [FOLDER | DROPFILE]\n"
         "       askwell1 --help | -h | --version\n"
         "\n"
         "Runs the questionnaire script QUEST{ID}.Q-A of the current folder for one caller and\n"
         "appends the answers to QUEST{ID}.ASW.\n"
         "\n"
         "The caller's details come from a drop file in FOLDER (default: the current folder),\n"
         "the first found of DORINFO1.DEF, the folder's only DORINFOn.DEF, DOOR32.SYS,\n"
         "BBSDEV.DRP (or the file BBSDEV_DRP names) and DOOR.SYS; or from DROPFILE, a drop\n"
         "file of one of those names given itself. Names are found in any case.\n"
         "\n"
         "Settings (environment):\n"
         "  ASKWELL_LINE           where the caller is: stdio, fd:N, tcp:HOST:PORT,\n"
         "                         unix:PATH, a /dev/ path, or none. Unset: the line the\n"
         "                         DOOR32.SYS or BBSDEV.DRP names, else standard input and output\n"
         "  ASKWELL_TELNET         negotiate: open a socket call with telnet negotiation\n"
         "                         (echo, suppress go-ahead, window size)\n"
         "  ASKWELL_TERMINAL       the caller's terminal: bbs (CP437, form feed clears), utf8,\n"
         "                         or auto (asked at the start). Unset: the character set the\n"
         "                         BBSDEV.DRP names, else bbs\n"
         "  ASKWELL_CONSOLE        a terminal, file or FIFO for the local screen and report\n"
         "  ASKWELL_STALL_SECONDS  how long a line that takes nothing may stall before the\n"
         "                         call counts as lost\n"
         "  ASKWELL_VALIDATE_PROGRAM  a program VALIDATE runs (with the level as its\n"
         "                         argument) in place of changing USER.LST\n"
         "  OUTBUFF                ON: hand output to the line without waiting for it\n"
         "  BBSDEV_DRP             the path of a BBSDEV.DRP\n"
         "\n"
         "Exit codes: 0 normal end, 1 carrier lost, 2 time limit, 3 inactivity, 5 no drop file,\n"
         "6 a folder that cannot be entered, 64 a wrong option, 69 a line that cannot be\n"
         "opened, 255 the local break key.\n"
         "See askwell1(1).\n";
}

}  // namespace door
