// The questions of a questionnaire, read from its scripts: which answer slots its ASK and
// CHOOSE lines fill and what the caller was shown just before each of them. An answer file does
// not record slot numbers; the maker's reports use these to label a block's answers, and the
// door's TALLY to find a slot's answer in each block, by the same rule (LabelsFit).
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quest {

struct ScriptQuestions {
  // The scripts read, the first one first, then the chained ones in the order IFYES lines
  // reach them; file names as asked for.
  std::vector<std::string> scripts;
  // Chained scripts that are not there (the door passes over them too).
  std::vector<std::string> missing;
  // The distinct slots 1-20 that ASK and CHOOSE lines fill, ascending.
  std::vector<int> slots;
  // Per slot, the distinct prompts of the ASK and CHOOSE lines that fill it, in the order met
  // (CP437, upper case as the caller saw them); one with nothing shown before it adds none.
  std::map<int, std::vector<std::string>> prompts;
};

// The lines of the script file of that name, or none when it cannot be read.
using ScriptSource =
    std::function<std::optional<std::vector<std::string>>(const std::string& file_name)>;

// The questions of QUEST{id}.Q-A and of every script that its IFYES lines chain to, each
// script read once however often it is chained to (a script may chain to itself). None when
// the first script cannot be read.
//
// A prompt is the text that stands on the ASK's own screen line: the DISPLAY texts (and the
// blanks of SPACE) since the last line end, trimmed; when nothing stands there, the last
// DISPLAYLF text since the previous ASK. A line ends at DISPLAYLF, ASK, BLANKLINE, CLEARSCREEN,
// DISPLAYFILE, LISTANSWER, OUTPUTANSWER with a slot, PAUSE and at the start of each script. A
// CHOOSE is a question as an ASK is. Lines after QUIT are never run and count for nothing,
// unless the script jumps (GOTO, WHENANSWER, ANSWERED): a jump may lead to a LABEL after QUIT. Both
// ways on from an IFYES count: the chained script (a yes) and the rest of the chaining one (any
// other answer).
std::optional<ScriptQuestions> ReadQuestions(std::string_view id, const ScriptSource& source);

// The label of a slot: its prompts joined by " / ", or "slot N" when it has none.
std::string QuestionLabel(const ScriptQuestions& questions, int slot);

// True when a block of `answers` answers certainly holds the answers of the scripts' slots,
// the first answer that of the lowest slot and so on.
//
// A block lists the slots that are set, in slot order. The door sets every slot to the unset
// value (one blank) at start-up and only ASK and CHOOSE lines fill them, so a block holds at
// most one answer per slot that the scripts ask; it holds exactly that many only when every one of
// those slots was set, and then the n-th answer is the n-th slot's. With fewer answers some
// slot was unset (asked only after that save, or answered with a single blank, which reads as
// unset), and which one cannot be told; with more, the block was not written by these scripts
// as they stand. Labels follow the scripts as they are now: a script changed after the answers
// were saved labels them by its new questions.
bool LabelsFit(const ScriptQuestions& questions, std::size_t answers);

// Where the answer of `slot` stands in a block that LabelsFit: its place among the slots the
// scripts ask; none for a slot they never ask.
std::optional<std::size_t> SlotPlace(const ScriptQuestions& questions, int slot);

}  // namespace quest
