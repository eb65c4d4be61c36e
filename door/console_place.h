// Where the sysop's local screen and keyboard go: the console's placement, decided from the
// descriptors the door was started with, ASKWELL_CONSOLE, the caller's line and the drop
// file's locality. Local lines and the echo never reach a remote caller by way of the
// console. The decisions (EarlyPlace, PlaceAfterDropFile) do no I/O: what they need of the
// descriptors is looked at once (LookAtDescriptors) and handed in, so each rule can be tried
// on any arrangement of descriptors; ApplyPlace puts a decision on the console.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/dos/status.h"

namespace platform {
class Console;
}

namespace door {

// The files that are the caller's line under ASKWELL_LINE, as far as they can be known
// before the line is opened: standard input and output for stdio, descriptor N for fd:N, the
// device for a /dev/ path. (A socket the door connects itself is none of its descriptors.)
class CallersLine {
 public:
  CallersLine(const char* setting, bool is_stdio);
  // True when `fd` is open and one of those files.
  bool Is(int fd) const;

 private:
  void Add(int fd);
  std::vector<struct stat> files_;
};

// True when both descriptors are open and are one file: by device and inode (a socket by
// itself), a character device by its device number too, so that a terminal opened once more
// by its name is still the same terminal.
bool SameFile(int a, int b);

// The console ASKWELL_CONSOLE names, opened once at start-up: a terminal (display and
// keyboard) or a file or FIFO the local stream is appended to, opened without blocking (a FIFO
// nobody reads cannot be opened). fd -1, with the failed open, when it cannot be opened.
struct NamedConsole {
  std::optional<std::string> name;  // unset (or set empty): none
  int fd = -1;
  bool terminal = false;
  platform::Status opened;
};
NamedConsole OpenNamedConsole(const std::optional<std::string>& setting);

// What the placement needs to know of one descriptor.
struct DescriptorFacts {
  bool is_line = false;    // it is (one of the files of) the caller's line
  bool is_stderr = false;  // it is open and the same file as descriptor 2
};

// The descriptors at the moment of a decision. A named console that is not open (or not
// set) has fd -1 and no facts that matter.
struct ConsoleFacts {
  bool line_is_stdio = true;
  bool stdin_is_terminal = false;
  DescriptorFacts in, out, err;  // descriptors 0, 1 and 2
  int named_fd = -1;             // the named console's descriptor, -1 when it is not open
  bool named_terminal = false;
  DescriptorFacts named;
};

// Looks at descriptors 0, 1, 2 and the named console's against the caller's line (fstat,
// isatty): the only I/O of the placement's decisions.
ConsoleFacts LookAtDescriptors(const CallersLine& line, bool line_is_stdio,
                               const NamedConsole& named);

// A placement: where the screen is shown, where keys come from, where standard error hears
// that the console gave up a display, and what is said when the named console was not used.
struct ConsolePlace {
  enum class Show {
    kNowhere,
    kOn,        // Console::ShowOn: a terminal drawn, anything else a stream
    kTerminal,  // Console::ShowOnTerminal
    kStream,    // Console::ShowAsStream
  };
  enum class Keys {
    kUnchanged,  // the keyboard is left as it is (before the drop file has been read)
    kNone,
    kFrom,      // Console::KeyboardFrom, with the break key
    kTerminal,  // Console::KeyboardFromTerminal, with the break key
  };
  // Where the reason the named console was not used is said.
  enum class Warn {
    kNowhere,  // nothing to say, or standard error is the caller's line
    kConsole,  // as a local line: standard error is the console's own display
    kStderr,   // written to standard error
  };
  Show show = Show::kNowhere;
  int show_fd = -1;
  Keys keys = Keys::kUnchanged;
  int keys_fd = -1;
  int notice_fd = -1;          // -1: the notice goes nowhere
  bool named_is_line = false;  // the named console turned out to be the caller's line
  Warn warn = Warn::kNowhere;
  std::string warning;  // the line said, when warn is not kNowhere

  bool operator==(const ConsolePlace&) const = default;
};

// Where local lines go before the drop file says who the caller is: the named console when it
// is open and not the caller's line, so that a failure to find the drop file is in it too;
// else standard error when the caller is on stdio, standard output when not.
ConsolePlace EarlyPlace(const ConsoleFacts& facts);

// The local screen and keyboard once the drop file has been read. `named` is the setting
// (unset: nullopt), `named_opened` how opening it went. A local call's console is the
// sysop's standard output; a remote call's is standard error on stdio (standard output is the
// caller), standard output on any other line; either goes nowhere when it is the caller's
// line. When the named console cannot be used the placement is the one without it, and the
// reason is said once where the sysop can see it.
ConsolePlace PlaceAfterDropFile(const ConsoleFacts& facts, bool local,
                                const std::optional<std::string>& named,
                                const platform::Status& named_opened);

// Puts the placement on the console.
void ApplyPlace(platform::Console& con, const ConsolePlace& place);

}  // namespace door
