// Prints what reading back a large answer file costs the door: ANSWERED (is there a block of
// this caller?) and TALLY (every whole block read, one slot's answers counted), against a plain
// scan of the same bytes for line ends. The file is warm in the page cache (one read first),
// so the figures are the door's own work, not the disk's.
//   scan        read in 1 MiB pieces, line ends counted with memchr
//   answered    quest::HasBlockOf for a caller with no block (the whole file is looked at)
//   answered@   the same for the caller of the last block
//   blocks      quest::ReadAnswerFile into an AnswerBlockReader of whole blocks, the second
//               answer of each block counted by its folded text
//   tally       the same counts as the door's TALLY makes them: a reader of answers alone
//               (its counts must be those of the blocks read whole)
// and the whole door (askwell1 with its caller on a socket pair), from its start to its end,
// running a script of QUIT alone, of ANSWERED then QUIT, and of TALLY then QUIT (wall and CPU
// time; the difference to QUIT alone is the command's).
// Usage: bench_answer_file_scan [megabytes] [runs]   (default 100 MB, 5 runs; the median)
#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/dos/files.h"
#include "quest/answer_format.h"
#include "tests/support/launcher.h"

namespace {

double NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Blocks of three answers by callers of a thousand names, about `bytes` of them.
std::string Blocks(std::size_t bytes, std::string* last_name) {
  static const char* const kColours[] = {"red", "Blue", "green ", "RED", "yellow"};
  const std::string dash = quest::DashLine() + "\r\n";
  std::string out;
  out.reserve(bytes + 512);
  for (std::size_t i = 0; out.size() < bytes; ++i) {
    // The last block is the only one of its caller.
    *last_name = out.size() + 1024 < bytes ? "Caller " + std::to_string(i % 1000) : "Last Caller";
    out += dash + quest::HeadingLine(*last_name, 2, 6, 1991, 14, 5) + "\r\n" + dash;
    out += "Somebody Of Town " + std::to_string(i) + "\r\n";
    out += std::string(kColours[i % 5]) + "\r\n";
    out += "A comment that a caller typed, of a length that answers often have\r\n";
    out += dash;
  }
  return out;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double Time(int runs, const std::function<void()>& fn) {
  std::vector<double> ms;
  for (int r = 0; r < runs; ++r) {
    const double start = NowMs();
    fn();
    ms.push_back(NowMs() - start);
  }
  return Median(ms);
}

// One call of the door in `dir` running QUESTT.Q-A; its wall and CPU time in ms.
bool DoorCall(const std::string& dir, double* wall_ms, double* cpu_ms) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
  testsupport::Launch launch;
  launch.program = ASKWELL_DOOR_BIN;
  launch.args = {"T"};
  launch.dir = dir;
  launch.env = testsupport::CleanEnvironment();
  launch.env.push_back("ASKWELL_LINE=fd:3");
  launch.fds = {{3, pair[1]}};
  const double start = NowMs();
  const pid_t pid = testsupport::Spawn(launch);
  close(pair[1]);
  if (pid < 0) {
    close(pair[0]);
    return false;
  }
  char buf[4096];
  while (read(pair[0], buf, sizeof buf) > 0) {
  }
  const testsupport::Ended end = testsupport::WaitEnd(pid, 60000);
  *wall_ms = NowMs() - start;
  *cpu_ms = end.cpu_s * 1e3;
  close(pair[0]);
  return end.exit_code == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/askwell-bench-XXXXXX";
  if (mkdtemp(folder.data()) == nullptr) return 1;
  const char* dir = folder.c_str();
  const std::string path = std::string(dir) + "/QUESTT.ASW";
  std::string last;
  {
    const std::string bytes = Blocks(megabytes << 20, &last);
    std::ofstream(path, std::ios::binary) << bytes;
    std::printf("answer file: %.1f MB\n", bytes.size() / 1048576.0);
  }
  platform::PosixFiles files;
  platform::File file;
  if (!files.Open(path, O_RDONLY, 0, &file).ok()) return 1;

  std::size_t lines = 0;
  auto scan = [&] {
    lines = 0;
    std::string piece(1 << 20, '\0');
    off_t offset = 0;
    std::size_t got = 0;
    do {
      (void)files.ReadAt(file, offset, piece.data(), piece.size(), &got);
      offset += static_cast<off_t>(got);
      for (const char* p = piece.data();
           (p = static_cast<const char*>(std::memchr(p, '\n', piece.data() + got - p))); ++p) {
        ++lines;
      }
    } while (got == piece.size());
  };
  scan();  // warms the page cache
  const double scan_ms = Time(runs, scan);

  bool found = true;
  const double absent_ms = Time(
      runs, [&] { (void)quest::HasBlockOf(files, file, quest::CallerKey("NOBODY HERE"), &found); });
  const bool absent_found = found;
  const double last_ms =
      Time(runs, [&] { (void)quest::HasBlockOf(files, file, quest::CallerKey(last), &found); });
  const bool last_found = found;

  std::size_t blocks = 0;
  std::map<std::string, std::size_t> counts;
  const double blocks_ms = Time(runs, [&] {
    blocks = 0;
    counts.clear();
    quest::AnswerBlockReader reader([&](const quest::AnswerBlock& b) {
      ++blocks;
      if (b.answers.size() == 3) ++counts[quest::FoldAnswer(quest::TrimAnswer(b.answers[1]))];
    });
    (void)quest::ReadAnswerFile(files, file, reader);
  });
  const std::map<std::string, std::size_t> block_counts = counts;
  std::string folded;
  const double tally_ms = Time(runs, [&] {
    blocks = 0;
    counts.clear();
    quest::AnswerBlockReader reader(
        quest::AnswerBlockReader::AnswersSink([&](std::span<const std::string_view> answers) {
          ++blocks;
          if (answers.size() != 3) return;
          quest::FoldAnswerInto(quest::TrimmedAnswer(answers[1]), &folded);
          auto at = counts.find(folded);
          if (at == counts.end()) at = counts.emplace(folded, 0).first;
          ++at->second;
        }));
    (void)quest::ReadAnswerFile(files, file, reader);
  });
  const bool same_counts = counts == block_counts;
  (void)files.Close(file);

  // The door itself, on the same file: the questions make the second answer slot 2.
  const std::string quit = "QUIT\r\n";
  const std::string questions = "LABEL Q\r\nASK 40  1\r\nASK 20  2\r\nASK 70  3\r\nGOTO Q\r\n";
  struct DoorFigure {
    const char* name;
    std::string script;
    double wall = 0, cpu = 0;
  } calls[] = {{"door QUIT", quit + questions},
               {"door ANSWERED", "ANSWERED Q\r\n" + quit + questions},
               {"door TALLY", "TALLY 2\r\n" + quit + questions}};
  std::ofstream(std::string(dir) + "/DORINFO1.DEF", std::ios::binary)
      << "BENCH BBS\r\nJANE\r\nDOE\r\nCOM1\r\n38400 BAUD,N,8,1\r\n0\r\nJOHN\r\nSMITH\r\n"
         "NEW YORK, NY\r\n1\r\n20\r\n45\r\n";
  bool door_ok = true;
  for (DoorFigure& c : calls) {
    std::ofstream(std::string(dir) + "/QUESTT.Q-A", std::ios::binary) << c.script;
    std::vector<double> wall, cpu;
    for (int r = 0; r < runs; ++r) {
      double w = 0, u = 0;
      door_ok = DoorCall(dir, &w, &u) && door_ok;
      wall.push_back(w);
      cpu.push_back(u);
    }
    c.wall = Median(wall);
    c.cpu = Median(cpu);
  }
  for (const char* name : {"/QUESTT.Q-A", "/DORINFO1.DEF"})
    unlink((std::string(dir) + name).c_str());
  unlink(path.c_str());
  rmdir(dir);

  std::printf("scan        %8.1f ms  (%zu lines)\n", scan_ms, lines);
  std::printf("answered    %8.1f ms  (found: %s)\n", absent_ms, absent_found ? "yes" : "no");
  std::printf("answered@   %8.1f ms  (found: %s)\n", last_ms, last_found ? "yes" : "no");
  std::printf("blocks      %8.1f ms  (every block read whole)\n", blocks_ms);
  std::printf("tally       %8.1f ms  (%zu blocks, %zu groups%s)\n", tally_ms, blocks, counts.size(),
              same_counts ? "" : ", NOT the counts of the blocks read whole");
  for (const DoorFigure& c : calls) {
    std::printf("%-14s %8.1f ms wall %8.1f ms CPU\n", c.name, c.wall, c.cpu);
  }
  if (!door_ok) std::printf("a door call did not end with code 0\n");
  return absent_found || !last_found || !door_ok || !same_counts ? 1 : 0;
}
