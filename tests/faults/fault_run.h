// Runs askwell1 the way a BBS does and lets the caller (the test) misbehave: drop the line
// after a number of bytes, send the door a signal at a chosen moment, stop reading, or sit
// on a pseudo-terminal instead of a socket. Every run is bounded: a door that does not end
// is killed and the run says so.
//
// Unlike testsupport::TempDir, RunDir never changes the process's working directory, so
// many runs can go on at once from several threads.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/close_range.h>
#include <linux/sockios.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/door/door_run.h"
#include "tests/support/bbs_files.h"
#include "tests/support/drop_files.h"
#include "tests/support/launcher.h"

extern char** environ;

namespace faults {

using testsupport::NowMs;

// The user that runs a door when a case needs file permissions to count (root reads
// everything, so a root test drops to nobody in the door's process).
inline constexpr uid_t kNobody = 65534;
inline bool RunningAsRoot() { return geteuid() == 0; }

// A program that another user (nobody) can run: `built` itself when every folder above it
// lets others through, else a copy in a folder of its own under /tmp, made once per test
// process and removed at its end. A checkout in a folder only its owner may enter (a home
// folder of mode 0700, /root) would otherwise keep nobody from the door.
std::string RunnableByOthers(const std::string& built);

class RunDir {
 public:
  RunDir();
  // A view on a folder that exists already (a mount point): nothing is removed at the end.
  explicit RunDir(std::string existing) : path_(std::move(existing)), owned_(false) {}
  // Removes the folder it made, with whatever is in it (read-only or unreadable fixtures too).
  ~RunDir();
  RunDir(const RunDir&) = delete;
  RunDir& operator=(const RunDir&) = delete;

  const std::string& path() const { return path_; }
  std::string At(const std::string& name) const { return path_ + "/" + name; }
  void Write(const std::string& name, const std::string& bytes) const;
  bool Exists(const std::string& name) const;
  // The file's bytes; "<absent>" when there is no such file.
  std::string Read(const std::string& name) const;
  void Mkdir(const std::string& name) const;
  // Lets another user (nobody) into the directory and read what is in it.
  void OpenToAll() const;

 private:
  std::string path_;
  bool owned_ = true;
};

// The caller's line: a socket pair handed over as fd:3, a pseudo-terminal's slave as fd:3, or
// the door's standard input and output as two pipes (ASKWELL_LINE unset; the local screen is
// then standard error).
enum class Line { kSocket, kPty, kPipe };

// When the received byte counts moved on: (milliseconds since the door started, total bytes).
using Arrivals = std::vector<std::pair<long long, size_t>>;

struct FaultLaunch {
  std::string dir;
  std::vector<std::string> args;
  std::vector<std::string> env;  // NAME=VALUE added to the door's environment
  std::vector<doortest::CallerStep> steps;
  Line line = Line::kSocket;
  // When the caller has received this many bytes: it hangs up (signal 0) or the door gets
  // `signal` (the caller stays on line). -1: never.
  long trigger_after = -1;
  int signal = 0;
  int signal_delay_us = 0;  // a further pause between the trigger and the signal
  bool never_read = false;  // the caller reads nothing at all
  int caller_rcvbuf = 0;    // SO_RCVBUF of the caller's end (0: default)
  int door_sndbuf = 0;      // SO_SNDBUF of the door's end (0: default)
  bool as_nobody = false;   // run the door as nobody (only when the tests run as root)
  std::string door_bin = ASKWELL_DOOR_BIN;
  int timeout_ms = 20000;
  // When every step has been answered: the trigger (as above) this many ms later. -1: never.
  int trigger_after_steps_ms = -1;
  // Runs just before the reply of step `hold_step` goes out (many nodes wait there to reply
  // at one instant). -1: no step is held.
  int hold_step = -1;
  std::function<void()> hold;
  // The caller reads at most this many bytes a second (0: as fast as they come), as a
  // slow modem does.
  long caller_bps = 0;
  size_t caller_chunk = 65536;  // and at most this many bytes in one read
  // Once `flood_after` has arrived, the caller sends `flood_bytes` bytes of `flood_byte`
  // without waiting for anything; the steps go on once the door has taken all of them off
  // the line and then sent nothing for 300 ms (it has worked through what it kept of them).
  std::string flood_after;
  size_t flood_bytes = 0;
  char flood_byte = 'x';
  // Keep only the last this many bytes of what the caller and the local screen received
  // (the counts below still count every byte).
  size_t keep_bytes = SIZE_MAX;
  bool record_arrivals = false;
  // The local screen is a terminal (ASKWELL_CONSOLE names an 80x25 pseudo-terminal): `local`
  // is then what the door draws on it, and standard output is not kept.
  bool console_terminal = false;
};

struct FaultRun {
  std::string caller, local, errors;
  int exit_code = -1;  // -1: killed or ended by a signal
  bool timed_out = false;
  long long reaction_ms = -1;       // from the trigger to the door's end
  std::vector<long long> reply_ms;  // NowMs() as each step's reply went out
  long long ran_ms = -1;            // from the start to the door's end
  size_t caller_bytes = 0, local_bytes = 0;
  Arrivals caller_arrivals, local_arrivals;  // with record_arrivals
  long peak_rss_kb = -1;     // the door's VmHWM, last read while it ran (-1: never read)
  std::string console_name;  // with console_terminal: the terminal's name
  // On a pty: the terminal settings before the door started and after it ended (read from
  // the master side, which sees the slave's settings), and whether both could be read.
  termios tty_before{}, tty_after{};
  bool tty_read = false;
};

// Whether two terminal settings agree in their flags and control characters.
bool SameTermios(const termios& a, const termios& b);

using testsupport::PeakRssKb;

// Appends what `fd` has now (at most `limit` bytes) to `into`, keeping its last `keep`
// bytes; false at the end of the stream or an error.
bool ReadSome(int fd, std::string* into, size_t limit, size_t keep, size_t* total);

// Runs the door under `launch` to its end or the bound. A run that cannot be set up (no
// socket pair, pipe or terminal to be had, no process) is reported as a failure of the test
// and returns what it has; whatever way it ends, every descriptor it opened is closed.
FaultRun RunFaulty(const FaultLaunch& launch);

// When the byte at `offset` of a stream had arrived (ms after the start), or -1.
long long ArrivedAt(const Arrivals& arrivals, size_t offset);

// The termination report as the door prints it at its end.
inline std::string Report(int code, const std::string& reason) {
  return "\x0f Program terminated\r\n\x0f Halt code = " + std::to_string(code) + "\r\n" + reason +
         "\r\n";
}
inline std::string RunTimeReport(int number, int segment) {
  return "\x0f Program terminated\r\n\x0f Run-time error occurred\r\n\x0f Exitcode = " +
         std::to_string(number) +
         "\r\n\x0f Address of error:\r\n\x0f   Segment: " + std::to_string(segment) +
         "\r\n\x0f   Offset:  ";
}
inline bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}
// As EndsWith; a tail that ends in the Offset line of a run-time failure takes any line
// number there (it is a place in the source).
bool EndsWithReport(const std::string& s, const std::string& tail);

// Checks that `text` is nothing but whole answer blocks: a dash line, the heading of
// `user`, a dash line, the answer lines, a dash line, every line ended by CR LF; and that
// the answers of each block are `answers`. Returns "" when it is, else what is wrong; puts
// the number of blocks in `blocks`.
std::string CheckWholeBlocks(const std::string& text, const std::string& user,
                             const std::vector<std::string>& answers, int* blocks);

// The demo questionnaire of examples/ in `dir`, with a remote caller's drop file (graphics
// on, so the ANSI welcome is shown).
inline const std::string kDemoDrop = testsupport::Dorinfo{}.Text();
void PutDemo(const RunDir& dir);
// The BBS files validation reads: STATUS.DAT (co-sysop level 100), askwell.cfg naming the
// folder tag, and tag/VALIDATE.DAT whose second level gives `sl` and `dsl`. USER.LST is left
// to the test.
void PutValidationFiles(const RunDir& dir, char sl, char dsl);
// A caller who plays the demo through, and what it answers.
std::vector<doortest::CallerStep> DemoCaller(const std::string& eol = "\r");
inline const std::vector<std::string> kDemoAnswers = {"PQ", "Chess", "A friend"};
inline const char kDemoUser[] = "Pat Quill";

}  // namespace faults
