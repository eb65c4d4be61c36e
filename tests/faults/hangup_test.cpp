// The caller hangs up at every point of a whole questionnaire run, or the door is told to
// stop by a signal at random moments: the door always ends as a lost carrier, soon, with
// its report, and the answer file never holds part of a block.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/faults/fault_run.h"

namespace {

using faults::FaultLaunch;
using faults::FaultRun;
using faults::Line;

// Door runs are mostly waiting on one another: many at once keep the whole table short.
constexpr int kWorkers = 24;
// A hang-up is noticed within a second on a quiet machine; the bound is wider so that a
// loaded test machine does not fail the test. The worst time is printed.
constexpr long long kReactionBoundMs = 5000;

struct Trigger {
  long after_bytes;
  int signal;  // 0: the caller hangs up
  int delay_us;
  Line line;
};

struct Outcome {
  Trigger trigger;
  FaultRun run;
  std::string answers;  // the answer file after the run
};

// Runs the demo once per trigger, many at once, each in its own directory.
std::vector<Outcome> RunAll(const std::vector<Trigger>& triggers) {
  std::vector<Outcome> outcomes(triggers.size());
  std::atomic<size_t> next{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&] {
      for (size_t i; (i = next++) < triggers.size();) {
        faults::RunDir dir;
        faults::PutDemo(dir);
        FaultLaunch launch;
        launch.dir = dir.path();
        launch.args = {"DEM"};
        launch.steps = faults::DemoCaller();
        launch.line = triggers[i].line;
        launch.trigger_after = triggers[i].after_bytes;
        launch.signal = triggers[i].signal;
        launch.signal_delay_us = triggers[i].delay_us;
        launch.timeout_ms = 30000;
        outcomes[i].trigger = triggers[i];
        outcomes[i].run = faults::RunFaulty(launch);
        outcomes[i].answers = dir.Read("QUESTDEM.ASW");
      }
    });
  }
  for (std::thread& t : workers) t.join();
  return outcomes;
}

class HangUpTest : public ::testing::Test {
 protected:
  // A whole run without faults: every byte the caller gets, and where the confirmation
  // prompt ends (from there on the caller may have confirmed and the run may end normally).
  static void SetUpTestSuite() {
    faults::RunDir dir;
    faults::PutDemo(dir);
    FaultLaunch launch;
    launch.dir = dir.path();
    launch.args = {"DEM"};
    launch.steps = faults::DemoCaller();
    const FaultRun run = faults::RunFaulty(launch);
    ASSERT_EQ(run.exit_code, 0) << run.local;
    full_ = new std::string(run.caller);
    const std::string confirm = "Is this what you wanted? ";
    const size_t at = full_->find(confirm);
    ASSERT_NE(at, std::string::npos);
    confirm_end_ = static_cast<long>(at + confirm.size());
  }
  static void TearDownTestSuite() {
    delete full_;
    full_ = nullptr;
  }

  // What every faulty run must show; returns the reaction time.
  static long long Check(const Outcome& o) {
    const Trigger& t = o.trigger;
    SCOPED_TRACE("after " + std::to_string(t.after_bytes) + " bytes, " +
                 (t.signal == 0 ? std::string("hang-up") : strsignal(t.signal)) +
                 (t.line == Line::kPty ? " on a pty" : " on a socket"));
    const FaultRun& run = o.run;
    EXPECT_FALSE(run.timed_out);
    // Before the caller could confirm, the call can only end as a lost carrier; after it,
    // the door may have finished normally before it noticed.
    const bool may_finish = t.after_bytes >= confirm_end_;
    if (may_finish && run.exit_code == 0) {
      EXPECT_TRUE(faults::EndsWith(run.local, faults::Report(0, "Normal Exit"))) << run.local;
    } else {
      EXPECT_EQ(run.exit_code, 1) << run.local;
      EXPECT_TRUE(faults::EndsWith(run.local, faults::Report(1, "Carrier Lost!"))) << run.local;
    }
    EXPECT_EQ(run.errors, "");
    int blocks = 0;
    if (o.answers != "<absent>") {
      EXPECT_EQ(
          faults::CheckWholeBlocks(o.answers, faults::kDemoUser, faults::kDemoAnswers, &blocks),
          "");
    }
    EXPECT_LE(blocks, 1);
    if (!may_finish) {
      EXPECT_EQ(blocks, 0);
    }
    if (run.exit_code == 0) {
      EXPECT_EQ(blocks, 1);
    }
    if (t.line == Line::kPty && t.signal != 0) {
      EXPECT_TRUE(run.tty_read);
      EXPECT_TRUE(run.tty_read && faults::SameTermios(run.tty_before, run.tty_after))
          << "the terminal settings were not put back";
    }
    EXPECT_LT(run.reaction_ms, kReactionBoundMs);
    return run.reaction_ms;
  }

  static void CheckAll(const std::vector<Trigger>& triggers, const char* what) {
    const std::vector<Outcome> outcomes = RunAll(triggers);
    long long worst = 0;
    double sum = 0;
    for (const Outcome& o : outcomes) {
      const long long ms = Check(o);
      worst = std::max(worst, ms);
      sum += static_cast<double>(ms);
    }
    std::printf("%s: %zu runs, reaction to the fault: worst %lld ms, mean %.1f ms\n", what,
                outcomes.size(), worst, outcomes.empty() ? 0.0 : sum / outcomes.size());
  }

  static std::string* full_;
  static long confirm_end_;
};

std::string* HangUpTest::full_ = nullptr;
long HangUpTest::confirm_end_ = 0;

TEST_F(HangUpTest, CallerDropsAfterEveryByteCountOnASocket) {
  std::vector<Trigger> triggers;
  for (long k = 0; k <= static_cast<long>(full_->size()); ++k) {
    triggers.push_back({k, 0, 0, Line::kSocket});
  }
  CheckAll(triggers, "socket hang-ups");
}

// On a terminal line both ways of losing the caller: the far end closing (the master side
// goes away) and the hang-up signal; after the signal the caller's terminal is still there
// to show that its settings were put back.
TEST_F(HangUpTest, CallerDropsOnATerminalLineAndItsSettingsComeBack) {
  std::vector<Trigger> triggers;
  // A signal is only sent once the door has said something: before that it may not have
  // started listening for signals yet.
  for (long k = 0; k <= static_cast<long>(full_->size()); k += 23) {
    triggers.push_back({k, 0, 0, Line::kPty});
    triggers.push_back({std::max(k, 1L), SIGHUP, 0, Line::kPty});
  }
  CheckAll(triggers, "terminal hang-ups");
}

// SIGHUP and SIGTERM at moments drawn from a fixed seed, so that a failure can be replayed.
TEST_F(HangUpTest, HangUpAndTerminateSignalsAtRandomMoments) {
  std::mt19937 random(19910206);
  std::uniform_int_distribution<long> byte(1, static_cast<long>(full_->size()) - 1);
  std::uniform_int_distribution<int> delay(0, 3000);
  std::vector<Trigger> triggers;
  for (int i = 0; i < 150; ++i) {
    triggers.push_back({byte(random), i % 2 ? SIGTERM : SIGHUP, delay(random), Line::kSocket});
  }
  CheckAll(triggers, "signals");
}

}  // namespace
