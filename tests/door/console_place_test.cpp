// The console's placement: where the sysop's screen, keys and notices go for each way a BBS
// starts the door, decided on descriptor facts without touching a descriptor.
#include "door/console_place.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <ostream>
#include <string>

namespace door {

// Checks the rules that decide where the door's local screen, keys and notices go. Small builders
// make up ConsoleFacts for each way of starting the door, and two tables hand these to
// PlaceAfterDropFile and EarlyPlace and compare the whole ConsolePlace that comes back. Descriptor
// numbers in those tables are only data, so nothing has to be open. The last test uses a real
// socket pair to check how CallersLine and LookAtDescriptors obtain such facts. This printer sits
// in namespace door itself, outside the unnamed namespace, because gtest finds it through the
// argument's namespace when a comparison fails.
void PrintTo(const ConsolePlace& p, std::ostream* os) {
  *os << "{show " << static_cast<int>(p.show) << " on " << p.show_fd << ", keys "
      << static_cast<int>(p.keys) << " from " << p.keys_fd << ", notice " << p.notice_fd
      << ", named is line " << p.named_is_line << ", warn " << static_cast<int>(p.warn) << " \""
      << p.warning << "\"}";
}

namespace {

using Show = ConsolePlace::Show;
using Keys = ConsolePlace::Keys;
using Warn = ConsolePlace::Warn;

// The two values go by position: whether the descriptor is the caller's line, then whether it is
// the same file as descriptor 2. Swapping them still compiles but turns a log into the caller's
// line.
constexpr DescriptorFacts kPlain{false, false};     // a file of the sysop's
constexpr DescriptorFacts kLine{true, false};       // the caller's line
constexpr DescriptorFacts kStderr{false, true};     // the same file as descriptor 2
constexpr DescriptorFacts kLineStderr{true, true};  // the caller's line, and descriptor 2
// A number apart from 0, 1, 2 and the -1 that means no descriptor, so an expected place shows
// plainly when the named console was chosen. It is never opened here.
constexpr int kNamedFd = 7;

// A door started on stdio from a BBS: the caller on 0 and 1, the sysop's log on 2.
ConsoleFacts OnStdio() {
  // Descriptor 2 is the only one of the three that is not the caller's line, which is why the
  // remote rows built on this expect the screen on 2.
  ConsoleFacts f;
  f.line_is_stdio = true;
  f.in = kLine;
  f.out = kLine;
  f.err = kStderr;
  return f;
}

// The caller on an inherited socket (fd:N); 0, 1 and 2 the sysop's terminal.
ConsoleFacts OnSocket() {
  // All three carry the kStderr facts because one terminal is behind them. A screen on 1 therefore
  // already shows what would be written to 2, and the rows expect no separate notice descriptor.
  ConsoleFacts f;
  f.line_is_stdio = false;
  f.stdin_is_terminal = true;
  f.in = kStderr;
  f.out = kStderr;
  f.err = kStderr;
  return f;
}

// Under inetd the caller's socket is descriptors 0, 1 and 2.
ConsoleFacts UnderInetd() {
  // Starts from OnStdio to keep line_is_stdio set, then marks each descriptor as both the caller's
  // line and the same file as 2. That leaves no descriptor the sysop's screen could use.
  ConsoleFacts f = OnStdio();
  f.err = kLineStderr;
  f.out = kLineStderr;
  f.in = kLineStderr;
  return f;
}

// Takes the facts by value, so any builder's result can be passed in and extended. In the rows,
// `terminal` makes the difference between Show::kTerminal with keys and Show::kStream, while
// `named` says whether the console is really the caller's line or standard error.
ConsoleFacts WithNamed(ConsoleFacts f, bool terminal, DescriptorFacts named = kPlain) {
  f.named_fd = kNamedFd;
  f.named_terminal = terminal;
  f.named = named;
  return f;
}

// Builds an expected place with no warning: warn, named_is_line and warning keep their
// default-constructed values. A descriptor of -1 means there is none, and goes with
// Show::kNowhere, Keys::kNone or Keys::kUnchanged.
ConsolePlace Place(Show show, int show_fd, Keys keys, int keys_fd, int notice_fd) {
  ConsolePlace p;
  p.show = show;
  p.show_fd = show_fd;
  p.keys = keys;
  p.keys_fd = keys_fd;
  p.notice_fd = notice_fd;
  return p;
}

// Adds the expected warning to the fallback place, the one used as if ASKWELL_CONSOLE were unset.
// named_is_line is true only when the setting was refused for being the caller's line, not when it
// could not be opened.
ConsolePlace Warned(ConsolePlace p, Warn warn, const std::string& why, bool named_is_line) {
  p.warn = warn;
  p.named_is_line = named_is_line;
  // The path is fixed in the text, so a row that uses Warned must also name /dev/pts/9. With
  // kCannotOpen the result begins "ASKWELL_CONSOLE=/dev/pts/9: cannot open: Permission denied; the
  // local screen goes".
  p.warning = "ASKWELL_CONSOLE=/dev/pts/9: " + why +
              "; the local screen goes where it goes when that is unset";
  return p;
}

struct AfterDropRow {
  const char* name;
  ConsoleFacts facts;
  bool local;
  // The setting as given: nullopt is unset and "" is set but empty. The first remote stdio row and
  // the last row expect the same place for both.
  std::optional<std::string> named;
  // How opening the named console went. An empty {} stands for no failure, and also fills the rows
  // that name no console.
  platform::Status named_opened;
  ConsolePlace want;
};

// Makes gtest show the row's name as the parameter. The suite has no name generator, so the test
// names themselves end only in an index.
void PrintTo(const AfterDropRow& row, std::ostream* os) { *os << row.name; }

class PlaceAfterDropFileTest : public ::testing::TestWithParam<AfterDropRow> {};

TEST_P(PlaceAfterDropFileTest, PlacesScreenKeysAndNotices) {
  const AfterDropRow& row = GetParam();
  EXPECT_EQ(PlaceAfterDropFile(row.facts, row.local, row.named, row.named_opened), row.want);
}

// line_is_stdio stays true from OnStdio although 0 and 1 are plain files; the row that uses this
// passes `local` as true. Standard error is a different file from the screen on 1, so notices are
// expected on 2.
ConsoleFacts LocalOnPipe() {
  ConsoleFacts f = OnStdio();
  f.in = kPlain;
  f.out = kPlain;
  return f;
}

// Standard output is a file of its own here, so the screen can stay on 1 while notices and
// warnings have no usable descriptor 2.
ConsoleFacts StderrIsCallersSocket() {
  ConsoleFacts f = OnSocket();
  f.err = kLineStderr;
  f.out = kPlain;
  return f;
}

// The reason part of the warning only; Warned puts the setting in front and the consequence
// behind. "Permission denied" is the system's own wording for EACCES, the error kNotOpened is made
// from.
const std::string kCannotOpen = "cannot open: Permission denied";
const platform::Status kNotOpened = platform::Status::FromErrno(EACCES, true, "open", "/dev/pts/9");

// In these rows notice_fd is 2 only when descriptor 2 is not the caller's line and the screen is
// not already on the same file. A log on 2 beside a screen on 1 gives 2; a screen on 2 itself, or
// on a terminal shared by 1 and 2, gives -1. The warning follows suit: Warn::kStderr where a
// notice descriptor exists, Warn::kConsole where the screen is standard error's file,
// Warn::kNowhere where 2 is the caller's.
INSTANTIATE_TEST_SUITE_P(Rows, PlaceAfterDropFileTest,
                         ::testing::Values(
                             AfterDropRow{"local call: standard output, keys from standard input",
                                          LocalOnPipe(),
                                          true,
                                          std::nullopt,
                                          {},
                                          Place(Show::kOn, 1, Keys::kFrom, 0, 2)},
                             AfterDropRow{"remote on stdio: standard error, no keys",
                                          OnStdio(),
                                          false,
                                          std::nullopt,
                                          {},
                                          Place(Show::kOn, 2, Keys::kNone, -1, -1)},
                             AfterDropRow{"remote on fd:N: standard output, keys from the terminal",
                                          OnSocket(),
                                          false,
                                          std::nullopt,
                                          {},
                                          Place(Show::kOn, 1, Keys::kFrom, 0, -1)},
                             AfterDropRow{"remote on fd:N, standard input no terminal: no keys",
                                          [] {
                                            ConsoleFacts f = OnSocket();
                                            // The only change from the row above, so it alone must
                                            // take the keys away. The local call on a pipe still
                                            // expects keys from 0 without this fact.
                                            f.stdin_is_terminal = false;
                                            return f;
                                          }(),
                                          false,
                                          std::nullopt,
                                          {},
                                          Place(Show::kOn, 1, Keys::kNone, -1, -1)},
                             AfterDropRow{"the caller on 0, 1 and 2 (inetd): nowhere",
                                          UnderInetd(),
                                          false,
                                          std::nullopt,
                                          {},
                                          Place(Show::kNowhere, -1, Keys::kNone, -1, -1)},
                             AfterDropRow{"standard error the caller's socket: no notice there",
                                          StderrIsCallersSocket(),
                                          false,
                                          std::nullopt,
                                          {},
                                          Place(Show::kOn, 1, Keys::kFrom, 0, -1)},
                             AfterDropRow{
                                 "ASKWELL_CONSOLE a terminal: screen and keys there",
                                 WithNamed(OnStdio(), true),
                                 false,
                                 "/dev/pts/9",
                                 {},
                                 Place(Show::kTerminal, kNamedFd, Keys::kTerminal, kNamedFd, 2)},
                             AfterDropRow{
                                 "ASKWELL_CONSOLE a file, local call: keys from the terminal on 0",
                                 WithNamed(OnSocket(), false),
                                 true,
                                 "/dev/pts/9",
                                 {},
                                 Place(Show::kStream, kNamedFd, Keys::kTerminal, 0, 2)},
                             AfterDropRow{"ASKWELL_CONSOLE a file, remote call: no keys",
                                          WithNamed(OnSocket(), false),
                                          false,
                                          "/dev/pts/9",
                                          {},
                                          Place(Show::kStream, kNamedFd, Keys::kNone, -1, 2)},
                             AfterDropRow{"ASKWELL_CONSOLE standard error itself: no notice",
                                          WithNamed(OnStdio(), false, kStderr),
                                          false,
                                          "/dev/pts/9",
                                          {},
                                          Place(Show::kStream, kNamedFd, Keys::kNone, -1, -1)},
                             AfterDropRow{"ASKWELL_CONSOLE the caller's line: said on the console "
                                          "on standard error",
                                          WithNamed(OnStdio(), true, kLine),
                                          false,
                                          "/dev/pts/9",
                                          {},
                                          Warned(Place(Show::kOn, 2, Keys::kNone, -1, -1),
                                                 Warn::kConsole, "it is the caller's line", true)},
                             AfterDropRow{
                                 "ASKWELL_CONSOLE the caller's line, local call: used all the same",
                                 WithNamed(LocalOnPipe(), true, kLine),
                                 true,
                                 "/dev/pts/9",
                                 {},
                                 Place(Show::kTerminal, kNamedFd, Keys::kTerminal, kNamedFd, 2)},
                             AfterDropRow{"ASKWELL_CONSOLE unopenable, fd:N: said on the console, "
                                          "standard error's terminal",
                                          OnSocket(), false, "/dev/pts/9", kNotOpened,
                                          Warned(Place(Show::kOn, 1, Keys::kFrom, 0, -1),
                                                 Warn::kConsole, kCannotOpen, false)},
                             AfterDropRow{"ASKWELL_CONSOLE unopenable, standard error the "
                                          "caller's: said nowhere",
                                          StderrIsCallersSocket(), false, "/dev/pts/9", kNotOpened,
                                          Warned(Place(Show::kOn, 1, Keys::kFrom, 0, -1),
                                                 Warn::kNowhere, kCannotOpen, false)},
                             AfterDropRow{"ASKWELL_CONSOLE unopenable, a log on 2: written to it",
                                          [] {
                                            ConsoleFacts f = OnSocket();
                                            // Separates standard output from the file on 2. The
                                            // screen on 1 no longer reaches that log, so the
                                            // expected warning moves from Warn::kConsole to
                                            // Warn::kStderr and notice_fd from -1 to 2.
                                            f.out = kPlain;
                                            return f;
                                          }(),
                                          false, "/dev/pts/9", kNotOpened,
                                          Warned(Place(Show::kOn, 1, Keys::kFrom, 0, 2),
                                                 Warn::kStderr, kCannotOpen, false)},
                             AfterDropRow{"ASKWELL_CONSOLE unopenable under inetd: said nowhere",
                                          UnderInetd(), false, "/dev/pts/9", kNotOpened,
                                          Warned(Place(Show::kNowhere, -1, Keys::kNone, -1, -1),
                                                 Warn::kNowhere, kCannotOpen, false)},
                             AfterDropRow{"ASKWELL_CONSOLE set empty: as unset",
                                          OnStdio(),
                                          false,
                                          "",
                                          {},
                                          Place(Show::kOn, 2, Keys::kNone, -1, -1)}));

// Needs no call type, setting text or open status, because EarlyPlace decides on the facts alone.
struct EarlyRow {
  const char* name;
  ConsoleFacts facts;
  ConsolePlace want;
};

TEST(EarlyPlaceTest, BeforeTheDropFile) {
  // Each row expects Keys::kUnchanged with keys_fd -1, even for a named terminal, which takes the
  // keys only after the drop file. The caller's line as named console falls back to descriptor 2
  // without a warning here; the same facts give one in the later table.
  const EarlyRow rows[] = {
      {"stdio: standard error", OnStdio(), Place(Show::kOn, 2, Keys::kUnchanged, -1, -1)},
      {"fd:N: standard output", OnSocket(), Place(Show::kOn, 1, Keys::kUnchanged, -1, -1)},
      {"inetd: nowhere", UnderInetd(), Place(Show::kNowhere, -1, Keys::kUnchanged, -1, -1)},
      {"named terminal", WithNamed(OnStdio(), true),
       Place(Show::kTerminal, kNamedFd, Keys::kUnchanged, -1, 2)},
      {"named file", WithNamed(OnSocket(), false),
       Place(Show::kStream, kNamedFd, Keys::kUnchanged, -1, 2)},
      {"named the caller's line: as unset", WithNamed(OnStdio(), true, kLine),
       Place(Show::kOn, 2, Keys::kUnchanged, -1, -1)},
  };
  for (const EarlyRow& row : rows) {
    // Puts the row's name in a failure message. EXPECT_EQ lets the loop go on, so one wrong row
    // does not hide the others.
    SCOPED_TRACE(row.name);
    EXPECT_EQ(EarlyPlace(row.facts), row.want);
  }
}

// The facts themselves: the caller's socket on fd:N is seen on its copies, not on its peer.
TEST(LookAtDescriptorsTest, CallersSocketOnFdN) {
  int pair[2];
  // Must stop the test on failure, since `pair` would hold no valid descriptors for the lines
  // below.
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  // The copy has another number but is the same socket, so a check that merely compared numbers
  // with the one in the setting would fail on it.
  const int copy = dup(pair[0]);
  const std::string setting = "fd:" + std::to_string(pair[0]);
  const CallersLine line(setting.c_str(), false);
  EXPECT_TRUE(line.Is(pair[0]));
  EXPECT_TRUE(line.Is(copy));
  // The other end of the pair is a socket in its own right; taking it for the caller's line would
  // mean matching by connection and not by file.
  EXPECT_FALSE(line.Is(pair[1]));
  EXPECT_FALSE(line.Is(-1));
  NamedConsole named;
  named.fd = copy;
  // Only facts.named is checked, because descriptors 0, 1 and 2 belong to whoever runs the tests
  // and can be anything. The socket was made just above, so it cannot be the file on 2.
  const ConsoleFacts facts = LookAtDescriptors(line, false, named);
  EXPECT_TRUE(facts.named.is_line);
  EXPECT_FALSE(facts.named.is_stderr);
  // The checks since the socket pair was made are EXPECTs, which do not return early, so these
  // closes are reached even when one fails.
  close(copy);
  close(pair[0]);
  close(pair[1]);
}

}  // namespace
}  // namespace door
