// The harness itself. RunFaulty: a run that cannot be set up (no descriptor left for the line,
// a pipe or the local terminal) says why and leaves the test process with the descriptors it
// had, so that a suite of hundreds of runs never runs out of them. LockHolder: another node's
// lock, and nothing else of the test's.
#include "tests/faults/fault_run.h"

#include <dirent.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <string>

#include "tests/support/lock_holder.h"

namespace {

// The descriptors open in this process now. A fair count of what a run left open only while
// no other thread opens or closes any: this test starts none, ctest runs each test in a
// process of its own, and no test of the suite leaves a thread running.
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

// RunFaulty with the failures it reports kept in `failures` rather than failing the test.
// The reporter comes from the GoogleTest library, which is built without the sanitizers:
// UBSan's vptr check cannot see its type and would call it no object of it.
#if defined(__clang__) || defined(__GNUC__)
__attribute__((no_sanitize("vptr")))
#endif
faults::FaultRun
RunIntercepted(const faults::FaultLaunch& launch, ::testing::TestPartResultArray* failures) {
  ::testing::ScopedFakeTestPartResultReporter intercept(
      ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, failures);
  return faults::RunFaulty(launch);
}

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
        run = RunIntercepted(launch, &failures);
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

// The holder takes read and write locks on ranges as asked, says when it cannot, lets go by
// itself when its time is up, and keeps none of the test's descriptors: a caller's line open
// in the test when a holder starts still ends when the test closes it.
TEST(LockHolder, HoldsItsLockAndNothingElse) {
  faults::RunDir dir;
  dir.Write("records.dat", std::string(100, 'r'));
  const std::string path = dir.At("records.dat");
  int line[2];
  ASSERT_EQ(pipe2(line, O_CLOEXEC), 0);
  testsupport::LockHolder shared;
  ASSERT_TRUE(shared.Hold(path, {.exclusive = false, .length = 10}));
  close(line[1]);
  // With its only writer gone, the line reads as ended at once.
  pollfd p{line[0], POLLIN, 0};
  char c = 0;
  const bool ended = poll(&p, 1, 5000) == 1 && read(line[0], &c, 1) == 0;
  EXPECT_TRUE(ended) << "the holder keeps the test's end of the line open";
  close(line[0]);

  struct Row {
    const char* name;
    testsupport::HeldLock lock;
    bool taken;
  } rows[] = {{"a read lock beside it", {.exclusive = false, .length = 10}, true},
              {"a write lock on a byte of it", {.start = 5, .length = 1}, false},
              {"a write lock after it", {.start = 10}, true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    testsupport::LockHolder other;
    EXPECT_EQ(other.Hold(path, r.lock), r.taken);
    EXPECT_EQ(other.holding(), r.taken);
  }
  testsupport::LockHolder missing;
  EXPECT_FALSE(missing.Hold(dir.At("absent.dat")));

  shared.Release();
  testsupport::LockHolder timed, next;
  ASSERT_TRUE(timed.Hold(path, {.for_ms = 200}));
  EXPECT_FALSE(next.Hold(path));
  while (!next.Hold(path) && faults::NowMs() - timed.held_at() < 10000) usleep(10000);
  EXPECT_TRUE(next.holding());
  EXPECT_GE(faults::NowMs() - timed.held_at(), 200);
}

}  // namespace
