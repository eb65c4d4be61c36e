// The door's entry and exit: start-up in its fixed order, the FOSSIL check, Farewell, the
// termination report, and the small output operations the commands share.
#include "door/door.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "askwell_version.h"
#include "door/cmdline.h"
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

// One file, by device and inode (a socket by itself); a character device by its device
// number too, so that a terminal opened once more by its name is still the same terminal.
bool SameFile(const struct stat& a, const struct stat& b) {
  if (a.st_dev == b.st_dev && a.st_ino == b.st_ino) return true;
  return S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode) && a.st_rdev == b.st_rdev;
}

bool SameFile(int a, int b) {
  struct stat sa {
  }, sb{};
  return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && SameFile(sa, sb);
}

// The files that are the caller's line under ASKWELL_LINE, as far as they can be known
// before the line is opened: standard input and output for stdio, descriptor N for fd:N, the
// device for a /dev/ path. (A socket the door connects itself is none of its descriptors.)
class CallersLine {
 public:
  CallersLine(const char* setting, bool is_stdio) {
    if (is_stdio) {
      Add(0);
      Add(1);
      return;
    }
    const std::string name = setting;
    if (name.rfind("fd:", 0) == 0) {
      // White space and a sign may stand before the number.
      const std::optional<int64_t> fd = platform::text::WholeDecimal(
          platform::text::TrimLeft(std::string_view(name).substr(3), " \t\n\v\f\r"), "+-");
      if (fd && *fd >= 0 && *fd <= INT_MAX) Add(static_cast<int>(*fd));
    } else if (name.rfind("/dev/", 0) == 0) {
      struct stat st {};
      if (stat(name.c_str(), &st) == 0) files_.push_back(st);
    }
  }
  bool Is(int fd) const {
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) return false;
    for (const struct stat& f : files_) {
      if (SameFile(f, st)) return true;
    }
    return false;
  }

 private:
  void Add(int fd) {
    struct stat st {};
    if (fstat(fd, &st) == 0) files_.push_back(st);
  }
  std::vector<struct stat> files_;
};

// The console on `fd`, unless that is the caller's line: local text never reaches a remote
// caller by way of the console (under inetd the caller's socket is descriptors 0, 1 and 2).
void ShowUnlessLine(platform::Console& con, int fd, const CallersLine& line) {
  if (line.Is(fd)) {
    con.ShowNowhere();
  } else {
    con.ShowOn(fd);
  }
}

// Standard error hears that the console gave up a display that stopped taking output, unless
// standard error is the caller's line or that display.
void NoticeOnStandardError(platform::Console& con, const CallersLine& line, int console_fd) {
  const bool usable = !line.Is(2) && (console_fd < 0 || !SameFile(2, console_fd));
  con.NoticeTo(usable ? 2 : -1);
}

// The console ASKWELL_CONSOLE names, opened once at start-up: a terminal (display and
// keyboard) or a file or FIFO the local stream is appended to, opened without blocking (a FIFO
// nobody reads cannot be opened). fd -1, with the reason, when it cannot be opened.
struct NamedConsole {
  const char* name = nullptr;  // null: unset
  int fd = -1;
  bool terminal = false;
  std::string why;
};

NamedConsole OpenNamedConsole() {
  NamedConsole named;
  const char* setting = std::getenv("ASKWELL_CONSOLE");
  if (setting == nullptr || *setting == '\0') return named;
  named.name = setting;
  int fd = open(setting, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0 && !isatty(fd)) {
    close(fd);
    fd = -1;
  }
  named.terminal = fd >= 0;
  if (!named.terminal) {
    fd = open(setting, O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0644);
  }
  if (fd < 0) named.why = std::string("cannot open: ") + std::strerror(errno);
  named.fd = fd;
  return named;
}

// Where local lines go before the drop file says who the caller is: the named console when
// it is not the caller's line, so that a failure to find the drop file is in it too.
void EarlyConsole(platform::Console& con, const CallersLine& line, bool line_is_stdio,
                  const NamedConsole& named) {
  if (named.fd >= 0 && !line.Is(named.fd)) {
    if (named.terminal) {
      con.ShowOnTerminal(named.fd);
    } else {
      con.ShowAsStream(named.fd);
    }
    NoticeOnStandardError(con, line, named.fd);
    return;
  }
  const int fd = line_is_stdio ? 2 : 1;
  ShowUnlessLine(con, fd, line);
  NoticeOnStandardError(con, line, fd);
}

// Shows the console on the named console. False, with the reason, when it cannot be used.
bool ShowOnNamed(platform::Console& con, NamedConsole& named, const CallersLine& line, bool local,
                 std::string& why) {
  if (named.fd < 0) {
    why = named.why;
    return false;
  }
  const int fd = named.fd;
  if (!local && line.Is(fd)) {
    // Not closed: the console may still be shown on it until it is placed elsewhere.
    named.fd = -1;
    why = "it is the caller's line";
    return false;
  }
  if (named.terminal) {
    con.ShowOnTerminal(fd);
    con.KeyboardFromTerminal(fd, true);
  } else {
    con.ShowAsStream(fd);
    if (local && isatty(0)) {
      con.KeyboardFromTerminal(0, true);
    } else {
      con.NoKeyboard();
    }
  }
  NoticeOnStandardError(con, line, fd);
  return true;
}

// The local screen and keyboard once the drop file has been read.
void PlaceConsole(kit::Lintel& k, const CallersLine& line, bool line_is_stdio,
                  NamedConsole& named) {
  platform::Console& con = k.console;
  const bool local = k.DoorState.LocalMode;
  std::string why;
  if (named.name != nullptr && ShowOnNamed(con, named, line, local, why)) return;
  // A local call carries nothing on the line: its console is the sysop's standard output.
  int fd = -1;
  if (local) {
    fd = 1;
    con.ShowOn(1);
  } else {
    fd = line_is_stdio ? 2 : 1;
    ShowUnlessLine(con, fd, line);
  }
  if (local || (!line_is_stdio && isatty(0) && !line.Is(0))) {
    // A piped local run still gets its keys, so a demo can be driven from a file.
    con.KeyboardFrom(0, true);
  } else {
    con.NoKeyboard();
  }
  NoticeOnStandardError(con, line, fd);
  if (why.empty()) return;
  // The named console could not be used: said once, where the sysop can see it.
  const std::string text = std::string("ASKWELL_CONSOLE=") + named.name + ": " + why +
                           "; the local screen goes where it goes when that is unset";
  if (!line.Is(2) && SameFile(2, fd) && (local || !line.Is(fd))) {
    LocalLine(k, text);
  } else if (!line.Is(2)) {
    const std::string out = text + "\n";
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

  const char* line_setting = std::getenv("ASKWELL_LINE");
  bool line_is_stdio = platform::LineIsStdio(line_setting);
  CallersLine callers_line(line_setting, line_is_stdio);
  NamedConsole named = OpenNamedConsole();
  EarlyConsole(k.console, callers_line, line_is_stdio, named);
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

  std::string why;
  d.line_driver = platform::OpenLineDriver(line_setting, k.clock, exits, &why);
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
    if (!why.empty()) LocalLine(k, why);
    k.startup_failure = why;
    // A line that was named and could not be opened is a failure the BBS must see; "none"
    // names no line, and ends as a door without a driver always has.
    const bool named_none = line_setting != nullptr && std::strcmp(line_setting, "none") == 0;
    platform::Halt(why.empty() || named_none ? kit::kExitNormal : kit::kExitNoLine);
  }
  // The caller's terminal, before the first byte reaches it (`auto` asks the terminal).
  kit::StartCallerTerminal(k, kit::ParseTerminalSetting(platform::GetEnv("ASKWELL_TERMINAL")));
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
