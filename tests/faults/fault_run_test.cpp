// RunFaulty itself: a run that cannot be set up (no descriptor left for the line, a pipe or
// the local terminal) says why and leaves the test process with the descriptors it had, so
// that a suite of hundreds of runs never runs out of them.
#include "tests/faults/fault_run.h"

#include <dirent.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <string>

namespace {

// The descriptors open in this process now. Exact here: each test of the suite runs in a
// process of its own and this one starts no thread, so nothing else opens or closes one
// meanwhile.
int OpenDescriptors() {
  DIR* d = opendir("/proc/self/fd");
  if (d == nullptr) return -1;
  int n = 0;
  while (readdir(d) != nullptr) ++n;
  closedir(d);
  return n;
}

// The lowest descriptor number a new descriptor would take.
int LowestFree() {
  const int probe = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (probe >= 0) close(probe);
  return probe;
}

// Allows only `more` descriptors above the ones open now (which must have no gaps below the
// lowest free number), for as long as it lives.
class DescriptorLimit {
 public:
  explicit DescriptorLimit(int more) {
    getrlimit(RLIMIT_NOFILE, &before_);
    rlimit lower = before_;
    lower.rlim_cur = static_cast<rlim_t>(LowestFree() + more);
    setrlimit(RLIMIT_NOFILE, &lower);
  }
  ~DescriptorLimit() { setrlimit(RLIMIT_NOFILE, &before_); }
  DescriptorLimit(const DescriptorLimit&) = delete;
  DescriptorLimit& operator=(const DescriptorLimit&) = delete;

 private:
  rlimit before_{};
};

struct LineCase {
  const char* name;
  faults::Line line;
  bool console_terminal;
};

// With 0, 1, 2, ... descriptors to spare, each step of the set-up in turn is the one that
// fails (the caller's line, the output pipes, the local terminal), until the run starts; the
// failures are reported as the test's, and every descriptor a run opened is closed at its end.
TEST(FaultRun, EveryWayOutClosesWhatTheRunOpened) {
  const LineCase rows[] = {{"socket", faults::Line::kSocket, false},
                           {"pty", faults::Line::kPty, false},
                           {"pipes", faults::Line::kPipe, false},
                           {"socket, local terminal", faults::Line::kSocket, true},
                           {"pipes, local terminal", faults::Line::kPipe, true}};
  faults::RunDir dir;  // empty: a door that starts ends at once, missing its drop file
  for (const LineCase& r : rows) {
    bool started = false;
    for (int more = 0; more <= 16; ++more) {
      SCOPED_TRACE(std::string(r.name) + ", descriptors to spare: " + std::to_string(more));
      faults::FaultLaunch launch;
      launch.dir = dir.path();
      launch.line = r.line;
      launch.console_terminal = r.console_terminal;
      launch.timeout_ms = 5000;
      const int before = OpenDescriptors();
      ::testing::TestPartResultArray failures;
      faults::FaultRun run;
      {
        DescriptorLimit limit(more);
        ::testing::ScopedFakeTestPartResultReporter intercept(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        run = faults::RunFaulty(launch);
      }
      EXPECT_EQ(OpenDescriptors(), before);
      EXPECT_FALSE(run.timed_out);
      // A run that could not be set up says which call failed; one that started reports
      // nothing and the door's end.
      for (int i = 0; i < failures.size(); ++i) {
        const std::string message = failures.GetTestPartResult(i).message();
        EXPECT_NE(message.find(": "), std::string::npos) << message;
      }
      if (failures.size() == 0) {
        started = true;
        EXPECT_GE(run.exit_code, 0) << run.errors;
      }
    }
    EXPECT_TRUE(started) << r.name << ": no run had the descriptors to start";
  }
}

}  // namespace
