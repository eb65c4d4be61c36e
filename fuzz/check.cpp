// Fuzzes the script checker and its text: any script, in a folder holding it and one more
// script, gives findings on lines that exist, notes only after a warning of their line, and
// findings and explanations that hold no control character but their own line ends.
//
// Input: the script's bytes, then 1Fh, then the other script's (QUESTB.Q-A) bytes.
#include "quest/check.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_platform.h"
#include "quest/check_text.h"
#include "quest/script.h"

namespace {

// Splits at CR LF, lone CR or lone LF and stops at the first Ctrl-Z. "A\r\n\r\nB" gives "A", ""
// and "B": an empty line counts when it has an end, but nothing is added after the last end.
std::vector<std::string> Lines(std::string_view bytes) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\x1a') break;
    if (c == '\r' || c == '\n') {
      // CR LF is one end; without the skip, its LF would add an empty line and shift every later
      // line number.
      if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
      lines.push_back(line.substr(0, quest::kMaxLine));
      line.clear();
    } else {
      line.push_back(c);
    }
  }
  // Text cut off by Ctrl-Z or the end of the input still makes a line.
  if (!line.empty()) lines.push_back(line.substr(0, quest::kMaxLine));
  return lines;
}

class Folder : public quest::ScriptFolder {
 public:
  std::map<std::string, std::vector<std::string>> scripts;
  // The name is upper-cased before the lookup, so the keys of `scripts` must be upper case.
  std::optional<std::vector<std::string>> Lines(const std::string& name) const override {
    const auto found = scripts.find(quest::UpperLine(name));
    if (found == scripts.end()) return std::nullopt;
    return found->second;
  }
  std::vector<std::string> Scripts() const override { return {"QUESTF.Q-A", "QUESTB.Q-A"}; }
  // The answers hang on the name's length alone, so an input always replays the same way, yet both
  // vary: 4 characters exist but don't open, 6 do both.
  bool Exists(const std::string& name) const override { return name.size() % 2 == 0; }
  bool Opens(const std::string& name) const override { return name.size() % 3 == 0; }
  bool WaitsForKey(const std::string& name, bool pausing) const override {
    return pausing && name.size() % 5 == 0;
  }
  std::optional<quest::LevelTable> Levels() const override {
    return quest::LevelTable{"VALIDATE.DAT", {10, 200, 50}, 100};
  }
};

void NoControls(const std::string& text) {
  for (char c : text) {
    // Where char is signed, bytes from 80h up would compare as below 20h without the cast.
    const uint8_t b = static_cast<uint8_t>(c);
    if (b != '\n' && (b < 0x20 || b == 0x7F)) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view script, other;
  fuzzing::SplitAt(std::string_view(reinterpret_cast<const char*>(data), size), '\x1F', &script,
                   &other);
  Folder folder;
  folder.scripts["QUESTF.Q-A"] = Lines(script);
  folder.scripts["QUESTB.Q-A"] = Lines(other);
  const std::vector<std::string>& lines = folder.scripts["QUESTF.Q-A"];
  const quest::ScriptCheck check = quest::CheckScript("QUESTF.Q-A", lines, folder);
  if (check.reached.size() != lines.size()) __builtin_trap();
  int last_line = 0;
  bool warned = false;
  for (const quest::Finding& f : check.findings) {
    // Findings must come in line order; several may share a line.
    if (f.line < 1 || f.line > static_cast<int>(lines.size()) || f.line < last_line) {
      __builtin_trap();
    }
    // A warning covers notes of its own line only: warning 3, note 3, note 4 traps at the last.
    if (f.line != last_line) warned = false;
    if (f.severity == quest::Severity::kWarning) warned = true;
    if (f.severity == quest::Severity::kNote && !warned) __builtin_trap();
    last_line = f.line;
  }
  NoControls(quest::FindingsText("QUESTF.Q-A", check));
  NoControls(quest::ExplainText("QUESTF.Q-A", lines, check));
  // The result is dropped: each line on its own must merely be checked without a crash.
  for (const std::string& line : lines) quest::CheckLine(line);
  return 0;
}
