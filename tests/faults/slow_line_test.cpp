// A caller on a slow line, with OUTBUFF=ON: the door keeps what the line has not taken yet,
// so its end must wait for the line, and the sysop's screen must not run ahead of the caller.
#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string>

#include "tests/faults/fault_run.h"
#include "tests/support/test_support.h"

namespace {

// The door's end of the socket pair gets the smallest send buffer the kernel allows, which
// still holds about 4.5 KB: this many bytes reach the caller's side however slowly it reads.
constexpr long kKernelHolds = 4500;
// The file is sized so that, beyond what the kernel holds, the door itself holds 15 s of the
// line's time when the script ends: two and a half times the 3 + 3 s that the end of a call
// once gave the line. A case runs for about kKernelHolds / rate + 15 s: 34 s at 2400 bps,
// 20 s at 9600 bps.
constexpr long kDoorHoldsSeconds = 15;

struct SlowCase {
  const char* name;
  long bytes_per_second;
};
// A case prints as its name in test listings.
inline void PrintTo(const SlowCase& c, std::ostream* os) { *os << c.name; }

using testsupport::LineMark;

// An ANSI file (shown without page prompts) whose every line begins with a mark of its own
// (LineMark).
std::string MarkedArt(size_t size, int* rows) {
  std::string art;
  for (*rows = 0; art.size() < size; ++*rows) {
    art += "\x1b[1;3" + std::to_string(*rows % 8) + "m" + LineMark(*rows) + std::string(60, '.') +
           "\r\n";
  }
  return art;
}

class SlowCallerTest : public ::testing::TestWithParam<SlowCase> {};

TEST_P(SlowCallerTest, GetsEveryByteAndTheSysopSeesItInStep) {
  const long rate = GetParam().bytes_per_second;
  faults::RunDir dir;
  dir.Write("DORINFO1.DEF", faults::kDemoDrop);
  int rows = 0;
  const std::string art =
      MarkedArt(static_cast<size_t>(kKernelHolds + rate * kDoorHoldsSeconds), &rows);
  dir.Write("SLOW.ANS", art);
  dir.Write("QUESTS.Q-A", "DISPLAYFILE SLOW\r\nQUIT\r\n");
  faults::FaultLaunch launch;
  launch.dir = dir.path();
  launch.args = {"S"};
  launch.env = {"OUTBUFF=ON"};
  launch.caller_bps = rate;
  launch.caller_rcvbuf = 1;
  launch.door_sndbuf = 1;
  launch.record_arrivals = true;
  launch.console_terminal = true;
  const long long line_ms = static_cast<long long>(art.size()) * 1000 / rate;
  launch.timeout_ms = static_cast<int>(2 * line_ms + 30000);
  const faults::FaultRun run = faults::RunFaulty(launch);
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_NE(run.caller.find(art), std::string::npos) << "the caller lost part of the file";
  EXPECT_TRUE(faults::EndsWith(
      run.caller, "Now back to \x1b[0;1;36;40mWillow Creek Bbs\r\n\x1b[0;0;37;40m\r\n"))
      << "the caller lost the farewell: "
      << run.caller.substr(run.caller.size() - std::min<size_t>(run.caller.size(), 80));

  // How far the sysop's screen ran ahead of the caller, by the lines drawn on it (a line that
  // scrolled away between two repaints is never drawn). A line the caller never got counts
  // as got when it would have come at the caller's speed, or when the door ended if later.
  const size_t art_at = run.caller.find(art.substr(0, 40));
  long long lead = 0, lag = 0;
  int drawn = 0;
  for (int row = 0; row < rows; ++row) {
    const size_t in_local = run.local.find(LineMark(row));
    if (in_local == std::string::npos) continue;
    ++drawn;
    const size_t in_caller = run.caller.find(LineMark(row));
    const long long due = static_cast<long long>(art_at + art.find(LineMark(row))) * 1000 / rate;
    const long long got = in_caller == std::string::npos
                              ? std::max(run.ran_ms, due)
                              : faults::ArrivedAt(run.caller_arrivals, in_caller);
    const long long shown = faults::ArrivedAt(run.local_arrivals, in_local);
    lead = std::max(lead, got - shown);
    lag = std::max(lag, shown - got);
  }
  EXPECT_GT(drawn, 0) << "no line of the file was drawn on the local screen";
  std::printf(
      "%s: %zu bytes in %lld ms; the sysop's screen at most %lld ms ahead of the caller "
      "and %lld ms behind (%d of %d lines drawn)\n",
      GetParam().name, art.size(), run.ran_ms, lead, lag, drawn, rows);
  // About a second of line time; the rest is slack for a busy test machine.
  EXPECT_LT(lead, 2500);
}

const SlowCase kSlowCases[] = {
    {"At2400Bps", 240},
    {"At9600Bps", 960},
};

INSTANTIATE_TEST_SUITE_P(Line, SlowCallerTest, ::testing::ValuesIn(kSlowCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// A caller who reads 100 bytes every 2 s, with 2 minutes left when the call starts: the first
// time check counts the minute the door starts in, so the call must end with the time limit
// at the next minute of the wall clock, within a second, however much of the file is still to
// go. The case lasts until that minute: at most a minute.
struct OutputCase {
  const char* name;
  bool buffered;
};
inline void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }

class TimeLimitTest : public ::testing::TestWithParam<OutputCase> {};

TEST_P(TimeLimitTest, SlowReaderIsCutOffAtTheMinuteTheTimeRunsOut) {
  faults::RunDir dir;
  std::string drop = faults::kDemoDrop;
  drop.replace(drop.rfind("30\r\n"), 4, "2\r\n");
  dir.Write("DORINFO1.DEF", drop);
  int rows = 0;
  dir.Write("LONG.ANS", MarkedArt(200000, &rows));
  dir.Write("QUESTL.Q-A", "DISPLAYFILE LONG\r\nQUIT\r\n");
  faults::FaultLaunch launch;
  launch.dir = dir.path();
  launch.args = {"L"};
  if (GetParam().buffered) launch.env = {"OUTBUFF=ON"};
  launch.caller_bps = 50;
  launch.caller_rcvbuf = 1;
  launch.door_sndbuf = 1;
  launch.keep_bytes = 65536;
  launch.timeout_ms = 90000;
  // A start within a few seconds of a minute could see that minute counted as the first.
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  if (now.tv_sec % 60 >= 57) sleep(static_cast<unsigned>(61 - now.tv_sec % 60));
  clock_gettime(CLOCK_REALTIME, &now);
  const long long start_ms = now.tv_sec * 1000LL + now.tv_nsec / 1000000;
  const long long minute_ms = (now.tv_sec / 60 + 1) * 60000LL;
  const faults::FaultRun run = faults::RunFaulty(launch);
  const long long late = start_ms + run.ran_ms - minute_ms;
  std::printf("%s: the call ended %lld ms after the minute its time ran out, %zu bytes sent\n",
              GetParam().name, late, run.caller_bytes);
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_TRUE(faults::EndsWith(run.local, faults::Report(2, "Time Limit Exceeded")))
      << run.local.substr(run.local.size() - std::min<size_t>(run.local.size(), 200));
  EXPECT_GE(late, -100);
  EXPECT_LT(late, 5000);
}

const OutputCase kOutputs[] = {
    {"WaitingForEachByte", false},
    {"OutputBuffered", true},
};

INSTANTIATE_TEST_SUITE_P(Output, TimeLimitTest, ::testing::ValuesIn(kOutputs),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
