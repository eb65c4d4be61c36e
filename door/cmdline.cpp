/*
 * Sorts the door's arguments into one DoorArguments and builds the --help and --version texts.
 * Nothing here prints or exits: the parser hands back an action and the text functions return
 * strings, so acting on them is left to the caller. The settings table feeds the help text through
 * SettingsHelp, so a row added there appears in --help with no other change.
 */
#include "door/cmdline.h"

#include "askwell_version.h"

namespace door {

DoorArguments ReadDoorArguments(const std::vector<std::string>& args) {
  DoorArguments out;
  // Points into args rather than copying, which holds because args outlives this call.
  std::vector<const std::string*> plain;
  bool options = true;
  for (const std::string& arg : args) {
    // Only the first "--" is dropped; a second one is taken as a plain argument.
    if (options && arg == "--") {
      options = false;
      continue;
    }
    // The size test lets a lone "-" and an empty argument through as plain ones; an empty first
    // argument still takes the id's place.
    if (options && arg.size() > 1 && arg[0] == '-') {
      // The first option met decides: "--help --bad" gives help, "--bad --help" gives the error.
      // These returns leave id and where empty, even when plain arguments came before.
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

const std::vector<SettingHelp>& DoorSettings() {
  static const std::vector<SettingHelp> settings = {
      {"ASKWELL_LINE",
       "where the caller is: stdio, fd:N, tcp:HOST:PORT,\n"
       "unix:PATH, a /dev/ path, or none. Unset: the line the\n"
       "DOOR32.SYS or BBSDEV.DRP names, else standard input and output"},
      {"ASKWELL_TELNET",
       "negotiate: open a socket call with telnet negotiation\n"
       "(echo, suppress go-ahead, window size)"},
      {"ASKWELL_TERMINAL",
       "the caller's terminal: bbs (CP437, form feed clears), utf8,\n"
       "or auto (asked at the start). Unset: the character set the\n"
       "BBSDEV.DRP names, else bbs"},
      {"ASKWELL_CONSOLE", "a terminal, file or FIFO for the local screen and report"},
      {"ASKWELL_STALL_SECONDS",
       "how long a line that takes nothing may stall before the\n"
       "call counts as lost"},
      {"ASKWELL_VALIDATE_PROGRAM",
       "a program VALIDATE runs (with the level as its\n"
       "argument) in place of changing USER.LST"},
      {"OUTBUFF", "ON: hand output to the line without waiting for it"},
      {"BBSDEV_DRP", "the path of a BBSDEV.DRP"},
  };
  return settings;
}

namespace {

// The settings as --help lists them: each name two places in, its text from the 26th
// column (at least two blanks after a long name), the text's further lines under it.
std::string SettingsHelp() {
  constexpr std::size_t kTextColumn = 25;
  std::string out;
  for (const SettingHelp& setting : DoorSettings()) {
    std::string line = "  " + std::string(setting.name);
    // "OUTBUFF" makes 9 characters and gets 16 blanks; "ASKWELL_VALIDATE_PROGRAM" makes 26 and
    // gets 2, so its text starts further right. The test also keeps the unsigned subtraction from
    // wrapping below zero.
    line.append(line.size() + 2 > kTextColumn ? 2 : kTextColumn - line.size(), ' ');
    std::string_view text = setting.help;
    for (std::size_t end = text.find('\n');; end = text.find('\n')) {
      line.append(text.substr(0, end));
      out += line + "\n";
      // Must come before the step past the newline: npos + 1 wraps to 0, which would remove
      // nothing and loop for ever.
      if (end == std::string_view::npos) break;
      text.remove_prefix(end + 1);
      line.assign(kTextColumn, ' ');
    }
  }
  return out;
}

}  // namespace

std::string DoorUsage() {
  // The literals before SettingsHelp() join into one at compile time, as do those after it.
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
         "Settings (environment):\n" +
         SettingsHelp() +
         "\n"
         "Exit codes: 0 normal end, 1 carrier lost, 2 time limit, 3 inactivity, 5 no drop file,\n"
         "6 a folder that cannot be entered, 64 a wrong option, 69 a line that cannot be\n"
         "opened, 255 the local break key.\n"
         "See askwell1(1).\n";
}

}  // namespace door
