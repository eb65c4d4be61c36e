// VALIDATE: the BBS's STATUS.DAT, VALIDATE.DAT and USER.LST built byte by byte, and the user
// list compared whole after every run: only the caller's two level bytes may change.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "door/door.h"
#include "door/validate_program.h"
#include "kit/doorstate.h"
#include "platform/dos/files.h"
#include "quest/bbsfiles.h"
#include "tests/door/door_fixture.h"
#include "tests/door/door_run.h"
#include "tests/support/bbs_files.h"
#include "tests/support/drop_files.h"
#include "tests/support/lock_holder.h"

namespace {

using testsupport::WithLevels;

// Filler that differs from byte to byte and record to record, so a byte moved or lost shows.
testsupport::RecordFill Filler(std::size_t record) {
  return [record](std::size_t at) { return static_cast<char>((record * 31 + at * 7 + 3) & 0xFF); };
}

std::string StatusDat(uint8_t co_sysop, std::size_t size = quest::kStatusRecord) {
  return testsupport::StatusDat(co_sysop, size, Filler(99));
}

// One record per level, giving these SL and DSL.
std::string ValidateDat(const std::vector<std::pair<uint8_t, uint8_t>>& levels) {
  std::string bytes;
  for (std::size_t r = 0; r < levels.size(); ++r) {
    bytes += testsupport::LevelRecord(levels[r].first, levels[r].second, Filler(r + 50));
  }
  return bytes;
}

struct User {
  std::string name;
  int position;  // where the record says it belongs
};

// Every record starts at SL 10, DSL 11.
std::string UserLst(const std::vector<User>& users) {
  std::string bytes;
  for (std::size_t r = 0; r < users.size(); ++r) {
    bytes +=
        WithLevels(testsupport::UserRecord(users[r].name, users[r].position, Filler(r)), 0, 10, 11);
  }
  return bytes;
}

const std::vector<User> kUsers = {
    {"SAM SYSOP", 0}, {"CALLER ONE", 1}, {"PAT QUILL", 2}, {"CALLER ONES", 3}};

// A TAG set-up as a multinode system has it: TAG's own files in the working directory, the
// level table and the user list in folders that askwell.cfg names.
class ValidateTest : public doortest::DoorTest {
 protected:
  ValidateTest() {
    ReportEnds();
    mkdir("tag", 0755);
    mkdir("tag/Multi", 0755);
    DoorState.UserName = "CALLER ONE";
    // Names in the case the BBS writes them, the folders with either slash.
    dir().Write("STATUS.DAT", StatusDat(100));
    dir().Write("ASKWELL.CFG", "TAG\r\ntag\\multi\r\nnot read\r\n");
    dir().Write("tag/VALIDATE.DAT", ValidateDat({{20, 21}, {50, 60}, {99, 5}, {100, 100}}));
    users_ = UserLst(kUsers);
    dir().Write("tag/Multi/USER.LST", users_);
  }

  std::string Users() const { return dir().Read("tag/Multi/USER.LST"); }
  // Runs ValidateCaller for this level; the exit code, or -1 when it returned.
  int Validate(int level) {
    door().Interp.ValidateLevel = static_cast<int16_t>(level);
    return EndCode([&] { door::ValidateCaller(door()); });
  }

  std::string users_;  // USER.LST as the fixture wrote it
};

TEST_F(ValidateTest, ChangesExactlyTheTwoLevelBytesOfTheCallersRecord) {
  struct Row {
    const char* stored;  // the caller's name as USER.LST holds it
    const char* caller;  // as the drop file gave it
  } rows[] = {
      {"CALLER ONE", "CALLER ONE"}, {"caller one", "Caller One"}, {"Caller One", "caller one"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.stored);
    std::vector<User> users = kUsers;
    users[1].name = r.stored;
    const std::string before = UserLst(users);
    dir().Write("tag/Multi/USER.LST", before);
    DoorState.UserName = r.caller;
    EXPECT_EQ(Validate(2), -1);
    EXPECT_EQ(Users(), WithLevels(before, 1, 50, 60));
    EXPECT_EQ(Local(), "");
    EXPECT_EQ(Sent(), "");
  }
}

TEST_F(ValidateTest, ScriptLineValidatesOnYesAndGoesOn) {
  door().AnswerSlots[3] = "yes please";
  door().AnswerSlots[4] = "no";
  const uint16_t old_level = DoorState.SecurityLevel;
  EXPECT_EQ(RunScriptText("VALIDATE 4  3\r\nVALIDATE 3  2\r\nDISPLAY 15 0 GOES ON\r\n"), -1);
  EXPECT_EQ(Users(), WithLevels(users_, 1, 50, 60));
  EXPECT_EQ(Sent(), "GOES ON");
  EXPECT_EQ(DoorState.SecurityLevel, old_level) << "only USER.LST changes";
}

// The new levels are on the disk before the script goes on, the lock let go before the sync;
// a sync that fails ends the door as a failed write does.
TEST_F(ValidateTest, TheNewLevelsAreOnTheDiskBeforeTheScriptGoesOn) {
  door().AnswerSlots[3] = "yes";
  std::vector<std::string> sent_at;  // what the caller had been sent at each call
  files().on_call = [&](const std::string&) { sent_at.push_back(fossil().sent); };
  EXPECT_EQ(RunScriptText("VALIDATE 3  2\r\nDISPLAY 15 0 GOES ON\r\n"), -1);
  // STATUS.DAT and VALIDATE.DAT are closed once read; then USER.LST is rewritten.
  EXPECT_EQ(files().calls,
            (std::vector<std::string>{"Close", "Close", "WriteAt", "Unlock", "Sync", "Close"}));
  EXPECT_EQ(sent_at, std::vector<std::string>(files().calls.size(), ""));
  EXPECT_EQ(Sent(), "GOES ON");
  EXPECT_EQ(Users(), WithLevels(users_, 1, 50, 60));

  files().Reset();
  files().sync_error = platform::kErrDiskWrite;
  EXPECT_EQ(RunScriptText("VALIDATE 3  2\r\nDISPLAY 15 0 GOES ON\r\n"), platform::kErrDiskWrite);
  files().Reset();
  EXPECT_EQ(Sent(), "");
  EXPECT_NE(Local().find("\x0f Run-time error occurred\r\n\x0f Exitcode = 101\r\n"
                         "\x0f Address of error:\r\n\x0f   Segment: 5\r\n"),
            std::string::npos);
}

TEST_F(ValidateTest, CoSysopLevelIsRefusedOneBelowIsCarriedOut) {
  struct Row {
    uint8_t co_sysop;
    int level;  // its SL
    bool refused;
  } rows[] = {{100, 4, true}, {99, 3, true}, {100, 3, false}, {0, 1, true}, {21, 1, false}};
  const std::string refusal =
      "You are trying to automatically give someone Co-sysop or greater access.\r\n\r\n"
      "For your own protection this door will not allow that\r\n\r\n";
  for (const Row& r : rows) {
    SCOPED_TRACE("co-sysop " + std::to_string(r.co_sysop) + ", level " + std::to_string(r.level));
    ReportEnds();
    dir().Write("STATUS.DAT", StatusDat(r.co_sysop));
    dir().Write("tag/Multi/USER.LST", users_);
    if (r.refused) {
      EXPECT_EQ(Validate(r.level), 0);
      EXPECT_EQ(Users(), users_);
      EXPECT_EQ(Local(),
                refusal + "\x0f Program terminated\r\n\x0f Halt code = 0\r\nNormal Exit\r\n");
      EXPECT_EQ(Sent(), "") << "no farewell";
    } else {
      EXPECT_EQ(Validate(r.level), -1);
      const auto sl = static_cast<uint8_t>(r.level == 3 ? 99 : 20);
      const auto dsl = static_cast<uint8_t>(r.level == 3 ? 5 : 21);
      EXPECT_EQ(Users(), WithLevels(users_, 1, sl, dsl));
      EXPECT_EQ(Local(), "");
    }
  }
}

TEST_F(ValidateTest, EachMissingFileEndsWithItsLinesAndLeavesUsersAlone) {
  const std::string wrong_place =
      "It must reside in the SAME directory as TAG.EXE!  Either you have\r\n"
      "Askwell1.EXE in the wrong directory or else you are running the multinode\r\n";
  struct Row {
    const char* missing;
    std::string lines;
  } rows[] = {
      {"STATUS.DAT",
       "\r\nSTATUS.DAT not found.  You have this program in the wrong directory.\r\n"
       "It must reside in the SAME directory as TAG.EXE!\r\n"},
      {"ASKWELL.CFG", "You forgot ASKWELL.CFG.. try reading the docs\r\n"},
      {"tag/VALIDATE.DAT",
       "\r\nVALIDATE.DAT not found, you have this program in the wrong directory.\r\n" +
           wrong_place + "TAG in which case VALIDATE.DAT must go in your MULTIUSER Directory.\r\n"},
      {"tag/Multi/USER.LST",
       "\r\nUSER.LST not found, you have this program in the wrong directory.\r\n" + wrong_place +
           "TAG in which case USER.LST should be in your MULTIUSER Directory.\r\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.missing);
    testsupport::TempDir fresh;
    ReportEnds();
    mkdir("tag", 0755);
    mkdir("tag/Multi", 0755);
    const std::pair<const char*, std::string> files[] = {
        {"STATUS.DAT", StatusDat(100)},
        {"ASKWELL.CFG", "tag\r\ntag/Multi\r\n"},
        {"tag/VALIDATE.DAT", ValidateDat({{20, 21}, {50, 60}})},
        {"tag/Multi/USER.LST", users_}};
    for (const auto& [name, bytes] : files) {
      if (std::string(name) != r.missing) fresh.Write(name, bytes);
    }
    EXPECT_EQ(Validate(2), 0);
    EXPECT_EQ(Local(),
              r.lines + "\x0f Program terminated\r\n\x0f Halt code = 0\r\nNormal Exit\r\n");
    EXPECT_EQ(Sent(), "");
    if (std::string(r.missing) != "tag/Multi/USER.LST") {
      EXPECT_EQ(fresh.Read("tag/Multi/USER.LST"), users_);
    }
  }
}

// What the door decides where nobody can be validated: one local line, nothing written, and
// the script goes on.
TEST_F(ValidateTest, NothingToValidateSaysWhyAndGoesOn) {
  struct Row {
    const char* name;
    std::vector<User> users;
    int level;
    std::string line;
  } rows[] = {
      {"level beyond the table", kUsers, 5, "VALIDATE.DAT has no level 5, nothing changed.\r\n"},
      {"level 0", kUsers, 0, "VALIDATE.DAT has no level 0, nothing changed.\r\n"},
      {"negative level", kUsers, -3, "VALIDATE.DAT has no level -3, nothing changed.\r\n"},
      {"caller not in the list",
       {{"SAM SYSOP", 0}, {"CALLER ONES", 1}},
       2,
       "Caller One not found in USER.LST, nothing changed.\r\n"},
      {"record says another position",
       {{"SAM SYSOP", 0}, {"CALLER ONE", 0}},
       2,
       "USER.LST record 1 of Caller One says it belongs at 0, nothing changed.\r\n"},
      {"a last record cut short is no record",
       {{"SAM SYSOP", 0}},
       2,
       "Caller One not found in USER.LST, nothing changed.\r\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::string before = UserLst(r.users);
    if (std::string(r.name).find("cut short") != std::string::npos) {
      before += UserLst({{"", 0}, {"CALLER ONE", 1}}).substr(quest::kUserRecord, 500);
    }
    dir().Write("tag/Multi/USER.LST", before);
    EXPECT_EQ(Validate(r.level), -1);
    EXPECT_EQ(Users(), before);
    EXPECT_EQ(Local(), r.line);
  }
}

TEST_F(ValidateTest, ReadAndWriteFailuresAreRunTimeFailures) {
  struct Row {
    const char* name;
    std::string status;  // STATUS.DAT
    int write_error;     // what every write fails with (0: none)
    int close_error;     // what every close fails with (0: none)
    int code;
  } rows[] = {
      {"STATUS.DAT one byte short", StatusDat(100, quest::kStatusRecord - 1), 0, 0,
       platform::kErrDiskRead},
      {"USER.LST cannot be written", StatusDat(100), platform::kErrDiskWrite, 0,
       platform::kErrDiskWrite},
      {"a close fails", StatusDat(100), 0, platform::kErrDiskWrite, platform::kErrDiskWrite}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ReportEnds();
    dir().Write("STATUS.DAT", r.status);
    files().write_error = r.write_error;
    files().close_error = r.close_error;
    EXPECT_EQ(Validate(2), r.code);
    files().Reset();
    EXPECT_EQ(Users(), users_);
    EXPECT_NE(
        Local().find("\x0f Run-time error occurred\r\n\x0f Exitcode = " + std::to_string(r.code) +
                     "\r\n\x0f Address of error:\r\n"
                     "\x0f   Segment: 5\r\n"),
        std::string::npos);
  }
}

// USER.LST held by another node: the door waits for it. A holder that lets go while the door
// waits lets the update through; one that keeps it past the stall bound (1 s here) ends the
// door with a lock failure and the list untouched.
TEST_F(ValidateTest, UserListLockedByAnotherProcess) {
  struct Row {
    const char* name;
    int release_after_ms;  // -1: never
    int code;
  } rows[] = {{"held throughout", -1, platform::kErrLock}, {"released while waiting", 300, -1}};
  lintel().settings = testsupport::SettingsFrom({{"ASKWELL_STALL_SECONDS", "1"}});
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ReportEnds();
    dir().Write("tag/Multi/USER.LST", users_);
    testsupport::LockHolder other;
    ASSERT_TRUE(other.Hold("tag/Multi/USER.LST"));
    std::thread release;
    if (r.release_after_ms >= 0) {
      release = std::thread([&] {
        usleep(static_cast<useconds_t>(r.release_after_ms) * 1000);
        other.Release();
      });
    }
    const int code = Validate(2);
    if (release.joinable()) release.join();
    other.Release();
    EXPECT_EQ(code, r.code);
    if (r.code == platform::kErrLock) {
      EXPECT_EQ(Users(), users_);
      EXPECT_NE(Local().find("\x0f Exitcode = 33\r\n"), std::string::npos);
    } else {
      EXPECT_EQ(Users(), WithLevels(users_, 1, 50, 60));
    }
  }
}

// VALIDATE through the sysop's own program (ASKWELL_VALIDATE_PROGRAM): the program runs in
// place of the USER.LST rewrite, which stays untouched, and whatever becomes of it the script
// goes on and the caller sees nothing.
class ValidateProgramTest : public ValidateTest {
 protected:
  ValidateProgramTest() { door().AnswerSlots[3] = "Yes"; }

  // Writes an executable shell script of this body and names it in the setting.
  std::string UseProgram(const std::string& body) {
    const std::string path = dir().path() + "/validate.sh";
    dir().Write("validate.sh", "#!/bin/sh\n" + body);
    chmod(path.c_str(), 0755);
    UseSettings(path, stall_seconds_);
    return path;
  }
  // The door's settings as an environment of the program's path and this stall bound (null:
  // unset) gives them.
  void UseSettings(const std::string& program, const char* stall_seconds) {
    std::map<std::string, std::string> environment{{door::kValidateProgramSetting, program}};
    if (stall_seconds) environment["ASKWELL_STALL_SECONDS"] = stall_seconds;
    lintel().settings = testsupport::SettingsFrom(environment);
  }
  const char* stall_seconds_ = nullptr;
  // A VALIDATE of slot 3 to level 123, then a line that shows whether the script went on.
  int RunValidateLine() { return RunScriptText("VALIDATE 3  123\r\nDISPLAY 15 0 GOES ON\r\n"); }
};

TEST_F(ValidateProgramTest, ReceivesTheLevelAndTheCallersDetailsUnchanged) {
  // Quotes, a command substitution, a separator and CP437 letters (U and u with diaeresis).
  const std::string name = "O'Neil \"Q\" $(touch x);`id` \x9a\x81";
  DoorState.DropUserName = name;
  DoorState.NodeChar = '3';
  dir().Write("DORINFO3.DEF", "");
  DoorState.DropFilePath = "DORINFO3.DEF";
  // A descriptor the door holds without close-on-exec, and a socket like a caller's line.
  const int held = open((dir().path() + "/held.file").c_str(), O_CREAT | O_RDWR, 0644);
  int line[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, line), 0);
  UseProgram(
      "printf '%s' \"$#\" > count\n"
      "printf '%s' \"$1\" > level\n"
      "printf '%s' \"$ASKWELL_CALLER_NAME\" > name\n"
      "printf '%s' \"$ASKWELL_NODE\" > node\n"
      "printf '%s' \"$ASKWELL_DROP_FILE\" > drop\n"
      "printf '%s' \"$ASKWELL_QUESTIONNAIRE\" > id\n"
      "readlink /proc/$$/fd/0 > stdin\n"
      "for f in /proc/$$/fd/*; do readlink \"$f\"; done > fds\n"
      "echo 'level given'\n");
  EXPECT_EQ(RunValidateLine(), -1);
  close(held);
  close(line[0]);
  close(line[1]);
  EXPECT_EQ(dir().Read("count"), "1");
  EXPECT_EQ(dir().Read("level"), "123");
  EXPECT_EQ(dir().Read("name"), name);
  EXPECT_EQ(dir().Read("node"), "3");
  char* drop = realpath("DORINFO3.DEF", nullptr);
  ASSERT_NE(drop, nullptr);
  EXPECT_EQ(dir().Read("drop"), drop);
  std::free(drop);
  EXPECT_EQ(dir().Read("id"), "T");
  EXPECT_EQ(dir().Read("stdin"), "/dev/null\n");
  const std::string fds = dir().Read("fds");
  EXPECT_EQ(fds.find("held.file"), std::string::npos) << fds;
  EXPECT_EQ(fds.find("socket:"), std::string::npos) << fds;
  EXPECT_FALSE(platform::EntryExists("x")) << "the name ran as a command";
  EXPECT_EQ(Local(), "level given\r\nGOES ON");
  EXPECT_EQ(Sent(), "GOES ON");
  EXPECT_EQ(Users(), users_);
}

TEST_F(ValidateProgramTest, EachEndIsOneLocalLineAndTheScriptGoesOn) {
  struct Row {
    const char* name;
    const char* body;  // nullptr: the setting names a file that is not there
    const char* stall_seconds;
    std::string local;  // "P" stands for the program's path
  } rows[] = {
      {"exit 0", "echo done\nexit 0\n", "5", "done\r\n"},
      {"exit 1", "echo checking\necho 'no such user' >&2\necho second >&2\nexit 1\n", "5",
       "checking\r\nno such user\r\nsecond\r\nVALIDATE program P ended with code 1: no such "
       "user\r\n"},
      {"signal", "kill -TERM $$\n", "5", "VALIDATE program P was ended by signal 15\r\n"},
      {"hangs", "echo 'waiting for the database' >&2\nexec sleep 30\n", "1",
       "waiting for the database\r\nVALIDATE program P did not end within 1 second and was "
       "stopped: waiting for the database\r\n"},
      {"missing", nullptr, "5",
       "VALIDATE program P cannot be started: no such file or directory\r\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    stall_seconds_ = r.stall_seconds;
    std::string path = UseProgram(r.body == nullptr ? "" : r.body);
    if (r.body == nullptr) {
      path += ".gone";
      UseSettings(path, stall_seconds_);
    }
    std::string local = r.local;
    if (const std::size_t p = local.find("program P"); p != std::string::npos) {
      local.replace(p + 8, 1, path);
    }
    EXPECT_EQ(RunValidateLine(), -1);
    EXPECT_EQ(Local(), local + "GOES ON");
    EXPECT_EQ(Sent(), "GOES ON");
    EXPECT_EQ(Users(), users_);
  }
}

TEST_F(ValidateProgramTest, RunsOnlyOnAYesAnswer) {
  door().AnswerSlots[3] = "no";
  UseProgram("echo ran > ran\n");
  EXPECT_EQ(RunValidateLine(), -1);
  EXPECT_FALSE(platform::EntryExists("ran"));
  EXPECT_EQ(Local(), "GOES ON");
  EXPECT_EQ(Sent(), "GOES ON");
}

// The caller gone while the program runs: noticed at the next look at the line, the program
// killed and reaped, the door ended as for any lost carrier.
TEST_F(ValidateProgramTest, HangUpWhileItRunsKillsItAndEndsTheCall) {
  UseProgram("echo $$\nexec sleep 30\n");
  fossil().carrier = false;
  EXPECT_EQ(RunValidateLine(), 1);
  const std::string local = Local();
  const long pid = std::strtol(local.c_str(), nullptr, 10);
  ASSERT_GT(pid, 0) << local;
  EXPECT_EQ(kill(static_cast<pid_t>(pid), 0), -1) << "still there";
  EXPECT_EQ(errno, ESRCH);
  EXPECT_EQ(Users(), users_);
}

TEST(ValidateProgramEnvironment, ReplacesEarlierValuesOfItsOwnVariables) {
  const std::vector<std::string> env = door::ValidateProgramEnvironment(
      {"PATH=/bin", "ASKWELL_NODE=9", "ASKWELL_NODES=kept", "ASKWELL_CALLER_NAME=old"}, "A B", "2",
      "/d/DOOR32.SYS", "NEW");
  EXPECT_EQ(env, (std::vector<std::string>{
                     "PATH=/bin", "ASKWELL_NODES=kept", "ASKWELL_CALLER_NAME=A B", "ASKWELL_NODE=2",
                     "ASKWELL_DROP_FILE=/d/DOOR32.SYS", "ASKWELL_QUESTIONNAIRE=NEW"}));
}

// The whole door as a BBS starts it, the caller on a socket: the program's output reaches the
// sysop's console only, the caller's socket is not among its descriptors, and a caller who
// hangs up while it runs ends the door and the program with it.
TEST(ValidateProgramRun, OverASocketCaller) {
  struct Row {
    const char* name;
    const char* body;
    std::vector<doortest::CallerStep> steps;
    int exit_code;
  } rows[] = {
      {"done",
       "echo ON-SYSOP-SCREEN\necho ALSO-ON-SYSOP-SCREEN >&2\n"
       "for f in /proc/$$/fd/*; do readlink \"$f\"; done > fds\n"
       "printf '%s' \"$ASKWELL_CALLER_NAME\" > name\n",
       {{"OK?", "y\r"}, {"AFTER", ""}},
       0},
      {"caller hangs up", "echo $$ > pid\nexec sleep 30\n", {{"OK?", "y\r"}, {"y", "", true}}, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    testsupport::TempDir dir;
    dir.Write("DORINFO1.DEF", testsupport::Dorinfo{}.Text());
    dir.Write("QUESTT.Q-A",
              "DISPLAY 14 1 OK?\r\nASK 10  1\r\nVALIDATE 1  7\r\nDISPLAY 15 0 AFTER\r\nQUIT\r\n");
    dir.Write("validate.sh", std::string("#!/bin/sh\n") + r.body);
    chmod((dir.path() + "/validate.sh").c_str(), 0755);
    doortest::DoorLaunch launch{dir.path(), {"T"}, "", r.steps};
    launch.env = {"ASKWELL_VALIDATE_PROGRAM=./validate.sh", "ASKWELL_STALL_SECONDS=100"};
    const doortest::DoorRun run = doortest::RunDoor(launch);
    ASSERT_FALSE(run.timed_out) << "the door did not end; caller got: " << run.caller;
    EXPECT_EQ(run.exit_code, r.exit_code) << run.local;
    EXPECT_EQ(run.caller.find("SYSOP-SCREEN"), std::string::npos) << run.caller;
    if (r.exit_code == 0) {
      EXPECT_NE(run.local.find("ON-SYSOP-SCREEN\r\nALSO-ON-SYSOP-SCREEN\r\n"), std::string::npos)
          << run.local;
      EXPECT_NE(run.caller.find("AFTER"), std::string::npos);
      const std::string fds = dir.Read("fds");
      EXPECT_EQ(fds.find("socket:"), std::string::npos) << fds;
      EXPECT_EQ(dir.Read("name"), "PAT QUILL") << "as the drop file has it";
    } else {
      // The hang-up may come before the program has written its number: then it was stopped
      // before it could start anything, and there is nothing of it to outlive the call.
      const long pid = std::strtol(dir.Read("pid").c_str(), nullptr, 10);
      if (pid > 0) {
        EXPECT_EQ(kill(static_cast<pid_t>(pid), 0), -1) << "the program outlived the call";
      }
      EXPECT_NE(run.local.find("Carrier Lost!"), std::string::npos) << run.local;
    }
  }
}

}  // namespace
