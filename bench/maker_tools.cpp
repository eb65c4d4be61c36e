// Prints what the sysop's answer tools cost on a large answer file: askmaker --answers as CSV
// and JSON and --tally (text), each run as a program of its own with its output thrown away,
// against a streaming reference: python3's csv module writing the same rows, reading the file
// line by line. Figures: wall time (the median of the runs) and peak resident memory (the
// largest of the runs, as getrusage of the child gives it), and our time over the reference's.
// Also askmaker --check on a script of 200,000 lines.
// The files are made with a fixed seed in a temporary folder, which is removed at the end.
// Usage: bench_maker_tools [--gb] [runs]   (100 MB, with --gb also 1 GB; 3 runs)
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "quest/answer_format.h"

namespace {

// askmaker stands beside the door in the build folder.
std::string Askmaker() {
  std::string door = ASKWELL_DOOR_BIN;
  return door.substr(0, door.rfind('/') + 1) + "askmaker";
}

double NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

struct Figure {
  double ms = 0;
  long peak_kb = 0;
  bool ok = true;
};

// Runs the program in `dir`, its output to /dev/null; wall time and peak memory.
Figure RunOnce(const std::string& dir, const std::vector<std::string>& argv) {
  Figure f;
  const double start = NowMs();
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    if (chdir(dir.c_str()) != 0) _exit(120);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(121);
  }
  int status = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return {0, 0, false};
  f.ms = NowMs() - start;
  f.peak_kb = usage.ru_maxrss;
  f.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return f;
}

Figure Run(const std::string& dir, const std::vector<std::string>& argv, int runs) {
  std::vector<double> ms;
  Figure all;
  for (int r = 0; r < runs; ++r) {
    const Figure f = RunOnce(dir, argv);
    ms.push_back(f.ms);
    all.peak_kb = std::max(all.peak_kb, f.peak_kb);
    all.ok = all.ok && f.ok;
  }
  std::sort(ms.begin(), ms.end());
  all.ms = ms[ms.size() / 2];
  return all;
}

// The questionnaire the answers are of: a name, an age and a comment.
constexpr const char kScript[] =
    "DISPLAY 11 0 NAME?\r\nASK 20  1\r\nDISPLAY 11 0 AGE:\r\nASK  3  2\r\n"
    "DISPLAYLF 11 0 ANY COMMENTS?\r\nASK 60  3\r\nPOSTINFO\r\nQUIT\r\n";

// Blocks of three answers by a thousand callers, about `bytes` of them.
void WriteAnswers(const std::string& path, std::size_t bytes) {
  static const char* const kComments[] = {"none", "Nice board!", "more files, please", "NONE",
                                          "the door games are slow at night"};
  std::mt19937 random(1991);
  const std::string dash = quest::DashLine() + "\r\n";
  std::ofstream file(path, std::ios::binary);
  std::string block;
  for (std::size_t written = 0; written < bytes; written += block.size()) {
    const std::string name = "Caller " + std::to_string(random() % 1000);
    block = dash +
            quest::HeadingLine(name, 1 + random() % 12, 1 + random() % 28, 1990 + random() % 10,
                               random() % 24, random() % 60) +
            "\r\n" + dash + name + "\r\n" + std::to_string(16 + random() % 60) + "\r\n" +
            kComments[random() % 5] + "\r\n" + dash;
    file << block;
  }
}

// The reference: the rows of --answers --format csv, from a reading of the file line by line.
constexpr const char kPython[] = R"(import csv, sys
DASH = '-' * 77
out = csv.writer(sys.stdout, lineterminator='\r\n')
out.writerow(['name', 'date', 'NAME?', 'AGE:', 'ANY COMMENTS?'])
state, row = 0, None
with open(sys.argv[1], encoding='cp437', newline='') as f:
    for line in f:
        line = line.rstrip('\r\n')
        if state == 0:
            state = 1 if line == DASH else 0
        elif state == 1:
            d = line[-17:]
            row = [line[:-42], '19%s-%s-%s %s' % (d[6:8], d[0:2], d[3:5], d[-5:])]
            state = 2
        elif state == 2:
            state = 3
        elif line == DASH:
            out.writerow(row)
            state = 0
        else:
            row.append(line)
)";

// A script of `lines` lines without a finding: questions in a ring of jumps.
void WriteScript(const std::string& path, std::size_t lines) {
  std::ofstream file(path, std::ios::binary);
  char line[128];
  for (std::size_t i = 0; i + 2 < lines; i += 4) {
    const unsigned slot = 1 + static_cast<unsigned>(i % 20);
    const std::string label = "L" + std::to_string(i);
    const std::string next =
        "L" + std::to_string((i + 4) % lines < lines - 2 ? (i + 4) % lines : 0);
    std::snprintf(line, sizeof line, "LABEL %s\r\nDISPLAY 11 0 QUESTION %zu?\r\nASK 20  %u\r\n",
                  label.c_str(), i, slot);
    file << line;
    std::snprintf(line, sizeof line, "WHENANSWER %-2u %-8s Y\r\n", slot, next.c_str());
    file << line;
  }
  file << "POSTINFO\r\nQUIT\r\n";
}

void Print(const char* name, const Figure& f, const Figure& reference) {
  std::printf("  %-28s %9.1f ms %8.1f MiB   %.2f of the reference%s\n", name, f.ms,
              f.peak_kb / 1024.0, f.ms / reference.ms, f.ok ? "" : "   (FAILED)");
}

}  // namespace

int main(int argc, char** argv) {
  bool gb = false;
  int runs = 3;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--gb") == 0) {
      gb = true;
    } else {
      runs = std::max(1, std::atoi(argv[i]));
    }
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/askwell-bench-XXXXXX";
  if (mkdtemp(folder.data()) == nullptr) return 1;
  const std::string askmaker = Askmaker();
  std::ofstream(folder + "/QUESTT.Q-A", std::ios::binary) << kScript;
  std::ofstream(folder + "/reference.py", std::ios::binary) << kPython;
  bool ok = true;

  std::vector<std::size_t> sizes = {100u << 20};
  if (gb) sizes.push_back(std::size_t{1} << 30);
  for (const std::size_t size : sizes) {
    WriteAnswers(folder + "/QUESTT.ASW", size);
    std::printf("answer file of %zu MiB, %d runs:\n", size >> 20, runs);
    const Figure reference = Run(folder, {"python3", "reference.py", "QUESTT.ASW"}, runs);
    Print("python3 csv (reference)", reference, reference);
    const Figure csv = Run(folder, {askmaker, "--answers", "T", "--format", "csv"}, runs);
    Print("--answers --format csv", csv, reference);
    const Figure json = Run(folder, {askmaker, "--answers", "T", "--format", "json"}, runs);
    Print("--answers --format json", json, reference);
    const Figure tally = Run(folder, {askmaker, "--tally", "T"}, runs);
    Print("--tally", tally, reference);
    const Figure tally_json = Run(folder, {askmaker, "--tally", "T", "--format", "json"}, runs);
    Print("--tally --format json", tally_json, reference);
    const Figure latest =
        Run(folder, {askmaker, "--answers", "T", "--format", "csv", "--latest"}, runs);
    Print("--answers csv --latest", latest, reference);
    ok = ok && reference.ok && csv.ok && json.ok && tally.ok && tally_json.ok && latest.ok;
    unlink((folder + "/QUESTT.ASW").c_str());
  }

  for (const std::size_t lines : {20000u, 200000u}) {
    WriteScript(folder + "/QUESTC.Q-A", lines);
    const Figure check = Run(folder, {askmaker, "--check", "C"}, runs);
    std::printf("--check, %zu lines: %9.1f ms %8.1f MiB\n", lines, check.ms,
                check.peak_kb / 1024.0);
  }
  for (const char* name : {"/QUESTC.Q-A", "/QUESTT.Q-A", "/reference.py"}) {
    unlink((folder + name).c_str());
  }
  rmdir(folder.c_str());
  return ok ? 0 : 1;
}
