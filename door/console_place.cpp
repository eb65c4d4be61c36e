#include "door/console_place.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "platform/console/console.h"
#include "platform/text/fields.h"

namespace door {

namespace {

bool SameStat(const struct stat& a, const struct stat& b) {
  if (a.st_dev == b.st_dev && a.st_ino == b.st_ino) return true;
  return S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode) && a.st_rdev == b.st_rdev;
}

DescriptorFacts Look(int fd, const CallersLine& line) {
  DescriptorFacts facts;
  if (fd < 0) return facts;
  facts.is_line = line.Is(fd);
  facts.is_stderr = SameFile(2, fd);
  return facts;
}

// The facts of descriptor 1 or 2, the two a console falls back to.
const DescriptorFacts& Standard(const ConsoleFacts& facts, int fd) {
  return fd == 2 ? facts.err : facts.out;
}

// Standard error hears that the console gave up a display that stopped taking output, unless
// standard error is the caller's line or that display.
int NoticeFd(const ConsoleFacts& facts, const DescriptorFacts& console) {
  return !facts.err.is_line && !console.is_stderr ? 2 : -1;
}

// The console on descriptor 1 or 2, unless that is the caller's line: under inetd the
// caller's socket is descriptors 0, 1 and 2.
void ShowUnlessLine(const ConsoleFacts& facts, int fd, ConsolePlace& place) {
  if (Standard(facts, fd).is_line) {
    place.show = ConsolePlace::Show::kNowhere;
    place.show_fd = -1;
  } else {
    place.show = ConsolePlace::Show::kOn;
    place.show_fd = fd;
  }
}

// The named console `name`, when it can be used for this call; else false, and *unused says
// why (success when nothing need be said).
bool PlaceOnNamed(const ConsoleFacts& facts, bool local, const std::string& name,
                  const platform::Status& named_opened, ConsolePlace& place,
                  platform::Status* unused) {
  if (facts.named_fd < 0) {
    *unused = named_opened;
    return false;
  }
  if (!local && facts.named.is_line) {
    place.named_is_line = true;
    *unused =
        platform::Status(platform::kErrAccessDenied, 0, "show", name, "it is the caller's line");
    return false;
  }
  place.show_fd = facts.named_fd;
  if (facts.named_terminal) {
    place.show = ConsolePlace::Show::kTerminal;
    place.keys = ConsolePlace::Keys::kTerminal;
    place.keys_fd = facts.named_fd;
  } else {
    place.show = ConsolePlace::Show::kStream;
    if (local && facts.stdin_is_terminal) {
      place.keys = ConsolePlace::Keys::kTerminal;
      place.keys_fd = 0;
    } else {
      place.keys = ConsolePlace::Keys::kNone;
    }
  }
  place.notice_fd = NoticeFd(facts, facts.named);
  return true;
}

}  // namespace

CallersLine::CallersLine(const char* setting, bool is_stdio) {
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

bool CallersLine::Is(int fd) const {
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) return false;
  for (const struct stat& f : files_) {
    if (SameStat(f, st)) return true;
  }
  return false;
}

void CallersLine::Add(int fd) {
  struct stat st {};
  if (fstat(fd, &st) == 0) files_.push_back(st);
}

bool SameFile(int a, int b) {
  struct stat sa {
  }, sb{};
  return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && SameStat(sa, sb);
}

NamedConsole OpenNamedConsole(const std::optional<std::string>& setting) {
  NamedConsole named;
  if (!setting || setting->empty()) return named;
  named.name = *setting;
  const char* path = setting->c_str();
  int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0 && !isatty(fd)) {
    close(fd);
    fd = -1;
  }
  named.terminal = fd >= 0;
  if (!named.terminal) {
    fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0644);
  }
  if (fd < 0) named.opened = platform::Status::FromErrno(errno, true, "open", *setting);
  named.fd = fd;
  return named;
}

ConsoleFacts LookAtDescriptors(const CallersLine& line, bool line_is_stdio,
                               const NamedConsole& named) {
  ConsoleFacts facts;
  facts.line_is_stdio = line_is_stdio;
  facts.stdin_is_terminal = isatty(0) != 0;
  facts.in = Look(0, line);
  facts.out = Look(1, line);
  facts.err = Look(2, line);
  facts.named_fd = named.fd;
  facts.named_terminal = named.terminal;
  facts.named = Look(named.fd, line);
  return facts;
}

ConsolePlace EarlyPlace(const ConsoleFacts& facts) {
  ConsolePlace place;
  if (facts.named_fd >= 0 && !facts.named.is_line) {
    place.show = facts.named_terminal ? ConsolePlace::Show::kTerminal : ConsolePlace::Show::kStream;
    place.show_fd = facts.named_fd;
    place.notice_fd = NoticeFd(facts, facts.named);
    return place;
  }
  const int fd = facts.line_is_stdio ? 2 : 1;
  ShowUnlessLine(facts, fd, place);
  place.notice_fd = NoticeFd(facts, Standard(facts, fd));
  return place;
}

ConsolePlace PlaceAfterDropFile(const ConsoleFacts& facts, bool local,
                                const std::optional<std::string>& named,
                                const platform::Status& named_opened) {
  ConsolePlace place;
  platform::Status unused;
  if (named && !named->empty() &&
      PlaceOnNamed(facts, local, *named, named_opened, place, &unused)) {
    return place;
  }
  // A local call carries nothing on the line: its console is the sysop's standard output.
  int fd = 1;
  if (local) {
    place.show = ConsolePlace::Show::kOn;
    place.show_fd = 1;
  } else {
    fd = facts.line_is_stdio ? 2 : 1;
    ShowUnlessLine(facts, fd, place);
  }
  if (local || (!facts.line_is_stdio && facts.stdin_is_terminal && !facts.in.is_line)) {
    // A piped local run still gets its keys, so a demo can be driven from a file.
    place.keys = ConsolePlace::Keys::kFrom;
    place.keys_fd = 0;
  } else {
    place.keys = ConsolePlace::Keys::kNone;
  }
  const DescriptorFacts& console = Standard(facts, fd);
  place.notice_fd = NoticeFd(facts, console);
  if (unused.ok()) return place;
  // The named console could not be used: said once, where the sysop can see it.
  place.warning = "ASKWELL_CONSOLE=" + *named + ": " + unused.Reason() +
                  "; the local screen goes where it goes when that is unset";
  if (!facts.err.is_line && console.is_stderr && (local || !console.is_line)) {
    place.warn = ConsolePlace::Warn::kConsole;
  } else if (!facts.err.is_line) {
    place.warn = ConsolePlace::Warn::kStderr;
  }
  return place;
}

void ApplyPlace(platform::Console& con, const ConsolePlace& place) {
  switch (place.show) {
    case ConsolePlace::Show::kNowhere: con.ShowNowhere(); break;
    case ConsolePlace::Show::kOn: con.ShowOn(place.show_fd); break;
    case ConsolePlace::Show::kTerminal: con.ShowOnTerminal(place.show_fd); break;
    case ConsolePlace::Show::kStream: con.ShowAsStream(place.show_fd); break;
  }
  switch (place.keys) {
    case ConsolePlace::Keys::kUnchanged: break;
    case ConsolePlace::Keys::kNone: con.NoKeyboard(); break;
    case ConsolePlace::Keys::kFrom: con.KeyboardFrom(place.keys_fd, true); break;
    case ConsolePlace::Keys::kTerminal: con.KeyboardFromTerminal(place.keys_fd, true); break;
  }
  con.NoticeTo(place.notice_fd);
}

}  // namespace door
