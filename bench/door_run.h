// Small helpers shared by the benchmarks that run the door program itself: the clock, the
// files a run needs, and what a running process has cost so far.
#ifndef ASKWELL_BENCH_DOOR_RUN_H_
#define ASKWELL_BENCH_DOOR_RUN_H_

#include <sys/types.h>
#include <time.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace bench {

// Seconds on the monotonic clock.
inline double Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

inline void WriteFile(const std::string& name, const std::string& bytes) {
  std::ofstream(name, std::ios::binary) << bytes;
}

// A DORINFO1.DEF for a remote caller on COM1 with 45 minutes left; `ansi` sets the graphics
// line.
inline std::string DropFile(bool ansi) {
  return std::string(
             "BENCH BBS\r\nJANE\r\nDOE\r\nCOM1\r\n38400 BAUD,N,8,1\r\n0\r\nJOHN\r\nSMITH\r\n") +
         "NEW YORK, NY\r\n" + (ansi ? "1" : "0") + "\r\n20\r\n45\r\n";
}

// CPU time of a running process in ms (from the scheduler's nanosecond count), and its
// context switches (each one a wake-up from a wait, or a preemption).
inline void ProcessCost(pid_t pid, double* cpu_ms, long* wakeups) {
  std::ifstream sched("/proc/" + std::to_string(pid) + "/schedstat");
  long long on_cpu_ns = 0;
  sched >> on_cpu_ns;
  *cpu_ms = on_cpu_ns / 1e6;
  std::ifstream st("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  *wakeups = 0;
  while (std::getline(st, line)) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) *wakeups += std::atol(line.c_str() + 24);
    if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) *wakeups += std::atol(line.c_str() + 27);
  }
}

}  // namespace bench

#endif  // ASKWELL_BENCH_DOOR_RUN_H_
