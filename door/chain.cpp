// IFYES and VALIDATE: chaining to another questionnaire on a yes-answer, and raising the
// caller's two access levels in the BBS's user list to those of an entry of its level table.
//
// The BBS's files are found whatever the case of their names. USER.LST is shared by every
// node of the BBS, so it is searched and rewritten under an exclusive record lock: two nodes
// validating two callers at the same moment both keep their change, and nothing of the file
// but the two level bytes of the caller's own record is ever changed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <cstdint>
#include <string>

#include "door/door.h"
#include "kit/dropfile.h"
#include "kit/exitcodes.h"
#include "kit/lintel.h"
#include "platform/dos/exit.h"
#include "platform/dos/files.h"
#include "quest/bbsfiles.h"
#include "quest/script.h"

namespace door {

namespace {

using quest::kCoSysopAt;
using quest::kLevelDslAt;
using quest::kLevelRecord;
using quest::kLevelSlAt;
using quest::kStatusRecord;
using quest::kUserDslAt;
using quest::kUserPositionAt;
using quest::kUserRecord;
using quest::kUserSlAt;

[[noreturn]] void Failure(int number) { platform::RunError(number, platform::unit::kValidation); }

// Ends the door without a farewell: the caller sees nothing of a validation refusal.
[[noreturn]] void Refuse() { platform::Halt(kit::kExitNormal); }

// The refusal for a BBS file of the multinode directory that is not there; `where` is how its
// message says the file belongs there ("must go in", "should be in").
[[noreturn]] void RefuseMissing(kit::Lintel& k, const std::string& file, const std::string& where) {
  LocalLine(k, "");
  LocalLine(k, file + " not found, you have this program in the wrong directory.");
  LocalLine(k, "It must reside in the SAME directory as TAG.EXE!  Either you have");
  LocalLine(k, "Askwell1.EXE in the wrong directory or else you are running the multinode");
  LocalLine(k, "TAG in which case " + file + " " + where + " your MULTIUSER Directory.");
  Refuse();
}

// Reads up to `length` bytes at `offset`: the count read. A read failure ends the door.
std::size_t ReadAt(int fd, char* into, std::size_t length, off_t offset) {
  std::size_t done = 0;
  while (done < length) {
    ssize_t n = pread(fd, into + done, length - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Failure(platform::DosError(errno));
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

void CloseOrFail(int fd) {
  if (close(fd) != 0) Failure(platform::DosError(errno));
}

uint8_t ByteAt(const std::string& record, std::size_t at) {
  return static_cast<uint8_t>(record[at]);
}

// The co-sysop level from the first record of STATUS.DAT in the current directory.
uint8_t CoSysopLevel(kit::Lintel& k) {
  int error = 0;
  const int fd = platform::OpenFile(quest::kStatusFile, O_RDONLY, 0, &error);
  if (fd < 0) {
    LocalLine(k, "");
    LocalLine(k, "STATUS.DAT not found.  You have this program in the wrong directory.");
    LocalLine(k, "It must reside in the SAME directory as TAG.EXE!");
    Refuse();
  }
  std::string record(kStatusRecord, '\0');
  if (ReadAt(fd, record.data(), record.size(), 0) != record.size()) {
    close(fd);
    Failure(platform::kErrDiskRead);
  }
  CloseOrFail(fd);
  return ByteAt(record, kCoSysopAt);
}

struct Folders {
  std::string levels;  // where VALIDATE.DAT is
  std::string users;   // where USER.LST is
};

Folders ReadConfig(kit::Lintel& k) {
  platform::TextReader cfg;
  if (cfg.Open(quest::kConfigFile) != 0) {
    LocalLine(k, "You forgot ASKWELL.CFG.. try reading the docs");
    Refuse();
  }
  Folders folders;
  int error = 0;
  // A missing line counts as empty (ReadLine gives an empty line at the end).
  folders.levels = cfg.ReadLine(255, &error);
  if (error == 0) folders.users = cfg.ReadLine(255, &error);
  if (error != 0) Failure(error);
  cfg.Close();
  return folders;
}

struct Levels {
  bool found = false;
  uint8_t sl = 0;
  uint8_t dsl = 0;
};

// The SL and DSL of level `level` (1 = the first record) of VALIDATE.DAT in `folder`.
Levels ReadLevels(kit::Lintel& k, const std::string& folder, int level) {
  int error = 0;
  const int fd = platform::OpenFile(folder + quest::kLevelFileSuffix, O_RDONLY, 0, &error);
  if (fd < 0) RefuseMissing(k, "VALIDATE.DAT", "must go in");
  Levels levels;
  if (level >= 1) {
    std::string record(kLevelRecord, '\0');
    const off_t at = static_cast<off_t>(level - 1) * static_cast<off_t>(kLevelRecord);
    if (ReadAt(fd, record.data(), record.size(), at) == record.size()) {
      levels.found = true;
      levels.sl = ByteAt(record, kLevelSlAt);
      levels.dsl = ByteAt(record, kLevelDslAt);
    }
  }
  // The refusal of a co-sysop level comes before this file is closed; it changes nothing.
  CloseOrFail(fd);
  return levels;
}

// The name at the start of a USER.LST record: a length byte, then that many characters.
std::string RecordName(const std::string& record) {
  const std::size_t length = ByteAt(record, 0);
  return record.substr(1, length);
}

// Finds the caller's record in USER.LST and gives it the two levels, all under one lock.
void RewriteCaller(kit::Lintel& k, const std::string& folder, const Levels& levels) {
  int error = 0;
  const std::string name = folder + quest::kUserFileSuffix;
  const int fd = platform::OpenFile(name, O_RDWR, 0, &error);
  if (fd < 0) {
    const int why = errno;
    if (!platform::EntryExists(name)) RefuseMissing(k, "USER.LST", "should be in");
    // It is there but this door may not change it: not the wrong directory, so not that
    // message. The door ends as it does for a missing list.
    std::string reason = std::strerror(why);
    if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(reason[0]));
    LocalLine(k, "");
    LocalLine(k, platform::ResolvePath(name) + " cannot be opened for writing (" + reason +
                     "), nothing changed.");
    Refuse();
  }
  // Another node validating now holds the lock for as long as one search and rewrite take.
  error = LockWholeFile(k, fd);
  if (error != 0) {
    close(fd);
    Failure(error);
  }
  const std::string wanted = kit::ProperCase(k.DoorState.UserName.str());
  std::string record(kUserRecord, '\0');
  long index = 0;
  bool found = false;
  for (;; ++index) {
    const off_t at = static_cast<off_t>(index) * static_cast<off_t>(kUserRecord);
    if (ReadAt(fd, record.data(), record.size(), at) != record.size()) break;
    if (kit::ProperCase(RecordName(record)) == wanted) {
      found = true;
      break;
    }
  }
  if (!found) {
    LocalLine(k, wanted + " not found in USER.LST, nothing changed.");
  } else {
    const long position = ByteAt(record, kUserPositionAt) |
                          (static_cast<long>(ByteAt(record, kUserPositionAt + 1)) << 8);
    if (position != index) {
      // Written where it says, the record would land on another caller's.
      LocalLine(k, "USER.LST record " + std::to_string(index) + " of " + wanted +
                       " says it belongs at " + std::to_string(position) + ", nothing changed.");
    } else {
      record[kUserSlAt] = static_cast<char>(levels.sl);
      record[kUserDslAt] = static_cast<char>(levels.dsl);
      const off_t at = static_cast<off_t>(position) * static_cast<off_t>(kUserRecord);
      if (lseek(fd, at, SEEK_SET) < 0) error = platform::DosError(errno, true);
      if (error == 0) error = platform::WriteAll(fd, record);
      if (error != 0) {
        close(fd);
        Failure(error);
      }
    }
  }
  platform::UnlockRegion(fd, 0, 0);
  CloseOrFail(fd);
}

// Ends the current run's nesting level when the chained run is over, however it ended.
class ChainLevel {
 public:
  explicit ChainLevel(InterpreterState& interp) : interp_(interp) { ++interp_.ChainDepth; }
  ~ChainLevel() { --interp_.ChainDepth; }
  ChainLevel(const ChainLevel&) = delete;
  ChainLevel& operator=(const ChainLevel&) = delete;

 private:
  InterpreterState& interp_;
};

}  // namespace

bool AnswerIsYes(const Door& d, int slot) {
  const kit::PString<255>* text = SlotText(d, slot);
  if (text == nullptr || text->empty()) return false;
  return (*text)[0] == 'Y' || (*text)[0] == 'y';
}

bool DoIfYes(Door& d) {
  // Answers always go to the first questionnaire's file, in a chained script too.
  d.QuestionnaireId = d.FirstArgument;
  const quest::SlotIdFields f = quest::ReadIfYes(d.Interp.CurrentLine.str());
  if (!AnswerIsYes(d, f.slot)) return false;
  SaveAnswers(d, d.QuestionnaireId.str());
  if (d.Interp.ChainDepth >= kMaxChainDepth) {
    // A script that chains to itself on every yes would otherwise nest without end.
    LocalLine(d.lintel,
              "Too many chained questionnaires: " + quest::ScriptFileName(f.id) + " not run");
    d.Interp.ScriptFile.Close();
    Farewell(d.lintel);
  }
  ChainScript(d, f.id);
  return true;
}

void ChainScript(Door& d, std::string_view id) {
  // The chaining script is finished: its file is closed and never resumed.
  d.Interp.ScriptFile.Close();
  ChainLevel level(d.Interp);
  RunScript(d, id);
}

void DoValidate(Door& d) {
  const quest::SlotLevelFields f = quest::ReadValidate(d.Interp.CurrentLine.str());
  d.Interp.ValidateLevel = f.level;
  if (AnswerIsYes(d, f.slot)) ValidateCaller(d);
}

void ValidateCaller(Door& d) {
  kit::Lintel& k = d.lintel;
  const uint8_t co_sysop = CoSysopLevel(k);
  const Folders folders = ReadConfig(k);
  const Levels levels = ReadLevels(k, folders.levels, d.Interp.ValidateLevel);
  if (!levels.found) {
    LocalLine(k, "VALIDATE.DAT has no level " + std::to_string(d.Interp.ValidateLevel) +
                     ", nothing changed.");
    return;
  }
  if (levels.sl >= co_sysop) {
    LocalLine(k, "You are trying to automatically give someone Co-sysop or greater access.");
    LocalLine(k, "");
    LocalLine(k, "For your own protection this door will not allow that");
    LocalLine(k, "");
    Refuse();
  }
  RewriteCaller(k, folders.users, levels);
}

}  // namespace door
