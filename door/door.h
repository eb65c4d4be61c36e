// The questionnaire door askwell1: start-up, the script interpreter and its answer slots,
// the script commands, the answer file, chaining and validation.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "kit/pstring.h"
#include "platform/dos/files.h"
#include "quest/script.h"

namespace door {

// The program: start-up, the FOSSIL check, one script run, Farewell. Never returns.
[[noreturn]] void DoorMain(int argc, char** argv);

// The normal way out: goodbye to the caller, FossilDeinit, exit code 0.
[[noreturn]] void Farewell();
// The exit handler: the termination report as local lines.
void ExitReport();
// The reason line for codes 0, 1, 2, 3, 5 and 6 (low 8 bits); nothing for others.
void ExitReasonText(int code);
// A local line: standard output of the door (the console's stream), never the caller.
void LocalLine(std::string_view text);

void SayText(uint8_t foreground, std::string_view text);
void SayLine(uint8_t foreground, std::string_view text);
void SayColored(uint8_t background, uint8_t foreground, std::string_view text);
// Waits for a key among `choices` (a-z taken as A-Z); the key is not echoed.
char GetChoice(std::string_view choices);

// The first command-line argument, and the name the status line shows.
extern kit::PString<255> QuestionnaireId;
extern std::string FirstArgument;  // what IFYES puts back into QuestionnaireId
// "Askwell 1.01 " E1h "eta"
extern const char kProgramName[];

// The answer slots 1-20 (index 0 unused); the unset value is a single blank.
inline constexpr int kSlots = 20;
extern std::array<kit::PString<255>, kSlots + 1> AnswerSlots;
void ResetAnswers();
// The slot's text for slot 1-20; nullptr for any other number.
const kit::PString<255>* SlotText(int slot);

// Interpreter state, one for the whole program and shared by nested runs.
struct InterpreterState {
  platform::TextReader ScriptFile;  // the program's single script file
  kit::PString<255> CurrentLine;    // upper-cased
  bool CapitalsOn = false;
  int16_t ValidateLevel = 0;
  int ChainDepth = 0;
};
extern InterpreterState Interp;

// Runs QUEST{id}.Q-A from its first line to its end.
void RunScript(std::string_view id);

// The commands, each on Interp.CurrentLine.
void DoCapitals();
void DoAsk();
void DoChangeColor();
void DoClearScreen();
void DoBlankLine();
void DoDisplay();
void DoDisplayLf();
void DoDisplayFile();
void DoSpace();
void DoGetChoice();
void DoListAnswer();
void DoOutputAnswer();
void DoPause();
[[noreturn]] void DoQuit();
void DoPostInfo();
// Returns true when it chained: the current run then ends at once.
bool DoIfYes();
void DoValidate();

// Locks the whole of a file that other nodes share (however far it grows), waiting as long as
// another node holds it, up to the stall bound (ASKWELL_STALL_SECONDS). The caller's carrier
// is watched meanwhile, as in every wait: a hang-up ends the door with code 1. Returns 0 or
// the DOS-style number (33 for a holder that never lets go).
int LockWholeFile(int fd);

// The answer file: asks the caller to confirm, appends one block; a refusal ends the door.
void SaveAnswers(std::string_view id);
// The block as it is appended (heading with the date and time given).
std::string AnswerBlock(std::string_view user_name, int month, int day, int year, int hour,
                        int minute);
// Chaining and validation.
inline constexpr int kMaxChainDepth = quest::kMaxChainDepth;
void ChainScript(std::string_view id);
void ValidateCaller();
// The yes-test on a slot.
bool AnswerIsYes(int slot);

}  // namespace door
