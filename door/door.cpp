// The door's entry and exit: start-up in its fixed order, the FOSSIL check, Farewell, the
// termination report, and the small output operations the commands share.
#include "door/door.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "askwell_version.h"
#include "door/cmdline.h"
#include "door/console_place.h"
#include "kit/doorstate.h"
#include "kit/dropfile.h"
#include "kit/dropformats.h"
#include "kit/exitcodes.h"
#include "kit/fossillayer.h"
#include "kit/lintel.h"
#include "kit/terminal_kind.h"
#include "kit/textout.h"
#include "kit/timekeys.h"
#include "platform/console/console.h"
#include "platform/dos/clock.h"
#include "platform/dos/dosinfo.h"
#include "platform/dos/exit.h"
#include "platform/fossil/fossil.h"
#include "platform/text/fields.h"
#include "quest/ascii.h"
#include "quest/script.h"

namespace door {

const char kProgramName[] = "Askwell " ASKWELL_VERSION
                            " \xE1"
                            "eta";

namespace {

// What an end other than the normal one (the time limit, inactivity, a failure, the break
// key) gives held output before the line is let go: short, so that such an end comes within
// a second of its cause even on a slow line.
constexpr int kDrainMs = 500;

// The local screen and keyboard once the drop file has been read, and the reason the named
// console could not be used, said once where the sysop can see it.
void PlaceConsole(kit::Lintel& k, const CallersLine& line, bool line_is_stdio,
                  const NamedConsole& named) {
  const ConsolePlace place = PlaceAfterDropFile(LookAtDescriptors(line, line_is_stdio, named),
                                                k.DoorState.LocalMode, named.name, named.opened);
  ApplyPlace(k.console, place);
  if (place.warn == ConsolePlace::Warn::kConsole) {
    LocalLine(k, place.warning);
  } else if (place.warn == ConsolePlace::Warn::kStderr) {
    const std::string out = place.warning + "\n";
    ssize_t ignored = write(2, out.data(), out.size());
    (void)ignored;
  }
}

}  // namespace

void LocalLine(kit::Lintel& k, std::string_view text) { k.console.WriteLine(text); }

void SayText(kit::Lintel& k, uint8_t foreground, std::string_view text) {
  kit::SendText(k, 0, foreground, 0, text);
}

void SayLine(kit::Lintel& k, uint8_t foreground, std::string_view text) {
  kit::SendLine(k, 0, foreground, 0, text);
}

void SayColored(kit::Lintel& k, uint8_t background, uint8_t foreground, std::string_view text) {
  kit::SendText(k, background, foreground, 0, text);
}

char GetChoice(kit::Lintel& k, std::string_view choices) {
  for (;;) {
    const char key = quest::UpperAscii(static_cast<char>(kit::GetKey(k)));
    if (choices.find(key) != std::string_view::npos) return key;
  }
}

void ExitReasonText(kit::Lintel& k, int code) {
  switch (code & 0xFF) {
    case 0: LocalLine(k, "Normal Exit"); break;
    case 1: LocalLine(k, "Carrier Lost!"); break;
    case 2: LocalLine(k, "Time Limit Exceeded"); break;
    case 3: LocalLine(k, "User inactivity timeout"); break;
    case 5: LocalLine(k, "Dorinfo1.Def not found"); break;
    case 6: LocalLine(k, "Directory read/change error"); break;
    default: break;
  }
}

namespace {

// The end of the run keeps the text on the local screen but takes the status line off rows 24
// and 25, so that the report and whatever the sysop's shell prints next start on clean rows.
void ClearStatusLine(kit::Lintel& k) {
  if (!k.DoorState.StatusLineOn) return;
  platform::Console& con = k.console;
  const int x = con.WhereX(), y = con.WhereY();
  const uint8_t attr = con.Screen().Attr();
  con.TextAttr(0x07);
  for (int row = 24; row <= 25; ++row) {
    con.GotoXY(1, row);
    con.ClrEol();
  }
  con.GotoXY(x, y);
  con.TextAttr(attr);
}

}  // namespace

void ExitReport(kit::Lintel& k, platform::ExitInfo& end) {
  ClearStatusLine(k);
  // 0Fh opens every line of the report, so a sysop scanning a log sees where it starts.
  const std::string mark = "\x0F";
  LocalLine(k, mark + " Program terminated");
  if (!end.failure) {
    LocalLine(k, mark + " Halt code = " + std::to_string(end.code));
    ExitReasonText(k, end.code);
    return;
  }
  LocalLine(k, mark + " Run-time error occurred");
  LocalLine(k, mark + " Exitcode = " + std::to_string(end.code));
  LocalLine(k, mark + " Address of error:");
  LocalLine(k, mark + "   Segment: " + std::to_string(end.segment));
  LocalLine(k, mark + "   Offset:  " + std::to_string(end.offset));
  // Reported: no second report of the same place follows. The code stays the failure's.
  end.failure = false;
  end.segment = 0;
  end.offset = 0;
}

void Farewell(kit::Lintel& k) {
  kit::NewLine(k);
  kit::NewLine(k);
  SayText(k, 3, "Now back to ");
  SayLine(k, 11, kit::ProperCase(k.DoorState.BbsName.str()));
  kit::SetColor(k, 0, 7, 0);
  k.console.TextColor(7);
  kit::NewLine(k);
  LocalLine(k, "Thanks for using Askwell");
  kit::FossilDeinit(k);
  platform::Halt(kit::kExitNormal);
}

namespace {

void WriteOut(int fd, const std::string& text) {
  ssize_t ignored = write(fd, text.data(), text.size());
  (void)ignored;
}

// A start-up failure, said in one line on standard error whatever standard error is.
void SayStartupFailure(const std::string& why) {
  if (!why.empty()) WriteOut(2, "askwell1: " + why + "\n");
}

}  // namespace

void DoorMain(Door& d, int argc, char** argv) {
  const DoorArguments args =
      ReadDoorArguments(std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
  switch (args.action) {
    case DoorArguments::Action::kHelp: WriteOut(1, DoorUsage()); platform::Halt(0);
    case DoorArguments::Action::kVersion: WriteOut(1, DoorVersion()); platform::Halt(0);
    case DoorArguments::Action::kWrong:
      WriteOut(2, args.error + "\n");
      platform::Halt(kit::kExitUsage);
    case DoorArguments::Action::kRun: break;
  }

  kit::Lintel& k = d.lintel;
  kit::KitStartup(k);

  const platform::Settings& settings = k.settings;
  const char* line_setting = settings.line ? settings.line->c_str() : nullptr;
  bool line_is_stdio = platform::LineIsStdio(line_setting);
  CallersLine callers_line(line_setting, line_is_stdio);
  const NamedConsole named = OpenNamedConsole(settings.console);
  if (d.named_console_keeper != nullptr && named.fd >= 0) d.named_console_keeper->Reset(named.fd);
  ApplyPlace(k.console, EarlyPlace(LookAtDescriptors(callers_line, line_is_stdio, named)));
  platform::ExitPath& exits = d.exits;
  exits.SetHandler([&k, &exits] {
    SayStartupFailure(k.startup_failure);
    kit::EndOfCall(k, exits.Current());
    ExitReport(k, exits.Current());
  });

  k.DoorState.NodeChar = '1';
  kit::ReadDropFile(k, k.DoorState.NodeChar, args.where);
  // A DOOR32.SYS or BBSDEV.DRP may name the caller's line; a DORINFOn.DEF's call is as it was.
  const std::string chosen_line = kit::DropFileLine(k.DoorState, line_setting);
  if (chosen_line != (line_setting ? line_setting : "")) {
    line_setting = chosen_line.c_str();
    line_is_stdio = platform::LineIsStdio(line_setting);
    callers_line = CallersLine(line_setting, line_is_stdio);
  }
  PlaceConsole(k, callers_line, line_is_stdio, named);

  k.DoorState.ProgramName = kProgramName;
  k.DoorState.StatusLineOn = true;

  platform::Status line_opened;
  d.line_driver = platform::OpenLineDriver(line_setting, settings, k.clock, exits, &line_opened);
  k.line = d.line_driver.get();
  // Whatever the way out, what the driver still holds gets a bounded chance to leave (a
  // normal end has already waited for all of it).
  exits.AddCleanup([&k] {
    if (k.line) k.line->Drain(kDrainMs);
  });

  if (!kit::FossilInit(k)) {
    LocalLine(k, "\x07Sorry, Fossil not detected!");
    LocalLine(k, "");
    LocalLine(k, "You need to use a fossil driver such as BNU or X00 to run Askwell");
    const std::string why = platform::LineFailureText(line_setting, line_opened);
    if (!why.empty()) LocalLine(k, why);
    k.startup_failure = why;
    // A line that was named and could not be opened is a failure the BBS must see; "none"
    // names no line, and ends as a door without a driver always has.
    const bool named_none = line_setting != nullptr && std::strcmp(line_setting, "none") == 0;
    platform::Halt(line_opened.ok() || named_none ? kit::kExitNormal : kit::kExitNoLine);
  }
  // The caller's terminal, before the first byte reaches it (`auto` asks the terminal).
  kit::StartCallerTerminal(k, kit::ParseTerminalSetting(settings.terminal));
  LocalLine(k, "Fossil Active!");
  kit::SetColor(k, 0, 7, 0);
  ResetAnswers(d);
  kit::ClearScreen(k);
  d.FirstArgument = args.id;
  d.QuestionnaireId = d.FirstArgument;
  const std::string script = quest::ScriptFileName(d.QuestionnaireId.str());
  if (!kit::FileExists(script)) SayStartupFailure("no script " + script);
  RunScript(d, d.QuestionnaireId.str());
  Farewell(k);
}

}  // namespace door
