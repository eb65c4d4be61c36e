// Many nodes (50, 100, 200) on one questionnaire at the same moment, each caller answering,
// saving and being validated: every block whole and exactly once, every caller's record
// right and every other one untouched, every door ending normally. The callers
// confirm their saves at one instant, so every save but one finds the answer file locked and
// waits for it. The wall time, the longest save and the CPU time the doors took are printed,
// not asserted.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/faults/fault_run.h"
#include "tests/support/drop_files.h"

namespace {

std::string Last(int node) { return "NODE" + std::to_string(node); }
std::string Answer(int node) {
  return "the answer of node " + std::to_string(node) + std::string(50, '~');
}

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

// Holds every caller until all of them are there, then lets them all go at once. A node that
// never arrives (its door failed) keeps the others only until the bound.
class Gate {
 public:
  explicit Gate(int nodes) : left_(nodes) {}
  void Arrive() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (--left_ == 0) {
      opened_.notify_all();
      return;
    }
    opened_.wait_for(lock, std::chrono::seconds(90), [this] { return left_ <= 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  int left_;
};

// Room for every node's socket pair and pipes.
void RaiseOpenFileLimit() {
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }
}

class Load : public ::testing::TestWithParam<int> {};

TEST_P(Load, DoorsAnswerSaveAndValidateAtOnce) {
  const int nodes = GetParam();
  RaiseOpenFileLimit();
  faults::RunDir dir;
  faults::PutValidationFiles(dir, 50, 51);
  // Every caller has a record; they lie between records of people who are not on line, and
  // every byte of every record differs from its neighbours, so that one moved or lost shows.
  std::string users;
  std::vector<int> record_of(nodes);
  for (int r = 0, node = 0; node < nodes; ++r) {
    const bool caller = r % 3 != 0;
    const std::string name = caller ? "PAT " + Last(node) : "SOMEONE ELSE " + std::to_string(r);
    users += testsupport::UserRecord(
        name, r, [r](std::size_t i) { return static_cast<char>((r * 13 + i) & 0xFF); });
    if (caller) record_of[node++] = r;
  }
  dir.Write("tag/USER.LST", users);
  dir.Write("QUESTT.Q-A",
            "DISPLAYLF 15 0 FIRST?\r\nASK 80  1\r\nDISPLAYLF 15 0 SURE?\r\nASK 3   2\r\n"
            "POSTINFO\r\nVALIDATE 2  2\r\nDISPLAYLF 15 0 DONE\r\nQUIT\r\n");
  for (int node = 0; node < nodes; ++node) {
    const std::string drop = "node" + std::to_string(node);
    dir.Mkdir(drop);
    testsupport::Dorinfo caller;
    caller.last = Last(node);
    dir.Write(drop + "/DORINFO1.DEF", caller.Text());
  }

  rusage before{}, after{};
  getrusage(RUSAGE_CHILDREN, &before);
  const long long start = faults::NowMs();
  Gate gate(nodes);
  std::vector<faults::FaultRun> runs(nodes);
  std::vector<std::thread> threads;
  for (int node = 0; node < nodes; ++node) {
    threads.emplace_back([&, node] {
      faults::FaultLaunch launch;
      launch.dir = dir.path();
      launch.args = {"T", "node" + std::to_string(node)};
      // The last step only marks when DONE arrived: the save and the validation are over.
      launch.steps = {
          {"FIRST?", Answer(node) + "\r"}, {"SURE?", "yes\r"}, {"wanted? ", "y"}, {"DONE", ""}};
      launch.hold_step = 2;
      launch.hold = [&gate] { gate.Arrive(); };
      launch.timeout_ms = 240000;
      runs[node] = faults::RunFaulty(launch);
    });
  }
  for (std::thread& t : threads) t.join();
  const long long wall = faults::NowMs() - start;
  getrusage(RUSAGE_CHILDREN, &after);
  const double user = Seconds(after.ru_utime) - Seconds(before.ru_utime);
  const double system = Seconds(after.ru_stime) - Seconds(before.ru_stime);
  long long worst_save = 0;
  for (const faults::FaultRun& run : runs) {
    if (run.reply_ms.size() != 4) continue;
    worst_save = std::max(worst_save, run.reply_ms[3] - run.reply_ms[2]);
  }
  std::printf(
      "%d doors: %lld ms of wall time; longest save and validation %lld ms; CPU of the "
      "doors %.3f s user + %.3f s system (%.2f ms a door)\n",
      nodes, wall, worst_save, user, system, (user + system) * 1000 / nodes);

  for (int node = 0; node < nodes; ++node) {
    SCOPED_TRACE("node " + std::to_string(node));
    EXPECT_FALSE(runs[node].timed_out);
    EXPECT_EQ(runs[node].exit_code, 0) << runs[node].local;
    EXPECT_NE(runs[node].caller.find("DONE"), std::string::npos);
  }

  // Whole blocks, one for each node, with that node's answers.
  const std::string text = dir.Read("QUESTT.ASW");
  std::map<int, int> seen;
  const std::string dash = std::string(77, '-') + "\r\n";
  size_t at = 0;
  for (int b = 0; b < nodes; ++b) {
    SCOPED_TRACE("block " + std::to_string(b));
    const size_t head = text.find(" Questionaire answers on ", at);
    ASSERT_NE(head, std::string::npos);
    const std::string name = text.substr(at + dash.size(), head - at - dash.size());
    ASSERT_EQ(name.rfind("Pat Node", 0), 0u) << name;
    const int node = std::stoi(name.substr(8));
    // Three dash lines, the heading, the two answers, each with its CR LF.
    const size_t size = 3 * dash.size() + name.size() + 25 + 17 + 2 + Answer(node).size() + 2 + 5;
    const std::string one = text.substr(at, size);
    int blocks = 0;
    EXPECT_EQ(faults::CheckWholeBlocks(one, name, {Answer(node), "yes"}, &blocks), "");
    EXPECT_EQ(blocks, 1);
    ++seen[node];
    at += one.size();
  }
  EXPECT_EQ(at, text.size());
  EXPECT_EQ(seen.size(), static_cast<size_t>(nodes));

  std::string validated = users;
  for (int r : record_of) validated = testsupport::WithLevels(validated, r, 50, 51);
  EXPECT_EQ(dir.Read("tag/USER.LST"), validated);
}

INSTANTIATE_TEST_SUITE_P(Nodes, Load, ::testing::Values(50, 100, 200), [](const auto& param_info) {
  return std::to_string(param_info.param) + "Doors";
});

}  // namespace
