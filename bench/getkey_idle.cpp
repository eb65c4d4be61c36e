// Prints what an idle caller costs inside the kit's key read: the CPU time (getrusage) that
// GetKey uses while it waits for a key that arrives only after the wait, and how many times
// its wait woke up. The caller is the far end of a real socket pair, opened as an inherited
// descriptor line; the clock is the real one.
// Usage: bench_getkey_idle [seconds]   (default 30)
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>

#include "kit/doorstate.h"
#include "kit/fossillayer.h"
#include "kit/lintel.h"
#include "kit/timekeys.h"
#include "platform/console/console.h"
#include "platform/dos/clock.h"
#include "platform/dos/exit.h"
#include "platform/dos/files.h"
#include "platform/dos/settings.h"
#include "platform/fossil/fossil.h"
#include "platform/video/video.h"

namespace {

// The real clock, counting the waits that pass through it (its own hooks run first, as the
// real clock's would).
class CountingClock final : public platform::Clock {
 public:
  platform::WallTime Now() const override { return real_.Now(); }
  int64_t Millis() const override { return real_.Millis(); }
  void Pause(int ms) override {
    hooks().RunFlush();
    real_.Pause(ms);
  }
  void WaitInput(std::span<const int> fds, int64_t until_ms) override {
    ++wakeups;
    hooks().RunFlush();
    real_.WaitInput(fds, until_ms);
  }
  bool WaitOutput(int fd, int64_t until_ms) override {
    hooks().RunOutputWait();
    return real_.WaitOutput(fd, until_ms);
  }
  int wakeups = 0;

 private:
  platform::RealClock real_;
};

double CpuMs(const rusage& r) {
  return r.ru_utime.tv_sec * 1e3 + r.ru_utime.tv_usec / 1e3 + r.ru_stime.tv_sec * 1e3 +
         r.ru_stime.tv_usec / 1e3;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) {
    std::perror("socketpair");
    return 1;
  }
  const pid_t caller = fork();
  if (caller == 0) {
    close(sv[0]);
    sleep(static_cast<unsigned>(seconds));
    const char key = 'k';
    if (write(sv[1], &key, 1) != 1) _exit(1);
    char buf[256];
    while (read(sv[1], buf, sizeof buf) > 0) {
    }
    _exit(0);
  }
  close(sv[1]);

  CountingClock clock;
  platform::ExitPath exits;
  platform::Console console(clock, exits);  // shown nowhere, with no keyboard
  platform::ConsoleVideo video(console);
  platform::PosixFiles files;
  kit::Lintel k(clock, console, video, files);
  platform::Status opened;
  const std::string setting = "fd:" + std::to_string(sv[0]);
  std::unique_ptr<platform::FossilDriver> line =
      platform::OpenLineDriver(setting.c_str(), {}, clock, exits, &opened);
  k.line = line.get();
  kit::ResetDoorState(k);
  k.DoorState.LocalMode = false;
  k.DoorState.MinutesLeft = 60;
  if (!kit::FossilInit(k)) {
    std::fprintf(stderr, "line %s did not answer: %s\n", setting.c_str(),
                 platform::LineFailureText(setting.c_str(), opened).c_str());
    return 1;
  }

  rusage before, after;
  clock.wakeups = 0;
  getrusage(RUSAGE_SELF, &before);
  const int64_t start = clock.Millis();
  const uint8_t key = kit::GetKey(k);
  const int64_t waited = clock.Millis() - start;
  getrusage(RUSAGE_SELF, &after);

  std::printf("GetKey idle wait on a socket line\n");
  std::printf("  waited        %.1f s for key '%c'\n", waited / 1000.0, key);
  std::printf("  CPU time      %.2f ms\n", CpuMs(after) - CpuMs(before));
  std::printf("  wake-ups      %d\n", clock.wakeups);

  kit::FossilDeinit(k);
  k.line = nullptr;
  close(sv[0]);
  waitpid(caller, nullptr, 0);
  return 0;
}
