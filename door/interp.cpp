// The script interpreter and the answer slots.
#include <string>

#include "door/door.h"
#include "platform/dos/exit.h"
#include "quest/script.h"

namespace door {

std::array<kit::PString<255>, kSlots + 1> AnswerSlots;
InterpreterState Interp;

void ResetAnswers() {
  for (auto& slot : AnswerSlots) slot = " ";
}

const kit::PString<255>* SlotText(int slot) {
  if (slot < 1 || slot > kSlots) return nullptr;
  return &AnswerSlots[slot];
}

namespace {

// Runs the command `command` on the current line. Returns true when the run must end at
// once (an IFYES that chained: the nested run has already used up the script file).
bool RunCommand(quest::Command command) {
  using quest::Command;
  switch (command) {
    case Command::Capitals: DoCapitals(); break;
    case Command::Ask: DoAsk(); break;
    case Command::ChangeColor: DoChangeColor(); break;
    case Command::ClearScreen: DoClearScreen(); break;
    case Command::BlankLine: DoBlankLine(); break;
    case Command::Display: DoDisplay(); break;
    case Command::DisplayLf: DoDisplayLf(); break;
    case Command::DisplayFile: DoDisplayFile(); break;
    case Command::Space: DoSpace(); break;
    case Command::GetChoice: DoGetChoice(); break;
    case Command::ListAnswer: DoListAnswer(); break;
    case Command::Quit: DoQuit();
    case Command::IfYes: return DoIfYes();
    case Command::Validate: DoValidate(); break;
    case Command::Pause: DoPause(); break;
    case Command::OutputAnswer: DoOutputAnswer(); break;
    case Command::PostInfo: DoPostInfo(); break;
  }
  return false;
}

}  // namespace

void RunScript(std::string_view id) {
  Interp.CapitalsOn = false;
  Interp.ValidateLevel = 0;
  const std::string name = quest::ScriptFileName(id);
  // A nested run (IFYES) takes over the one script file; the run that chained ends as soon
  // as this one returns, so nothing of its file is needed any more.
  if (Interp.ScriptFile.IsOpen()) Interp.ScriptFile.Close();
  if (Interp.ScriptFile.Open(name) != 0) {
    LocalLine("No such file as " + name);
    return;
  }
  while (!Interp.ScriptFile.AtEnd()) {
    int error = 0;
    std::string line = Interp.ScriptFile.ReadLine(quest::kMaxLine, &error);
    if (error != 0) platform::RunError(error, platform::unit::kScript);
    Interp.CurrentLine = quest::UpperLine(line);
    // Every word is tested, in table order, against the line as it stands at that test;
    // each that matches runs at once.
    for (const quest::CommandWord& word : quest::kCommandWords) {
      if (!quest::LineIs(Interp.CurrentLine.str(), word.command)) continue;
      if (RunCommand(word.command)) {
        if (Interp.ScriptFile.IsOpen()) Interp.ScriptFile.Close();
        return;
      }
    }
  }
  Interp.ScriptFile.Close();
}

}  // namespace door
