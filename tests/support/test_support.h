// Helpers shared by the tests: a temporary working directory and the program-end guard.
#pragma once

#include <string>
#include <string_view>

namespace testsupport {

// Makes a fresh directory, changes into it, and on destruction changes back and removes it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  // Writes a file (relative to the directory) with exactly these bytes.
  void Write(std::string_view name, std::string_view bytes) const;
  std::string Read(std::string_view name) const;

 private:
  std::string path_;
  std::string old_cwd_;
};

// Nine letters that tell a display line's number (up to 17575), each unlike the letter in its
// place on the 22 lines around it, so that a terminal drawing only changed cells draws a line's
// mark whole: a slow caller's screen and the sysop's can be matched line by line.
inline std::string LineMark(int row) {
  std::string mark;
  for (int k = 0; k < 3; ++k) mark += static_cast<char>('A' + (row + k) % 26);
  for (int k = 0; k < 3; ++k) mark += static_cast<char>('a' + (row / 26 + row + k) % 26);
  for (int k = 0; k < 3; ++k)
    mark += static_cast<char>('A' + (row / 676 + row / 26 + row + k) % 26);
  return mark;
}

}  // namespace testsupport

#include <map>

#include "platform/dos/exit.h"
#include "platform/dos/settings.h"

namespace testsupport {

// The settings a program reads at start-up from an environment of exactly these variables.
platform::Settings SettingsFrom(const std::map<std::string, std::string>& environment);

// Runs `fn` and returns the exit code it ended the program with, or -1 when it returned. An
// end is finished as the program's main finishes it (ExitPath::End on `exits`: the handler,
// then the clean-ups) after the stack has unwound.
template <typename Fn>
int EndCode(platform::ExitPath& exits, Fn&& fn);

}  // namespace testsupport

template <typename Fn>
int testsupport::EndCode(platform::ExitPath& exits, Fn&& fn) {
  try {
    fn();
  } catch (const platform::ProgramEnded& e) {
    return exits.End(e);
  }
  return -1;
}
