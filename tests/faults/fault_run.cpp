/*
 * Runs the door as a child process on a socket, a pseudo-terminal or a pair of pipes, plays the
 * caller at the other end, and records what was sent, when, and how the run ended. RunFaulty sets
 * up the line, spawns the door and then does everything from one poll loop: reading the streams,
 * flooding, answering prompts, and hanging up or signalling at a chosen point. The loop lasts
 * until the door's output streams end or time runs out, and the leftovers are drained afterwards.
 * The other functions prepare the folder a run works in and judge the text it leaves behind.
 */
#include "tests/faults/fault_run.h"

#include "platform/dos/files.h"

namespace faults {

namespace {

using platform::File;

// A pipe, both ends closed on exec; false (errno says why) when there is none to be had.
bool OwnedPipe(File* read_end, File* write_end) {
  int ends[2];
  // Close-on-exec matters because a copy of a write end that leaked into the door would keep the
  // reader from ever seeing the end of the stream.
  if (pipe2(ends, O_CLOEXEC) != 0) return false;
  *read_end = File(ends[0]);
  *write_end = File(ends[1]);
  return true;
}

// A pseudo-terminal, both sides closed on exec, with the slave's name in `name` (when not
// null) and the window `size` (when not null); false (errno says why) when there is none.
bool OwnedPty(File* master, File* slave, char* name, const winsize* size) {
  int m = -1, s = -1;
  if (openpty(&m, &s, name, nullptr, size) != 0) return false;
  *master = File(m);
  *slave = File(s);
  // openpty takes no close-on-exec flag, so it is set on both sides afterwards, before anything is
  // spawned.
  fcntl(m, F_SETFD, FD_CLOEXEC);
  fcntl(s, F_SETFD, FD_CLOEXEC);
  return true;
}

}  // namespace

// Gives a path that a user without special rights can execute: `built` itself when it and all
// folders above it carry the execute bit for others, otherwise a copy in a new folder under /tmp.
// When no such folder can be made, `built` is returned as it is.
std::string RunnableByOthers(const std::string& built) {
  namespace fs = std::filesystem;
  struct Copies {
    std::vector<std::pair<std::string, std::string>> made;  // built, copy
    ~Copies() {
      std::error_code ec;
      for (const auto& [from, copy] : made) fs::remove_all(fs::path(copy).parent_path(), ec);
    }
  };
  // Being static, the list serves later calls for the same program and its destructor removes the
  // folders when the test program exits.
  static Copies copies;
  for (const auto& [from, copy] : copies.made) {
    if (from == built) return copy;
  }
  bool reachable = true;
  // Climbs from the program to the root and stops at the first level that others cannot pass. The
  // root is its own parent, so without the break the loop would not end for a reachable program.
  for (fs::path p = fs::absolute(built); reachable; p = p.parent_path()) {
    struct stat st {};
    reachable = stat(p.c_str(), &st) == 0 && (st.st_mode & S_IXOTH) != 0;
    if (p == p.root_path()) break;
  }
  if (reachable) return built;
  char folder[] = "/tmp/askwell-bin-XXXXXX";
  if (mkdtemp(folder) == nullptr) return built;
  // mkdtemp makes the folder for its owner alone (0700); others need the execute bit to get
  // through to the copy.
  chmod(folder, 0755);
  const std::string copy = std::string(folder) + "/" + fs::path(built).filename().string();
  std::error_code ec;
  fs::copy_file(built, copy, ec);
  chmod(copy.c_str(), 0755);
  copies.made.emplace_back(built, copy);
  return copy;
}

RunDir::RunDir() {
  char tmpl[] = "/tmp/askwell-faults-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) {
    ADD_FAILURE() << "mkdtemp: " << strerror(errno);
    return;
  }
  path_ = tmpl;
}

RunDir::~RunDir() {
  if (!owned_) return;
  std::error_code ec;
  // A case may have taken rights away from the folder or its entries, which would stop the
  // removal. The iterator hands out a folder before it descends into it, so the rights are back by
  // the time it goes in.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  for (auto& e : std::filesystem::recursive_directory_iterator(path_, ec)) {
    std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

void RunDir::Write(const std::string& name, const std::string& bytes) const {
  std::ofstream f(At(name), std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) ADD_FAILURE() << "cannot write " << name;
}

bool RunDir::Exists(const std::string& name) const {
  struct stat st {};
  // lstat does not follow links, so a symbolic link with no target still counts as existing.
  return lstat(At(name).c_str(), &st) == 0;
}

std::string RunDir::Read(const std::string& name) const {
  std::ifstream f(At(name), std::ios::binary);
  // A marker instead of an empty string, so that a missing file and an empty one compare
  // differently.
  if (!f) return "<absent>";
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void RunDir::Mkdir(const std::string& name) const { mkdir(At(name).c_str(), 0755); }

// The folder came from mkdtemp with mode 0700; a door running as another user needs this to create
// files in it.
void RunDir::OpenToAll() const { chmod(path_.c_str(), 0777); }

bool SameTermios(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Does one read of at most `limit` bytes. `into` keeps the last `keep` bytes while `total` counts
// them all: with keep 10, 8 bytes held and 5 read, the oldest 3 go and the total grows by 5. False
// means the stream is over or broken; an interrupted or empty read is still true. `limit` must not
// be 0, since a read of nothing looks like the end.
bool ReadSome(int fd, std::string* into, size_t limit, size_t keep, size_t* total) {
  char buf[65536];
  const ssize_t n = read(fd, buf, std::min(sizeof buf, limit));
  if (n > 0) {
    into->append(buf, static_cast<size_t>(n));
    if (into->size() > keep) into->erase(0, into->size() - keep);
    *total += static_cast<size_t>(n);
    return true;
  }
  return n < 0 && (errno == EINTR || errno == EAGAIN);
}

// Setup failures are reported through ADD_FAILURE and return the run as far as it got. Order
// matters: buffer sizes and the terminal's first settings are dealt with before the spawn, the
// parent's copies of the door's ends are closed right after it, and the final settings are read
// before the caller's end closes.
FaultRun RunFaulty(const FaultLaunch& launch) {
  FaultRun run;
  // The caller reads from `caller_end` and writes to it too, but for pipes: then it writes
  // to `caller_pipe`. The door's end is `door_end`, or `door_in` and `door_out` for pipes.
  File caller_end, caller_pipe, door_end, door_in, door_out;
  if (launch.line == Line::kSocket) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
      ADD_FAILURE() << "socketpair: " << strerror(errno);
      return run;
    }
    caller_end = File(pair[0]);
    door_end = File(pair[1]);
    if (launch.caller_rcvbuf > 0) {
      setsockopt(caller_end.fd(), SOL_SOCKET, SO_RCVBUF, &launch.caller_rcvbuf, sizeof(int));
    }
    if (launch.door_sndbuf > 0) {
      setsockopt(door_end.fd(), SOL_SOCKET, SO_SNDBUF, &launch.door_sndbuf, sizeof(int));
    }
  } else if (launch.line == Line::kPty) {
    if (!OwnedPty(&caller_end, &door_end, nullptr, nullptr)) {
      ADD_FAILURE() << "openpty: " << strerror(errno);
      return run;
    }
    run.tty_read = tcgetattr(caller_end.fd(), &run.tty_before) == 0;
  } else {
    if (!OwnedPipe(&door_in, &caller_pipe) || !OwnedPipe(&caller_end, &door_out)) {
      ADD_FAILURE() << "pipe: " << strerror(errno);
      return run;
    }
    // One loop both writes to the door and reads from it. A blocking write to a full pipe could
    // leave the two waiting for each other.
    fcntl(caller_pipe.fd(), F_SETFL, O_NONBLOCK);
  }
  // The door's standard output and error.
  File out_read, out_write, err_read, err_write;
  if (!OwnedPipe(&out_read, &out_write) || !OwnedPipe(&err_read, &err_write)) {
    ADD_FAILURE() << "pipe: " << strerror(errno);
    return run;
  }
  // The local screen's terminal: the door opens the slave by its name; the test keeps it
  // open as well, so that the master reads as a terminal whether the door has it open yet or
  // not.
  File console_master, console_slave;
  if (launch.console_terminal) {
    char name[128];
    const winsize size{25, 80, 0, 0};
    if (!OwnedPty(&console_master, &console_slave, name, &size)) {
      ADD_FAILURE() << "openpty: " << strerror(errno);
      return run;
    }
    run.console_name = name;
  }
  // Plain numbers taken from the File objects. They go stale once close_caller runs, so uses of
  // `caller` and `caller_out` depend on caller_open.
  const int caller = caller_end.fd();
  const int caller_out = caller_pipe.IsOpen() ? caller_pipe.fd() : caller;
  const int console = console_master.fd();
  const int out = out_read.fd(), err = err_read.fd();
  constexpr int kLineFd = 3;
  testsupport::Launch spawn;
  spawn.program =
      launch.as_nobody && RunningAsRoot() ? RunnableByOthers(launch.door_bin) : launch.door_bin;
  spawn.args = launch.args;
  spawn.dir = launch.dir;
  spawn.as_nobody = launch.as_nobody;
  spawn.env = testsupport::CleanEnvironment();
  if (launch.line != Line::kPipe) spawn.env.push_back("ASKWELL_LINE=fd:" + std::to_string(kLineFd));
  if (console >= 0) spawn.env.push_back("ASKWELL_CONSOLE=" + run.console_name);
  spawn.env.insert(spawn.env.end(), launch.env.begin(), launch.env.end());
  if (launch.line == Line::kPipe) {
    // Here standard output is the line itself and nobody is given out_write. Once the parent drops
    // its copy, `out` reports its end at the first read.
    spawn.fds = {{0, door_in.fd()}, {1, door_out.fd()}, {2, err_write.fd()}};
  } else {
    spawn.fds = {{0, -1}, {1, out_write.fd()}, {2, err_write.fd()}, {kLineFd, door_end.fd()}};
  }
  const long long started = NowMs();
  std::string spawn_error;
  const pid_t pid = testsupport::Spawn(spawn, &spawn_error);
  if (pid < 0) {
    ADD_FAILURE() << spawn_error;
    return run;
  }
  // The door's ends are its own now: when it ends, every stream the test reads ends.
  door_in.Reset();
  door_out.Reset();
  door_end.Reset();
  out_write.Reset();
  err_write.Reset();

  // With the line on standard output, the local screen is standard error.
  // With the local screen on a terminal, standard output is not kept.
  const bool local_on_err = launch.line == Line::kPipe && console < 0;
  const bool local_on_out = launch.line != Line::kPipe && console < 0;
  size_t error_bytes = 0, out_bytes = 0;
  std::string out_dropped;
  // Where the two streams go: on a socket without a console terminal, output is the local screen
  // and error goes to errors; on pipes without one, error is the local screen. With a console
  // terminal, output is dropped and error goes to errors. The byte counters follow the same
  // choice.
  std::string* out_text = local_on_out ? &run.local : console >= 0 ? &out_dropped : &run.errors;
  std::string* err_text = local_on_err ? &run.local : &run.errors;
  size_t* out_count = local_on_out ? &run.local_bytes : &out_bytes;
  size_t* err_count = local_on_err ? &run.local_bytes : &error_bytes;
  bool console_open = console >= 0;

  bool caller_open = true, out_open = true, err_open = true, triggered = false;
  // -1 means that replies are still to be sent. An empty script counts as finished from the start,
  // so a trigger timed after the steps still fires.
  long long trigger_at = 0, steps_done_at = launch.steps.empty() ? NowMs() : -1;
  size_t step = 0;
  bool flooding = false;
  size_t flooded = 0;
  long long quiet_since = -1;  // after a flood: since when the door has sent nothing
  const std::string flood_chunk(65536, launch.flood_byte);
  long long rss_read_at = 0;
  const long long deadline = NowMs() + launch.timeout_ms;
  auto close_caller = [&] {
    caller_pipe.Reset();
    caller_end.Reset();
    caller_open = false;
  };
  // The fault under test: a hang-up when no signal is given, otherwise the signal. The time is
  // taken after the delay and the act, so reaction_ms does not include the delay.
  auto trigger = [&] {
    triggered = true;
    if (launch.signal == 0) {
      close_caller();
    } else {
      if (launch.signal_delay_us > 0) usleep(static_cast<useconds_t>(launch.signal_delay_us));
      kill(pid, launch.signal);
    }
    trigger_at = NowMs();
  };
  // The flood is over once the door has taken every byte of it off the line.
  auto flood_taken = [&] {
    if (flooded < launch.flood_bytes) return false;
    int queued = 0;
    // Bytes written may still sit in the kernel. SIOCOUTQ tells what the socket's other end has
    // not read yet, FIONREAD what is still in the pipe. A pseudo-terminal is not asked, so there
    // the flood counts as taken once written.
    if (launch.line == Line::kSocket && ioctl(caller_out, SIOCOUTQ, &queued) == 0)
      return queued == 0;
    if (launch.line == Line::kPipe && ioctl(caller_out, FIONREAD, &queued) == 0) return queued == 0;
    return true;
  };
  while (out_open || err_open) {
    const long long now = NowMs();
    // The peak has to be read while the process lives, so it is sampled about every 20 ms, and a
    // failed reading leaves the last good one in place.
    if (now - rss_read_at >= 20) {
      const long rss = PeakRssKb(pid);
      if (rss >= 0) run.peak_rss_kb = rss;
      rss_read_at = now;
    }
    if (!triggered && launch.trigger_after >= 0 &&
        run.caller_bytes >= static_cast<size_t>(launch.trigger_after)) {
      trigger();
    }
    // `flooded == 0` keeps a finished flood from starting again, as the text it waited for is
    // still in run.caller.
    if (caller_open && !flooding && launch.flood_bytes > 0 && flooded == 0 &&
        run.caller.find(launch.flood_after) != std::string::npos) {
      flooding = true;
    }
    if (flooding && caller_open) {
      // Writes until the line is full and leaves the rest to a later round. With a fast reader
      // 200000 bytes go as three chunks of 65536 and one of 3392; a short write simply counts for
      // what it took.
      while (flooded < launch.flood_bytes) {
        // The caller's end of a pipe is non-blocking; a socket is written without waiting.
        const size_t size = std::min(flood_chunk.size(), launch.flood_bytes - flooded);
        const ssize_t n =
            launch.line == Line::kSocket
                ? send(caller_out, flood_chunk.data(), size, MSG_DONTWAIT | MSG_NOSIGNAL)
                : write(caller_out, flood_chunk.data(), size);
        if (n <= 0) break;
        flooded += static_cast<size_t>(n);
      }
      if (flood_taken()) {
        // The flood ends only after 300 ms without a byte from the door, counted from when the
        // flood was taken; output read below restarts the clock. Until then the scripted replies
        // are held back.
        if (quiet_since < 0) quiet_since = NowMs();
        if (NowMs() - quiet_since >= 300) flooding = false;
      }
    }
    // The search covers all the text kept so far, not just what came after the last reply. Two
    // steps waiting for the same words would both be answered at once, so a script needs a
    // distinct text for each step.
    while (caller_open && !flooding && step < launch.steps.size() &&
           run.caller.find(launch.steps[step].wait_for) != std::string::npos) {
      if (launch.hold && static_cast<int>(step) == launch.hold_step) launch.hold();
      const doortest::CallerStep& s = launch.steps[step++];
      // The door waits for this reply, so it is fully started: a reading now is never one
      // taken before the door had begun, however short the rest of its run is.
      const long rss = PeakRssKb(pid);
      if (rss >= 0) run.peak_rss_kb = std::max(run.peak_rss_kb, rss);
      if (write(caller_out, s.reply.data(), s.reply.size()) !=
          static_cast<ssize_t>(s.reply.size())) {
        // The door may be gone already (a signal case); that is no fault of the test.
      }
      run.reply_ms.push_back(NowMs());
      if (step == launch.steps.size()) steps_done_at = NowMs();
    }
    if (!triggered && launch.trigger_after_steps_ms >= 0 && steps_done_at >= 0 &&
        NowMs() >= steps_done_at + launch.trigger_after_steps_ms) {
      trigger();
    }
    const long long left = deadline - NowMs();
    if (left <= 0) {
      run.timed_out = true;
      break;
    }
    // A slow caller takes what its line speed allows since the door started, a chunk at a
    // time (or what 20 ms of its line bring, when that is less).
    size_t allowance = SIZE_MAX;
    // Neither an emptied line nor 300 ms of silence wakes poll, so during a flood the loop looks
    // again every 10 ms.
    long long wait_ms = std::min<long long>(left, flooding ? 10 : 1000);
    if (launch.caller_bps > 0) {
      // The code treats caller_bps as bytes per second: at 2400, 500 ms after the start 1200 bytes
      // are due, and with 1000 already read the allowance is 200.
      const long long due = (NowMs() - started) * launch.caller_bps / 1000;
      allowance = due > static_cast<long long>(run.caller_bytes)
                      ? static_cast<size_t>(due) - run.caller_bytes
                      : 0;
      const size_t chunk = std::min(
          launch.caller_chunk, std::max<size_t>(1, static_cast<size_t>(launch.caller_bps / 50)));
      // Too little is due for a chunk, so nothing is read and the wait covers what is missing. At
      // 2400 a chunk is at most 2400 / 50 = 48 bytes; with 8 allowed, the other 40 take 40 * 1000
      // / 2400 = 16 ms.
      if (allowance < chunk) {
        wait_ms = std::min<long long>(
            wait_ms, std::max<long long>(
                         1, static_cast<long long>(chunk - allowance) * 1000 / launch.caller_bps));
        allowance = 0;
      }
    }
    if (!triggered && launch.trigger_after >= 0) {
      // Stops reading exactly at the trigger point, so the fault falls after that many bytes and
      // not somewhere in a larger read. The difference cannot go below zero, because the check at
      // the top of the loop has already triggered once the count is reached.
      allowance = std::min(allowance, static_cast<size_t>(launch.trigger_after) - run.caller_bytes);
    }
    allowance = std::min(allowance, launch.caller_chunk);
    const bool reading = caller_open && !launch.never_read && allowance > 0;
    // poll skips entries with descriptor -1, so a closed or idle stream keeps its place and the
    // indexes used below stay fixed.
    pollfd fds[5] = {{reading ? caller : -1, POLLIN, 0},
                     {out_open ? out : -1, POLLIN, 0},
                     {err_open ? err : -1, POLLIN, 0},
                     {flooding && caller_open ? caller_out : -1, POLLOUT, 0},
                     {console_open ? console : -1, POLLIN, 0}};
    if (!triggered && launch.trigger_after_steps_ms >= 0 && steps_done_at >= 0) {
      const long long due = steps_done_at + launch.trigger_after_steps_ms;
      // Wakes in time for the trigger. A negative wait would make poll block without limit, hence
      // the floor of 0.
      wait_ms = std::max<long long>(0, std::min(wait_ms, due - NowMs()));
    }
    if (poll(fds, 5, static_cast<int>(wait_ms)) < 0 && errno != EINTR) break;
    const long long at = NowMs() - started;
    // A hang-up is handled like data: bytes may still be waiting in front of it, and only a read
    // that returns nothing shows the end.
    if (reading && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
      const size_t before = run.caller_bytes;
      if (!ReadSome(caller, &run.caller, allowance, launch.keep_bytes, &run.caller_bytes)) {
        // The door's end closed (or a pty's slave went away): nothing more will come.
        if (launch.line != Line::kPty) close_caller();
      } else {
        if (run.caller_bytes > before && quiet_since >= 0) quiet_since = NowMs();
        if (launch.record_arrivals) run.caller_arrivals.emplace_back(at, run.caller_bytes);
      }
    }
    if (out_open && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
      if (!ReadSome(out, out_text, SIZE_MAX, launch.keep_bytes, out_count)) {
        out_open = false;
      } else if (launch.record_arrivals && local_on_out) {
        run.local_arrivals.emplace_back(at, run.local_bytes);
      }
    }
    if (err_open && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) {
      if (!ReadSome(err, err_text, SIZE_MAX, launch.keep_bytes, err_count)) {
        err_open = false;
      } else if (launch.record_arrivals && local_on_err) {
        run.local_arrivals.emplace_back(at, run.local_bytes);
      }
    }
    if (console_open && (fds[4].revents & (POLLIN | POLLHUP | POLLERR))) {
      if (!ReadSome(console, &run.local, SIZE_MAX, launch.keep_bytes, &run.local_bytes)) {
        console_open = false;
      } else if (launch.record_arrivals) {
        run.local_arrivals.emplace_back(at, run.local_bytes);
      }
    }
  }
  // A door that outlived its time is killed first, so that the wait below has an end to collect.
  if (run.timed_out) kill(pid, SIGKILL);
  const testsupport::Ended end = testsupport::WaitEnd(pid, 5000);
  if (end.timed_out) run.timed_out = true;
  const long long ended = NowMs();
  run.ran_ms = ended - started;
  if (triggered) run.reaction_ms = ended - trigger_at;
  if (!run.timed_out) run.exit_code = end.exit_code;
  // tty_read ends up true only when the settings were read both before and after the run, so the
  // two can be compared.
  if (launch.line == Line::kPty && caller_open && run.tty_read) {
    run.tty_read = tcgetattr(caller, &run.tty_after) == 0;
  } else {
    run.tty_read = false;
  }
  // What the door sent and the caller has not read yet is still on its way to it.
  if (caller_open && !launch.never_read) {
    // Non-blocking, so that the drain stops when the line is empty instead of waiting for more.
    fcntl(caller, F_SETFL, O_NONBLOCK);
    char buf[65536];
    for (ssize_t n; (n = read(caller, buf, sizeof buf)) > 0;) {
      run.caller.append(buf, static_cast<size_t>(n));
      if (run.caller.size() > launch.keep_bytes)
        run.caller.erase(0, run.caller.size() - launch.keep_bytes);
      run.caller_bytes += static_cast<size_t>(n);
    }
  }
  if (caller_open) close_caller();
  if (console >= 0) {
    // The test still holds the slave side open, so the master never reports an end here and a
    // blocking read would hang.
    fcntl(console, F_SETFL, O_NONBLOCK);
    char buf[65536];
    for (ssize_t n; console_open && (n = read(console, buf, sizeof buf)) > 0;) {
      run.local.append(buf, static_cast<size_t>(n));
      run.local_bytes += static_cast<size_t>(n);
    }
  }
  return run;
}

// Gives the time at which the byte at `offset`, counted from 0, had arrived, or -1 if it never
// did. With arrivals (5, 100) and (9, 250), offset 99 gives 5, offset 100 gives 9 and offset 250
// gives -1.
long long ArrivedAt(const Arrivals& arrivals, size_t offset) {
  for (const auto& [at, total] : arrivals) {
    if (total > offset) return at;
  }
  return -1;
}

// Compares the end of `s` with `tail`, but lets a tail that stops at the offset label be followed
// by a number the test cannot know: one or more digits and CR LF, as in "1234\r\n". Other tails
// must match exactly.
bool EndsWithReport(const std::string& s, const std::string& tail) {
  const std::string offset = "\x0f   Offset:  ";
  if (!EndsWith(tail, offset)) return EndsWith(s, tail);
  const size_t at = s.rfind(offset);
  // Also rules out a text too short to hold the whole tail, for which the unsigned subtraction
  // below would wrap around.
  if (at == std::string::npos || at + offset.size() < tail.size()) return false;
  const size_t start = at + offset.size() - tail.size();
  if (s.compare(start, tail.size(), tail) != 0) return false;
  const std::string rest = s.substr(at + offset.size());
  if (rest.size() < 3 || !EndsWith(rest, "\r\n")) return false;
  for (size_t i = 0; i + 2 < rest.size(); ++i) {
    if (rest[i] < '0' || rest[i] > '9') return false;
  }
  return true;
}

// Returns an empty string when the text consists of complete answer blocks, otherwise what is
// wrong first. `blocks` is set only on success, and an empty text succeeds with 0.
std::string CheckWholeBlocks(const std::string& text, const std::string& user,
                             const std::vector<std::string>& answers, int* blocks) {
  const std::string dash(77, '-');
  std::vector<std::string> lines;
  size_t from = 0;
  for (size_t at; (at = text.find("\r\n", from)) != std::string::npos; from = at + 2) {
    lines.push_back(text.substr(from, at - from));
  }
  if (from != text.size()) return "a line without its end: " + text.substr(from);
  // Three dash lines and a heading besides the answers. With two answers a block has 6 lines:
  // dashes at 0, 2 and 5, the heading at 1, the answers at 3 and 4.
  const size_t per_block = 4 + answers.size();
  if (lines.size() % per_block != 0) {
    return std::to_string(lines.size()) + " lines, not whole blocks of " +
           std::to_string(per_block);
  }
  const std::string head = user + " Questionaire answers on ";
  for (size_t b = 0; b < lines.size(); b += per_block) {
    const std::string where = "block at line " + std::to_string(b) + ": ";
    if (lines[b] != dash || lines[b + 2] != dash || lines[b + per_block - 1] != dash) {
      return where + "dash lines out of place";
    }
    const std::string& h = lines[b + 1];
    // "NN/NN/NN at NN:NN" after the name.
    if (h.rfind(head, 0) != 0 || h.size() != head.size() + 17 || h[head.size() + 2] != '/' ||
        h.compare(head.size() + 8, 4, " at ") != 0) {
      return where + "heading " + h;
    }
    for (size_t a = 0; a < answers.size(); ++a) {
      if (lines[b + 3 + a] != answers[a]) return where + "answer " + lines[b + 3 + a];
    }
  }
  *blocks = static_cast<int>(lines.size() / per_block);
  return "";
}

void PutDemo(const RunDir& dir) {
  for (const char* name : {"QUESTDEM.Q-A", "WELCOME.ANS", "WELCOME.ASC"}) {
    std::ifstream f(std::string(ASKWELL_SOURCE_DIR) + "/examples/" + name, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    if (!f) ADD_FAILURE() << "no example " << name;
    dir.Write(name, s.str());
  }
  dir.Write("DORINFO1.DEF", kDemoDrop);
}
void PutValidationFiles(const RunDir& dir, char sl, char dsl) {
  dir.Write("STATUS.DAT", testsupport::StatusDat(100));
  dir.Write("askwell.cfg", "tag\r\ntag\r\n");
  dir.Mkdir("tag");
  // The levels asked for go into the middle record alone. Its neighbours carry 0x11, so a door
  // that picks the wrong record shows other levels, provided the case does not ask for 0x11
  // itself.
  const testsupport::RecordFill fill = [](std::size_t) { return '\x11'; };
  dir.Write("tag/VALIDATE.DAT", testsupport::LevelRecord(0x11, 0x11, fill) +
                                    testsupport::LevelRecord(static_cast<uint8_t>(sl),
                                                             static_cast<uint8_t>(dsl), fill) +
                                    testsupport::LevelRecord(0x11, 0x11, fill));
}
// The typed answers end with `eol`, which depends on the line; the last three replies are single
// keys and go without it.
std::vector<doortest::CallerStep> DemoCaller(const std::string& eol) {
  return {{"(CAPITALS):", "PQ" + eol},
          {"FAVOURITE DOOR GAME?", "Chess" + eol},
          {"HOW DID YOU FIND US?", "A friend" + eol},
          {"(Y/N)", "Y"},
          {"Press any key to continue", " "},
          {"Is this what you wanted? ", "Y"}};
}
}  // namespace faults
