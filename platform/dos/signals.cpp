/*
 * Records signals in flags that stay set and puts a byte in a pipe, so a wait polling its read end
 * wakes even if the signal came just before. Draining leaves the flags set.
 */
#include "platform/dos/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace platform {
namespace {

volatile sig_atomic_t g_hangup = 0;
volatile sig_atomic_t g_break = 0;
int g_wake[2] = {-1, -1};

void Wake() {
  if (g_wake[1] >= 0) {
    char b = 1;
    ssize_t ignored = write(g_wake[1], &b, 1);
    (void)ignored;
  }
}

void OnSignal(int sig) {
  // The write in Wake may change errno under the code the signal interrupted.
  int saved = errno;
  if (sig == SIGINT) {
    g_break = 1;
  } else {
    g_hangup = 1;
  }
  Wake();
  errno = saved;
}

}  // namespace

void InstallSignalWatch() {
  if (g_wake[0] < 0) {
    // Non-blocking at both ends: a full pipe cannot hang the handler, and DrainSignalWake's loop
    // ends once the pipe is empty.
    if (pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
      g_wake[0] = g_wake[1] = -1;
    }
  }
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a blocked read or poll returns with EINTR
  sigaction(SIGHUP, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

bool HangupSignalled() { return g_hangup != 0; }
bool BreakSignalled() { return g_break != 0; }
int SignalWakeFd() { return g_wake[0]; }

void DrainSignalWake() {
  if (g_wake[0] < 0) return;
  char buf[64];
  while (read(g_wake[0], buf, sizeof buf) > 0) {
  }
}

void WakeWaits() {
  const int saved = errno;
  Wake();
  errno = saved;
}

void ClearSignalsForTest() {
  g_hangup = 0;
  g_break = 0;
  DrainSignalWake();
}

}  // namespace platform
