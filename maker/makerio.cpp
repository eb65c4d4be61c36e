#include "maker/makerio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/console/console.h"
#include "platform/dos/exit.h"
#include "platform/dos/files.h"
#include "quest/script.h"

namespace maker {
namespace {

void CloseQuietly(ScriptOut& o) {
  if (o.fd >= 0) {
    ::close(o.fd);
    o.fd = -1;
  }
}

// Every way out but a normal end: the file being written goes, the script stays as it was.
void DiscardTemp(ScriptOut& o) {
  CloseQuietly(o);
  if (!o.temp.empty()) {
    ::unlink(o.temp.c_str());
    o.temp.clear();
  }
}

char Upper(uint8_t key) {
  return key >= 'a' && key <= 'z' ? static_cast<char>(key - 'a' + 'A') : static_cast<char>(key);
}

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

void CreateScript(Maker& m, const std::string& name) {
  ScriptOut& o = m.out;
  DiscardTemp(o);
  o.name = name;
  int error = 0;
  // A script of that name must be one the maker may write, as when it was written in place
  // (a read-only script, a directory of that name); the new one keeps its permissions.
  const std::string script = platform::ResolvePath(name);
  mode_t mode = 0;
  bool replacing = false;
  if (platform::EntryExists(script)) {
    const int old = platform::OpenFile(script, O_WRONLY, 0, &error);
    if (old < 0) FileFailure(m, "create", error);
    struct stat st{};
    replacing = fstat(old, &st) == 0;
    mode = st.st_mode & 07777;
    ::close(old);
  }
  const std::string temp = script + ".new-" + std::to_string(getpid());
  o.fd = platform::OpenFile(temp, O_WRONLY | O_CREAT | O_EXCL, 0666, &error);
  if (o.fd < 0 && errno == EEXIST) {
    // Left by an earlier maker of this process id that was killed: this run's to replace.
    ::unlink(temp.c_str());
    o.fd = platform::OpenFile(temp, O_WRONLY | O_CREAT | O_EXCL, 0666, &error);
  }
  if (o.fd < 0) FileFailure(m, "create", error);
  o.temp = temp;
  if (replacing) (void)!fchmod(o.fd, mode);
  // Every way out but the normal end removes the file being written.
  o.cleanup_id = platform::AddExitCleanup([&o] { DiscardTemp(o); });
}

void AppendLine(Maker& m, std::string_view line) {
  std::string bytes(line);
  bytes += "\r\n";
  AppendBytes(m, bytes);
}

void AppendBytes(Maker& m, std::string_view bytes) {
  ScriptOut& o = m.out;
  if (o.fd < 0) FileFailure(m, "write", platform::kErrFileNotOpen);
  int error = platform::WriteAll(o.fd, bytes);
  if (error != 0) FileFailure(m, "write", error);
}

void CloseScript(Maker& m) {
  ScriptOut& o = m.out;
  if (o.fd < 0) return;
  // On the disk before it takes the script's name, so that a crash leaves the old script or
  // the whole new one.
  if (::fsync(o.fd) != 0) FileFailure(m, "write", platform::DosError(errno, true));
  const int fd = o.fd;
  o.fd = -1;
  if (::close(fd) != 0) FileFailure(m, "write", platform::DosError(errno, true));
  if (::rename(o.temp.c_str(), platform::ResolvePath(o.name).c_str()) != 0) {
    FileFailure(m, "write", platform::DosError(errno, true));
  }
  o.temp.clear();
  platform::RemoveExitCleanup(o.cleanup_id);
}

void FileFailure(Maker& m, std::string_view action, int error) {
  ScriptOut& o = m.out;
  DiscardTemp(o);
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
  DiscardTemp(m.out);
  if (m.out.cleanup_id != 0) platform::RemoveExitCleanup(m.out.cleanup_id);
  m.out = ScriptOut{};
  platform::SetExitHandler([&m] {
    const platform::ExitInfo& end = platform::CurrentExit();
    if (!end.failure) return;
    ScriptOut& o = m.out;
    std::string message;
    if (end.segment == platform::unit::kMakerFile && !o.failed_action.empty()) {
      message = "Cannot " + o.failed_action + " " + o.name + ": error " +
                std::to_string(end.code) + " (" + ErrorText(end.code) + ")";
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
