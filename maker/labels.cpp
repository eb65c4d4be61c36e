/*
 * Reads a script file into lines with quest::kMaxLine as the limit, giving nullopt, not an empty
 * list, when reading fails.
 */
#include "maker/labels.h"

#include "platform/dos/files.h"
#include "quest/script.h"

namespace maker {

std::optional<std::vector<std::string>> ReadScriptFile(platform::Files& files,
                                                       const std::string& file_name) {
  std::vector<std::string> lines;
  if (!platform::ReadTextLines(files, file_name, quest::kMaxLine, &lines).ok()) return std::nullopt;
  return lines;
}

}  // namespace maker
