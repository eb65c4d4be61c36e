// End-to-end runs of askwell1 as a BBS starts it, with the test as BBS and caller: every byte
// the caller receives, the local lines on standard output and the exit code.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "tests/door/door_run.h"
#include "tests/support/drop_files.h"
#include "tests/support/launcher.h"
#include "tests/support/test_support.h"

namespace doortest {

namespace {

using testsupport::NowMs;

// Does one read of at most 4096 bytes and leaves the looping to the caller's poll. The result says
// whether the descriptor is still worth polling, not whether bytes arrived.
bool ReadSome(int fd, std::string* into) {
  char buf[4096];
  ssize_t n = read(fd, buf, sizeof buf);
  if (n > 0) {
    into->append(buf, static_cast<size_t>(n));
    return true;
  }
  // Zero is end of file, and other errors count as the end too. EINTR and EAGAIN are only
  // interruptions, so the stream stays open and the next poll tries again.
  return !(n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN));
}

}  // namespace

// Plays the caller and collects all three streams in one poll loop, so the door cannot block on a
// full pipe while the test waits on another. The loop ends when both output pipes are closed or
// time is up; then the rest of the caller's bytes are drained and the process is reaped.
DoorRun RunDoor(const DoorLaunch& launch) {
  DoorRun run;
  int pair[2], out[2], err[2];
  // Close-on-exec keeps the test's own ends out of the door. If the door inherited pair[0],
  // closing it here would not look like a hang-up.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0 || pipe2(out, O_CLOEXEC) != 0 ||
      pipe2(err, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "no socket pair or pipe: " << strerror(errno);
    return run;
  }
  testsupport::Launch spawn;
  spawn.program = launch.program.empty() ? ASKWELL_DOOR_BIN : launch.program;
  spawn.args = launch.args;
  spawn.dir = launch.dir;
  spawn.env = testsupport::CleanEnvironment();
  // "-" leaves the variable out, an empty line names the door's end of the pair, and other text
  // passes through unchanged.
  if (launch.line != "-") {
    spawn.env.push_back("ASKWELL_LINE=" +
                        (launch.line.empty() ? "fd:" + std::to_string(pair[1]) : launch.line));
  }
  spawn.env.insert(spawn.env.end(), launch.env.begin(), launch.env.end());
  // The caller's line is inherited on the number it has here.
  spawn.fds = {{0, -1}, {1, out[1]}, {2, err[1]}, {pair[1], pair[1]}};
  // Gives the socket a second number in the door. When the wanted number is already pair[1], the
  // list above has it.
  if (launch.socket_at >= 0 && launch.socket_at != pair[1])
    spawn.fds.emplace_back(launch.socket_at, pair[1]);
  std::string spawn_error;
  const pid_t pid = testsupport::Spawn(spawn, &spawn_error);
  if (pid < 0) {
    ADD_FAILURE() << spawn_error;
    return run;
  }
  // The test must drop its copies of the door's ends. While a write end stays open here, the pipes
  // never report end of file and the loop would run until the deadline.
  close(pair[1]);
  close(out[1]);
  close(err[1]);
  int caller = pair[0];
  bool caller_open = true, out_open = true, err_open = true;
  size_t step = 0;
  // One deadline covers the whole run, so a door that keeps sending small pieces cannot stretch
  // it.
  const long long deadline = NowMs() + launch.timeout_ms;
  while (out_open || err_open) {
    // The search covers everything received so far, so one text can release several steps at once,
    // and a step with an empty wait_for fires immediately. Two steps waiting for the same text are
    // both released by its first appearance.
    while (caller_open && step < launch.steps.size() &&
           run.caller.find(launch.steps[step].wait_for) != std::string::npos) {
      const CallerStep& s = launch.steps[step++];
      // Closing this end is the hang-up; the step's reply is ignored and later steps no longer
      // run.
      if (s.hang_up) {
        close(caller);
        caller_open = false;
      } else if (write(caller, s.reply.data(), s.reply.size()) !=
                 static_cast<ssize_t>(s.reply.size())) {
        ADD_FAILURE() << "the caller's reply did not go out";
      }
    }
    long long left = deadline - NowMs();
    if (left <= 0) {
      run.timed_out = true;
      break;
    }
    // poll skips negative descriptors, so closed streams keep their place and the indexes 0, 1 and
    // 2 stay fixed. The zeroed revents matter when poll fails with EINTR: the checks below then
    // see no events.
    pollfd fds[3] = {{caller_open ? caller : -1, POLLIN, 0},
                     {out_open ? out[0] : -1, POLLIN, 0},
                     {err_open ? err[0] : -1, POLLIN, 0}};
    // A timeout returns 0 and goes round to the deadline check above, which sets timed_out.
    if (poll(fds, 3, static_cast<int>(left)) < 0 && errno != EINTR) break;
    // POLLHUP can arrive with bytes still queued, so it leads to a read as well; only the read's
    // end of file closes the stream.
    if (caller_open && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
      // The door's end of the line may close while the caller still reads: keep the bytes.
      if (!ReadSome(caller, &run.caller)) {
        close(caller);
        caller_open = false;
      }
    }
    if (out_open && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) &&
        !ReadSome(out[0], &run.local))
      out_open = false;
    if (err_open && (fds[2].revents & (POLLIN | POLLHUP | POLLERR)) &&
        !ReadSome(err[0], &run.errors))
      err_open = false;
  }
  // The kill comes before WaitEnd so that a hung door can still be reaped there.
  if (run.timed_out) kill(pid, SIGKILL);
  // Whatever the caller has not read yet is still in the socket.
  if (caller_open) {
    // Without O_NONBLOCK the drain could wait forever if some process still held the other end of
    // the line.
    fcntl(caller, F_SETFL, O_NONBLOCK);
    char buf[4096];
    for (ssize_t n; (n = read(caller, buf, sizeof buf)) > 0;) run.caller.append(buf, n);
    close(caller);
  }
  close(out[0]);
  close(err[0]);
  // Closed outputs do not prove that the process has ended, so it gets up to five more seconds.
  const testsupport::Ended end = testsupport::WaitEnd(pid, 5000);
  if (end.timed_out) run.timed_out = true;
  // After a timeout exit_code keeps its initial -1.
  if (!run.timed_out) run.exit_code = end.exit_code;
  return run;
}

namespace {

// The text has 30 minutes left; the parameterised test puts each row's own value in its place.
const std::string kRemoteDrop = testsupport::Dorinfo{}.Text();

// Builds the last local lines of a run. The reason must bring its own CR LF, as nothing is added
// after it.
std::string Report(int code, const char* reason) {
  return "\x0f Program terminated\r\n\x0f Halt code = " + std::to_string(code) + "\r\n" + reason;
}

const std::string kFarewell =
    "\r\n\r\n\x1b[0;0;36;40mNow back to \x1b[0;1;36;40mWillow Creek Bbs\r\n\x1b[0;0;37;40m\r\n";
// What the caller gets before the first script line: light grey, then a cleared screen.
const std::string kStart = "\x1b[0;0;37;40m\x0c\x1b[2J\x1b[1;1H";
// The local side gets the colour but no form feed, unlike kStart.
const std::string kStartLocal = "Fossil Active!\r\n\x1b[0;0;37;40m";
const std::string kThanks = "Thanks for using Askwell\r\n";

// The caller's bytes and the local output are separate fields because they differ: the start-up
// line, the thanks and the report are local only.
struct EndToEndCase {
  const char* name;
  std::vector<std::string> args;
  bool drop_file;
  std::string minutes;  // line 12 of the drop file
  std::string script;   // QUESTT.Q-A (or QUEST.Q-A when there are no arguments)
  std::string line;     // ASKWELL_LINE; empty: the socket pair
  std::vector<CallerStep> steps;
  std::string caller;  // every byte the caller receives
  std::string local;   // the whole standard output
  int exit_code;
  std::string errors;  // the whole standard error ({dir}: the door's folder)
};
// A case prints as its name in test listings.
inline void PrintTo(const EndToEndCase& c, std::ostream* os) { *os << c.name; }

// Colour, echo and a stored slot are all exercised by this one script. The two texts below spell
// out its effect: the typed "Al" comes back as an echo, then again from LISTANSWER in colour 11.
// They must stay above kCases, which is built from them.
const std::string kAskScript = "DISPLAY 14 1 NAME?\r\nASK 10  1\r\nLISTANSWER 1\r\n";
const std::string kAskCaller = kStart + "\x1b[0;1;33;44mNAME?Al\r\n\x1b[0;1;36;40mAl\r\n";
const std::string kAskLocal = kStartLocal + "\x1b[0;1;33;44mNAME?Al\r\n\x1b[0;1;36;40mAl\r\n";

// The exit codes pair with the reasons: 0 normal, 1 carrier, 2 time, 5 drop file, 6 directory.
// Runs that end with 1 or 2 show no farewell and no thanks. A missing script or line driver still
// ends with 0, and only standard error and the local lines tell it from a good run.
const EndToEndCase kCases[] = {
    {"NormalRunToQuit",
     {"T"},
     true,
     "30",
     kAskScript + "QUIT\r\nDISPLAY 15 0 NEVER\r\n",
     "",
     {{"NAME?", "Al\r"}},
     kAskCaller + kFarewell,
     kAskLocal + kFarewell + kThanks + Report(0, "Normal Exit\r\n"),
     0,
     ""},
    {"ScriptWithoutQuit",
     {"T"},
     true,
     "30",
     kAskScript,
     "",
     {{"NAME?", "Al\r"}},
     kAskCaller + kFarewell,
     kAskLocal + kFarewell + kThanks + Report(0, "Normal Exit\r\n"),
     0,
     ""},
    {"MissingScript",
     {"NOPE"},
     true,
     "30",
     "",
     "",
     {},
     kStart + kFarewell,
     kStartLocal + "No such file as QUESTNOPE.Q-A\r\n" + kFarewell + kThanks +
         Report(0, "Normal Exit\r\n"),
     0,
     "askwell1: no script QUESTNOPE.Q-A\n"},
    {"NoArgumentsRunsQuestDotQA",
     {},
     true,
     "30",
     "DISPLAY 15 0 HI\r\n",
     "",
     {},
     kStart + "HI" + kFarewell,
     kStartLocal + "HI" + kFarewell + kThanks + Report(0, "Normal Exit\r\n"),
     0,
     ""},
    {"MissingDropFile",
     {"T"},
     false,
     "30",
     "DISPLAY 15 0 HI\r\n",
     "",
     {},
     "",
     Report(5, "Dorinfo1.Def not found\r\n"),
     5,
     "askwell1: no DORINFO1.DEF, DOOR32.SYS, BBSDEV.DRP or DOOR.SYS in {dir}\n"},
    {"BadDropFileDirectory",
     {"T", "no-such-dir"},
     true,
     "30",
     "DISPLAY 15 0 HI\r\n",
     "",
     {},
     "",
     Report(6, "Directory read/change error\r\n"),
     6,
     "askwell1: cannot enter the folder no-such-dir\n"},
    {"NoDriver",
     {"T"},
     true,
     "30",
     "DISPLAY 15 0 HI\r\n",
     "none",
     {},
     "",
     "\x07Sorry, Fossil not detected!\r\n\r\n"
     "You need to use a fossil driver such as BNU or X00 to run Askwell\r\n"
     "ASKWELL_LINE=none: no line is configured\r\n" +
         Report(0, "Normal Exit\r\n"),
     0,
     "askwell1: ASKWELL_LINE=none: no line is configured\n"},
    {"CallerHangsUpWhileAsked",
     {"T"},
     true,
     "30",
     kAskScript,
     "",
     {{"NAME?", "", true}},
     kStart + "\x1b[0;1;33;44mNAME?",
     kStartLocal + "\x1b[0;1;33;44mNAME?" + Report(1, "Carrier Lost!\r\n"),
     1,
     ""},
    {"TimeRunsOutAtTheFirstText",
     {"T"},
     true,
     "1",
     kAskScript,
     "",
     {},
     kStart,
     kStartLocal + Report(2, "Time Limit Exceeded\r\n"),
     2,
     ""},
};

// The door is a separate process here, so the in-process kit fixture is not needed.
class EndToEndTest : public ::testing::TestWithParam<EndToEndCase> {};

TEST_P(EndToEndTest, CallerLocalLinesAndExitCode) {
  const EndToEndCase& c = GetParam();
  testsupport::TempDir dir;
  if (c.drop_file) {
    std::string drop = kRemoteDrop;
    // rfind picks the last line ending in 30, and only the two digits are replaced, so "1" gives
    // "1\r\n". If the sample drop file no longer held a 30, rfind would return npos and replace
    // would throw.
    drop.replace(drop.rfind("30\r\n"), 2, c.minutes);
    dir.Write("DORINFO1.DEF", drop);
  }
  // The MissingScript row also gets QUESTT.Q-A, but its id NOPE asks for QUESTNOPE.Q-A, which does
  // not exist.
  dir.Write(c.args.empty() ? "QUEST.Q-A" : "QUESTT.Q-A", c.script);
  DoorRun run = RunDoor({dir.path(), c.args, c.line, c.steps});
  // Stops here on a timeout, since comparing half-received output would only bury the real cause.
  ASSERT_FALSE(run.timed_out) << "the door did not end; caller got: " << run.caller;
  EXPECT_EQ(run.exit_code, c.exit_code);
  EXPECT_EQ(run.caller, c.caller);
  EXPECT_EQ(run.local, c.local);
  std::string errors = c.errors;
  // The temporary folder's path is known only at run time, so the table holds the five-character
  // mark {dir} instead.
  if (const std::size_t at = errors.find("{dir}"); at != std::string::npos) {
    errors.replace(at, 5, dir.path());
  }
  EXPECT_EQ(run.errors, errors);
}

INSTANTIATE_TEST_SUITE_P(Door, EndToEndTest, ::testing::ValuesIn(kCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// A port on this machine that nobody listens on: bound once to learn a free number, then let go.
int ClosedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof addr;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size) != 0) {
    ADD_FAILURE() << "no port: " << strerror(errno);
  }
  close(fd);
  return ntohs(addr.sin_port);
}

struct UnopenableCase {
  const char* name;
  std::string line;   // ASKWELL_LINE ({dir}: the door's folder, {port}: a closed port)
  std::string named;  // what the local line after the three names
};
inline void PrintTo(const UnopenableCase& c, std::ostream* os) { *os << c.name; }

class UnopenableLineTest : public ::testing::TestWithParam<UnopenableCase> {};

// A line that is named and cannot be opened is no driver and a failure the BBS sees: one more
// local line says what failed, standard error says it too, and the code is not 0.
TEST_P(UnopenableLineTest, EndsWithItsOwnCodeAndSaysWhy) {
  const UnopenableCase& c = GetParam();
  testsupport::TempDir dir;
  dir.Write("DORINFO1.DEF", kRemoteDrop);
  dir.Write("QUESTT.Q-A", "QUIT\r\n");
  std::string line = c.line;
  if (const std::size_t at = line.find("{dir}"); at != std::string::npos) {
    line.replace(at, 5, dir.path());
  }
  if (const std::size_t at = line.find("{port}"); at != std::string::npos) {
    line.replace(at, 6, std::to_string(ClosedPort()));
  }
  DoorRun run = RunDoor({dir.path(), {"T"}, line, {}});
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_code, 69);
  EXPECT_EQ(run.caller, "");
  const std::string head =
      "\x07Sorry, Fossil not detected!\r\n\r\n"
      "You need to use a fossil driver such as BNU or X00 to run Askwell\r\n";
  const std::string tail = Report(69, "");
  ASSERT_GT(run.local.size(), head.size() + tail.size() + 2) << run.local;
  EXPECT_EQ(run.local.substr(0, head.size()), head);
  EXPECT_EQ(run.local.substr(run.local.size() - tail.size()), tail);
  const std::string why =
      run.local.substr(head.size(), run.local.size() - head.size() - tail.size());
  EXPECT_EQ(why.rfind("ASKWELL_LINE=" + line + ": ", 0), 0u) << why;
  EXPECT_NE(why.find(c.named), std::string::npos) << why;
  EXPECT_EQ(why.substr(why.size() - 2), "\r\n");
  EXPECT_EQ(run.errors, "askwell1: " + why.substr(0, why.size() - 2) + "\n");
}

const UnopenableCase kUnopenable[] = {
    {"TcpToAClosedPort", "tcp:127.0.0.1:{port}", "refused"},
    {"TcpWithAPlaceholderForItsPort", "tcp:127.0.0.1:{srvPort}", "{srvPort}"},
    {"ClosedDescriptor", "fd:57", "57"},
    {"MissingDevice", "/dev/askwell-no-such-port", "askwell-no-such-port"},
    {"UnixSocketNotThere", "unix:{dir}/no-socket", "no-socket"},
};

INSTANTIATE_TEST_SUITE_P(Door, UnopenableLineTest, ::testing::ValuesIn(kUnopenable),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// A caller who types LF into an answer cannot make lines of the answer file: the LF ends the
// answer, and the rest of the forged block is typed ahead into the confirmation (where the
// y of "Sysop" confirms the save).
TEST(EndToEnd, ForgedLinesNeverReachTheAnswerFile) {
  testsupport::TempDir dir;
  dir.Write("DORINFO1.DEF", kRemoteDrop);
  dir.Write("QUESTT.Q-A", "DISPLAYLF 15 0 FIRST?\r\nASK 80  1\r\nPOSTINFO\r\nQUIT\r\n");
  const std::string dash(77, '-');
  // The first LF ends the answer at "ok". What follows imitates a rule and a heading of the answer
  // file, as a forged block would.
  const std::string forged =
      "ok\n" + dash + "\nSysop Sam Questionaire answers on 01/01/26 at 00:00\r";
  DoorLaunch launch{dir.path(), {"T"}, "", {{"FIRST?", forged}}};
  launch.timeout_ms = 10000;
  DoorRun run = RunDoor(launch);
  ASSERT_FALSE(run.timed_out) << "the door did not end; caller got: " << run.caller;
  EXPECT_EQ(run.exit_code, 0);
  const std::string file = dir.Read("QUESTT.ASW");
  const std::string head = "Pat Quill Questionaire answers on ";
  // Three rules of 77 + 2 bytes make 237, the heading 34, a date and time such as "01/01/26 at
  // 00:00" 17, its CR LF 2 and "ok\r\n" 4: 294 in all. The clock is real, so the date is checked
  // by length only.
  ASSERT_EQ(file.size(), 3 * (dash.size() + 2) + head.size() + 17 + 2 + 4) << file;
  EXPECT_EQ(file.substr(0, dash.size() + 2 + head.size()), dash + "\r\n" + head);
  // The last 162 bytes are rule, answer, rule: 79 + 4 + 79.
  EXPECT_EQ(file.substr(file.size() - 2 * (dash.size() + 2) - 4),
            dash + "\r\nok\r\n" + dash + "\r\n");
  for (std::size_t i = 0; i < file.size(); ++i) {
    // Where char is signed, bytes from 0x80 up would be negative and be taken for control bytes
    // without this conversion.
    const unsigned char c = static_cast<unsigned char>(file[i]);
    if (c == '\n' && (i == 0 || file[i - 1] != '\r')) ADD_FAILURE() << "a lone LF at " << i;
    if (c < 0x20 && c != '\r' && c != '\n') {
      ADD_FAILURE() << "control byte " << int(c) << " at " << i;
    }
  }
}

}  // namespace
}  // namespace doortest
