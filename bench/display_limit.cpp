// Prints how near the machine's limit the door shows large display files, each figure beside
// a reference measured in the same run, the door and its reference taken in turn:
//   dense .ANS    a dense colour .ANS (colour SGRs, ESC[nC, CP437 blocks, 80-column rows that
//                 rely on the wrap, a SAUCE record) shown with OUTBUFF=ON to a caller reading
//                 256 KB at a time, beside a copy of the same bytes in 64 KB reads and writes
//   light .ANS    lines of text with a colour change in about one in four, the same
//   plain .ASC    plain text lines, the same
//   TCP loopback  the same two with the caller on a TCP connection over loopback (the door
//                 given the accepted socket), the copy over TCP loopback too
//   errnull       the .ASC with the caller on standard input and output and standard error on
//                 /dev/null (where the local screen goes then), beside the screen shown nowhere
//   console       the local screen on a tmux pane, and named as /dev/null (ASKWELL_CONSOLE=
//                 /dev/null, which the door shows nowhere), beside the local screen shown nowhere
//   unbuffered    OUTBUFF unset, beside a copy in one write() per byte
//   throttled     the door's wake-ups while the caller takes 115200 bps from small buffers
//   start-up      time to the caller's first byte, beside a C program that writes one byte
//   quit          a call that ends at once (QUIT): its exit with OUTBUFF=ON, beside unset
//   peak memory   the door's VmHWM for the large file and for one a tenth of its size
//   idle          CPU time and wake-ups at a PAUSE, a GETCHOICE, an ASK and a More? prompt
// The door runs as a program of its own, its line an inherited socket (ASKWELL_LINE=fd:3). Its
// local screen goes nowhere unless a row says otherwise: ASKWELL_CONSOLE is unset and standard
// output is the caller's socket, as under inetd, so the door shows nothing locally. A run's
// time is from the start of its process to the last byte the caller needs (the references are
// this program run again, as the door is run): in the rows of the large files, the end of the
// stream after the farewell, the door ended with code 0 (the file, then QUIT); elsewhere the
// PAUSE prompt after the file, where the door is looked at. The files are made with a fixed seed in
// a temporary directory that is removed at the end. The first door run of each row is not timed: it
// checks that the caller received the file's bytes, all of them, in order.
//
// Usage: bench_display_limit [--mb N] [--runs N] [--unbuffered-mb N] [--idle-seconds N]
//                            [--only ROW,...] [--against PROGRAM]
//   --mb            size of the large files in MB of 10^6 bytes (default 100)
//   --runs          timed runs of each row; the figures are their medians (default 5)
//   --unbuffered-mb size of the files shown with OUTBUFF unset (default 1)
//   --idle-seconds  how long the waits are watched (default 10)
//   --only          rows to run: ans, light, asc, tcp, errnull, console, unbuffered, throttled,
//                   startup, quit, rss, idle (default all)
//   --against       another door program (an older build, say): the rows ans, light, asc and
//                   tcp also time it, beside the same copy, in turn with this build's door
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "display_files.h"
#include "door_run.h"
#include "tests/support/launcher.h"

extern char** environ;

namespace {

using bench::Now;
using bench::ProcessCost;
using bench::Random;
using bench::WriteFile;

constexpr double kMB = 1e6;
constexpr std::size_t kCallerRead = 256 * 1024;
constexpr std::size_t kCopyPiece = 64 * 1024;
constexpr int kQuietMs = 60000;  // no byte for this long: the run has failed
// The PAUSE prompt: its text, and the last byte of it (after a colour change).
constexpr char kPausePrompt[] = "Press any key to continue";
constexpr char kPauseEnd = ']';

// ---- Processes started here, and a clean end on SIGINT, SIGTERM and SIGHUP ----

volatile sig_atomic_t g_signal = 0;
constexpr int kMaxChildren = 1024;
std::atomic<pid_t> g_children[kMaxChildren];

struct Interrupted {};

void OnSignal(int sig) {
  g_signal = sig;
  for (auto& c : g_children) {
    const pid_t pid = c.load();
    if (pid > 0) kill(pid, SIGKILL);
  }
}

void CheckSignal() {
  if (g_signal != 0) throw Interrupted{};
}

void Forget(pid_t pid) {
  for (auto& c : g_children) {
    pid_t expected = pid;
    if (c.compare_exchange_strong(expected, 0)) return;
  }
}

void BlockSignals(bool block) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  sigprocmask(block ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}

// What a started program's descriptors 0, 1, 2 and 3 are (-1: /dev/null; for 3: closed).
struct Fds {
  int in = -1, out = -1, err = -1, three = -1;
};

// Starts `argv` with the environment `env` and the descriptors `fds` through the launcher
// (every other descriptor closed, the signals as a fresh program has them). The child is
// killed if this program is interrupted.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, Fds fds) {
  testsupport::Launch launch;
  launch.program = argv.at(0);
  launch.args.assign(argv.begin() + 1, argv.end());
  launch.env = env;
  launch.fds = {{0, fds.in}, {1, fds.out}, {2, fds.err}};
  if (fds.three >= 0) launch.fds.emplace_back(3, fds.three);
  // Held back until the child is on the list, so that an interrupt cannot miss it.
  BlockSignals(true);
  std::string error;
  const pid_t pid = testsupport::Spawn(launch, &error);
  if (pid > 0) {
    for (auto& c : g_children) {
      pid_t expected = 0;
      if (c.compare_exchange_strong(expected, pid)) break;
    }
  }
  BlockSignals(false);
  if (pid < 0) throw std::runtime_error("cannot start " + argv[0] + ": " + error);
  return pid;
}

// Waits up to `seconds` for the child to end, then kills it; reaps it either way.
testsupport::Ended Reap(pid_t pid, double seconds = 20) {
  const testsupport::Ended end = testsupport::WaitEnd(pid, std::llround(seconds * 1000));
  Forget(pid);
  return end;
}

// This environment without the settings that change what the door does, and with `extra`.
std::vector<std::string> Environment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string v = *e;
    if (v.rfind("OUTBUFF=", 0) == 0 || v.rfind("ASKWELL_", 0) == 0) continue;
    env.push_back(v);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// Runs a program to its end with nothing on its standard descriptors but its standard output,
// which is returned; false when it could not run or failed.
bool RunProgram(const std::vector<std::string>& argv, std::string* out = nullptr) {
  int p[2];
  if (pipe2(p, O_CLOEXEC) != 0) return false;
  const pid_t pid = Spawn(argv, Environment({}), Fds{-1, p[1], -1, -1});
  close(p[1]);
  char buf[4096];
  ssize_t n;
  while ((n = read(p[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0 && out) out->append(buf, static_cast<std::size_t>(n));
  }
  close(p[0]);
  return Reap(pid, 30).exit_code == 0;
}

std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string full = dirs.substr(start, end - start) + "/" + name;
    if (access(full.c_str(), X_OK) == 0) return full;
    start = end + 1;
  }
  return "";
}

// ---- The temporary directory ----

class TempDir {
 public:
  TempDir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/askwell-bench.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// ---- The test files ----

constexpr uint64_t kSeed = 19;

// Writes a file through a buffer.
class FileWriter {
 public:
  explicit FileWriter(const std::string& path) : f_(std::fopen(path.c_str(), "wb")) {
    if (!f_) throw std::runtime_error("cannot write " + path);
  }
  ~FileWriter() { Close(); }
  void Add(std::string_view s) {
    buf_.append(s);
    size_ += s.size();
    if (buf_.size() >= (1 << 20)) Spill();
  }
  uint64_t size() const { return size_; }
  void Close() {
    if (!f_) return;
    Spill();
    std::fclose(f_);
    f_ = nullptr;
  }

 private:
  void Spill() {
    if (std::fwrite(buf_.data(), 1, buf_.size(), f_) != buf_.size())
      throw std::runtime_error("write failed");
    buf_.clear();
  }
  std::FILE* f_;
  std::string buf_;
  uint64_t size_ = 0;
};

// Dense colour ANSI art of about `bytes` bytes (DenseAnsRows), then 1Ah and a SAUCE record.
void MakeDenseAns(const std::string& path, uint64_t bytes, uint64_t seed) {
  FileWriter out(path);
  const int rows = bench::DenseAnsRows(out, bytes, seed);
  const uint64_t data = out.size();
  // SAUCE: 1Ah, then the 128-byte record.
  std::string sauce(128, '\0');
  std::memcpy(&sauce[0], "SAUCE00", 7);
  std::memcpy(&sauce[7], "Display limit benchmark", 23);
  std::memcpy(&sauce[42], "askwell bench", 13);
  std::memcpy(&sauce[82], "20240101", 8);
  for (int i = 0; i < 4; ++i) sauce[90 + i] = static_cast<char>((data >> (8 * i)) & 0xFF);
  sauce[94] = 1;  // character data
  sauce[95] = 1;  // ANSi
  sauce[96] = 80;
  sauce[98] = static_cast<char>(rows & 0xFF);
  sauce[99] = static_cast<char>((rows >> 8) & 0xFF);
  out.Add("\x1a");
  out.Add(sauce);
}

// Lightly coloured text of about `bytes` bytes (LightAnsLines), then 1Ah: about 3.5% of its
// bytes are escape sequences.
void MakeLightAns(const std::string& path, uint64_t bytes, uint64_t seed) {
  FileWriter out(path);
  bench::LightAnsLines(out, bytes, seed);
  out.Add("\x1a");
}

// Plain text of about `bytes` bytes (PlainAscLines).
void MakePlainAsc(const std::string& path, uint64_t bytes, uint64_t seed) {
  FileWriter out(path);
  bench::PlainAscLines(out, bytes, seed);
}

// What a display file is made of, found by reading it back.
struct FileFacts {
  uint64_t size = 0;
  uint64_t shown_from = 0, shown_bytes = 0;  // the bytes the caller is to receive
  uint64_t sequences = 0, sequence_bytes = 0, forwards = 0;
  uint64_t rows = 0, rows_crlf = 0, bad_rows = 0;
};

FileFacts Examine(const std::string& path, bool ansi) {
  std::ifstream in(path, std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  FileFacts f;
  f.size = all.size();
  std::size_t end = all.find('\x1a');
  if (end == std::string::npos) end = all.size();
  f.shown_from = !ansi && !all.empty() && all[0] == '\x05' ? 1 : 0;
  f.shown_bytes = end - f.shown_from;
  if (!ansi) return f;
  int col = 0;
  for (std::size_t i = 0; i < end;) {
    const unsigned char c = static_cast<unsigned char>(all[i]);
    if (c == 0x1b && i + 1 < end && all[i + 1] == '[') {
      std::size_t j = i + 2;
      while (j < end && (all[j] < 0x40 || all[j] > 0x7e)) ++j;
      ++f.sequences;
      f.sequence_bytes += j + 1 - i;
      if (all[j] == 'C') {
        ++f.forwards;
        col += std::max(1, std::atoi(all.c_str() + i + 2));
        if (col >= 80) ++f.bad_rows;  // a move never ends a row
      }
      i = j + 1;
    } else if (c == '\r' && i + 1 < end && all[i + 1] == '\n') {
      if (col != 80) ++f.bad_rows;
      ++f.rows;
      ++f.rows_crlf;
      col = 0;
      i += 2;
    } else if (c < 0x20) {
      ++f.bad_rows;
      ++i;
    } else {
      if (col == 80) {  // the row before went on by the wrap
        ++f.rows;
        col = 0;
      }
      ++col;
      ++i;
    }
  }
  if (col > 0) {
    ++f.rows;
    if (col != 80) ++f.bad_rows;
  }
  return f;
}

// The bytes a caller is to receive, mapped from the file.
class Expected {
 public:
  Expected(const std::string& path, const FileFacts& f) : len_(f.shown_bytes) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    map_len_ = f.shown_from + f.shown_bytes;
    void* m = fd >= 0 ? mmap(nullptr, map_len_, PROT_READ, MAP_PRIVATE, fd, 0) : MAP_FAILED;
    if (fd >= 0) close(fd);
    if (m == MAP_FAILED) throw std::runtime_error("cannot map " + path);
    map_ = static_cast<const char*>(m);
    data_ = map_ + f.shown_from;
  }
  ~Expected() { munmap(const_cast<char*>(map_), map_len_); }
  const char* data() const { return data_; }
  uint64_t size() const { return len_; }

 private:
  const char* map_;
  const char* data_;
  uint64_t len_, map_len_;
};

// Follows a received stream and tells whether it holds the expected bytes whole, in order and
// in one stretch, and how much came before and after them.
class StreamCheck {
 public:
  explicit StreamCheck(const Expected& e) : e_(e) {}
  void Take(const char* p, std::size_t n) {
    if (state_ == kSearching) {
      head_.append(p, n);
      const std::size_t key = static_cast<std::size_t>(std::min<uint64_t>(256, e_.size()));
      const std::size_t at = head_.find(std::string_view(e_.data(), key));
      if (at == std::string::npos) {
        if (head_.size() > (1 << 20)) state_ = kFailed;
        return;
      }
      before_ = at;
      state_ = kMatching;
      const std::string rest = head_.substr(at);
      head_.clear();
      Take(rest.data(), rest.size());
      return;
    }
    if (state_ == kMatching) {
      const std::size_t m = static_cast<std::size_t>(std::min<uint64_t>(n, e_.size() - matched_));
      if (std::memcmp(p, e_.data() + matched_, m) != 0) {
        state_ = kFailed;
        return;
      }
      matched_ += m;
      p += m;
      n -= m;
      if (matched_ == e_.size()) state_ = kDone;
    }
    if (state_ == kDone) after_ += n;
  }
  bool Whole() const { return state_ == kDone; }
  std::string Says() const {
    char text[200];
    if (Whole()) {
      std::snprintf(text, sizeof text,
                    "the file's %" PRIu64 " bytes whole and in order, %" PRIu64
                    " bytes before them, %" PRIu64 " after",
                    e_.size(), before_, after_);
    } else {
      std::snprintf(text, sizeof text, "NOT the file's bytes: %" PRIu64 " of %" PRIu64 " matched",
                    matched_, e_.size());
    }
    return text;
  }

 private:
  enum State { kSearching, kMatching, kDone, kFailed };
  const Expected& e_;
  State state_ = kSearching;
  std::string head_;
  uint64_t before_ = 0, matched_ = 0, after_ = 0;
};

// ---- Lines between the caller and the door ----

enum class Wire { kSocketPair, kTcp };

struct LineEnds {
  int caller = -1, door = -1;
};

LineEnds MakeLine(Wire wire) {
  LineEnds ends;
  if (wire == Wire::kSocketPair) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
      throw std::runtime_error("socketpair failed");
    ends.caller = sv[0];
    ends.door = sv[1];
    return ends;
  }
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listener, 1) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    throw std::runtime_error("cannot listen on loopback");
  }
  ends.caller = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (ends.caller < 0 ||
      connect(ends.caller, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    throw std::runtime_error("cannot connect on loopback");
  }
  ends.door = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  close(listener);
  if (ends.door < 0) throw std::runtime_error("accept failed");
  return ends;
}

// ---- The caller ----

std::vector<char>& CallerBuffer() {
  static std::vector<char> buf(kCallerRead);
  return buf;
}

// One read as the caller reads, waiting at most kQuietMs; 0 at the end of the stream.
ssize_t CallerRead(int fd, char* buf, std::size_t size) {
  while (true) {
    CheckSignal();
    pollfd p{fd, POLLIN, 0};
    const int r = poll(&p, 1, kQuietMs);
    if (r < 0 && errno == EINTR) continue;
    if (r == 0) throw std::runtime_error("the caller received nothing for a minute");
    const ssize_t n = read(fd, buf, size);
    if (n < 0 && errno == EINTR) continue;
    return n < 0 ? 0 : n;
  }
}

// How the caller reads: `size` bytes at most at a time and, when `bytes_per_second` is set, no
// faster than that (as from a line of that speed).
struct Pace {
  std::size_t size = kCallerRead;
  double bytes_per_second = 0;
};

// Reads until `mark` has arrived. Returns the bytes read; every one goes to `check` if given,
// and `after` gets those of the last read that came after the mark.
uint64_t ReadUntil(int fd, std::string_view mark, StreamCheck* check = nullptr,
                   std::string* after = nullptr, Pace pace = Pace{}) {
  std::vector<char>& buf = CallerBuffer();
  std::string tail;  // the last bytes before this read, fewer than the mark has
  uint64_t total = 0;
  const double started = Now();
  while (true) {
    std::size_t size = std::min(pace.size, buf.size());
    if (pace.bytes_per_second > 0) {
      double allowed = pace.bytes_per_second * (Now() - started) - static_cast<double>(total);
      if (allowed < 1) {
        usleep(static_cast<useconds_t>((1 - allowed) / pace.bytes_per_second * 1e6) + 1);
        allowed = 1;
      }
      size = std::min(size, static_cast<std::size_t>(allowed));
    }
    const ssize_t got = CallerRead(fd, buf.data(), size);
    if (got <= 0) throw std::runtime_error("the door hung up before \"" + std::string(mark) + "\"");
    const std::size_t n = static_cast<std::size_t>(got);
    total += n;
    if (check) check->Take(buf.data(), n);
    std::string seam = tail;
    seam.append(buf.data(), std::min(n, mark.size() - 1));
    const std::size_t in_seam = seam.find(mark);
    const void* in_buf = memmem(buf.data(), n, mark.data(), mark.size());
    if (in_seam != std::string::npos || in_buf != nullptr) {
      if (after) {
        const std::size_t end =
            in_seam != std::string::npos
                ? in_seam + mark.size() - tail.size()
                : static_cast<std::size_t>(static_cast<const char*>(in_buf) - buf.data()) +
                      mark.size();
        after->assign(buf.data() + end, n - end);
      }
      return total;
    }
    tail.append(buf.data() + n - std::min(n, mark.size() - 1), std::min(n, mark.size() - 1));
    if (tail.size() >= mark.size()) tail.erase(0, tail.size() - (mark.size() - 1));
  }
}

uint64_t ReadToEnd(int fd) {
  std::vector<char>& buf = CallerBuffer();
  uint64_t total = 0;
  ssize_t n;
  while ((n = CallerRead(fd, buf.data(), buf.size())) > 0) total += static_cast<uint64_t>(n);
  return total;
}

void Send(int fd, std::string_view keys) {
  if (write(fd, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
    throw std::runtime_error("cannot send keys to the door");
  }
}

// ---- The door ----

std::string g_self;  // this program, for the references it runs

// Where the local screen goes: nowhere (standard output the caller's socket), a stream or a
// terminal named by ASKWELL_CONSOLE, or standard error on /dev/null with the caller on
// standard input and output (a BBS that starts doors with no terminal).
enum class Console { kNowhere, kStream, kTerminal, kErrorToNull };

struct DoorSetup {
  std::string id;
  std::string program = ASKWELL_DOOR_BIN;
  Wire wire = Wire::kSocketPair;
  Console console = Console::kNowhere;
  std::string terminal;  // for kTerminal
  bool outbuff = true;
  int door_sndbuf = 0, caller_rcvbuf = 0;  // 0: as the kernel gives them
};

struct Door {
  pid_t pid = -1;
  int caller = -1;
  double started = 0;
};

Door StartDoor(const DoorSetup& s) {
  LineEnds ends = MakeLine(s.wire);
  if (s.door_sndbuf > 0)
    setsockopt(ends.door, SOL_SOCKET, SO_SNDBUF, &s.door_sndbuf, sizeof s.door_sndbuf);
  if (s.caller_rcvbuf > 0)
    setsockopt(ends.caller, SOL_SOCKET, SO_RCVBUF, &s.caller_rcvbuf, sizeof s.caller_rcvbuf);
  std::vector<std::string> extra;
  if (s.console != Console::kErrorToNull) extra.push_back("ASKWELL_LINE=fd:3");
  if (s.outbuff) extra.push_back("OUTBUFF=ON");
  if (s.console == Console::kStream) extra.push_back("ASKWELL_CONSOLE=/dev/null");
  if (s.console == Console::kTerminal) extra.push_back("ASKWELL_CONSOLE=" + s.terminal);
  Fds fds;
  fds.three = ends.door;
  // Standard output the caller's line: the local screen goes nowhere, as under inetd.
  if (s.console == Console::kNowhere) fds.out = ends.door;
  if (s.console == Console::kErrorToNull) {
    fds.in = fds.out = ends.door;
    fds.three = -1;
  }
  Door d;
  d.started = Now();
  d.pid = Spawn({s.program, s.id}, Environment(extra), fds);
  close(ends.door);
  d.caller = ends.caller;
  return d;
}

// Hangs up on a door that is at its end (or should be) and waits for it.
void EndDoor(Door& d) {
  if (d.caller >= 0) close(d.caller);
  d.caller = -1;
  if (d.pid > 0) Reap(d.pid);
  d.pid = -1;
}

struct ProcStatus {
  long hwm_kb = 0;
  long wakeups = 0;
  double cpu_ms = 0;
  double system_ms = 0;  // of cpu_ms, the time in the kernel (where a run has it to tell)
};

// What a child that has ended used: its time in ms and how often it slept. Its peak memory is
// not taken from there: as wait4 tells it, it includes the copy of this program that the child
// was before it became the door.
void TakeCost(const testsupport::Ended& end, ProcStatus* st) {
  st->system_ms = end.system_s * 1e3;
  st->cpu_ms = end.cpu_s * 1e3;
  st->wakeups = end.switches;
}

ProcStatus Status(pid_t pid) {
  ProcStatus st;
  ProcessCost(pid, &st.cpu_ms, &st.wakeups);
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) st.hwm_kb = std::atol(line.c_str() + 6);
  }
  return st;
}

struct ShowRun {
  double seconds = 0;
  uint64_t bytes = 0;
  ProcStatus at_end;  // the door, waiting at the PAUSE after the file
};

// One door showing the display file `name` (DISPLAYFILE, then a PAUSE): the time from its start
// to the caller having the whole file and the PAUSE prompt after it.
ShowRun ShowOnce(DoorSetup s, const std::string& name, StreamCheck* check = nullptr,
                 Pace pace = Pace{}) {
  s.id = "SHOW" + name;
  WriteFile("QUEST" + s.id + ".Q-A", "DISPLAYFILE " + name + "\r\nPAUSE\r\nQUIT\r\n");
  Door d = StartDoor(s);
  ShowRun r;
  try {
    std::string after;
    r.bytes = ReadUntil(d.caller, kPausePrompt, check, &after, pace);
    if (after.find(kPauseEnd) == std::string::npos) {
      r.bytes += ReadUntil(d.caller, std::string_view(&kPauseEnd, 1), check, nullptr, pace);
    }
    r.seconds = Now() - d.started;
    r.at_end = Status(d.pid);
    Send(d.caller, "x");
    ReadToEnd(d.caller);
  } catch (...) {
    EndDoor(d);
    throw;
  }
  EndDoor(d);
  return r;
}

// Reads to the end of the stream, every byte to `check` if given. Returns the bytes read.
uint64_t ReadToEndChecked(int fd, StreamCheck* check) {
  std::vector<char>& buf = CallerBuffer();
  uint64_t total = 0;
  ssize_t n;
  while ((n = CallerRead(fd, buf.data(), buf.size())) > 0) {
    if (check) check->Take(buf.data(), static_cast<std::size_t>(n));
    total += static_cast<uint64_t>(n);
  }
  return total;
}

// One door showing the display file `name` and ending (DISPLAYFILE, then QUIT), as a caller
// takes it: the time from its start to the end of the stream, the farewell read and the door
// ended with code 0 (else the run fails). `at_end` is what the door used in all.
ShowRun ShowToFarewell(DoorSetup s, const std::string& name, StreamCheck* check = nullptr) {
  s.id = "END" + name;
  WriteFile("QUEST" + s.id + ".Q-A", "DISPLAYFILE " + name + "\r\nQUIT\r\n");
  Door d = StartDoor(s);
  ShowRun r;
  try {
    r.bytes = ReadToEndChecked(d.caller, check);
    r.seconds = Now() - d.started;
  } catch (...) {
    EndDoor(d);
    throw;
  }
  close(d.caller);
  const testsupport::Ended end = Reap(d.pid, 60);
  if (end.exit_code != 0) {
    const std::string how = end.signal == 0 ? "code " + std::to_string(end.exit_code)
                                            : "signal " + std::to_string(end.signal);
    throw std::runtime_error("the door did not end with code 0 after showing " + name + " (" + how +
                             ")");
  }
  TakeCost(end, &r.at_end);
  return r;
}

// A copy of a file's bytes into a line, by this program run again (as the door is run): the
// time from its start to the caller's end of the stream, and the CPU time the copy used.
ShowRun CopyOnce(Wire wire, const std::string& path, const FileFacts& f, std::size_t piece) {
  LineEnds ends = MakeLine(wire);
  ShowRun r;
  const double started = Now();
  const pid_t pid = Spawn({g_self, "--copy", path, std::to_string(f.shown_from),
                           std::to_string(f.shown_bytes), std::to_string(piece)},
                          Environment({}), Fds{-1, -1, -1, ends.door});
  close(ends.door);
  try {
    r.bytes = ReadToEnd(ends.caller);
    r.seconds = Now() - started;
  } catch (...) {
    close(ends.caller);
    Reap(pid);
    throw;
  }
  close(ends.caller);
  TakeCost(Reap(pid, 60), &r.at_end);
  if (r.bytes != f.shown_bytes)
    throw std::runtime_error("the reference copy sent a wrong number of bytes");
  return r;
}

// The copy itself: descriptor 3 gets `length` bytes of `path` from `offset`, read in `piece`
// bytes at a time and written as they were read, or in one write() per byte when piece is 1.
int CopyMain(const char* path, uint64_t offset, uint64_t length, std::size_t piece) {
  const int fd = open(path, O_RDONLY);
  if (fd < 0 || lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) return 1;
  std::vector<char> buf(std::max<std::size_t>(piece, kCopyPiece));
  const std::size_t read_size = piece == 1 ? kCopyPiece : piece;
  while (length > 0) {
    const ssize_t n =
        read(fd, buf.data(), static_cast<std::size_t>(std::min<uint64_t>(read_size, length)));
    if (n <= 0) return 1;
    length -= static_cast<uint64_t>(n);
    const std::size_t each = piece == 1 ? 1 : static_cast<std::size_t>(n);
    for (std::size_t off = 0; off < static_cast<std::size_t>(n);) {
      const ssize_t w =
          write(3, buf.data() + off, std::min(each, static_cast<std::size_t>(n) - off));
      if (w <= 0) return 1;
      off += static_cast<std::size_t>(w);
    }
  }
  return 0;
}

// ---- Figures ----

struct Spread {
  double median = 0, min = 0, max = 0;
  int runs = 0;
};

Spread SpreadOf(std::vector<double> v) {
  Spread s;
  if (v.empty()) return s;
  std::sort(v.begin(), v.end());
  s.runs = static_cast<int>(v.size());
  s.min = v.front();
  s.max = v.back();
  const std::size_t n = v.size();
  s.median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  return s;
}

// `format` is one of this program's printf formats for one double, chosen at run time.
std::string Fmt(const char* format, double v) {
  char text[64];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  std::snprintf(text, sizeof text, format, v);
#pragma GCC diagnostic pop
  return text;
}

// A rate in MB/s with three significant digits or more.
const char* RateFormat(double mb_per_s) {
  return mb_per_s >= 100 ? "%.0f" : mb_per_s >= 10 ? "%.1f" : "%.2f";
}

std::string Shown(const Spread& s, const char* format, const char* unit) {
  return Fmt(format, s.median) + unit + " (" + Fmt(format, s.min) + "-" + Fmt(format, s.max) + ")";
}

// One row of the table: what it measures and its target, then its figures (each the median
// of the runs, the least and the most in brackets), then what the untimed run checked.
void Row(const std::string& name, const std::string& target, const std::string& ratio,
         const std::string& figure, const std::string& reference, int runs,
         const std::string& checked = "") {
  std::printf("%s\n", name.c_str());
  std::printf("    %-30s %-32s %-40s runs %d%s%s\n", ratio.c_str(), figure.c_str(),
              reference.c_str(), runs, target.empty() ? "" : "   target ", target.c_str());
  if (!checked.empty()) std::printf("    checked: the caller got %s\n", checked.c_str());
  std::fflush(stdout);
}

struct Options {
  double mb = 100;
  int runs = 5;
  double unbuffered_mb = 1;
  int idle_seconds = 10;
  std::vector<std::string> only;
  std::string against;  // another door program, timed beside this build's in the rate rows
  bool Wants(const std::string& row) const {
    return only.empty() || std::find(only.begin(), only.end(), row) != only.end();
  }
};

struct TestFile {
  std::string name;  // as DISPLAYFILE names it
  std::string path;
  FileFacts facts;
};

TestFile Make(const std::string& name, bool ansi, double mb, bool light = false) {
  TestFile t;
  t.name = name;
  t.path = name + (ansi ? ".ANS" : ".ASC");
  const uint64_t bytes = static_cast<uint64_t>(mb * kMB);
  if (light) {
    MakeLightAns(t.path, bytes, kSeed);
  } else if (ansi) {
    MakeDenseAns(t.path, bytes, kSeed);
  } else {
    MakePlainAsc(t.path, bytes, kSeed);
  }
  t.facts = Examine(t.path, ansi);
  const FileFacts& f = t.facts;
  std::printf("  %s: %" PRIu64 " bytes, the caller to get %" PRIu64, t.path.c_str(), f.size,
              f.shown_bytes);
  if (ansi) {
    std::printf(" (up to the 1Ah before the SAUCE record)\n");
    std::printf("    %.0f escape sequences per MB, %.1f%% of the bytes, %.1f%% of them ESC[nC;\n",
                f.sequences / (f.shown_bytes / kMB), 100.0 * f.sequence_bytes / f.shown_bytes,
                100.0 * f.forwards / f.sequences);
    std::printf("    %" PRIu64
                " rows, %.1f%% ending with CR LF, the rest on the wrap at column 80;"
                " %" PRIu64 " rows not of 80 columns\n",
                f.rows, 100.0 * f.rows_crlf / f.rows, f.bad_rows);
  } else {
    std::printf(" (all but the 05h in front: no pauses)\n");
  }
  std::fflush(stdout);
  return t;
}

// A door's figure beside its reference's: one untimed run of each first (the door's checks
// the caller's bytes), then the reference and the door in turn.
struct Pair {
  std::vector<double> door, reference, ratio;
  // CPU time per MB shown, all of it and the kernel's part, of the door and the reference.
  std::vector<double> door_cpu, door_system, reference_cpu, reference_system;
  // Context switches per MB shown (the process's threads together), the door's and the
  // reference's.
  std::vector<double> door_switches, reference_switches;
  std::string checked;
};

// One door run `d` and the reference run `r` beside it, into the pair's figures.
void Add(Pair* p, const ShowRun& d, const ShowRun& r) {
  const double ref = r.bytes / r.seconds;
  const double rate = d.bytes / d.seconds;
  p->reference.push_back(ref / kMB);
  p->door.push_back(rate / kMB);
  p->reference_cpu.push_back(r.at_end.cpu_ms / (r.bytes / kMB));
  p->reference_system.push_back(r.at_end.system_ms / (r.bytes / kMB));
  p->door_cpu.push_back(d.at_end.cpu_ms / (d.bytes / kMB));
  p->door_system.push_back(d.at_end.system_ms / (d.bytes / kMB));
  p->door_switches.push_back(static_cast<double>(d.at_end.wakeups) / (d.bytes / kMB));
  p->reference_switches.push_back(static_cast<double>(r.at_end.wakeups) / (r.bytes / kMB));
  p->ratio.push_back(rate / ref);
}

// `door(check)` gives a run and, when asked to check, what the check found; `reference()` a
// run of the reference.
template <typename DoorRun, typename RefRun>
Pair InTurn(int runs, DoorRun door, RefRun reference) {
  Pair p;
  p.checked = door(true).second;
  reference();
  for (int i = 0; i < runs; ++i) {
    CheckSignal();
    const ShowRun r = reference();
    Add(&p, door(false).first, r);
  }
  return p;
}

// The same with a second door taken in turn with the first, each beside the same reference
// run (the second door's pair in *other).
template <typename DoorRun, typename RefRun>
Pair InTurnWith(int runs, DoorRun door, DoorRun second, RefRun reference, Pair* other) {
  Pair p;
  p.checked = door(true).second;
  other->checked = second(true).second;
  reference();
  for (int i = 0; i < runs; ++i) {
    CheckSignal();
    const ShowRun r = reference();
    // Which of the two goes first changes from run to run.
    if (i % 2 == 0) {
      Add(&p, door(false).first, r);
      Add(other, second(false).first, r);
    } else {
      Add(other, second(false).first, r);
      Add(&p, door(false).first, r);
    }
  }
  return p;
}

// The door showing `file` in one setup, with the caller's bytes checked when asked.
auto DoorShows(const DoorSetup& s, const TestFile& file) {
  return [s, &file](bool check) {
    if (!check) return std::make_pair(ShowToFarewell(s, file.name), std::string());
    Expected e(file.path, file.facts);
    StreamCheck c(e);
    const ShowRun r = ShowToFarewell(s, file.name, &c);
    return std::make_pair(r, c.Says());
  };
}

auto DoorRate(const DoorSetup& s, const TestFile& file) {
  return [s, &file]() { return ShowToFarewell(s, file.name); };
}

auto CopyRate(Wire wire, const TestFile& file, std::size_t piece) {
  return [wire, &file, piece]() { return CopyOnce(wire, file.path, file.facts, piece); };
}

void RateRow(const std::string& name, const std::string& target, const Pair& p,
             const std::string& door_label, const std::string& ref_label) {
  const Spread door = SpreadOf(p.door), ref = SpreadOf(p.reference);
  Row(name, target, "ratio " + Shown(SpreadOf(p.ratio), "%.3f", ""),
      door_label + " " + Shown(door, RateFormat(door.min), " MB/s"),
      ref_label + " " + Shown(ref, RateFormat(ref.min), " MB/s"), door.runs, p.checked);
  // Where a run's time goes: a process that waits for nothing uses about its whole time.
  std::printf("    CPU per MB: %s %s, of it in the kernel %s; %s %s, in the kernel %s\n",
              door_label.c_str(), Shown(SpreadOf(p.door_cpu), "%.3f", " ms").c_str(),
              Shown(SpreadOf(p.door_system), "%.3f", " ms").c_str(), ref_label.c_str(),
              Shown(SpreadOf(p.reference_cpu), "%.3f", " ms").c_str(),
              Shown(SpreadOf(p.reference_system), "%.3f", " ms").c_str());
  std::printf("    context switches per MB: %s %s; %s %s\n", door_label.c_str(),
              Shown(SpreadOf(p.door_switches), "%.1f", "").c_str(), ref_label.c_str(),
              Shown(SpreadOf(p.reference_switches), "%.1f", "").c_str());
  std::fflush(stdout);
}

std::vector<double> Divided(std::vector<double> v, double by) {
  for (double& x : v) x /= by;
  return v;
}

// ---- The tmux pane ----

class Pane {
 public:
  explicit Pane(const std::string& dir) {
    tmux_ = FindProgram("tmux");
    if (tmux_.empty()) return;
    socket_ = dir + "/tmux.sock";
    started_ = RunProgram({tmux_, "-S", socket_, "-f", "/dev/null", "new-session", "-d", "-x", "80",
                           "-y", "25", "sleep 3600"});
    std::string out;
    if (started_ &&
        RunProgram({tmux_, "-S", socket_, "display-message", "-p", "#{pane_tty}"}, &out)) {
      tty_ = out.substr(0, out.find('\n'));
    }
  }
  ~Pane() {
    try {
      if (started_) RunProgram({tmux_, "-S", socket_, "kill-server"});
    } catch (...) {
    }
  }
  const std::string& tty() const { return tty_; }

 private:
  std::string tmux_, socket_, tty_;
  bool started_ = false;
};

// ---- The rows ----

std::string Size(double mb) { return Fmt("%g", mb) + " MB"; }

// The large files with OUTBUFF=ON beside a plain copy; the peak memory of the socket pair runs
// is kept for its own row.
void ThroughputRows(const Options& o, const TestFile& ans, const TestFile& light,
                    const TestFile& asc) {
  struct Case {
    Wire wire;
    const TestFile* file;
    std::string name, target;
  };
  const std::string ans_name = Size(o.mb) + " dense .ANS, OUTBUFF=ON, ";
  const std::string asc_name = Size(o.mb) + " .ASC, OUTBUFF=ON, ";
  std::vector<Case> cases;
  if (o.Wants("ans")) {
    cases.push_back({Wire::kSocketPair, &ans, ans_name + "socket pair, vs a 64 KB copy", ">= 0.6"});
  }
  if (o.Wants("light")) {
    cases.push_back({Wire::kSocketPair, &light,
                     Size(o.mb) + " light .ANS, OUTBUFF=ON, socket pair, vs a 64 KB copy",
                     ">= 0.6"});
  }
  if (o.Wants("asc")) {
    cases.push_back({Wire::kSocketPair, &asc, asc_name + "socket pair, vs a 64 KB copy", ">= 0.8"});
  }
  if (o.Wants("tcp")) {
    const std::string tcp = "TCP loopback, vs a 64 KB copy over TCP loopback";
    cases.push_back({Wire::kTcp, &ans, ans_name + tcp, ">= 0.7"});
    cases.push_back({Wire::kTcp, &asc, asc_name + tcp, ">= 0.9"});
  }
  for (const Case& c : cases) {
    DoorSetup s;
    s.wire = c.wire;
    Pair p;
    if (o.against.empty()) {
      p = InTurn(o.runs, DoorShows(s, *c.file), CopyRate(c.wire, *c.file, kCopyPiece));
      RateRow(c.name, c.target, p, "door", "copy");
    } else {
      DoorSetup a = s;
      a.program = o.against;
      Pair other;
      p = InTurnWith(o.runs, DoorShows(s, *c.file), DoorShows(a, *c.file),
                     CopyRate(c.wire, *c.file, kCopyPiece), &other);
      RateRow(c.name, c.target, p, "door", "copy");
      RateRow("  the same, " + o.against, c.target, other, "against", "copy");
    }
  }
}

// The local screen on a tmux pane, and named as /dev/null, beside the local screen shown
// nowhere.
void ConsoleRows(const Options& o, const TestFile& ans, const Pane& pane) {
  const std::string name = Size(o.mb) + " dense .ANS, OUTBUFF=ON, socket pair: ";
  const DoorSetup nowhere;
  if (pane.tty().empty()) {
    std::printf("%sconsole on a tmux pane: not measured (no tmux, or it did not start)\n",
                name.c_str());
  } else {
    DoorSetup on_pane;
    on_pane.console = Console::kTerminal;
    on_pane.terminal = pane.tty();
    const Pair p = InTurn(o.runs, DoorShows(on_pane, ans), DoorRate(nowhere, ans));
    RateRow(name + "console on a tmux pane (ASKWELL_CONSOLE=" + pane.tty() +
                ") vs console nowhere (standard output the caller's socket)",
            ">= 0.8", p, "pane", "nowhere");
  }
  DoorSetup stream;
  stream.console = Console::kStream;
  const Pair p = InTurn(o.runs, DoorShows(stream, ans), DoorRate(nowhere, ans));
  RateRow(name + "console named /dev/null (ASKWELL_CONSOLE=/dev/null) vs console nowhere", "", p,
          "/dev/null", "nowhere");
}

// The .ASC with standard error on /dev/null (the caller on standard input and output, where
// the local screen then goes), beside the local screen shown nowhere.
void ErrorToNullRows(const Options& o, const TestFile& asc) {
  DoorSetup to_null;
  to_null.console = Console::kErrorToNull;
  const Pair p = InTurn(o.runs, DoorShows(to_null, asc), DoorRate(DoorSetup{}, asc));
  RateRow(Size(o.mb) +
              " .ASC, OUTBUFF=ON, socket pair: the caller on standard input and output,"
              " standard error on /dev/null, vs console nowhere",
          ">= 0.95", p, "stderr /dev/null", "nowhere");
}

void UnbufferedRows(const Options& o, const TestFile& ans, const TestFile& asc) {
  for (const TestFile* f : {&ans, &asc}) {
    DoorSetup s;
    s.outbuff = false;
    const Pair p = InTurn(o.runs, DoorShows(s, *f), CopyRate(Wire::kSocketPair, *f, 1));
    RateRow(Size(o.unbuffered_mb) + (f == &ans ? " dense .ANS" : " .ASC") +
                ", OUTBUFF unset, socket pair, vs one write() per byte",
            ">= 0.9", p, "door", "per byte");
  }
}

// A line of 115200 bps: what the door costs in wake-ups while the caller can take no more.
void ThrottledRows(const Options& o, const TestFile& file) {
  constexpr double kLineBytesPerSecond = 11520;
  for (bool outbuff : {false, true}) {
    DoorSetup s;
    s.outbuff = outbuff;
    s.door_sndbuf = 4096;
    s.caller_rcvbuf = 4096;
    std::vector<double> wakeups, per_kb, rate;
    for (int i = 0; i < o.runs; ++i) {
      CheckSignal();
      const ShowRun r = ShowOnce(s, file.name, nullptr, Pace{4096, kLineBytesPerSecond});
      wakeups.push_back(static_cast<double>(r.at_end.wakeups));
      per_kb.push_back(static_cast<double>(r.at_end.wakeups) / (r.bytes / 1e3));
      rate.push_back(r.bytes / r.seconds / 1e3);
    }
    Row(Fmt("%.0f", file.facts.shown_bytes / 1e3) + " KB dense .ANS, " +
            (outbuff ? "OUTBUFF=ON" : "OUTBUFF unset") +
            ", socket pair of 4 KB buffers, the caller taking 11.52 KB/s (115200 bps):"
            " the door's wake-ups from its start",
        "about as few as today", Shown(SpreadOf(per_kb), "%.2f", " per KB"),
        Shown(SpreadOf(wakeups), "%.0f", " wake-ups"),
        "line " + Shown(SpreadOf(rate), "%.2f", " KB/s"), o.runs);
  }
}

// Time from a program's start to the caller's first byte; the door's standard output is its
// line, as in every other row.
double FirstByte(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                 bool door) {
  LineEnds ends = MakeLine(Wire::kSocketPair);
  Fds fds;
  fds.three = ends.door;
  if (door) fds.out = ends.door;
  const double started = Now();
  const pid_t pid = Spawn(argv, env, fds);
  close(ends.door);
  char b;
  double at = 0;
  try {
    if (CallerRead(ends.caller, &b, 1) != 1) throw std::runtime_error(argv[0] + " sent nothing");
    at = Now() - started;
    ReadToEnd(ends.caller);
  } catch (...) {
    close(ends.caller);
    Reap(pid);
    throw;
  }
  close(ends.caller);
  Reap(pid);
  return at;
}

void StartupRows(const Options& o, const std::string& dir) {
  WriteFile("QUESTSTART.Q-A", "DISPLAYLF 14 1 HELLO\r\nQUIT\r\n");
  const std::vector<std::string> door = {ASKWELL_DOOR_BIN, "START"};
  const std::vector<std::string> door_env = Environment({"ASKWELL_LINE=fd:3"});
  // The C program, built here by the system's C compiler.
  std::vector<std::string> c_program;
  const std::string cc = FindProgram("cc");
  if (!cc.empty()) {
    WriteFile("first_byte.c",
              "#include <unistd.h>\nint main(void) { return write(3, \"x\", 1) == 1 ? 0 : 1; }\n");
    if (RunProgram({cc, "-O2", "-o", dir + "/first_byte", dir + "/first_byte.c"})) {
      c_program = {dir + "/first_byte"};
    }
  }
  const std::vector<std::string> cxx_program = {g_self, "--first-byte"};
  FirstByte(door, door_env, true);
  std::vector<double> d, c, x, rc, rx;
  for (int i = 0; i < o.runs; ++i) {
    CheckSignal();
    if (!c_program.empty()) c.push_back(FirstByte(c_program, Environment({}), false) * 1e3);
    x.push_back(FirstByte(cxx_program, Environment({}), false) * 1e3);
    d.push_back(FirstByte(door, door_env, true) * 1e3);
    if (!c_program.empty()) rc.push_back(d.back() / c.back());
    rx.push_back(d.back() / x.back());
  }
  const std::string name = "start-up to the caller's first byte, vs ";
  const std::string door_ms = "door " + Shown(SpreadOf(d), "%.2f", " ms");
  if (c_program.empty()) {
    std::printf("%sa C program: not measured (no C compiler cc)\n", name.c_str());
  } else {
    Row(name + "a C program that writes one byte (cc -O2)", "<= 1.5x",
        "ratio " + Shown(SpreadOf(rc), "%.2f", "x"), door_ms,
        "C program " + Shown(SpreadOf(c), "%.2f", " ms"), o.runs);
  }
  Row(name + "this benchmark writing one byte (a C++ program built as the door is)", "",
      "ratio " + Shown(SpreadOf(rx), "%.2f", "x"), door_ms,
      "C++ program " + Shown(SpreadOf(x), "%.2f", " ms"), o.runs);
}

// A call that ends at once (QUIT): the time from the door's start to the caller's end of the
// stream, which comes when the door has ended, with OUTBUFF=ON beside OUTBUFF unset. The door
// must end with code 0.
double QuitOnce(bool outbuff) {
  DoorSetup s;
  s.id = "QUITNOW";
  s.outbuff = outbuff;
  Door d = StartDoor(s);
  ReadToEnd(d.caller);
  const double seconds = Now() - d.started;
  close(d.caller);
  if (Reap(d.pid, 60).exit_code != 0)
    throw std::runtime_error("the door did not end with code 0 after QUIT");
  return seconds;
}

void QuitRows(const Options& o) {
  WriteFile("QUESTQUITNOW.Q-A", "QUIT\r\n");
  QuitOnce(true);
  QuitOnce(false);
  std::vector<double> on, unset, ratio;
  for (int i = 0; i < o.runs; ++i) {
    CheckSignal();
    unset.push_back(QuitOnce(false) * 1e3);
    on.push_back(QuitOnce(true) * 1e3);
    ratio.push_back(on.back() / unset.back());
  }
  Row("exit after QUIT, OUTBUFF=ON vs unset (start to the caller's end of stream, code 0)",
      "<= 1.2x", "ratio " + Shown(SpreadOf(ratio), "%.2f", "x"),
      "OUTBUFF=ON " + Shown(SpreadOf(on), "%.2f", " ms"),
      "unset " + Shown(SpreadOf(unset), "%.2f", " ms"), o.runs);
}

// Peak memory, read from /proc while the door waits at the PAUSE after the file.
void RssRows(const Options& o, const std::vector<double>& big_ans,
             const std::vector<double>& big_asc, const TestFile& small) {
  std::vector<double> small_hwm;
  const DoorSetup s;
  for (int i = 0; i < o.runs; ++i) {
    CheckSignal();
    small_hwm.push_back(static_cast<double>(ShowOnce(s, small.name).at_end.hwm_kb));
  }
  const Spread b = SpreadOf(big_ans), sm = SpreadOf(small_hwm);
  const std::string name = "peak RSS (VmHWM) of the door, OUTBUFF=ON, socket pair, ";
  Row(name + Size(o.mb) + " dense .ANS, vs a " + Size(o.mb / 10) + " one",
      "<= 4 MB, flat in file size", "ratio " + Fmt("%.3f", b.median / sm.median),
      Shown(SpreadOf(Divided(big_ans, 1024)), "%.2f", " MB"),
      "small file " + Shown(SpreadOf(Divided(small_hwm, 1024)), "%.2f", " MB"), b.runs);
  if (!big_asc.empty()) {
    Row(name + Size(o.mb) + " .ASC", "<= 4 MB", "",
        Shown(SpreadOf(Divided(big_asc, 1024)), "%.2f", " MB"), "",
        static_cast<int>(big_asc.size()));
  }
}

// Every kind of wait, watched over the same seconds: every run of every wait at once.
void IdleRows(const Options& o) {
  std::string more;  // a plain file longer than a page: a More? prompt
  for (int i = 1; i <= 40; ++i) more += "line " + std::to_string(i) + "\r\n";
  WriteFile("MORE.ASC", more);
  struct Wait {
    const char* what;
    const char* id;
    std::string script, mark, keys;
  };
  const std::vector<Wait> waits = {
      {"a PAUSE", "IDLEP", "PAUSE\r\nQUIT\r\n", kPausePrompt, "x"},
      {"a GETCHOICE", "IDLEG", "DISPLAY 14 0 CHOOSE? \r\nGETCHOICE YN\r\nQUIT\r\n", "CHOOSE? ",
       "Y"},
      {"an ASK", "IDLEA", "DISPLAY 14 0 NAME? \r\nASK 30  1\r\nQUIT\r\n", "NAME? ", "Bench\r"},
      {"a More? prompt", "IDLEM", "DISPLAYFILE MORE\r\nQUIT\r\n", "More? (Y,n) ", "n"},
  };
  for (const Wait& w : waits) WriteFile(std::string("QUEST") + w.id + ".Q-A", w.script);
  std::vector<Door> doors;
  std::vector<ProcStatus> before, after;
  try {
    for (int i = 0; i < o.runs; ++i) {
      for (const Wait& w : waits) {
        DoorSetup s;
        s.id = w.id;
        s.outbuff = false;
        doors.push_back(StartDoor(s));
        ReadUntil(doors.back().caller, w.mark);
      }
    }
    usleep(200000);  // every door is inside its wait
    for (const Door& d : doors) before.push_back(Status(d.pid));
    const double until = Now() + o.idle_seconds;
    while (Now() < until) {
      CheckSignal();
      usleep(static_cast<useconds_t>(std::min(0.2, until - Now()) * 1e6) + 1);
    }
    for (const Door& d : doors) after.push_back(Status(d.pid));
    for (std::size_t k = 0; k < doors.size(); ++k) {
      Send(doors[k].caller, waits[k % waits.size()].keys);
      ReadToEnd(doors[k].caller);
      EndDoor(doors[k]);
    }
  } catch (...) {
    for (Door& d : doors) EndDoor(d);
    throw;
  }
  for (std::size_t wi = 0; wi < waits.size(); ++wi) {
    std::vector<double> cpu, wake;
    for (std::size_t k = wi; k < doors.size(); k += waits.size()) {
      cpu.push_back(after[k].cpu_ms - before[k].cpu_ms);
      wake.push_back(static_cast<double>(after[k].wakeups - before[k].wakeups));
    }
    Row(std::string("idle at ") + waits[wi].what + ", OUTBUFF unset, over " +
            std::to_string(o.idle_seconds) + " s",
        "~0, unchanged", "CPU " + Shown(SpreadOf(cpu), "%.3f", " ms"),
        "wake-ups " + Shown(SpreadOf(wake), "%.0f", ""), "", o.runs);
  }
}

int Usage() {
  std::fprintf(stderr,
               "usage: bench_display_limit [--mb N] [--runs N] [--unbuffered-mb N]"
               " [--idle-seconds N] [--only ROW,...] [--against PROGRAM]\n"
               "  rows: ans, light, asc, tcp, errnull, console, unbuffered, throttled,"
               " startup, quit, rss, idle\n");
  return 2;
}

int Run(const Options& o) {
  const double begun = Now();
  TempDir dir;
  const std::string old_cwd = std::filesystem::current_path();
  if (chdir(dir.path().c_str()) != 0)
    throw std::runtime_error("cannot enter the temporary directory");
  // Back out of the directory before it is removed.
  struct BackHome {
    std::string to;
    ~BackHome() {
      if (chdir(to.c_str()) != 0) {
      }
    }
  } back{old_cwd};
  WriteFile("DORINFO1.DEF", bench::DropFile(true));

  std::printf(
      "display_limit: medians of %d runs, (least-most) in brackets; MB = 10^6 bytes\n"
      "the door %s on an inherited socket (ASKWELL_LINE=fd:3), the caller reading %zu KB"
      " at a time;\n"
      "its local screen nowhere (standard output the caller's socket) unless a row says"
      " otherwise\n",
      o.runs, ASKWELL_DOOR_BIN, kCallerRead / 1024);
  std::printf("files (seed %" PRIu64 ")\n", kSeed);
  const double made = Now();
  TestFile ans, light, asc, small, unbuffered_ans, unbuffered_asc, throttled;
  if (o.Wants("ans") || o.Wants("tcp") || o.Wants("console") || o.Wants("rss")) {
    ans = Make("BIGANS", true, o.mb);
  }
  if (o.Wants("light")) light = Make("LIGHTANS", true, o.mb, true);
  if (o.Wants("asc") || o.Wants("tcp") || o.Wants("errnull")) asc = Make("BIGASC", false, o.mb);
  if (o.Wants("rss")) small = Make("SMALLANS", true, o.mb / 10);
  if (o.Wants("unbuffered")) {
    unbuffered_ans = Make("UNBANS", true, o.unbuffered_mb);
    unbuffered_asc = Make("UNBASC", false, o.unbuffered_mb);
  }
  if (o.Wants("throttled")) throttled = Make("SLOWANS", true, 0.016);
  std::printf("  made and read back in %.1f s\n\n", Now() - made);

  ThroughputRows(o, ans, light, asc);
  if (o.Wants("errnull")) ErrorToNullRows(o, asc);
  if (o.Wants("console")) {
    const Pane pane(dir.path());
    ConsoleRows(o, ans, pane);
  }
  if (o.Wants("unbuffered")) UnbufferedRows(o, unbuffered_ans, unbuffered_asc);
  if (o.Wants("throttled")) ThrottledRows(o, throttled);
  if (o.Wants("startup")) StartupRows(o, dir.path());
  if (o.Wants("quit")) QuitRows(o);
  if (o.Wants("rss")) {
    // The door's own peak (VmHWM) at the PAUSE after each file.
    std::vector<double> ans_hwm, asc_hwm;
    const DoorSetup s;
    for (int i = 0; i < o.runs; ++i) {
      CheckSignal();
      ans_hwm.push_back(static_cast<double>(ShowOnce(s, ans.name).at_end.hwm_kb));
      asc_hwm.push_back(static_cast<double>(ShowOnce(s, asc.name).at_end.hwm_kb));
    }
    RssRows(o, ans_hwm, asc_hwm, small);
  }
  if (o.Wants("idle")) IdleRows(o);
  std::printf("\nthe whole run took %.0f s\n", Now() - begun);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Run again by itself, this program is a reference: a program writing one byte, or a copy.
  if (argc == 2 && std::strcmp(argv[1], "--first-byte") == 0) return write(3, "x", 1) == 1 ? 0 : 1;
  if (argc == 6 && std::strcmp(argv[1], "--copy") == 0) {
    return CopyMain(argv[2], std::strtoull(argv[3], nullptr, 10),
                    std::strtoull(argv[4], nullptr, 10),
                    static_cast<std::size_t>(std::strtoull(argv[5], nullptr, 10)));
  }
  Options o;
  static const std::vector<std::string> kRows = {"ans",     "light",   "asc",        "tcp",
                                                 "errnull", "console", "unbuffered", "throttled",
                                                 "startup", "quit",    "rss",        "idle"};
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) return Usage();
    const char* v = argv[++i];
    if (a == "--mb") {
      o.mb = std::atof(v);
    } else if (a == "--runs") {
      o.runs = std::atoi(v);
    } else if (a == "--unbuffered-mb") {
      o.unbuffered_mb = std::atof(v);
    } else if (a == "--idle-seconds") {
      o.idle_seconds = std::atoi(v);
    } else if (a == "--against") {
      // Run from the benchmark's temporary directory, so named from the root.
      o.against = std::filesystem::absolute(v).string();
    } else if (a == "--only") {
      const std::string list = v;
      std::size_t start = 0;
      while (start <= list.size()) {
        std::size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        o.only.push_back(list.substr(start, end - start));
        if (std::find(kRows.begin(), kRows.end(), o.only.back()) == kRows.end()) return Usage();
        start = end + 1;
      }
    } else {
      return Usage();
    }
  }
  // An ASK or a GETCHOICE ends by itself after five idle minutes.
  if (o.mb < 1 || o.runs < 1 || o.unbuffered_mb <= 0 || o.idle_seconds < 1 ||
      o.idle_seconds > 240) {
    return Usage();
  }
  if (!o.against.empty() && access(o.against.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "no door program at %s\n", o.against.c_str());
    return 1;
  }
  if (access(ASKWELL_DOOR_BIN, X_OK) != 0) {
    std::fprintf(stderr, "no door program at %s: build it first\n", ASKWELL_DOOR_BIN);
    return 1;
  }
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 1;
  g_self.assign(self, static_cast<std::size_t>(n));

  signal(SIGPIPE, SIG_IGN);
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);

  int code = 1;
  try {
    code = Run(o);
  } catch (const Interrupted&) {
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_display_limit: %s\n", e.what());
  }
  // Whatever of ours still runs ends with us.
  for (auto& c : g_children) {
    const pid_t pid = c.load();
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  if (g_signal != 0) {
    std::fprintf(stderr, "bench_display_limit: interrupted; nothing left behind\n");
    signal(g_signal, SIG_DFL);
    raise(g_signal);
  }
  return code;
}
