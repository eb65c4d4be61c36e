// Callers who send far more than anyone types, read far slower than the door writes, or hang
// up in the middle of a huge display file, and display files that never end: the door stays
// small and ends in time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ostream>
#include <string>

#include "tests/faults/fault_run.h"

namespace {

// The peak memory a door may reach in these runs: 5 MB, where its start-up and a whole run
// take about 3 MB. AddressSanitizer maps much more for itself; in such a build the bound is
// what a door that asks one question reaches, and 2 MB more. The door waits for its answer,
// so that its memory is read while it runs, not before it has started.
long PeakRssBoundKb();
// A fault is noticed within a second on a quiet machine; the bound is wider so that a loaded
// test machine does not fail the test. The time is printed.
constexpr long long kReactionBoundMs = 5000;

std::string Tail(const std::string& s) {
  return s.substr(s.size() - std::min<size_t>(s.size(), 200));
}

#if defined(__SANITIZE_ADDRESS__)
#define FAULTS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FAULTS_ASAN 1
#endif
#endif

#if defined(FAULTS_ASAN)
long PeakRssBoundKb() {
  static const long bound = [] {
    faults::RunDir dir;
    dir.Write("DORINFO1.DEF", faults::kDemoDrop);
    dir.Write("QUESTQ.Q-A", "DISPLAYLF 14 0 NAME?\r\nASK 30  1\r\nQUIT\r\n");
    faults::FaultLaunch launch;
    launch.dir = dir.path();
    launch.args = {"Q"};
    launch.steps = {{"NAME?", "Pat\r"}};
    const faults::FaultRun run = faults::RunFaulty(launch);
    std::printf("a door that asks one question: peak memory %ld KB\n", run.peak_rss_kb);
    return run.peak_rss_kb + 2048;
  }();
  return bound;
}
#else
long PeakRssBoundKb() { return 5 * 1024; }
#endif

// A display file of `size` bytes with only its first `text` bytes on disk: the rest is a hole,
// read as NUL bytes, which stand for themselves like any other character.
void WriteSparse(const faults::RunDir& dir, const std::string& name, const std::string& text,
                 off_t size) {
  dir.Write(name, text);
  ASSERT_EQ(truncate(dir.At(name).c_str(), size), 0) << strerror(errno);
}

std::string Art(size_t size) {
  std::string art;
  for (int row = 0; art.size() < size; ++row) {
    art += "\x1b[1;3" + std::to_string(row % 8) + "m" + std::string(70, 'A' + row % 26) + "\r\n";
  }
  return art;
}

TEST(Flood, TwentyMegabytesOfKeysKeepTheDoorSmall) {
  faults::RunDir dir;
  dir.Write("DORINFO1.DEF", faults::kDemoDrop);
  dir.Write("QUESTF.Q-A", "DISPLAYLF 14 0 NAME?\r\nASK 30  1\r\nLISTANSWER 1\r\nQUIT\r\n");
  faults::FaultLaunch launch;
  launch.dir = dir.path();
  launch.args = {"F"};
  launch.flood_after = "NAME?";
  launch.flood_bytes = 20u << 20;
  launch.flood_byte = 'X';
  // Once the door has taken the flood off the line, Enter ends the answer.
  launch.steps = {{"NAME?", "\r"}};
  launch.keep_bytes = 65536;
  launch.timeout_ms = 30000;
  const faults::FaultRun run = faults::RunFaulty(launch);
  std::printf("20 MB of keys: the door ended after %lld ms, peak memory %ld KB\n", run.ran_ms,
              run.peak_rss_kb);
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_code, 0) << Tail(run.local);
  EXPECT_NE(run.caller.find(std::string(30, 'X') + "\r\n"), std::string::npos)
      << "the answer is the first 30 keys: " << Tail(run.caller);
  EXPECT_GT(run.peak_rss_kb, 0);
  EXPECT_LT(run.peak_rss_kb, PeakRssBoundKb());
}

struct SlowReaderCase {
  const char* name;
  faults::Line line;
};
inline void PrintTo(const SlowReaderCase& c, std::ostream* os) { *os << c.name; }

class HeldOutputTest : public ::testing::TestWithParam<SlowReaderCase> {};

// A 30 MB file read 4 KB at a time, 8 MB a second: far slower than the door writes, so with
// OUTBUFF=ON the line never empties and the door holds the most it ever holds for the whole
// file.
TEST_P(HeldOutputTest, ThirtyMegabytesToASlowReaderKeepTheDoorSmall) {
  faults::RunDir dir;
  dir.Write("DORINFO1.DEF", faults::kDemoDrop);
  const std::string art = Art(1 << 20);
  WriteSparse(dir, "BIG.ANS", art, 30 << 20);
  dir.Write("QUESTB.Q-A", "DISPLAYFILE BIG\r\nQUIT\r\n");
  faults::FaultLaunch launch;
  launch.dir = dir.path();
  launch.args = {"B"};
  launch.env = {"OUTBUFF=ON"};
  launch.line = GetParam().line;
  launch.caller_bps = 8 << 20;
  launch.caller_chunk = 4096;
  launch.keep_bytes = 65536;
  launch.timeout_ms = 60000;
  const faults::FaultRun run = faults::RunFaulty(launch);
  std::printf("%s: 30 MB read at 8 MB/s in %lld ms, peak memory %ld KB\n", GetParam().name,
              run.ran_ms, run.peak_rss_kb);
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_code, 0) << Tail(run.local);
  EXPECT_GE(run.caller_bytes, 30u << 20);
  EXPECT_NE(run.caller.find("Now back to "), std::string::npos);
  EXPECT_GT(run.peak_rss_kb, 0);
  EXPECT_LT(run.peak_rss_kb, PeakRssBoundKb());
}

const SlowReaderCase kSlowReaders[] = {
    {"Pipe", faults::Line::kPipe},
    {"Pty", faults::Line::kPty},
};

INSTANTIATE_TEST_SUITE_P(Line, HeldOutputTest, ::testing::ValuesIn(kSlowReaders),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Without OUTBUFF every byte waits for the line: 100 MB would take minutes to send, and the
// caller hangs up once the first 256 KB have arrived.
TEST(Flood, HangUpInTheMiddleOfAHugeFileEndsTheCallAtOnce) {
  faults::RunDir dir;
  dir.Write("DORINFO1.DEF", faults::kDemoDrop);
  WriteSparse(dir, "HUGE.ANS", Art(1 << 20), 100 << 20);
  dir.Write("QUESTH.Q-A", "DISPLAYFILE HUGE\r\nQUIT\r\n");
  faults::FaultLaunch launch;
  launch.dir = dir.path();
  launch.args = {"H"};
  launch.trigger_after = 256 << 10;
  launch.keep_bytes = 65536;
  launch.timeout_ms = 60000;
  const faults::FaultRun run = faults::RunFaulty(launch);
  std::printf("hang-up after 256 KB of 100 MB: the door ended %lld ms later, peak memory %ld KB\n",
              run.reaction_ms, run.peak_rss_kb);
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_TRUE(faults::EndsWith(run.local, faults::Report(1, "Carrier Lost!"))) << Tail(run.local);
  EXPECT_LT(run.reaction_ms, kReactionBoundMs);
  EXPECT_LT(run.peak_rss_kb, PeakRssBoundKb());
}

// A FIFO nobody writes to (an open for reading would wait for a writer for ever) and a
// device that never ends are no display files: each gets the missing-file message.
TEST(Flood, DisplayFilesThatAreNoFilesGetTheMissingFileMessage) {
  faults::RunDir dir;
  dir.Write("DORINFO1.DEF", faults::kDemoDrop);
  ASSERT_EQ(mkfifo(dir.At("PIPE.ASC").c_str(), 0644), 0) << strerror(errno);
  ASSERT_EQ(symlink("/dev/zero", dir.At("ZERO.ASC").c_str()), 0) << strerror(errno);
  dir.Write("QUESTN.Q-A", "DISPLAYFILE PIPE\r\nDISPLAYFILE ZERO\r\nQUIT\r\n");
  faults::FaultLaunch launch;
  launch.dir = dir.path();
  launch.args = {"N"};
  launch.keep_bytes = 65536;
  launch.timeout_ms = 10000;
  const faults::FaultRun run = faults::RunFaulty(launch);
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_code, 0);
  const size_t first = run.caller.find("ShowFile Error: missing file: ");
  const size_t second = run.caller.find("ShowFile Error: missing file: ", first + 1);
  EXPECT_LT(first, run.caller.find("PIPE.ASC\r\n")) << Tail(run.caller);
  EXPECT_LT(second, run.caller.find("ZERO.ASC\r\n")) << Tail(run.caller);
  EXPECT_NE(run.caller.find("Now back to "), std::string::npos);
}

}  // namespace
