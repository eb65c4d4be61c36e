// The door's entry and exit: start-up in its fixed order, the FOSSIL check, Farewell, the
// termination report, and the small output operations the commands share.
#include "door/door.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "kit/callerio.h"
#include "kit/doorstate.h"
#include "platform/console/console.h"
#include "platform/dos/clock.h"
#include "platform/dos/exit.h"
#include "platform/fossil/fossil.h"

namespace door {

kit::PString<255> QuestionnaireId;
std::string FirstArgument;
const char kProgramName[] = "Askwell 1.01 \xE1" "eta";

namespace {

// What an end other than the normal one (the time limit, inactivity, a failure, the break
// key) gives held output before the line is let go: short, so that such an end comes within
// a second of its cause even on a slow line.
constexpr int kDrainMs = 500;

// The driver OpenLineDriver gave; lives until the process ends so that exit clean-ups can
// still drain it.
std::unique_ptr<platform::FossilDriver> line_driver;

bool SameFile(int a, int b) {
  struct stat sa{}, sb{};
  if (fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Standard error as the console of a door whose standard output is the caller: nowhere when
// standard error is the caller's line too, so that no local text reaches the caller.
void ConsoleOnStandardError() {
  platform::Console& con = platform::TheConsole();
  if (SameFile(2, 0) || SameFile(2, 1)) {
    con.ShowNowhere();
  } else {
    con.ShowOn(2);
  }
}

// Where local lines go before the drop file says who the caller is.
void EarlyConsole(bool line_is_stdio) {
  if (line_is_stdio) {
    ConsoleOnStandardError();
  } else {
    platform::TheConsole().ShowAsStream(1);
  }
}

// The local screen and keyboard once the drop file has been read.
void PlaceConsole(bool line_is_stdio) {
  platform::Console& con = platform::TheConsole();
  const bool local = kit::DoorState.LocalMode;
  const char* named = std::getenv("ASKWELL_CONSOLE");
  if (named != nullptr && *named != '\0') {
    int fd = open(named, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0 && isatty(fd)) {
      con.ShowOnTerminal(fd);
      con.KeyboardFromTerminal(fd, true);
      return;
    }
    if (fd >= 0) close(fd);
    fd = open(named, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
      con.ShowAsStream(fd);
    } else {
      con.ShowNowhere();
    }
    if (local && isatty(0)) {
      con.KeyboardFromTerminal(0, true);
    } else {
      con.NoKeyboard();
    }
    return;
  }
  if (local || !line_is_stdio) {
    con.ShowOn(1);
    if (local || isatty(0)) {
      // A piped local run still gets its keys, so a demo can be driven from a file.
      con.KeyboardFrom(0, true);
    } else {
      con.NoKeyboard();
    }
    return;
  }
  ConsoleOnStandardError();
  con.NoKeyboard();
}

}  // namespace

void LocalLine(std::string_view text) { platform::TheConsole().WriteLine(text); }

void SayText(uint8_t foreground, std::string_view text) { kit::SendText(0, foreground, 0, text); }

void SayLine(uint8_t foreground, std::string_view text) { kit::SendLine(0, foreground, 0, text); }

void SayColored(uint8_t background, uint8_t foreground, std::string_view text) {
  kit::SendText(background, foreground, 0, text);
}

char GetChoice(std::string_view choices) {
  for (;;) {
    char key = static_cast<char>(kit::GetKey());
    if (key >= 'a' && key <= 'z') key = static_cast<char>(key - 'a' + 'A');
    if (choices.find(key) != std::string_view::npos) return key;
  }
}

void ExitReasonText(int code) {
  switch (code & 0xFF) {
    case 0: LocalLine("Normal Exit"); break;
    case 1: LocalLine("Carrier Lost!"); break;
    case 2: LocalLine("Time Limit Exceeded"); break;
    case 3: LocalLine("User inactivity timeout"); break;
    case 5: LocalLine("Dorinfo1.Def not found"); break;
    case 6: LocalLine("Directory read/change error"); break;
    default: break;
  }
}

void ExitReport() {
  // 0Fh opens every line of the report, so a sysop scanning a log sees where it starts.
  const std::string mark = "\x0F";
  platform::ExitInfo& end = platform::CurrentExit();
  LocalLine(mark + " Program terminated");
  if (!end.failure) {
    LocalLine(mark + " Halt code = " + std::to_string(end.code));
    ExitReasonText(end.code);
    return;
  }
  LocalLine(mark + " Run-time error occurred");
  LocalLine(mark + " Exitcode = " + std::to_string(end.code));
  LocalLine(mark + " Address of error:");
  LocalLine(mark + "   Segment: " + std::to_string(end.segment));
  LocalLine(mark + "   Offset:  " + std::to_string(end.offset));
  // Reported: no second report of the same place follows. The code stays the failure's.
  end.failure = false;
  end.segment = 0;
  end.offset = 0;
}

void Farewell() {
  kit::NewLine();
  kit::NewLine();
  SayText(3, "Now back to ");
  SayLine(11, kit::ProperCase(kit::DoorState.BbsName.str()));
  kit::SetColor(0, 7, 0);
  platform::TheConsole().TextColor(7);
  kit::NewLine();
  LocalLine("Thanks for using Askwell");
  kit::FossilDeinit();
  platform::Halt(kit::kExitNormal);
}

void DoorMain(int argc, char** argv) {
  platform::InstallSignalWatch();
  kit::KitStartup();

  const char* line_setting = std::getenv("ASKWELL_LINE");
  const bool line_is_stdio = platform::LineIsStdio(line_setting);
  EarlyConsole(line_is_stdio);
  platform::SetExitHandler([] {
    kit::EndOfCall();
    ExitReport();
  });

  kit::DoorState.NodeChar = '1';
  kit::ReadDropFile(kit::DoorState.NodeChar, argc > 2 ? argv[2] : "");
  PlaceConsole(line_is_stdio);

  kit::DoorState.ProgramName = kProgramName;
  kit::DoorState.StatusLineOn = true;

  std::string why;
  line_driver = platform::OpenLineDriver(line_setting, &why);
  platform::UseFossil(line_driver.get());
  // Whatever the way out, what the driver still holds gets a bounded chance to leave (a
  // normal end has already waited for all of it).
  platform::AddExitCleanup([] {
    if (platform::FossilDriver* driver = platform::TheFossil()) driver->Drain(kDrainMs);
  });

  if (!kit::FossilInit()) {
    LocalLine("\x07Sorry, Fossil not detected!");
    LocalLine("");
    LocalLine("You need to use a fossil driver such as BNU or X00 to run Askwell");
    if (!why.empty()) LocalLine(why);
    platform::Halt(kit::kExitNormal);
  }
  LocalLine("Fossil Active!");
  kit::SetColor(0, 7, 0);
  ResetAnswers();
  kit::ClearScreen();
  FirstArgument = argc > 1 ? argv[1] : "";
  QuestionnaireId = FirstArgument;
  RunScript(QuestionnaireId.str());
  Farewell();
}

}  // namespace door
