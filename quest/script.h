// The questionnaire script format, shared by the door (which reads scripts) and the maker
// (which writes them). The forms the maker writes live here beside the columns the door reads
// them from, so that the two cannot drift apart.
//
// A script QUEST{id}.Q-A holds one command per line. A line is upper-cased (a-z only) before
// anything is taken from it; it is a command when it begins with one of the 17 command words,
// tested in table order; arguments stand in fixed columns, counted from 1 on the upper-cased
// line. A field that reaches past the line's end is cut there; one that starts past it is
// empty.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quest {

enum class Command {
  Capitals, Ask, ChangeColor, ClearScreen, BlankLine, Display, DisplayLf, DisplayFile,
  Space, GetChoice, ListAnswer, Quit, IfYes, Validate, Pause, OutputAnswer, PostInfo,
};

inline constexpr int kCommandCount = 17;

// The command words in the order of testing ("DISPLAY " carries its blank).
struct CommandWord {
  Command command;
  const char* word;
};
extern const CommandWord kCommandWords[kCommandCount];

// The longest line that counts; the rest of a longer line is skipped.
inline constexpr std::size_t kMaxLine = 255;

// "QUEST" + id + ".Q-A" and "QUEST" + id + ".ASW".
std::string ScriptFileName(std::string_view id);
std::string AnswerFileName(std::string_view id);

// a-z to A-Z, nothing else changed.
std::string UpperLine(std::string_view line);

// True when the (upper-cased) line's first n characters are the command's word.
bool LineIs(std::string_view line, Command command);
// The command that the (upper-cased) line is, testing the words in table order; none for a
// line that is no command (blank, a comment, an unknown word, a line exactly "DISPLAY").
std::optional<Command> Recognize(std::string_view line);

// Columns first..last (1-based, inclusive) of the line, cut at its end.
std::string Field(std::string_view line, int first, int last);

// The number rule: the number at the start of the text (blanks before it, an optional sign,
// decimal digits or "$" and hexadecimal digits), 0 when there is none; signed 16 bits.
int16_t ParseNumber(std::string_view text);

// The fields of each command, read from their columns.
struct AskFields { int16_t length; int16_t slot; };
struct ColorFields { int16_t foreground; int16_t background; bool blink; };
struct DisplayFields { int16_t foreground; int16_t background; std::string text; };
struct SlotTextFields { int16_t slot; std::string text; };
struct SlotIdFields { int16_t slot; std::string id; };
struct SlotLevelFields { int16_t slot; int16_t level; };

bool CapitalsOn(std::string_view line);            // columns 10-12 are not exactly "OFF"
AskFields ReadAsk(std::string_view line);          // 5-7, 9-11
ColorFields ReadChangeColor(std::string_view line);// 13-14, 16, 18 == 'Y'
DisplayFields ReadDisplay(std::string_view line);  // 9-10, 12, 14-89
DisplayFields ReadDisplayLf(std::string_view line);// 11-12, 14, 16-91
std::string ReadDisplayFile(std::string_view line);// 13-20, blanks after the name cut
std::string ReadGetChoice(std::string_view line);  // 11-12
int16_t ReadListAnswer(std::string_view line);     // 12-13
SlotIdFields ReadIfYes(std::string_view line);     // 7-8, 10-12 (blanks after the id cut)
SlotLevelFields ReadValidate(std::string_view line); // 10-11, 13-15
SlotTextFields ReadOutputAnswer(std::string_view line); // 14-15, 19-94

// The forms the maker writes (without the line end; lines are written with CR LF).
std::string FormCapitals(bool on);
std::string FormAsk(int length, int slot);
std::string FormChangeColor(int foreground, int background, char blink);  // blink 'Y'/'N'
std::string FormDisplay(int foreground, int background, std::string_view text);
std::string FormDisplayLf(int foreground, int background, std::string_view text);
std::string FormDisplayFile(std::string_view name);
std::string FormListAnswer(int slot);
std::string FormIfYes(int slot, std::string_view id);
std::string FormValidate(std::string_view slot_reply, std::string_view level);
std::string FormOutputAnswer(int slot, std::string_view label);
// CLEARSCREEN, BLANKLINE, SPACE, PAUSE, POSTINFO, QUIT: the word alone.
std::string FormWord(Command command);

}  // namespace quest
