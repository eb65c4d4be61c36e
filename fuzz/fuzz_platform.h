// The fake platform the fuzz targets run the door and its kit on: a clock that only moves
// when the code waits, a recording FOSSIL driver, a fresh console with a queued-key keyboard,
// program ends caught, and one working directory for the whole process.
//
// Every input starts from the same state: a Session builds the kit and the door anew on new
// fakes, puts the exit path back and empties the working directory, so that a run never
// depends on the inputs before it. The session works in that directory and changes back to
// the fuzzer's own when it ends, so that the fuzzer's corpus and crash files stay where it put
// them.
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

#include "door/door.h"
#include "kit/lintel.h"
#include "platform/console/console.h"
#include "platform/dos/clock.h"
#include "platform/dos/exit.h"
#include "platform/dos/fake_clock.h"
#include "platform/dos/signals.h"
#include "platform/fossil/fake_fossil.h"
#include "platform/video/video.h"

namespace fuzzing {

// Splits an input at the first `mark`: what comes before and what comes after (empty when
// there is no mark).
inline void SplitAt(std::string_view all, char mark, std::string_view* first,
                    std::string_view* rest) {
  const std::size_t at = all.find(mark);
  *first = all.substr(0, at);
  *rest = at == std::string_view::npos ? std::string_view() : all.substr(at + 1);
}

// The process's working directory for the inputs.
class Platform {
 public:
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
  // Into the working directory, emptied.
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

 private:
  std::string dir_;
  int home_ = -1;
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

// Prepares the process for one input, before the session's objects are built.
struct Fresh {
  explicit Fresh(Platform& p) {
    p.EmptyDirectory();
    platform::ClearSignalsForTest();
  }
};

// One input's run: the kit and the door built anew on fakes (a remote ANSI caller with an
// hour left, nothing typed), the fuzzer's directory back on exit.
class Session {
 public:
  // A wait for a key that never comes ends the run quickly: the caller has typed all there is.
  static constexpr int64_t kStuckAfterMs = 1000;

  Session() : p_(ThePlatform()), fresh_(p_) {
    clock_.stuck_after_ms = kStuckAfterMs;
    lintel_.line = &fossil_;
    kit::DoorStateRecord& s = lintel_.DoorState;
    s.LocalMode = false;
    s.GraphicsMode = 1;
    s.MinutesLeft = 60;
  }
  ~Session() { p_.Leave(); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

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
    } catch (const platform::ProgramEnded& end) {
      exits_.End(end);
      return false;
    } catch (const platform::FakeClock::StuckWait&) {
      return false;
    }
    if (LowestFreeFd() != free_before) __builtin_trap();
    return true;
  }

  platform::FakeClock& clock() { return clock_; }
  platform::FakeFossil& fossil() { return fossil_; }
  platform::Console& console() { return console_; }
  platform::ExitPath& exits() { return exits_; }
  kit::Lintel& lintel() { return lintel_; }
  kit::DoorStateRecord& state() { return lintel_.DoorState; }
  door::Door& door() { return door_; }

 private:
  static int LowestFreeFd() {
    const int fd = dup(0);
    if (fd >= 0) close(fd);
    return fd;
  }

  Platform& p_;
  Fresh fresh_;
  platform::ExitPath exits_;
  platform::FakeClock clock_;
  platform::FakeFossil fossil_{&clock_};
  platform::Console console_{clock_, exits_, platform::Console::ForTest{}};
  platform::ConsoleVideo video_{console_};
  platform::PosixFiles files_;
  kit::Lintel lintel_{clock_, console_, video_, files_};
  door::Door door_{lintel_, exits_};
};

}  // namespace fuzzing
