// The script checker: reads a script exactly as the door reads it (the same command table,
// the same columns, the same number rule) and finds what makes the door do something other
// than what the sysop wrote. Findings are data; reading the files around a script is left to
// the caller through ScriptFolder, and printing them to the caller too.
//
// A finding says what the door will do instead; a note after it gives the line as it should
// be written, when that can be told from the line itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quest/script.h"

namespace quest {

enum class Severity { kWarning, kNote };

// What a finding is about.
enum class FindingClass {
  kColumns,  // a character outside every field, a field that holds more than its value, a
             // needed field left blank, a value that runs past its columns
  kValues,   // a value the door reads but that means nothing or something else
  kWords,    // a line that is or is not a command other than it looks
  kFiles,    // a display file or chained script that is not there, a chain back to itself
  kFlow,     // slots used before they are filled, answers never saved, levels of the BBS
};

struct Finding {
  int line = 0;    // 1-based
  int column = 0;  // 1-based; 0 for the line as a whole
  Severity severity = Severity::kWarning;
  FindingClass what = FindingClass::kColumns;
  std::string message;  // code page 437 where it quotes the script
};

// One field as the door reads it.
struct FieldReading {
  const FieldColumns* field = nullptr;
  std::string text;  // the field's columns, cut from the upper-cased line
  int value = 0;     // ParseNumber of the text, for a number kind
};

// One line as the door reads it.
struct LineReading {
  int number = 0;                  // 1-based
  std::string text;                // as it stands in the file
  std::optional<Command> command;  // none: the door skips the line
  std::vector<FieldReading> fields;
};

// The line as the door reads it: upper-cased, its command word, its fields.
LineReading ReadScriptLine(int number, std::string_view text);

// Whether a display file, shown as the door shows it, waits for a key: at a 01h (the door
// waits for Enter there), or, in a file that pauses, at the page prompt that follows every
// 24th line that is not empty while pauses are on (04h turns them on, 05h off; the code after
// a 06h or 0Bh is no command). A file pauses unless it is the .ANS the door picks for an ANSI
// caller. The file's bytes are fed piece by piece, split anywhere; nothing after a 1Ah counts.
class DisplayKeyWait {
 public:
  explicit DisplayKeyWait(bool pausing) : pausing_(pausing) {}
  void Feed(std::string_view bytes);
  // The file has ended.
  void End();
  // True once the file is known to wait for a key.
  bool Waits() const { return waits_; }
  // True when no more bytes can change the answer.
  bool Done() const { return waits_ || ended_; }

 private:
  void LineEnded();
  bool pausing_;
  bool waits_ = false;
  bool ended_ = false;
  bool nonstop_ = false;     // 05h came last
  bool line_start_ = true;   // nothing of the line under way yet
  bool empty_line_ = false;  // the line under way began with its line end
  bool lf_may_follow_ = false;
  bool code_follows_ = false;  // a 06h or 0Bh came last
  uint16_t lines_ = 0;         // lines begun, as the door's pager counts them
};

// The BBS's levels, from the files VALIDATE reads, when askwell.cfg names a VALIDATE.DAT
// that is there.
struct LevelTable {
  std::string level_file;         // the VALIDATE.DAT read, as named for the sysop
  std::vector<uint8_t> security;  // the SL of each level, level 1 first
  std::optional<int> co_sysop;    // from STATUS.DAT, when it is there
};

// What the checker may look up around a script, in the folder where the door runs it. Names
// are the door's own (upper case, a backslash as a separator) and are found whatever their
// case, as the door finds them.
class ScriptFolder {
 public:
  virtual ~ScriptFolder() = default;
  // The lines of the script of that file name, read as the door reads them; none when it is
  // not there or cannot be read.
  virtual std::optional<std::vector<std::string>> Lines(const std::string& file_name) const = 0;
  // The file names of every script QUEST*.Q-A in the folder.
  virtual std::vector<std::string> Scripts() const = 0;
  // True when an entry of that name is there (the door's test before it picks NAME.ANS).
  virtual bool Exists(const std::string& name) const = 0;
  // True when a file of that name can be opened and shown.
  virtual bool Opens(const std::string& name) const = 0;
  // True when the display file of that name, shown as the door shows it (`pausing` as
  // DisplayKeyWait takes it), can wait for a key; false when it cannot or cannot be shown.
  virtual bool WaitsForKey(const std::string& name, bool pausing) const = 0;
  // The level table, when askwell.cfg and its VALIDATE.DAT are there.
  virtual std::optional<LevelTable> Levels() const = 0;
};

struct ScriptCheck {
  std::vector<bool> reached;      // per line: false for one the door never reads (after QUIT)
  std::vector<Finding> findings;  // in line order; a line's notes follow its warnings
  int Warnings() const;
};

// Checks the script `file_name` (its own name, by which chains come back to it), whose lines
// are `lines`, in `folder`.
ScriptCheck CheckScript(std::string_view file_name, const std::vector<std::string>& lines,
                        const ScriptFolder& folder);

// The findings of one line on its own, as the checker makes them for a line in a script of
// which nothing else is known (no folder, no lines before it): the columns, the values and
// the words. For a line the maker writes there are none.
std::vector<Finding> CheckLine(std::string_view line);

// The colour a colour number shows: "black", "blue", ... "white" for 0-15.
std::string_view ColorName(int color);

}  // namespace quest
