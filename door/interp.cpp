// The script interpreter and the answer slots.
#include <string>

#include "door/door.h"
#include "kit/lintel.h"
#include "kit/timekeys.h"
#include "platform/dos/exit.h"
#include "quest/script.h"

namespace door {

Door::Door(kit::Lintel& kit, platform::ExitPath& on_exits)
    : lintel(kit), exits(on_exits), Interp(kit.files) {
  ResetAnswers(*this);
}

void ResetAnswers(Door& d) {
  for (auto& slot : d.AnswerSlots) slot = " ";
}

const kit::PString<255>* SlotText(const Door& d, int slot) {
  if (slot < 1 || slot > kSlots) return nullptr;
  return &d.AnswerSlots[slot];
}

namespace {

// Runs the command `command` on the current line. Returns true when the run must end at
// once (an IFYES that chained: the nested run has already used up the script file).
bool RunCommand(Door& d, quest::Command command) {
  using quest::Command;
  switch (command) {
    case Command::Capitals: DoCapitals(d); break;
    case Command::Ask: DoAsk(d); break;
    case Command::ChangeColor: DoChangeColor(d); break;
    case Command::ClearScreen: DoClearScreen(d); break;
    case Command::BlankLine: DoBlankLine(d); break;
    case Command::Display: DoDisplay(d); break;
    case Command::DisplayLf: DoDisplayLf(d); break;
    case Command::DisplayFile: DoDisplayFile(d); break;
    case Command::Space: DoSpace(d); break;
    case Command::GetChoice: DoGetChoice(d); break;
    case Command::ListAnswer: DoListAnswer(d); break;
    case Command::Quit: DoQuit(d);
    case Command::IfYes: return DoIfYes(d);
    case Command::Validate: DoValidate(d); break;
    case Command::Pause: DoPause(d); break;
    case Command::OutputAnswer: DoOutputAnswer(d); break;
    case Command::PostInfo: DoPostInfo(d); break;
    case Command::Require: DoRequire(d); break;
    case Command::Numeric: DoNumeric(d); break;
    case Command::Choose: DoChoose(d); break;
    case Command::Label: break;  // a place to go to; running it does nothing
    case Command::Goto: DoGoto(d); break;
    case Command::WhenAnswer: DoWhenAnswer(d); break;
    case Command::Answered: DoAnswered(d); break;
    case Command::Tally: DoTally(d); break;
  }
  return false;
}

}  // namespace

void RunScript(Door& d, std::string_view id) {
  InterpreterState& interp = d.Interp;
  interp.CapitalsOn = false;
  interp.ValidateLevel = 0;
  interp.RequireLength = 0;
  interp.NumericRange.reset();
  interp.ScriptId = std::string(id);
  interp.Labels.reset();
  const std::string name = quest::ScriptFileName(id);
  // A nested run (IFYES) takes over the one script file; the run that chained ends as soon
  // as this one returns, so nothing of its file is needed any more.
  if (interp.ScriptFile.IsOpen()) interp.ScriptFile.Close();
  if (!interp.ScriptFile.Open(name).ok()) {
    LocalLine(d.lintel, "No such file as " + name);
    return;
  }
  while (!interp.ScriptFile.AtEnd()) {
    platform::Status read;
    std::string line = interp.ScriptFile.ReadLine(quest::kMaxLine, &read);
    if (!read.ok()) platform::RunError(read.code(), platform::unit::kScript);
    CountStep(d);
    interp.CurrentLine = quest::UpperLine(line);
    // Every word is tested, in table order, against the line as it stands at that test;
    // each that matches runs at once.
    for (const quest::CommandWord& word : quest::kCommandWords) {
      if (!quest::LineIs(interp.CurrentLine.str(), word.command)) continue;
      if (RunCommand(d, word.command)) {
        if (interp.ScriptFile.IsOpen()) interp.ScriptFile.Close();
        return;
      }
    }
  }
  interp.ScriptFile.Close();
}

void CountStep(Door& d) {
  if (++d.Interp.StepsSinceCheck < kStepsBetweenChecks) return;
  d.Interp.StepsSinceCheck = 0;
  kit::TimeCheck(d.lintel);
}

namespace {

void SeekScript(platform::TextReader& script, off_t offset) {
  if (const platform::Status sought = script.Seek(offset); !sought.ok()) {
    platform::RunError(sought.code(), platform::unit::kScript);
  }
}

}  // namespace

void JumpToLabel(Door& d, std::string_view name) {
  InterpreterState& interp = d.Interp;
  platform::TextReader& script = interp.ScriptFile;
  const std::string file = quest::ScriptFileName(interp.ScriptId);
  const uint32_t waits = d.lintel.DoorState.KeyWaits;
  if (waits != interp.KeyWaitsAtJump) {
    interp.KeyWaitsAtJump = waits;
    interp.JumpsWithoutKey = 0;
  }
  if (++interp.JumpsWithoutKey >= interp.MaxJumpsWithoutKey) {
    LocalLine(d.lintel, file + " jumped " + std::to_string(interp.MaxJumpsWithoutKey) +
                            " times without waiting for a key");
    script.Close();
    Farewell(d.lintel);
  }
  CountStep(d);
  const off_t next_line = script.Tell();
  // The labels are read once per run, from the top of the run's own open file, so a jump
  // goes to the first LABEL of that name whether it stands before or after the jump. The
  // file is never opened by name again: a script saved over that name during the call (a
  // new file renamed over the old) is not the one this run has been reading.
  if (!interp.Labels) {
    interp.Labels.emplace();
    SeekScript(script, 0);
    while (!script.AtEnd()) {
      platform::Status read;
      const std::string line = quest::UpperLine(script.ReadLine(quest::kMaxLine, &read));
      if (!read.ok()) platform::RunError(read.code(), platform::unit::kScript);
      CountStep(d);
      if (quest::LineIs(line, quest::Command::Label)) {
        interp.Labels->emplace(quest::ReadLabel(line), script.Tell());
      }
    }
  }
  const auto found = interp.Labels->find(std::string(name));
  if (found == interp.Labels->end()) {
    SeekScript(script, next_line);
    LocalLine(d.lintel, "No label " + std::string(name) + " in " + file);
    return;
  }
  SeekScript(script, found->second);
}

}  // namespace door
