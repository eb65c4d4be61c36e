// A caller who stops reading while a long display file is shown: once the line takes
// nothing for the stall bound, the door ends as a lost carrier instead of hanging.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/faults/fault_run.h"

namespace {

struct StallCase {
  const char* name;
  std::vector<std::string> env;
};
// A case prints as its name in test listings.
inline void PrintTo(const StallCase& c, std::ostream* os) { *os << c.name; }

class StallTest : public ::testing::TestWithParam<StallCase> {};

TEST_P(StallTest, CallerWhoStopsReadingEndsTheCallAfterTheBound) {
  faults::RunDir dir;
  dir.Write("DORINFO1.DEF", faults::kDemoDrop);
  // Far more than the socket's buffers hold; an ANSI file is shown without page prompts.
  std::string art;
  for (int row = 0; art.size() < (4u << 20); ++row) {
    art += "\x1b[1;3" + std::to_string(row % 8) + "m" + std::string(70, 'A' + row % 26) + "\r\n";
  }
  dir.Write("LONG.ANS", art);
  dir.Write("QUESTT.Q-A", "DISPLAYFILE LONG\r\nDISPLAYLF 15 0 AFTER\r\nQUIT\r\n");
  faults::FaultLaunch launch;
  launch.dir = dir.path();
  launch.args = {"T"};
  launch.env = GetParam().env;
  launch.env.push_back("ASKWELL_STALL_SECONDS=2");
  launch.never_read = true;
  launch.caller_rcvbuf = 4096;
  launch.door_sndbuf = 4096;
  launch.timeout_ms = 30000;
  const long long start = faults::NowMs();
  const faults::FaultRun run = faults::RunFaulty(launch);
  const long long took = faults::NowMs() - start;
  std::printf("%s: the door ended %lld ms after it started\n", GetParam().name, took);
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_TRUE(faults::EndsWith(run.local, faults::Report(1, "Carrier Lost!")))
      << run.local.substr(run.local.size() - 200);
  EXPECT_EQ(run.local.find("AFTER"), std::string::npos);
  EXPECT_GE(took, 2000);
  EXPECT_LT(took, 12000);
}

const StallCase kStallCases[] = {
    {"WaitingForEachByte", {}},
    {"OutputBuffered", {"OUTBUFF=ON"}},
};

INSTANTIATE_TEST_SUITE_P(Output, StallTest, ::testing::ValuesIn(kStallCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
