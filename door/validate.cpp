// VALIDATE: raising the caller's two access levels in the BBS's user list to those of an
// entry of its level table.
//
// The BBS's files are found whatever the case of their names. USER.LST is shared by every
// node of the BBS, so it is searched and rewritten under an exclusive record lock: two nodes
// validating two callers at the same moment both keep their change, and nothing of the file
// but the two level bytes of the caller's own record is ever changed.
#include <fcntl.h>

#include <cctype>
#include <cstdint>
#include <string>

#include "door/door.h"
#include "door/validate_program.h"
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
using quest::kUserRecord;

[[noreturn]] void Failure(const platform::Status& failed) {
  platform::RunError(failed.code(), platform::unit::kValidation);
}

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

// Each step below returns the Status of its file operations, whose failure ValidateCaller
// raises; a refusal ends the door where it is found.

// Reads a whole record at `offset`; *whole says whether the file held all of it.
platform::Status ReadRecord(kit::Lintel& k, platform::File& file, std::string* record, off_t offset,
                            bool* whole) {
  std::size_t got = 0;
  platform::Status read = k.files.ReadAt(file, offset, record->data(), record->size(), &got);
  *whole = read.ok() && got == record->size();
  return read;
}

uint8_t ByteAt(const std::string& record, std::size_t at) {
  return static_cast<uint8_t>(record[at]);
}

// A file that ends within the one record that must be there.
platform::Status ShortRecord(const platform::File& file) {
  return platform::Status(platform::kErrDiskRead, 0, "read", file.path(),
                          "the file ends within its first record");
}

// The co-sysop level from the first record of STATUS.DAT in the current directory.
platform::Status CoSysopLevel(kit::Lintel& k, uint8_t* level) {
  platform::File file;
  if (!k.files.Open(quest::kStatusFile, O_RDONLY, 0, &file).ok()) {
    LocalLine(k, "");
    LocalLine(k, "STATUS.DAT not found.  You have this program in the wrong directory.");
    LocalLine(k, "It must reside in the SAME directory as TAG.EXE!");
    Refuse();
  }
  std::string record(kStatusRecord, '\0');
  bool whole = false;
  if (platform::Status read = ReadRecord(k, file, &record, 0, &whole); !read.ok()) return read;
  if (!whole) return ShortRecord(file);
  *level = ByteAt(record, kCoSysopAt);
  return k.files.Close(file);
}

struct Folders {
  std::string levels;  // where VALIDATE.DAT is
  std::string users;   // where USER.LST is
};

platform::Status ReadConfig(kit::Lintel& k, Folders* folders) {
  platform::TextReader cfg(k.files);
  if (!cfg.Open(quest::kConfigFile).ok()) {
    LocalLine(k, "You forgot ASKWELL.CFG.. try reading the docs");
    Refuse();
  }
  platform::Status read;
  // A missing line counts as empty (ReadLine gives an empty line at the end).
  folders->levels = cfg.ReadLine(255, &read);
  if (read.ok()) folders->users = cfg.ReadLine(255, &read);
  return read;
}

struct Levels {
  bool found = false;
  uint8_t sl = 0;
  uint8_t dsl = 0;
};

// The SL and DSL of level `level` (1 = the first record) of VALIDATE.DAT in `folder`.
platform::Status ReadLevels(kit::Lintel& k, const std::string& folder, int level, Levels* levels) {
  platform::File file;
  if (!k.files.Open(folder + quest::kLevelFileSuffix, O_RDONLY, 0, &file).ok()) {
    RefuseMissing(k, "VALIDATE.DAT", "must go in");
  }
  if (level >= 1) {
    std::string record(kLevelRecord, '\0');
    const off_t at = static_cast<off_t>(level - 1) * static_cast<off_t>(kLevelRecord);
    bool whole = false;
    if (platform::Status read = ReadRecord(k, file, &record, at, &whole); !read.ok()) return read;
    if (whole) {
      levels->found = true;
      levels->sl = ByteAt(record, kLevelSlAt);
      levels->dsl = ByteAt(record, kLevelDslAt);
    }
  }
  // The refusal of a co-sysop level comes after this file is closed; it changes nothing.
  return k.files.Close(file);
}

// Finds the caller's record in USER.LST and gives it the two levels, all under one lock.
platform::Status RewriteCaller(kit::Lintel& k, const std::string& folder, const Levels& levels) {
  const std::string name = folder + quest::kUserFileSuffix;
  platform::File file;
  if (const platform::Status opened = k.files.Open(name, O_RDWR, 0, &file); !opened.ok()) {
    if (!platform::EntryExists(name)) RefuseMissing(k, "USER.LST", "should be in");
    // It is there but this door may not change it: not the wrong directory, so not that
    // message. The door ends as it does for a missing list.
    std::string reason = opened.Text();
    if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(reason[0]));
    LocalLine(k, "");
    LocalLine(k, platform::ResolvePath(name) + " cannot be opened for writing (" + reason +
                     "), nothing changed.");
    Refuse();
  }
  // Another node validating now holds the lock for as long as one search and rewrite take.
  if (platform::Status locked = LockWholeFile(k, file); !locked.ok()) return locked;
  const std::string wanted = kit::ProperCase(k.DoorState.UserName.str());
  std::string record(kUserRecord, '\0');
  quest::UserRecordView user(record);
  long index = 0;
  bool found = false;
  for (;; ++index) {
    const off_t at = static_cast<off_t>(index) * static_cast<off_t>(kUserRecord);
    bool whole = false;
    if (platform::Status read = ReadRecord(k, file, &record, at, &whole); !read.ok()) return read;
    if (!whole) break;
    if (kit::ProperCase(user.Name()) == wanted) {
      found = true;
      break;
    }
  }
  if (!found) {
    LocalLine(k, wanted + " not found in USER.LST, nothing changed.");
  } else if (const long position = user.Position(); position != index) {
    // Written where it says, the record would land on another caller's.
    LocalLine(k, "USER.LST record " + std::to_string(index) + " of " + wanted +
                     " says it belongs at " + std::to_string(position) + ", nothing changed.");
  } else {
    user.SetLevels(levels.sl, levels.dsl);
    const off_t at = static_cast<off_t>(position) * static_cast<off_t>(kUserRecord);
    if (platform::Status written = k.files.WriteAt(file, at, record); !written.ok()) {
      return written;
    }
    // The new levels are on the disk before the script goes on; the other nodes need not
    // wait for that. A lock that cannot be let go here goes with the close.
    (void)k.files.Unlock(file, 0, 0);
    if (platform::Status synced = k.files.Sync(file); !synced.ok()) return synced;
    return k.files.Close(file);
  }
  (void)k.files.Unlock(file, 0, 0);
  return k.files.Close(file);
}

}  // namespace

void DoValidate(Door& d) {
  const quest::SlotLevelFields f = quest::ReadValidate(d.Interp.CurrentLine.str());
  d.Interp.ValidateLevel = f.level;
  if (AnswerIsYes(d, f.slot) && !RunValidateProgram(d)) ValidateCaller(d);
}

void ValidateCaller(Door& d) {
  kit::Lintel& k = d.lintel;
  uint8_t co_sysop = 0;
  if (const platform::Status read = CoSysopLevel(k, &co_sysop); !read.ok()) Failure(read);
  Folders folders;
  if (const platform::Status read = ReadConfig(k, &folders); !read.ok()) Failure(read);
  Levels levels;
  if (const platform::Status read = ReadLevels(k, folders.levels, d.Interp.ValidateLevel, &levels);
      !read.ok()) {
    Failure(read);
  }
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
  if (const platform::Status rewritten = RewriteCaller(k, folders.users, levels); !rewritten.ok()) {
    Failure(rewritten);
  }
}

}  // namespace door
