// IFYES: chaining to another questionnaire on a yes-answer.
#include <string>

#include "door/door.h"
#include "kit/lintel.h"
#include "quest/script.h"

namespace door {

namespace {

// Ends the current run's nesting level when the chained run is over, however it ended.
class ChainLevel {
 public:
  explicit ChainLevel(InterpreterState& interp) : interp_(interp) { ++interp_.ChainDepth; }
  ~ChainLevel() { --interp_.ChainDepth; }
  ChainLevel(const ChainLevel&) = delete;
  ChainLevel& operator=(const ChainLevel&) = delete;

 private:
  InterpreterState& interp_;
};

}  // namespace

bool AnswerIsYes(const Door& d, int slot) {
  const kit::PString<255>* text = SlotText(d, slot);
  if (text == nullptr || text->empty()) return false;
  return (*text)[0] == 'Y' || (*text)[0] == 'y';
}

bool DoIfYes(Door& d) {
  // Answers always go to the first questionnaire's file, in a chained script too.
  d.QuestionnaireId = d.FirstArgument;
  const quest::SlotIdFields f = quest::ReadIfYes(d.Interp.CurrentLine.str());
  if (!AnswerIsYes(d, f.slot)) return false;
  SaveAnswers(d, d.QuestionnaireId.str());
  if (d.Interp.ChainDepth >= kMaxChainDepth) {
    // A script that chains to itself on every yes would otherwise nest without end.
    LocalLine(d.lintel,
              "Too many chained questionnaires: " + quest::ScriptFileName(f.id) + " not run");
    d.Interp.ScriptFile.Close();
    Farewell(d.lintel);
  }
  ChainScript(d, f.id);
  return true;
}

void ChainScript(Door& d, std::string_view id) {
  // The chaining script is finished: its file is closed and never resumed.
  d.Interp.ScriptFile.Close();
  ChainLevel level(d.Interp);
  RunScript(d, id);
}

}  // namespace door
