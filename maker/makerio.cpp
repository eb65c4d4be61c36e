#include "maker/makerio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/console/console.h"
#include "platform/dos/exit.h"
#include "platform/dos/files.h"
#include "quest/ascii.h"
#include "quest/script.h"

namespace maker {
namespace {

// Every way out but a normal end: the file being written goes, the script stays as it was.
void DiscardTemp(Maker& m) {
  ScriptOut& o = m.out;
  o.file.Reset();
  if (!o.temp.empty()) {
    (void)m.files.Remove(o.temp);  // already gone or not: the script stays as it was
    o.temp.clear();
  }
}

char Upper(uint8_t key) { return quest::UpperAscii(static_cast<char>(key)); }

}  // namespace

char ReadChoiceKey(Maker& m, std::string_view allowed) {
  platform::Console& con = m.console;
  for (;;) {
    uint8_t key = con.ReadKey();
    if (key == 0) {
      con.ReadKey();  // the scan code of an extended key
      continue;
    }
    char c = Upper(key);
    if (allowed.find(c) != std::string_view::npos) return c;
  }
}

void WaitAnyKey(Maker& m) {
  platform::Console& con = m.console;
  if (con.ReadKey() == 0) con.ReadKey();
}

void WriteColored(Maker& m, int foreground, int background, char blink, std::string_view text,
                  bool line_end) {
  platform::Console& con = m.console;
  // The PC keeps four bits of foreground, the blink bit, and three bits of background;
  // background 8, which the dialogues accept, is black.
  con.TextColor((foreground + (blink == 'Y' ? 128 : 0)) & 0x8F);
  con.TextBackground(background & 0x07);
  if (line_end) {
    con.WriteLine(text);
  } else {
    con.Write(text);
  }
}

void WriteCentered(Maker& m, int color, std::string_view text) {
  platform::Console& con = m.console;
  con.GotoXY(40 - static_cast<int>(text.size() / 2), con.WhereY());
  con.TextColor(color);
  con.Write(text);
}

void PromptAnyKey(Maker& m) {
  m.console.GotoXY(1, 23);
  WriteCentered(m, 15, "Press any key to continue");
  WaitAnyKey(m);
  NewLine(m);
}

void Say(Maker& m, std::string_view text) { m.console.Write(text); }
void SayLine(Maker& m, std::string_view text) { m.console.WriteLine(text); }
void NewLine(Maker& m) { m.console.WriteLine(""); }

void Heading(Maker& m, std::string_view text) {
  SayLine(m, text);
  NewLine(m);
}

std::string ReadReply(Maker& m) { return m.console.ReadLine(126); }

int ReadNumber(Maker& m, std::string* typed) {
  std::string reply = ReadReply(m);
  if (typed) *typed = reply;
  return quest::ParseNumber(reply);
}

bool AnswerYes(Maker& m) {
  char c = ReadChoiceKey(m, "YN");
  NewLine(m);
  return c == 'Y';
}

std::string SaveTarget(std::string_view name) {
  return platform::FollowLinks(platform::ResolvePath(name));
}

std::string NewFileName(std::string_view target) {
  return std::string(target) + ".new-" + std::to_string(getpid());
}

namespace {

// Makes the new file `temp` for writing.
platform::Status OpenNewFile(platform::Files& files, const std::string& temp,
                             platform::File* file) {
  platform::Status opened = files.Open(temp, O_WRONLY | O_CREAT | O_EXCL, 0666, file);
  if (opened.posix_errno() == EEXIST) {
    // Left by an earlier maker of this process id that was killed: this run's to replace.
    (void)files.Remove(temp);  // the open again says whether it went
    opened = files.Open(temp, O_WRONLY | O_CREAT | O_EXCL, 0666, file);
  }
  return opened;
}

}  // namespace

platform::Status CheckNewFile(platform::Files& files, std::string_view name) {
  const std::string temp = NewFileName(SaveTarget(name));
  platform::File file;
  if (platform::Status made = OpenNewFile(files, temp, &file); !made.ok()) return made;
  file.Reset();
  (void)files.Remove(temp);  // a file left behind is replaced by the next save
  return platform::Status();
}

void CreateScript(Maker& m, const std::string& name) {
  ScriptOut& o = m.out;
  platform::Files& files = m.files;
  DiscardTemp(m);
  o.name = name;
  const std::string target = SaveTarget(name);
  // A script of that name must be one the maker may write, as when it was written in place
  // (a read-only script, a directory of that name); the new one keeps its permissions.
  mode_t mode = 0;
  bool replacing = false;
  if (platform::EntryExists(target)) {
    platform::File old;
    if (const platform::Status opened = files.Open(target, O_WRONLY, 0, &old); !opened.ok()) {
      FileFailure(m, "create", opened.code());
    }
    platform::FileInfo info;
    replacing = files.Info(old, &info).ok();
    mode = info.permissions;
  }
  const std::string temp = NewFileName(target);
  if (const platform::Status made = OpenNewFile(files, temp, &o.file); !made.ok()) {
    FileFailure(m, "create", made.code());
  }
  o.temp = temp;
  // The new script is written all the same when it cannot take the old one's permissions.
  if (replacing) (void)files.SetPermissions(o.file, mode);
  // Every way out but the normal end removes the file being written.
  o.cleanup_id = m.exits.AddCleanup([&m] { DiscardTemp(m); });
}

void AppendLine(Maker& m, std::string_view line) {
  std::string bytes(line);
  bytes += "\r\n";
  AppendBytes(m, bytes);
}

void AppendBytes(Maker& m, std::string_view bytes) {
  ScriptOut& o = m.out;
  if (!o.file.IsOpen()) FileFailure(m, "write", platform::kErrFileNotOpen);
  if (const platform::Status written = m.files.Write(o.file, bytes); !written.ok()) {
    FileFailure(m, "write", written.code());
  }
}

void CloseScript(Maker& m) {
  ScriptOut& o = m.out;
  platform::Files& files = m.files;
  if (!o.file.IsOpen()) return;
  // On the disk before it takes the script's name, so that a crash leaves the old script or
  // the whole new one.
  if (const platform::Status synced = files.Sync(o.file); !synced.ok()) {
    FileFailure(m, "write", synced.code());
  }
  if (const platform::Status closed = files.Close(o.file); !closed.ok()) {
    FileFailure(m, "write", closed.code());
  }
  // The script's place as it is now: the one a link names at this moment.
  if (const platform::Status renamed = files.Rename(o.temp, SaveTarget(o.name)); !renamed.ok()) {
    FileFailure(m, "write", renamed.code());
  }
  o.temp.clear();
  m.exits.RemoveCleanup(o.cleanup_id);
}

void FileFailure(Maker& m, std::string_view action, int error) {
  ScriptOut& o = m.out;
  DiscardTemp(m);
  o.failed_action = action;
  o.failed_error = error;
  platform::RunError(error, platform::unit::kMakerFile);
}

std::string ErrorText(int error) {
  switch (error) {
    case platform::kErrFileNotFound: return "file not found";
    case platform::kErrPathNotFound: return "path not found";
    case platform::kErrTooManyFiles: return "too many open files";
    case platform::kErrAccessDenied: return "access denied";
    case platform::kErrSharing: return "sharing violation";
    case platform::kErrLock: return "lock violation";
    case platform::kErrDiskRead: return "disk read error";
    case platform::kErrDiskWrite: return "disk write error";
    case platform::kErrFileNotOpen: return "file not open";
    default: return "I/O error";
  }
}

void InstallFailureReport(Maker& m) {
  DiscardTemp(m);
  if (m.out.cleanup_id != 0) m.exits.RemoveCleanup(m.out.cleanup_id);
  m.out = ScriptOut{};
  m.exits.SetHandler([&m] {
    const platform::ExitInfo& end = m.exits.Current();
    if (!end.failure) return;
    ScriptOut& o = m.out;
    std::string message;
    if (end.segment == platform::unit::kMakerFile && !o.failed_action.empty()) {
      message = "Cannot " + o.failed_action + " " + o.name + ": error " + std::to_string(end.code) +
                " (" + ErrorText(end.code) + ")";
    } else {
      message = "Stopped by error " + std::to_string(end.code) + " (" + ErrorText(end.code) + ")";
    }
    platform::Console& con = m.console;
    con.TextColor(7);
    con.TextBackground(0);
    if (con.WhereX() != 1) con.WriteLine("");
    con.WriteLine(message);
  });
}

}  // namespace maker
