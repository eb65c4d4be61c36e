// The questionnaire door askwell1: start-up, the script interpreter and its answer slots,
// the script commands, the answer file, chaining and validation.
//
// The run's state is one Door, built once by the program's start-up (or a test's fixture) on
// the kit it is handed; every operation of the door takes it, or the kit alone when the door's
// own state plays no part.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/pstring.h"
#include "platform/dos/descriptor.h"
#include "platform/dos/exit.h"
#include "platform/dos/files.h"
#include "platform/fossil/fossil.h"
#include "quest/script.h"

namespace platform {
struct ExitInfo;
}
namespace kit {
class Lintel;
}

namespace door {

// The answer slots 1-20 (index 0 unused); the unset value is a single blank.
inline constexpr int kSlots = 20;
using Slots = std::array<kit::PString<255>, kSlots + 1>;

// Interpreter state, one for the whole run and shared by nested runs.
struct InterpreterState {
  explicit InterpreterState(platform::Files& files) : ScriptFile(files) {}
  platform::TextReader ScriptFile;  // the program's single script file
  kit::PString<255> CurrentLine;    // upper-cased
  bool CapitalsOn = false;
  int16_t ValidateLevel = 0;
  int ChainDepth = 0;
  // The id of the run's own script, whose open file its labels are looked up in.
  std::string ScriptId;
  // Where in that file the line after the first LABEL of each name starts, read at the
  // run's first jump.
  std::optional<std::map<std::string, off_t>> Labels;
  // Lines read and jumps made since the interpreter last ran the time check itself.
  int StepsSinceCheck = 0;
  // REQUIRE's and NUMERIC's rules for the next ASK of the run (0 and none: no rule).
  int16_t RequireLength = 0;
  std::optional<quest::RangeFields> NumericRange;
  // Jumps since the last key wait, told by the kit's count of key waits at the last jump.
  int JumpsWithoutKey = 0;
  uint32_t KeyWaitsAtJump = 0;
  int MaxJumpsWithoutKey = quest::kMaxJumpsWithoutKey;  // smaller only where tests say so
};

class Door {
 public:
  // The slots start unset. The run's handler and clean-ups are registered with `exits`.
  Door(kit::Lintel& kit, platform::ExitPath& exits);
  Door(const Door&) = delete;
  Door& operator=(const Door&) = delete;

  kit::Lintel& lintel;
  platform::ExitPath& exits;
  // The first command-line argument, and the name the status line shows.
  kit::PString<255> QuestionnaireId;
  std::string FirstArgument;  // what IFYES puts back into QuestionnaireId
  Slots AnswerSlots;
  // The slots as the last save of this call wrote them to the answer file; none before one.
  std::optional<Slots> LastSaved;
  InterpreterState Interp;
  // The driver OpenLineDriver gave: it lives as long as the run, so that the end's report and
  // clean-ups can still use it.
  std::unique_ptr<platform::FossilDriver> line_driver;
  // Where the descriptor of the console ASKWELL_CONSOLE names is kept once it is open: by
  // whoever outlives the console (the program's main), so that the console is never left on
  // a closed descriptor. None: it is left open to the end of the process.
  platform::Descriptor* named_console_keeper = nullptr;
};

// The program: start-up, the FOSSIL check, one script run, Farewell. Never returns.
[[noreturn]] void DoorMain(Door& d, int argc, char** argv);

// The normal way out: goodbye to the caller, FossilDeinit, exit code 0.
[[noreturn]] void Farewell(kit::Lintel& k);
// The exit handler: the termination report of `end` as local lines.
void ExitReport(kit::Lintel& k, platform::ExitInfo& end);
// The reason line for codes 0, 1, 2, 3, 5 and 6 (low 8 bits); nothing for others.
void ExitReasonText(kit::Lintel& k, int code);
// A local line: standard output of the door (the console's stream), never the caller.
void LocalLine(kit::Lintel& k, std::string_view text);

void SayText(kit::Lintel& k, uint8_t foreground, std::string_view text);
void SayLine(kit::Lintel& k, uint8_t foreground, std::string_view text);
void SayColored(kit::Lintel& k, uint8_t background, uint8_t foreground, std::string_view text);
// Waits for a key among `choices` (a-z taken as A-Z); the key is not echoed.
char GetChoice(kit::Lintel& k, std::string_view choices);

// "Askwell ", the version, " " E1h "eta" (17 characters for 1.01)
extern const char kProgramName[];

void ResetAnswers(Door& d);
// The slot's text for slot 1-20; nullptr for any other number.
const kit::PString<255>* SlotText(const Door& d, int slot);

// Runs QUEST{id}.Q-A from its first line to its end.
void RunScript(Door& d, std::string_view id);

// The commands, each on Interp.CurrentLine.
void DoCapitals(Door& d);
void DoAsk(Door& d);
void DoChangeColor(Door& d);
void DoClearScreen(Door& d);
void DoBlankLine(Door& d);
void DoDisplay(Door& d);
void DoDisplayLf(Door& d);
void DoDisplayFile(Door& d);
void DoSpace(Door& d);
void DoGetChoice(Door& d);
void DoListAnswer(Door& d);
void DoOutputAnswer(Door& d);
void DoPause(Door& d);
[[noreturn]] void DoQuit(Door& d);
void DoPostInfo(Door& d);
// Returns true when it chained: the current run then ends at once.
bool DoIfYes(Door& d);
void DoValidate(Door& d);
void DoRequire(Door& d);
void DoNumeric(Door& d);
void DoChoose(Door& d);
void DoGoto(Door& d);
void DoWhenAnswer(Door& d);
// ANSWERED: goes to the label (as GOTO does) when the caller already has a block in the answer
// file of QuestionnaireId: a heading whose name is the drop file's UserName, without regard to
// case or to blanks at the ends. A missing or empty file holds no block. The file is read under
// a shared lock, so a save of another node is never seen half written.
void DoAnswered(Door& d);
// TALLY: shows the caller the answers given so far to one slot (TallyRows): the line
// "Answers so far: N", then a row per group of at most 78 columns (the answer, cut to 22
// characters with AFh after the 21st; a bar of up to 40 DBh blocks scaled to the largest
// group; the count; the share in whole per cent; " <" on the row of the caller's own answer),
// at most 22 rows under the heading so that all of it stands on rows 1-23. With no answer at
// all, the one line "No answers yet.". A slot outside 1-20 shows nothing.
void DoTally(Door& d);

// One row of a tally shown to the caller.
struct TallyRow {
  std::string answer;  // CP437, trimmed, as first spelt; "" for an empty answer
  std::size_t count = 0;
  bool own = false;     // the group holds the caller's own answer
  bool others = false;  // the groups that did not fit the screen, summed
};
// The rows the answer file of QuestionnaireId gives for `slot`, counted as `askmaker --tally`
// counts that slot: only blocks whose answers fit the scripts' questions (quest/questions.h)
// count, each answer trimmed of blanks and FFh and grouped without regard to case, most
// common first, ties in the order of their folded text. The slot's current text, when it is
// set and the last save of this call did not write it, counts once more. At most `max_rows`
// rows: past them, the last row sums the rest as others. A failed read of the answer file ends
// the program with a run-time error, as every failed read of it does.
void TallyRows(Door& d, int slot, std::size_t max_rows, std::vector<TallyRow>* rows);
// Goes on from the line after the first LABEL of that name in the run's script file, wherever
// it stands; without one, the local line "No label NAME in QUEST{id}.Q-A" and the run goes on
// with its next line. The file is the one the run opened: a script saved over its name during
// the call changes nothing for this run. The jump that would be the MaxJumpsWithoutKey-th
// since the last key wait ends the call instead, with a local line and Farewell.
void JumpToLabel(Door& d, std::string_view name);
// Counts one line read or one jump made; every kStepsBetweenChecks of them it runs the time
// check, so that a loop that sends and waits for nothing still ends the door soon after a
// hang-up (code 1) or when the caller's time runs out (code 2). A step costs well under a
// microsecond, so the checks come thousands of times a second in such a loop, while a script
// that shows and asks, whose commands run the check themselves, meets one only every thousand
// lines or so.
inline constexpr int kStepsBetweenChecks = 1024;
void CountStep(Door& d);

// Locks the whole of a file that other nodes share (however far it grows), waiting as long as
// another node holds it, up to the stall bound (ASKWELL_STALL_SECONDS). The caller's carrier
// is watched meanwhile, as in every wait: a hang-up ends the door with code 1. A holder that
// never lets go fails it with kErrLock. A shared lock (`exclusive` false) is for reading: many
// readers hold it at once, and it waits only for a save.
platform::Status LockWholeFile(kit::Lintel& k, platform::File& file, bool exclusive = true);

// The answer file: asks the caller to confirm, appends one block; a refusal ends the door.
void SaveAnswers(Door& d, std::string_view id);
// True when `answer`, as a line of the answer file, is the line of 77 dashes that opens and
// closes the file's blocks. Readers take such a line as the block's end wherever it stands,
// so no answer may be one: a caller could close the block and make up another under any name.
bool IsBlockDashLine(std::string_view answer);
// The block as it is appended (heading with the date and time given).
std::string AnswerBlock(const Door& d, std::string_view user_name, int month, int day, int year,
                        int hour, int minute);
// Chaining and validation.
inline constexpr int kMaxChainDepth = quest::kMaxChainDepth;
void ChainScript(Door& d, std::string_view id);
void ValidateCaller(Door& d);
// The yes-test on a slot.
bool AnswerIsYes(const Door& d, int slot);

}  // namespace door
