#include "maker/check.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "maker/makerio.h"
#include "maker/report.h"
#include "maker/tools.h"
#include "platform/dos/files.h"
#include "quest/bbsfiles.h"
#include "quest/check_text.h"
#include "quest/script.h"

namespace maker {
namespace {

// The lines of a script as the door reads them, or the failure.
platform::Status ReadLines(platform::Files& files, const std::string& path,
                           std::vector<std::string>* lines) {
  return platform::ReadTextLines(files, path, quest::kMaxLine, lines);
}

// Up to `length` bytes of a file from its start; empty when it cannot be read.
std::string ReadStart(platform::Files& files, const std::string& path, std::size_t length) {
  std::string bytes;
  // What was read before a failing read still counts.
  (void)platform::ReadFileStart(files, path, length, &bytes);
  return bytes;
}

// Opens the path for reading as the door opens a display file: without waiting, and only a
// regular file (a folder, a FIFO or a device is shown to no caller).
bool OpenAsFile(platform::Files& files, const std::string& path, platform::File* file) {
  platform::FileInfo info;
  if (!files.Open(path, O_RDONLY | O_NONBLOCK, 0, file).ok()) return false;
  if (files.Info(*file, &info).ok() && info.regular) return true;
  file->Reset();
  return false;
}

bool OpensAsFile(platform::Files& files, const std::string& path) {
  platform::File file;
  return OpenAsFile(files, path, &file);
}

bool IsScriptName(const std::string& name) {
  const std::string up = quest::UpperLine(name);
  // Nine is QUEST plus .Q-A, so an empty id passes too. The length test has to come first: on a
  // shorter name such as A.C, size() - 4 would wrap round and substr would throw.
  return up.size() >= 9 && up.rfind("QUEST", 0) == 0 && up.substr(up.size() - 4) == ".Q-A";
}

std::string Plural(int n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string DiskFolder::Path(const std::string& name) const {
  // A name that starts at the root stands by itself. Any other is put straight behind folder_,
  // which is why folder_ must be empty or end with a slash.
  if (!name.empty() && (name[0] == '/' || name[0] == '\\')) return name;
  return folder_ + name;
}

std::optional<std::vector<std::string>> DiskFolder::Lines(const std::string& file_name) const {
  std::vector<std::string> lines;
  if (!ReadLines(files_, Path(file_name), &lines).ok()) return std::nullopt;
  return lines;
}

std::vector<std::string> DiskFolder::Scripts() const {
  std::vector<std::string> names;
  std::error_code ec;
  // With the error code passed in, a folder that cannot be opened gives an empty list and not an
  // exception.
  for (const auto& entry :
       std::filesystem::directory_iterator(folder_.empty() ? "." : folder_, ec)) {
    const std::string name = entry.path().filename().string();
    if (IsScriptName(name) && entry.is_regular_file(ec)) names.push_back(name);
  }
  // Directory order is unspecified; sorting without regard to case keeps the report in the same
  // order from run to run.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return quest::UpperLine(a) < quest::UpperLine(b);
  });
  return names;
}

bool DiskFolder::Exists(const std::string& name) const {
  // An empty name would make Path return the folder itself, which does exist, so it is refused
  // first.
  return !name.empty() && platform::EntryExists(Path(name));
}

bool DiskFolder::Opens(const std::string& name) const { return OpensAsFile(files_, Path(name)); }

bool DiskFolder::WaitsForKey(const std::string& name, bool pausing) const {
  platform::File file;
  if (!OpenAsFile(files_, Path(name), &file)) return false;
  quest::DisplayKeyWait scan(pausing);
  char buf[65536];
  while (!scan.Done()) {
    std::size_t got = 0;
    // A file that cannot be read on may still hold a wait further on: take that it does.
    if (!files_.Read(file, buf, sizeof buf, &got).ok()) return true;
    if (got == 0) break;
    scan.Feed(std::string_view(buf, got));
  }
  scan.End();
  return scan.Waits();
}

std::optional<quest::LevelTable> DiskFolder::Levels() const {
  platform::TextReader cfg(files_);
  if (!cfg.Open(Path(quest::kConfigFile)).ok()) return std::nullopt;
  platform::Status read;
  const std::string folder = cfg.ReadLine(255, &read);
  cfg.Close();
  if (!read.ok()) return std::nullopt;
  // The door opens the name as askwell.cfg gives it, from its own folder.
  const std::string path = Path(folder + quest::kLevelFileSuffix);
  if (!OpensAsFile(files_, path)) return std::nullopt;
  quest::LevelTable table;
  table.level_file = platform::ResolvePath(path);
  const std::string levels = ReadStart(files_, path, 255 * quest::kLevelRecord);
  for (std::size_t at = 0; at + quest::kLevelRecord <= levels.size(); at += quest::kLevelRecord) {
    table.security.push_back(static_cast<uint8_t>(levels[at + quest::kLevelSlAt]));
  }
  const std::string status = ReadStart(files_, Path(quest::kStatusFile), quest::kStatusRecord);
  if (status.size() == quest::kStatusRecord) {
    table.co_sysop = static_cast<uint8_t>(status[quest::kCoSysopAt]);
  }
  return table;
}

int RunCheck(platform::Files& files, const std::vector<std::string>& args, std::ostream& out,
             std::ostream& err) {
  bool explain = false;
  std::vector<std::string> names;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--explain") {
      explain = true;
    } else if (args[i].rfind("--", 0) == 0) {
      err << "askmaker: unknown option " << args[i] << " (try --help)\n";
      return kToolUsage;
    } else {
      names.push_back(args[i]);
    }
  }
  if (names.empty()) {
    names = DiskFolder(files, "").Scripts();
    if (names.empty()) {
      err << "askmaker: no script QUEST*.Q-A in this folder\n";
      return 2;
    }
  }
  int scripts = 0, warnings = 0;
  bool unread = false;
  for (const std::string& name : names) {
    // A name that is a file (or has a folder or an extension in it) is that file; any other
    // is a questionnaire id, whose script is QUEST{id}.Q-A here.
    const bool file = name.find_first_of("/.") != std::string::npos || platform::EntryExists(name);
    const std::string path = file ? name : platform::ResolvePath(quest::ScriptFileName(name));
    std::vector<std::string> lines;
    if (const platform::Status read = ReadLines(files, path, &lines); !read.ok()) {
      err << "askmaker: cannot read " << path << ": " << ErrorText(read.code()) << "\n";
      unread = true;
      continue;
    }
    const std::size_t slash = path.find_last_of('/');
    const DiskFolder folder(files, slash == std::string::npos ? "" : path.substr(0, slash + 1));
    const quest::ScriptCheck check = quest::CheckScript(path, lines, folder);
    if (explain) {
      quest::WriteExplain(out, path, lines, check);
    } else {
      quest::WriteFindings(out, path, check);
    }
    ++scripts;
    warnings += check.Warnings();
  }
  out << Plural(scripts, "script", "scripts") << " checked: "
      << (warnings == 0 ? std::string("nothing found") : Plural(warnings, "warning", "warnings"))
      << "\n";
  out.flush();
  if (!out) {
    err << "askmaker: cannot write the output\n";
    return 2;
  }
  if (unread) return 2;
  return warnings == 0 ? 0 : 1;
}

}  // namespace maker
