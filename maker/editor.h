// askmaker --edit ID: the maker on an existing script. The sysop sees the script's lines
// with their numbers, inserts a command before any line through the maker's own menu and
// dialogues (so every line added is in the door's columns), deletes and moves lines, and
// saves. Lines the editor did not add are kept byte for byte, their own line ends included.
// The script is written whole only on saving, through the maker's new file that takes the
// script's place (makerio.h); Ctrl-C, a hang-up or leaving without saving leave it as it was.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "maker/makerio.h"

namespace platform {
class Files;
}

namespace maker {

// A script as the editor holds it. The QUIT that ends every script the maker writes is not
// among the lines: it is written after them on saving, so the script ends with exactly one.
class EditedScript {
 public:
  struct Line {
    std::string text;  // without its line end
    std::string end;   // "\r\n", "\r" or "\n" as in the file; empty for a last line without one
  };

  // The lines of a script file's bytes, read as the door reads them (a CR LF, a CR or an LF
  // ends a line; a Ctrl-Z byte ends the script, and what follows it, which the door never
  // reads, is not kept). A QUIT line at the end, with any blank lines after it, is the one
  // the editor writes back itself.
  static EditedScript FromBytes(std::string_view bytes);
  // The script's bytes as they are saved: each line as it was read, or with CR LF when it is
  // new or had no line end, then QUIT and CR LF.
  std::string Bytes() const;

  const std::vector<Line>& lines() const { return lines_; }
  std::size_t size() const { return lines_.size(); }
  bool changed() const { return changed_; }

  // Positions count from 0; `before` may be size() (the end, before the QUIT).
  void Insert(std::size_t before, std::string text);
  void Delete(std::size_t at);
  void Move(std::size_t from, std::size_t before);

 private:
  std::vector<Line> lines_;
  bool changed_ = false;
};

// askmaker --edit ID on the terminal `terminal` gives. Returns the exit code: 0, or 2 when
// the script is not there or cannot be read or written (said on `err` before the screen is
// taken); a file failure while saving ends the run with its DOS-style number, as the maker's
// do, and that number is returned.
int EditMain(platform::Files& files, const std::vector<std::string>& args, std::ostream& err,
             const OnTerminal& terminal);
// The editor on the maker's console as it is already set up (as tests arrange it).
int RunEditor(Maker& m, const std::string& id, std::ostream& err);

}  // namespace maker
