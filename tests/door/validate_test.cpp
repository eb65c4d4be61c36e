// VALIDATE: the BBS's STATUS.DAT, VALIDATE.DAT and USER.LST built byte by byte, and the user
// list compared whole after every run: only the caller's two level bytes may change.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "door/door.h"
#include "kit/doorstate.h"
#include "platform/dos/files.h"
#include "quest/bbsfiles.h"
#include "tests/door/door_fixture.h"
#include "tests/support/bbs_files.h"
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
  setenv("ASKWELL_STALL_SECONDS", "1", 1);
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
  unsetenv("ASKWELL_STALL_SECONDS");
}

}  // namespace
