// The answer file QUEST{id}.ASW: the caller confirms, then one block of the answers is
// appended.
//
// Many nodes of one BBS may run the same questionnaire at the same moment, so a block is
// appended whole or not at all: it is built first, then written in one piece while the file
// is locked against the other nodes; a save waits while another node's save holds the lock.
// A write that fails (a full disk) puts the file back as it was before the save, and only
// then ends the door.
//
// The caller is told the answers are saved by the door going on, so the block is on the disk
// before it does: synced once the lock is let go (a sync takes milliseconds, and the other
// nodes' saves need not wait for it), with the folder's entry too when the save created the
// file. A sync that fails ends the door as a failed write does; the block stays in the file,
// since another node may have appended after it by then.
#include <fcntl.h>

#include <string>

#include "door/door.h"
#include "kit/dropfile.h"
#include "kit/exitcodes.h"
#include "kit/fossillayer.h"
#include "kit/lintel.h"
#include "kit/textout.h"
#include "platform/dos/clock.h"
#include "platform/dos/exit.h"
#include "platform/dos/files.h"
#include "quest/answer_format.h"
#include "quest/script.h"

namespace door {

namespace {

constexpr char kEof = '\x1A';
// An end-of-file mark is looked for only this close to the end of an existing file.
constexpr off_t kEofWindow = 128;
constexpr int kRefusalPauseMs = 3000;

void AddLine(std::string* block, std::string_view line) {
  block->append(line);
  block->append("\r\n");
}

// Appends the block to the file under an exclusive lock of the whole file, and syncs it. An
// end-of-file mark within the last 128 bytes is cut away first, so the block follows the
// text. A file whose last line has no line end (an editor that writes none, a copy cut short)
// gets one before the block: joined to that line, the block's first line of dashes would be
// no line of dashes, and every reader would lose the block. On a failure to write the file is
// as it was.
platform::Status AppendBlock(kit::Lintel& k, std::string_view name, const std::string& block) {
  platform::Files& files = k.files;
  platform::File file;
  // Two nodes may both find no file and both sync the folder: no harm in that.
  const bool created = !platform::EntryExists(name);
  if (platform::Status opened = files.Open(name, O_RDWR | O_CREAT, 0644, &file); !opened.ok()) {
    return opened;
  }
  // Another node saving now holds the lock for as long as one append takes.
  if (platform::Status locked = LockWholeFile(k, file); !locked.ok()) return locked;
  platform::FileInfo info;
  platform::Status status = files.Info(file, &info);
  const off_t size = status.ok() ? info.size : 0;
  off_t cut = size;
  std::string tail;
  // The window reaches one byte further back than the mark is looked for, so that the byte
  // before a mark found at its very start is at hand too.
  std::string ends_line = "\n";
  if (status.ok() && size > 0) {
    const off_t window_start = size > kEofWindow + 1 ? size - kEofWindow - 1 : 0;
    std::string window(static_cast<std::size_t>(size - window_start), '\0');
    std::size_t got = 0;
    status = files.ReadAt(file, window_start, window.data(), window.size(), &got);
    const std::size_t look_from = size > kEofWindow ? window.size() - kEofWindow : 0;
    if (status.ok() && got != window.size()) {
      status = platform::Status(platform::kErrDiskRead, 0, "read", file.path(),
                                "the file ends before its size");
    } else if (std::size_t at = window.find(kEof, look_from);
               status.ok() && at != std::string::npos) {
      cut = window_start + static_cast<off_t>(at);
      tail = window.substr(at);
    }
    if (status.ok() && cut > 0) ends_line = window.substr(cut - window_start - 1, 1);
  }
  const std::string written = ends_line == "\n" || ends_line == "\r" ? block : "\r\n" + block;
  if (status.ok()) {
    status = files.WriteAt(file, cut, written);
    if (status.ok()) status = files.Truncate(file, cut + static_cast<off_t>(written.size()));
    if (!status.ok()) {
      // Whatever part of the block reached the file goes again, and the cut-off mark with
      // its bytes comes back: the file is exactly as it was before this save (the space is
      // already the file's, so this needs no room on a full disk). Nothing more can be done
      // when this fails too; the failure above still ends the door.
      (void)files.WriteAt(file, cut, tail);
      (void)files.Truncate(file, size);
    }
  }
  // A lock that cannot be let go here goes with the close.
  (void)files.Unlock(file, 0, 0);
  if (status.ok()) status = files.Sync(file);
  platform::Status closed = files.Close(file);
  if (status.ok()) status = std::move(closed);
  if (status.ok() && created) status = files.SyncFolder(name);
  return status;
}

}  // namespace

platform::Status LockWholeFile(kit::Lintel& k, platform::File& file, bool exclusive) {
  // Length 0 locks to the end of the file however far it grows.
  return k.files.Lock(file, 0, 0, exclusive, k.settings.stall_ms, [&k] {
    if (!k.DoorState.LocalMode && !kit::CarrierPresent(k)) {
      platform::Halt(kit::kExitCarrierLost);
    }
    return true;
  });
}

bool IsBlockDashLine(std::string_view answer) { return quest::IsDashLine(answer); }

std::string AnswerBlock(const Door& d, std::string_view user_name, int month, int day, int year,
                        int hour, int minute) {
  std::string block;
  AddLine(&block, quest::DashLine());
  AddLine(&block, quest::HeadingLine(kit::ProperCase(user_name), month, day, year, hour, minute));
  AddLine(&block, quest::DashLine());
  for (int slot = 1; slot <= kSlots; ++slot) {
    // A single blank is the unset value; an empty answer is a line of its own.
    if (d.AnswerSlots[slot] == " ") continue;
    AddLine(&block, d.AnswerSlots[slot].str());
  }
  AddLine(&block, quest::DashLine());
  return block;
}

void SaveAnswers(Door& d, std::string_view id) {
  kit::Lintel& k = d.lintel;
  kit::NewLine(k);
  SayText(k, 3, "Is this what you wanted? ");
  if (GetChoice(k, "YN") == 'N') {
    SayLine(k, 3, "No");
    kit::NewLine(k);
    SayLine(k, 12, "Answers not saved");
    kit::NewLine(k);
    k.clock.Pause(kRefusalPauseMs);
    Farewell(k);
  }
  // Nothing is echoed on Y: the caller's next output goes on on the question's line.
  const platform::WallTime now = k.clock.Now();
  const std::string block = AnswerBlock(d, k.DoorState.UserName.str(), now.month, now.day, now.year,
                                        now.hour, now.minute);
  if (const platform::Status saved = AppendBlock(k, quest::AnswerFileName(id), block);
      !saved.ok()) {
    platform::RunError(saved.code(), platform::unit::kAnswerFile);
  }
  d.LastSaved = d.AnswerSlots;
}

void DoPostInfo(Door& d) { SaveAnswers(d, d.QuestionnaireId.str()); }

}  // namespace door
