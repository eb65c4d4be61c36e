// The files a door run touches, each missing, unreadable, truncated, locked or on a full
// disk: the door gives its defined message and exit code, and nothing already saved is lost.
// Tests run as root in CI, where permissions stop nothing: a case that needs them runs the
// door as nobody.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/faults/fault_run.h"
#include "tests/support/lock_holder.h"

namespace {

using faults::Report;
using faults::RunDir;
using faults::RunTimeReport;

const char kScript[] =
    "DISPLAYLF 15 0 NAME?\r\nASK 20  1\r\nDISPLAYLF 15 0 VALIDATE?\r\nASK 3   2\r\n"
    "POSTINFO\r\nVALIDATE 2  2\r\nDISPLAYLF 15 0 DONE\r\nQUIT\r\n";
// A block another caller saved earlier.
const std::string kEarlier =
    std::string(77, '-') + "\r\nSam Sysop Questionaire answers on 02/06/91 at 10:15\r\n" +
    std::string(77, '-') + "\r\nSam\r\nno\r\n" + std::string(77, '-') + "\r\n";
const std::string kFarewell = "Thanks for using Askwell\r\n";

std::string UserRecord(const std::string& name, int position) {
  return testsupport::UserRecord(name, position, [position](std::size_t i) {
    return static_cast<char>((position * 7 + i) & 0xFF);
  });
}

// A BBS node's folder: drop file, script, TAG's files, an answer file with an earlier block.
void PutNode(const RunDir& dir) {
  dir.Write("DORINFO1.DEF", faults::kDemoDrop);
  dir.Write("QUESTT.Q-A", kScript);
  dir.Write("QUESTT.ASW", kEarlier);
  faults::PutValidationFiles(dir, 70, 71);
  dir.Write("tag/USER.LST",
            UserRecord("SOMEONE ELSE", 0) + UserRecord("PAT QUILL", 1) + UserRecord("LAST ONE", 2));
}

std::string Validated(const std::string& users) {
  return testsupport::WithLevels(users, 1, 70, 71);
}

// Every file and folder of the node open to everyone, so that nobody can run it.
void OpenAll(const RunDir& dir) {
  dir.OpenToAll();
  for (const char* f : {"DORINFO1.DEF", "QUESTT.Q-A", "QUESTT.ASW", "STATUS.DAT", "askwell.cfg",
                        "tag/VALIDATE.DAT", "tag/USER.LST"}) {
    chmod(dir.At(f).c_str(), 0666);
  }
  chmod(dir.At("tag").c_str(), 0777);
}

void Replace(const RunDir& dir, const std::string& name, const std::string& bytes) {
  unlink(dir.At(name).c_str());
  dir.Write(name, bytes);
}
void MakeDirectory(const RunDir& dir, const std::string& name) {
  unlink(dir.At(name).c_str());
  dir.Mkdir(name);
}
void Remove(const RunDir& dir, const std::string& name) { unlink(dir.At(name).c_str()); }
void Unreadable(const RunDir& dir, const std::string& name) { chmod(dir.At(name).c_str(), 0); }

// Another process holds an exclusive lock on the whole file until the end of the case, or
// for a time.
using testsupport::LockHolder;

struct FileFault {
  const char* name;
  std::function<void(const RunDir&, LockHolder&)> make_fault;
  bool as_nobody;
  bool full_disk;  // the node's folder is a small tmpfs, filled up before the run
  int exit_code;
  std::string local_end;              // how the local lines end
  int blocks_added;                   // whole blocks appended after the earlier one
  bool validated;                     // USER.LST carries the new levels; else it is unchanged
  std::vector<std::string> env = {};  // added to the door's environment
  std::string errors = {};            // the whole standard error ({dir}: the door's folder)
};
// A case prints as its name in test listings.
inline void PrintTo(const FileFault& c, std::ostream* os) { *os << c.name; }

// The farewell as the local screen shows it, then the report of a normal end.
const std::string kNormalEnd =
    "\r\n\r\n\x1b[0;0;36;40mNow back to \x1b[0;1;36;40mWillow Creek Bbs\r\n\x1b[0;0;37;40m\r\n" +
    kFarewell + Report(0, "Normal Exit");
const std::string kDone = "\x1b[0;1;37;40mDONE\r\n" + kNormalEnd;

const std::string kUserListMissing =
    "\r\nUSER.LST not found, you have this program in the wrong directory.\r\n"
    "It must reside in the SAME directory as TAG.EXE!  Either you have\r\n"
    "Askwell1.EXE in the wrong directory or else you are running the multinode\r\n"
    "TAG in which case USER.LST should be in your MULTIUSER Directory.\r\n" +
    Report(0, "Normal Exit");
const std::string kUserListUnwritable =
    "\r\ntag/USER.LST cannot be opened for writing (permission denied), nothing changed.\r\n" +
    Report(0, "Normal Exit");
const std::string kLevelsMissing =
    "\r\nVALIDATE.DAT not found, you have this program in the wrong directory.\r\n"
    "It must reside in the SAME directory as TAG.EXE!  Either you have\r\n"
    "Askwell1.EXE in the wrong directory or else you are running the multinode\r\n"
    "TAG in which case VALIDATE.DAT must go in your MULTIUSER Directory.\r\n" +
    Report(0, "Normal Exit");
const std::string kStatusMissing =
    "\r\nSTATUS.DAT not found.  You have this program in the wrong directory.\r\n"
    "It must reside in the SAME directory as TAG.EXE!\r\n" +
    Report(0, "Normal Exit");
const std::string kConfigMissing =
    "You forgot ASKWELL.CFG.. try reading the docs\r\n" + Report(0, "Normal Exit");

const FileFault kFileFaults[] = {
    {"NoFault", [](const RunDir&, LockHolder&) {}, false, false, 0, kDone, 1, true},
    {"ReadOnlyWorkingDirectory",
     [](const RunDir& d, LockHolder&) {
       Remove(d, "QUESTT.ASW");
       chmod(d.path().c_str(), 0555);
     },
     true, false, 5, RunTimeReport(5, 4), 0, false},
    {"ReadOnlyAnswerFile",
     [](const RunDir& d, LockHolder&) { chmod(d.At("QUESTT.ASW").c_str(), 0444); }, true, false, 5,
     RunTimeReport(5, 4), 0, false},
    {"AnswerFileIsADirectory", [](const RunDir& d, LockHolder&) { MakeDirectory(d, "QUESTT.ASW"); },
     false, false, 5, RunTimeReport(5, 4), 0, false},
    {"FullDisk", [](const RunDir&, LockHolder&) {}, false, true, 101, RunTimeReport(101, 4), 0,
     false},
    {"MissingScript",
     [](const RunDir& d, LockHolder&) { Remove(d, "QUESTT.Q-A"); },
     false,
     false,
     0,
     "No such file as QUESTT.Q-A\r\n" + kNormalEnd,
     0,
     false,
     {},
     "askwell1: no script QUESTT.Q-A\n"},
    // A script the door cannot open is one it does not have.
    {"UnreadableScript", [](const RunDir& d, LockHolder&) { Unreadable(d, "QUESTT.Q-A"); }, true,
     false, 0, "No such file as QUESTT.Q-A\r\n" + kNormalEnd, 0, false},
    {"ScriptIsADirectory", [](const RunDir& d, LockHolder&) { MakeDirectory(d, "QUESTT.Q-A"); },
     false, false, 0, "No such file as QUESTT.Q-A\r\n" + kNormalEnd, 0, false},
    {"MissingDropFile",
     [](const RunDir& d, LockHolder&) { Remove(d, "DORINFO1.DEF"); },
     false,
     false,
     5,
     Report(5, "Dorinfo1.Def not found"),
     0,
     false,
     {},
     "askwell1: no DORINFO1.DEF, DOOR32.SYS, BBSDEV.DRP or DOOR.SYS in {dir}\n"},
    {"UnreadableDropFile", [](const RunDir& d, LockHolder&) { Unreadable(d, "DORINFO1.DEF"); },
     true, false, 5, RunTimeReport(5, 2), 0, false},
    {"DropFileIsADirectory", [](const RunDir& d, LockHolder&) { MakeDirectory(d, "DORINFO1.DEF"); },
     false, false, 5, RunTimeReport(5, 2), 0, false},
    {"TruncatedDropFile",
     [](const RunDir& d, LockHolder&) {
       Replace(d, "DORINFO1.DEF", testsupport::Dorinfo{}.Text().substr(0, 26));
     },
     // No line of minutes left: the caller has no time.
     false, false, 2, "Fossil Active!\r\n\x1b[0;0;37;40m" + Report(2, "Time Limit Exceeded"), 0,
     false},
    {"MissingConfig", [](const RunDir& d, LockHolder&) { Remove(d, "askwell.cfg"); }, false, false,
     0, kConfigMissing, 1, false},
    {"UnreadableConfig", [](const RunDir& d, LockHolder&) { Unreadable(d, "askwell.cfg"); }, true,
     false, 0, kConfigMissing, 1, false},
    {"MissingStatus", [](const RunDir& d, LockHolder&) { Remove(d, "STATUS.DAT"); }, false, false,
     0, kStatusMissing, 1, false},
    {"UnreadableStatus", [](const RunDir& d, LockHolder&) { Unreadable(d, "STATUS.DAT"); }, true,
     false, 0, kStatusMissing, 1, false},
    {"TruncatedStatus",
     [](const RunDir& d, LockHolder&) { Replace(d, "STATUS.DAT", std::string(3000, '\0')); }, false,
     false, 100, RunTimeReport(100, 5), 1, false},
    {"MissingLevels", [](const RunDir& d, LockHolder&) { Remove(d, "tag/VALIDATE.DAT"); }, false,
     false, 0, kLevelsMissing, 1, false},
    {"UnreadableLevels", [](const RunDir& d, LockHolder&) { Unreadable(d, "tag/VALIDATE.DAT"); },
     true, false, 0, kLevelsMissing, 1, false},
    {"TruncatedLevels",
     [](const RunDir& d, LockHolder&) {
       Replace(d, "tag/VALIDATE.DAT", std::string(179 + 100, '\x11'));
     },
     false, false, 0, "VALIDATE.DAT has no level 2, nothing changed.\r\n" + kDone, 1, false},
    {"MissingUserList", [](const RunDir& d, LockHolder&) { Remove(d, "tag/USER.LST"); }, false,
     false, 0, kUserListMissing, 1, false},
    // There, but not this door's to change: said so, not "not found".
    {"UnwritableUserList",
     [](const RunDir& d, LockHolder&) { chmod(d.At("tag/USER.LST").c_str(), 0444); }, true, false,
     0, kUserListUnwritable, 1, false},
    {"TruncatedUserList",
     [](const RunDir& d, LockHolder&) {
       Replace(d, "tag/USER.LST",
               UserRecord("SOMEONE ELSE", 0) + UserRecord("PAT QUILL", 1).substr(0, 500));
     },
     false, false, 0, "Pat Quill not found in USER.LST, nothing changed.\r\n" + kDone, 1, false},
    // A holder that never lets go: the wait ends at the stall bound (1 s here).
    {"AnswerFileLockedThroughout",
     [](const RunDir& d, LockHolder& lock) { EXPECT_TRUE(lock.Hold(d.At("QUESTT.ASW"))); },
     false,
     false,
     33,
     RunTimeReport(33, 4),
     0,
     false,
     {"ASKWELL_STALL_SECONDS=1"}},
    {"UserListLockedThroughout",
     [](const RunDir& d, LockHolder& lock) { EXPECT_TRUE(lock.Hold(d.At("tag/USER.LST"))); },
     false,
     false,
     33,
     RunTimeReport(33, 5),
     1,
     false,
     {"ASKWELL_STALL_SECONDS=1"}},
};

// A small tmpfs on `path` for the life of the object.
struct SmallDisk {
  explicit SmallDisk(const std::string& at) : path(at) {
    mkdir(path.c_str(), 0777);
    mounted = mount("askwell-test", path.c_str(), "tmpfs", 0, "size=64k,mode=0777") == 0;
    if (!mounted) why = strerror(errno);
  }
  ~SmallDisk() {
    if (mounted) umount2(path.c_str(), MNT_DETACH);
  }
  // Fills what is left of the disk.
  void Fill() const {
    const int fd = open((path + "/filler").c_str(), O_WRONLY | O_CREAT, 0644);
    const std::string chunk(4096, 'f');
    while (fd >= 0 && write(fd, chunk.data(), chunk.size()) > 0) {
    }
    const std::string byte(1, 'f');
    while (fd >= 0 && write(fd, byte.data(), 1) > 0) {
    }
    if (fd >= 0) close(fd);
  }
  std::string path, why;
  bool mounted = false;
};

// Earlier blocks that end on a page boundary exactly, so that on a full disk the next block
// needs room that is not there.
std::string PageOfEarlierBlocks() {
  const auto block = [](std::size_t pad) {
    return std::string(77, '-') + "\r\nSam Sysop Questionaire answers on 02/06/91 at 10:15\r\n" +
           std::string(77, '-') + "\r\nSam\r\n" + std::string(pad, 'a') + "\r\n" +
           std::string(77, '-') + "\r\n";
  };
  std::string blocks;
  for (int i = 0; i < 8; ++i) blocks += block(512 - block(0).size());
  return blocks;
}

class FileFaultTest : public ::testing::TestWithParam<FileFault> {};

TEST_P(FileFaultTest, DefinedEndAndNothingSavedIsLost) {
  const FileFault& c = GetParam();
  RunDir base;
  std::unique_ptr<SmallDisk> disk;
  std::unique_ptr<RunDir> on_disk;
  if (c.full_disk) {
    if (!faults::RunningAsRoot()) GTEST_SKIP() << "mounting a small disk needs root";
    disk = std::make_unique<SmallDisk>(base.At("small"));
    if (!disk->mounted) GTEST_SKIP() << "no tmpfs mount here: " << disk->why;
    on_disk = std::make_unique<RunDir>(disk->path);
  }
  const RunDir& dir = on_disk ? *on_disk : base;
  PutNode(dir);
  Replace(dir, "QUESTT.ASW", c.full_disk ? PageOfEarlierBlocks() : kEarlier);
  if (c.as_nobody) OpenAll(dir);
  LockHolder lock;
  c.make_fault(dir, lock);
  const std::string earlier = dir.Read("QUESTT.ASW");
  if (disk) disk->Fill();
  const std::string users = dir.Read("tag/USER.LST");
  std::map<std::string, std::string> before;
  for (const char* f :
       {"DORINFO1.DEF", "QUESTT.Q-A", "STATUS.DAT", "askwell.cfg", "tag/VALIDATE.DAT"}) {
    before[f] = dir.Read(f);
  }

  faults::FaultLaunch launch;
  launch.dir = dir.path();
  launch.args = {"T"};
  launch.steps = {{"NAME?", "Pat\r"}, {"VALIDATE?", "yes\r"}, {"wanted? ", "y"}};
  launch.as_nobody = c.as_nobody;
  launch.env = c.env;
  const faults::FaultRun run = faults::RunFaulty(launch);

  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_code, c.exit_code) << run.local;
  EXPECT_TRUE(faults::EndsWithReport(run.local, c.local_end)) << run.local;
  std::string errors = c.errors;
  if (const std::size_t at = errors.find("{dir}"); at != std::string::npos) {
    errors.replace(at, 5, dir.path());
  }
  EXPECT_EQ(run.errors, errors);
  // The earlier blocks byte for byte, then only whole blocks of this caller.
  const std::string answers = dir.Read("QUESTT.ASW");
  if (earlier == "<absent>" && c.blocks_added == 0) {
    EXPECT_EQ(answers, "<absent>");
  } else {
    ASSERT_EQ(answers.substr(0, earlier.size()), earlier);
    int blocks = 0;
    EXPECT_EQ(faults::CheckWholeBlocks(answers.substr(earlier.size()), faults::kDemoUser,
                                       {"Pat", "yes"}, &blocks),
              "");
    EXPECT_EQ(blocks, c.blocks_added);
  }
  EXPECT_EQ(dir.Read("tag/USER.LST"), c.validated ? Validated(users) : users);
  for (const auto& [name, bytes] : before) EXPECT_EQ(dir.Read(name), bytes) << name;
}

INSTANTIATE_TEST_SUITE_P(Files, FileFaultTest, ::testing::ValuesIn(kFileFaults),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The cases that run the door as nobody work from a build that nobody can reach (a checkout
// in a folder of mode 0700): the door is run from a copy nobody can reach.
TEST(FileFaults, NobodyRunsTheDoorBuiltInAClosedFolder) {
  if (!faults::RunningAsRoot()) GTEST_SKIP() << "only root can run the door as another user";
  RunDir closed;  // mode 0700, as mkdtemp makes it
  closed.Mkdir("bin");
  std::filesystem::copy_file(ASKWELL_DOOR_BIN, closed.At("bin/askwell1"));
  RunDir dir;
  PutNode(dir);
  OpenAll(dir);
  faults::FaultLaunch launch;
  launch.dir = dir.path();
  launch.args = {"T"};
  launch.steps = {{"NAME?", "Pat\r"}, {"VALIDATE?", "yes\r"}, {"wanted? ", "y"}};
  launch.as_nobody = true;
  launch.door_bin = closed.At("bin/askwell1");
  const faults::FaultRun run = faults::RunFaulty(launch);
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_code, 0) << run.local;
  EXPECT_TRUE(faults::EndsWith(run.local, kDone)) << run.local;
}

// USER.LST on a file system mounted read-only: the door says so and why, and changes nothing.
TEST(FileFaults, UserListOnAReadOnlyFileSystem) {
  if (!faults::RunningAsRoot()) GTEST_SKIP() << "mounting a file system needs root";
  RunDir dir;
  PutNode(dir);
  const std::string users = dir.Read("tag/USER.LST");
  const std::string levels = dir.Read("tag/VALIDATE.DAT");
  SmallDisk disk(dir.At("tag"));
  if (!disk.mounted) GTEST_SKIP() << "no tmpfs mount here: " << disk.why;
  dir.Write("tag/USER.LST", users);
  dir.Write("tag/VALIDATE.DAT", levels);
  ASSERT_EQ(mount(nullptr, disk.path.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
      << strerror(errno);
  faults::FaultLaunch launch;
  launch.dir = dir.path();
  launch.args = {"T"};
  launch.steps = {{"NAME?", "Pat\r"}, {"VALIDATE?", "yes\r"}, {"wanted? ", "y"}};
  const faults::FaultRun run = faults::RunFaulty(launch);
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(
      faults::EndsWith(run.local,
                       "\r\ntag/USER.LST cannot be opened for writing (read-only file system), "
                       "nothing changed.\r\n" +
                           Report(0, "Normal Exit")))
      << run.local;
  EXPECT_EQ(dir.Read("tag/USER.LST"), users);
}

// Another node holds the lock for 3 s: the save (or the validation) waits for it and goes
// through the moment it is free; nothing is lost and the door ends normally.
TEST(FileLocks, HolderForThreeSecondsDelaysTheUpdate) {
  constexpr int kHeldMs = 3000;
  for (const char* file : {"QUESTT.ASW", "tag/USER.LST"}) {
    SCOPED_TRACE(file);
    RunDir dir;
    PutNode(dir);
    const std::string users = dir.Read("tag/USER.LST");
    LockHolder lock;
    ASSERT_TRUE(lock.Hold(dir.At(file), {.for_ms = kHeldMs}));
    faults::FaultLaunch launch;
    launch.dir = dir.path();
    launch.args = {"T"};
    launch.steps = {{"NAME?", "Pat\r"}, {"VALIDATE?", "yes\r"}, {"wanted? ", "y"}};
    const faults::FaultRun run = faults::RunFaulty(launch);
    const long long took = faults::NowMs() - lock.held_at();
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_code, 0) << run.local;
    EXPECT_TRUE(faults::EndsWith(run.local, kDone)) << run.local;
    // The update could not have happened before the holder let go.
    EXPECT_GE(took, kHeldMs);
    const std::string answers = dir.Read("QUESTT.ASW");
    ASSERT_EQ(answers.substr(0, kEarlier.size()), kEarlier);
    int blocks = 0;
    EXPECT_EQ(faults::CheckWholeBlocks(answers.substr(kEarlier.size()), faults::kDemoUser,
                                       {"Pat", "yes"}, &blocks),
              "");
    EXPECT_EQ(blocks, 1);
    EXPECT_EQ(dir.Read("tag/USER.LST"), Validated(users));
  }
}

// While a save waits for a lock (held here for far longer than the test), the carrier is
// still watched: a hang-up, SIGHUP or SIGTERM ends the door with code 1 within about a
// second, and the answer file is as it was.
TEST(FileLocks, CarrierLostWhileWaitingEndsTheDoor) {
  struct Row {
    const char* name;
    int signal;  // 0: the caller hangs up
  } rows[] = {{"hang-up", 0}, {"SIGHUP", SIGHUP}, {"SIGTERM", SIGTERM}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    RunDir dir;
    PutNode(dir);
    LockHolder lock;
    ASSERT_TRUE(lock.Hold(dir.At("QUESTT.ASW")));
    faults::FaultLaunch launch;
    launch.dir = dir.path();
    launch.args = {"T"};
    launch.steps = {{"NAME?", "Pat\r"}, {"VALIDATE?", "yes\r"}, {"wanted? ", "y"}};
    launch.signal = r.signal;
    launch.trigger_after_steps_ms = 1500;  // by then the save is waiting
    const faults::FaultRun run = faults::RunFaulty(launch);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_code, 1) << run.local;
    EXPECT_TRUE(faults::EndsWith(run.local, Report(1, "Carrier Lost!"))) << run.local;
    // Far sooner than the stall bound (two minutes): a generous bound for a busy machine.
    std::printf("%s while the save waits for the lock: the door ended %lld ms later\n", r.name,
                run.reaction_ms);
    EXPECT_GE(run.reaction_ms, 0);
    EXPECT_LT(run.reaction_ms, 20000);
    EXPECT_EQ(dir.Read("QUESTT.ASW"), kEarlier);
  }
}

}  // namespace
