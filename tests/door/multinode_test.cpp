// Many nodes of one BBS on the same questionnaire at the same moment: every block appended
// whole, every caller validated, nothing else touched; and a save on a really full disk.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string_view>
#include <string>
#include <thread>
#include <vector>

#include "door/door.h"
#include "kit/doorstate.h"
#include "platform/dos/files.h"
#include "tests/door/door_fixture.h"
#include "tests/door/door_run.h"
#include "tests/support/bbs_files.h"
#include "tests/support/test_support.h"

namespace {

// The first test builds one BBS directory, starts a door per node on its own thread, each with a
// scripted caller, and looks at the shared answer file and user list only after all threads have
// joined. The expected user list is computed from the original bytes, so a lost or misplaced
// update shows. The second test saves from inside a small mounted filesystem that it has filled
// itself, and compares the answer file with its earlier content.
constexpr int kNodes = 50;
const std::string kDash(77, '-');

std::string CallerName(int node) { return "CALLER " + std::to_string(node); }
// Long enough that lines of two nodes mixed into one another could not go unnoticed.
std::string Answer(int node) { return "answer of node " + std::to_string(node) + std::string(60, '.'); }

// True when `s` begins with a date and time as the heading writes them: "NN/NN/NN at NN:NN".
bool IsWhen(std::string_view s) {
  constexpr std::string_view shape = "00/00/00 at 00:00";
  if (s.size() < shape.size()) return false;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const bool digit = s[i] >= '0' && s[i] <= '9';
    // A '0' in the shape accepts any digit and every other character must match itself, so
    // "99/99/99 at 99:99" passes too. Text after the 17 characters is ignored; the caller checks
    // the length.
    if (shape[i] == '0' ? !digit : s[i] != shape[i]) return false;
  }
  return true;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  // Only the pair CR LF splits. A lone CR or LF stays inside its line and makes the later
  // comparison fail.
  for (std::size_t at; (at = text.find("\r\n", from)) != std::string::npos; from = at + 2) {
    lines.push_back(text.substr(from, at - from));
  }
  // A tail without a line end becomes an extra, marked line, so a block cut short upsets the line
  // count.
  if (from != text.size()) lines.push_back(text.substr(from) + "<no line end>");
  return lines;
}

TEST(MultiNode, FiftyDoorsSaveAndValidateAtOnce) {
  testsupport::TempDir dir;
  dir.Write("STATUS.DAT", testsupport::StatusDat(100));
  dir.Write("askwell.cfg", "tag\r\ntag\r\n");
  mkdir("tag", 0755);
  const testsupport::RecordFill level_fill = [](std::size_t) { return '\x11'; };
  // Levels count from 1, so the script's level 3 is the last record, giving 70 and 71. The first
  // two hold only filler values, which would show if the wrong record were used.
  dir.Write("tag/VALIDATE.DAT", testsupport::LevelRecord(0x11, 0x11, level_fill) +
                                    testsupport::LevelRecord(0x11, 0x11, level_fill) +
                                    testsupport::LevelRecord(70, 71, level_fill));
  // The callers' records lie between records of people who are not on line.
  std::string users;
  std::vector<std::size_t> record_of(kNodes);
  for (int r = 0, node = 0; node < kNodes; ++r) {
    // Every third record, from 0 on, is someone else: node 0 gets record 1, node 1 record 2, node
    // 2 record 4, and node 49 record 74, the last.
    const bool caller = r % 3 != 0;
    const std::string name = caller ? CallerName(node) : "SOMEONE ELSE " + std::to_string(r);
    users += testsupport::UserRecord(
        name, r, [r](std::size_t i) { return static_cast<char>((r * 13 + i) & 0xFF); });
    if (caller) record_of[node++] = static_cast<std::size_t>(r);
  }
  dir.Write("tag/USER.LST", users);
  // Slot 1 takes up to 80 characters, enough for the longest answer of 77. VALIDATE reads the
  // "yes" in slot 2.
  dir.Write("QUESTT.Q-A",
            "DISPLAYLF 15 0 FIRST?\r\nASK 80  1\r\nDISPLAYLF 15 0 SURE?\r\nASK 3   2\r\n"
            "POSTINFO\r\nVALIDATE 2  3\r\nDISPLAYLF 15 0 DONE\r\nQUIT\r\n");
  for (int node = 0; node < kNodes; ++node) {
    // Each node needs its own folder because the drop file has the same name for all of them.
    const std::string drop_dir = "node" + std::to_string(node);
    mkdir(drop_dir.c_str(), 0755);
    dir.Write(drop_dir + "/DORINFO1.DEF",
              "WILLOW CREEK BBS\r\nSAM\r\nSYSOP\r\nCOM1\r\n38400 BAUD,N,8,1\r\n0\r\nCALLER\r\n" +
                  std::to_string(node) + "\r\nMILL VALLEY, CA\r\n1\r\n25\r\n30\r\n");
  }

  // Sized before any thread starts and never resized, so each thread can write its own element
  // without a lock.
  std::vector<doortest::DoorRun> runs(kNodes);
  std::vector<std::thread> nodes;
  for (int node = 0; node < kNodes; ++node) {
    // The node number is captured by value, as the loop variable moves on while the thread runs.
    nodes.emplace_back([&, node] {
      runs[node] = doortest::RunDoor(
          {dir.path(),
           {"T", "node" + std::to_string(node)},
           "",
           {{"FIRST?", Answer(node) + "\r"}, {"SURE?", "yes\r"}, {"wanted? ", "y"}},
           60000});
    });
  }
  for (std::thread& t : nodes) t.join();

  for (int node = 0; node < kNodes; ++node) {
    SCOPED_TRACE("node " + std::to_string(node));
    EXPECT_FALSE(runs[node].timed_out);
    EXPECT_EQ(runs[node].exit_code, 0) << runs[node].local;
    EXPECT_NE(runs[node].caller.find("DONE"), std::string::npos);
  }

  // Blocks of six lines each, in whatever order the nodes came, each exactly once.
  const std::vector<std::string> lines = Lines(dir.Read("QUESTT.ASW"));
  // Fatal on purpose: the loop below reads up to lines[b + 5] and relies on whole blocks of six.
  ASSERT_EQ(lines.size(), 6u * kNodes);
  std::map<int, int> seen;
  const std::string head = "Caller ", tail = " Questionaire answers on ";
  for (std::size_t b = 0; b < lines.size(); b += 6) {
    SCOPED_TRACE("block at line " + std::to_string(b));
    const std::string& heading = lines[b + 1];
    const std::size_t tail_at = heading.find(tail);
    // Must hold before the number is parsed, because stoi throws on text that is no number. The 17
    // is the length of the date and time.
    ASSERT_TRUE(heading.rfind(head, 0) == 0 && tail_at != std::string::npos &&
                heading.size() == tail_at + tail.size() + 17 &&
                IsWhen(std::string_view(heading).substr(tail_at + tail.size())))
        << heading;
    // In "Caller 7 Questionaire answers on ..." the tail starts at 8 and the head is 7 long, which
    // leaves "7".
    const int node = std::stoi(heading.substr(head.size(), tail_at - head.size()));
    ++seen[node];
    EXPECT_EQ(lines[b], kDash);
    EXPECT_EQ(lines[b + 2], kDash);
    // Compared with the answer of the node named in the heading, so a block holding another node's
    // answer fails.
    EXPECT_EQ(lines[b + 3], Answer(node));
    EXPECT_EQ(lines[b + 4], "yes");
    EXPECT_EQ(lines[b + 5], kDash);
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kNodes));
  for (const auto& [node, count] : seen) EXPECT_EQ(count, 1) << "node " << node;

  std::string validated = users;
  // Starts from the original list and sets the two levels in each caller's record; all other bytes
  // must be unchanged.
  for (std::size_t r : record_of) validated = testsupport::WithLevels(validated, r, 70, 71);
  EXPECT_EQ(dir.Read("tag/USER.LST"), validated);
}

// A real filesystem that is full: a small tmpfs, filled up, holding the answer file.
class FullDiskTest : public doortest::DoorTest {
 protected:
  void SetUp() override {
    mount_ = dir().path() + "/small";
    mkdir(mount_.c_str(), 0755);
    // Mounting needs privileges that a test run may lack, so a refusal skips the test instead of
    // failing it.
    if (mount("askwell-test", mount_.c_str(), "tmpfs", 0, "size=64k") != 0) {
      GTEST_SKIP() << "no tmpfs mount here: " << strerror(errno);
    }
    mounted_ = true;
  }
  void TearDown() override {
    // The test has moved into the mount, so it steps out before the unmount. TearDown also runs
    // after a skip, which is why mounted_ is checked.
    if (chdir(dir().path().c_str()) != 0) ADD_FAILURE() << "cannot go back";
    if (mounted_) umount2(mount_.c_str(), MNT_DETACH);
  }
  std::string mount_;
  bool mounted_ = false;
};

TEST_F(FullDiskTest, SaveOnAFullDiskLeavesTheFileAsItWas) {
  ASSERT_EQ(chdir(mount_.c_str()), 0);
  // A whole page of text ending in an end-of-file mark: the block has to take a new page.
  const std::string before = std::string(4095, 't') + "\x1a";
  // Written before the filler, so its own page is already allocated when space runs out.
  dir().Write("small/QUESTT.ASW", before);
  const int fill = open("filler", O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fill, 0);
  const std::string chunk(4096, 'f');
  while (write(fill, chunk.data(), chunk.size()) > 0) {
  }
  // Checked before close can change errno; it shows that the loop stopped for lack of space and
  // not for another error.
  ASSERT_EQ(errno, ENOSPC);
  close(fill);

  ReportEnds();
  DoorState.UserName = "CALLER ONE";
  door().AnswerSlots[1] = "an answer";
  Type("y");
  EXPECT_EQ(EndCode([&] { door::SaveAnswers(door(), "T"); }), platform::kErrDiskWrite);
  // The end-of-file mark must still be there as well, so a failed save may leave neither part of a
  // block nor a missing mark.
  EXPECT_EQ(dir().Read("small/QUESTT.ASW"), before);
  EXPECT_NE(Local().find("\x0f Exitcode = 101\r\n\x0f Address of error:\r\n\x0f   Segment: 4\r\n"),
            std::string::npos);
}

}  // namespace
