// The dialogue of each script command: asks for the command's values, checks the numbers
// against their ranges, shows what was understood, asks for confirmation and appends at most
// one line to the open script file.
#pragma once

#include <string>

namespace maker {

class Maker;

// Where a dialogue puts the line the sysop confirmed.
class LineOut {
 public:
  virtual ~LineOut() = default;
  virtual void Add(const std::string& line) = 0;
};

// `key` is a menu key with a dialogue: 1-9, A, C, D, E, F or G, or H-M, O or P of the editor's
// second page (REQUIRE, NUMERIC, CHOOSE, LABEL, GOTO, WHENANSWER, ANSWERED, TALLY; N turns the
// page). The line goes to the open
// script file (AppendLine), or to `out`.
void CommandDialogue(Maker& m, char key);
void CommandDialogue(Maker& m, char key, LineOut& out);

}  // namespace maker
