// The fake platform the fuzz targets run the door and its kit on: a clock that only moves
// when the code waits, a recording FOSSIL driver, a fresh console with a queued-key keyboard,
// program ends caught, and one working directory for the whole process.
//
// Every input starts from the same state: a Session puts DoorState, the console, the fakes and
// the exit path back and empties the working directory, so that a run never depends on the
// inputs before it. The session works in that directory and changes back to the fuzzer's own
// when it ends, so that the fuzzer's corpus and crash files stay where it put them.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "kit/doorstate.h"
#include "platform/console/console.h"
#include "platform/dos/clock.h"
#include "platform/dos/exit.h"
#include "platform/dos/fake_clock.h"
#include "platform/fossil/fake_fossil.h"

namespace fuzzing {

// Splits an input at the first `mark`: what comes before and what comes after (empty when
// there is no mark).
inline void SplitAt(std::string_view all, char mark, std::string_view* first,
                    std::string_view* rest) {
  const std::size_t at = all.find(mark);
  *first = all.substr(0, at);
  *rest = at == std::string_view::npos ? std::string_view() : all.substr(at + 1);
}

class Platform {
 public:
  // A wait for a key that never comes ends the run quickly: the caller has typed all there is.
  static constexpr int64_t kStuckAfterMs = 1000;

  Platform() {
    char tmpl[] = "/tmp/askwell-fuzz-XXXXXX";
    if (!mkdtemp(tmpl)) abort();
    dir_ = tmpl;
    home_ = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (home_ < 0) abort();
  }
  // Called once at process exit.
  void Remove() {
    EmptyDirectory();
    Leave();
    rmdir(dir_.c_str());
  }
  // Back to the fuzzer's own directory.
  void Leave() {
    if (fchdir(home_) != 0) abort();
  }

  // A fresh state for one input: a remote ANSI caller with an hour left, nothing typed.
  void Begin() {
    EmptyDirectory();
    platform::ResetExitForTest();
    platform::ClearSignalsForTest();
    platform::ResetConsoleForTest();
    clock_ = platform::FakeClock();
    clock_.stuck_after_ms = kStuckAfterMs;
    platform::UseClock(&clock_);
    fossil_ = platform::FakeFossil();
    platform::UseFossil(&fossil_);
    kit::DoorState = kit::DoorStateRecord{};
    kit::DoorState.LocalMode = false;
    kit::DoorState.GraphicsMode = 1;
    kit::DoorState.MinutesLeft = 60;
  }

  // Writes a file of the working directory with exactly these bytes.
  void Write(const char* name, std::string_view bytes) {
    FILE* f = fopen(name, "wb");
    if (!f) abort();
    if (!bytes.empty() && fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) abort();
    fclose(f);
  }

  // Runs `fn` to its end: a return, a program end, or a wait for keys nobody will type.
  // Returns true when `fn` returned. A run that returns has closed every file it opened (a
  // program end leaves that to the process end).
  template <typename Fn>
  bool Run(Fn&& fn) {
    const int free_before = LowestFreeFd();
    try {
      fn();
    } catch (const platform::ProgramEnded&) {
      return false;
    } catch (const platform::FakeClock::StuckWait&) {
      return false;
    }
    if (LowestFreeFd() != free_before) __builtin_trap();
    return true;
  }

  platform::FakeClock& clock() { return clock_; }
  platform::FakeFossil& fossil() { return fossil_; }

 private:
  static int LowestFreeFd() {
    const int fd = dup(0);
    if (fd >= 0) close(fd);
    return fd;
  }

  void EmptyDirectory() {
    if (chdir(dir_.c_str()) != 0) abort();
    DIR* d = opendir(".");
    if (!d) abort();
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      if (unlink(name.c_str()) != 0) rmdir(name.c_str());
    }
    closedir(d);
  }

  std::string dir_;
  int home_ = -1;
  platform::FakeClock clock_;
  platform::FakeFossil fossil_;
};

// The one platform of the process, made on first use.
inline Platform& ThePlatform() {
  static Platform* p = [] {
    Platform* made = new Platform;
    atexit([] { ThePlatform().Remove(); });
    return made;
  }();
  return *p;
}

// One input's run: a fresh state on entry, the fuzzer's directory back on exit.
class Session {
 public:
  Session() : p_(ThePlatform()) { p_.Begin(); }
  ~Session() { p_.Leave(); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  Platform& operator*() { return p_; }
  Platform* operator->() { return &p_; }

 private:
  Platform& p_;
};

}  // namespace fuzzing
