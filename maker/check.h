// askmaker --check: the script checker of quest/check.h on the files of a folder, its findings
// and explanations written as quest/check_text.h gives them.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/dos/files.h"
#include "quest/check.h"

namespace maker {

// The folder a script is in, read from the disk as the door reads it there: names found
// whatever their case, a backslash taken for a slash, askwell.cfg's folders taken from the
// script's folder when they are relative.
class DiskFolder : public quest::ScriptFolder {
 public:
  // `folder` ends with a slash, or is empty for the current folder.
  DiskFolder(platform::Files& files, std::string folder)
      : files_(files), folder_(std::move(folder)) {}
  std::optional<std::vector<std::string>> Lines(const std::string& file_name) const override;
  std::vector<std::string> Scripts() const override;
  bool Exists(const std::string& name) const override;
  bool Opens(const std::string& name) const override;
  bool WaitsForKey(const std::string& name, bool pausing) const override;
  std::optional<quest::LevelTable> Levels() const override;

 private:
  std::string Path(const std::string& name) const;
  platform::Files& files_;
  std::string folder_;
};

// askmaker --check [--explain] [ID | FILE]...: checks each script (all QUEST*.Q-A of the
// current folder when none is named) and ends with a summary line. Returns 0 when nothing was
// found, 1 when something was, 2 when a script cannot be read, 64 (kToolUsage) when the command
// line is wrong.
int RunCheck(platform::Files& files, const std::vector<std::string>& args, std::ostream& out,
             std::ostream& err);

}  // namespace maker
