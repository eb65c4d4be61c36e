// The questionnaire script format, shared by the door (which reads scripts) and the maker
// (which writes them). The forms the maker writes live here beside the columns the door reads
// them from, so that the two cannot drift apart.
//
// A script QUEST{id}.Q-A holds one command per line. A line is upper-cased (a-z only) before
// anything is taken from it; it is a command when it begins with one of the 25 command words,
// tested in table order; arguments stand in fixed columns, counted from 1 on the upper-cased
// line. A field that reaches past the line's end is cut there; one that starts past it is
// empty.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quest {

enum class Command {
  Capitals,
  Ask,
  ChangeColor,
  ClearScreen,
  BlankLine,
  Display,
  DisplayLf,
  DisplayFile,
  Space,
  GetChoice,
  ListAnswer,
  Quit,
  IfYes,
  Validate,
  Pause,
  OutputAnswer,
  PostInfo,
  Require,
  Numeric,
  Choose,
  Label,
  Goto,
  WhenAnswer,
  Answered,
  Tally,
};

inline constexpr int kCommandCount = 25;

// What a field of a command line holds. The door reads every field with Field and, for the
// number kinds, ParseNumber; the kinds tell the checker what a value means.
enum class FieldKind {
  kSwitch,      // CAPITALS: exactly "OFF" turns capitals off; anything else (nothing too) on
  kLength,      // number: the longest answer an ASK takes, 1-76
  kSlotFilled,  // number: the answer slot an ASK fills, 1-20
  kSlotRead,    // number: the answer slot a command shows or tests for a yes, 1-20
  kForeground,  // number: a text colour, 0-15
  kBackground,  // number: a background colour, 0-7
  kBlink,       // "Y" blinks; anything else (nothing too) is steady
  kText,        // text shown to the caller, in capitals
  kFileName,    // a display file: NAME.ANS or NAME.ASC, or the name as it is when it has a dot
  kKeys,        // the keys GETCHOICE waits for
  kScriptId,    // the id of the script IFYES chains to
  kLevel,       // number: a level of the BBS's level table, counted from 1
  kMinLength,   // number: the fewest non-blank characters the next ASK takes
  kBound,       // number: the lowest or highest value the next ASK takes
  kChoiceKeys,  // the keys CHOOSE waits for; blanks and controls are no keys
  kLabel,       // the name of a place in the script, blanks around it cut
  kAnswerText,  // text an answer is compared with (case and surrounding blanks ignored)
};

// True for the kinds the door reads with ParseNumber.
bool IsNumberKind(FieldKind kind);
// True for the kinds whose blanks after the value are padding (or part of a note written
// after it), never the value's: a display file's name and a script's id.
bool BlanksArePadding(FieldKind kind);

// The columns of one field (1-based, inclusive) and what it holds.
struct FieldColumns {
  const char* name;  // "slot", "length", ...
  int first;
  int last;
  FieldKind kind;
  // What the door does when the field names nothing (a number 0 or out of range, or a text
  // left empty), for a field that needs a value; none for a field that may be left out.
  const char* without;
};

// The command words in the order of testing ("DISPLAY " carries its blank), each with the
// fields it reads, in column order. A new command is one more row: its word, its columns and
// what they hold.
struct CommandWord {
  Command command;
  const char* word;
  std::span<const FieldColumns> fields;
};
extern const CommandWord kCommandWords[kCommandCount];
// The row of a command.
const CommandWord& WordRow(Command command);
// The word without the blank that DISPLAY carries, as a sysop writes it.
std::string_view BareWord(const CommandWord& row);

// The jumps (GOTO, WHENANSWER, ANSWERED) a script may make without a key wait in between: the jump
// that would be the 10,000th ends the call instead, so that no script can spin.
inline constexpr int kMaxJumpsWithoutKey = 10000;

// How deep IFYES chains may nest; the chain that would go deeper ends the call instead.
inline constexpr int kMaxChainDepth = 64;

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
// The text the door takes from a field of the (upper-cased) line: its columns, without the
// blanks after a name.
std::string FieldText(std::string_view line, const FieldColumns& field);

// The number rule: the number at the start of the text (blanks before it, an optional sign,
// decimal digits or "$" and hexadecimal digits), 0 when there is none; signed 16 bits.
int16_t ParseNumber(std::string_view text);
// True when the text is one number by that rule and nothing else but blanks around it, so
// that ParseNumber reads all of it.
bool HoldsOnlyNumber(std::string_view text);

// The fields of each command, read from their columns.
struct AskFields {
  int16_t length;
  int16_t slot;
};
struct ColorFields {
  int16_t foreground;
  int16_t background;
  bool blink;
};
struct DisplayFields {
  int16_t foreground;
  int16_t background;
  std::string text;
};
struct SlotTextFields {
  int16_t slot;
  std::string text;
};
struct SlotIdFields {
  int16_t slot;
  std::string id;
};
struct SlotLevelFields {
  int16_t slot;
  int16_t level;
};
struct RangeFields {
  int16_t low;
  int16_t high;
};
struct WhenAnswerFields {
  int16_t slot;
  std::string label;
  std::string text;
};

bool CapitalsOn(std::string_view line);                  // columns 10-12 are not exactly "OFF"
AskFields ReadAsk(std::string_view line);                // 5-7, 9-11
ColorFields ReadChangeColor(std::string_view line);      // 13-14, 16, 18 == 'Y'
DisplayFields ReadDisplay(std::string_view line);        // 9-10, 12, 14-89
DisplayFields ReadDisplayLf(std::string_view line);      // 11-12, 14, 16-91
std::string ReadDisplayFile(std::string_view line);      // 13-20, blanks after the name cut
std::string ReadGetChoice(std::string_view line);        // 11-12
int16_t ReadListAnswer(std::string_view line);           // 12-13
SlotIdFields ReadIfYes(std::string_view line);           // 7-8, 10-12 (blanks after the id cut)
SlotLevelFields ReadValidate(std::string_view line);     // 10-11, 13-15
SlotTextFields ReadOutputAnswer(std::string_view line);  // 14-15, 19-94
int16_t ReadRequire(std::string_view line);              // 9-10
RangeFields ReadNumeric(std::string_view line);          // 9-14, 16-21
SlotTextFields ReadChoose(std::string_view line);        // 8-9, 11-20 (only the keys 21h-7Eh)
std::string ReadLabel(std::string_view line);            // 7-14, blanks around the name cut
std::string ReadGoto(std::string_view line);             // 6-13, blanks around the name cut
WhenAnswerFields ReadWhenAnswer(std::string_view line);  // 12-13, 15-22 (a name), 24-99
std::string ReadAnswered(std::string_view line);         // 10-17, blanks around the name cut
int16_t ReadTally(std::string_view line);                // 7-8

// The rules the next ASK keeps. REQUIRE: at least `length` characters other than blanks (20h,
// and FFh, the no-break space).
bool LongEnough(std::string_view answer, int length);
// NUMERIC: the answer is decimal digits, after a minus only when `low` is negative, and its
// value lies in low..high. The answer as it is kept: as typed without its leading zeros ("007"
// is kept as 7, "-0" and "000" as 0); none when the rule refuses it.
std::optional<std::string> NumericAnswer(std::string_view answer, int low, int high);
// True when the text typed so far at a NUMERIC question can still become an answer that
// NumericAnswer takes, by typing more: a minus only first and only when `low` is negative,
// then digits only, and digits whose value can still grow into the range (leading zeros can
// always be followed by any number).
bool NumericPrefix(std::string_view typed, int low, int high);
// True when some answer of at most `max_length` characters passes the rules: REQUIRE's least
// length (0: none) and NUMERIC's range (none: none). A rule no answer can pass is not kept,
// since it would hold the caller at the question until the inactivity time-out.
bool RulesCanPass(int max_length, int require, std::optional<RangeFields> range);
// WHENANSWER: the answer equals the text, letters a-z taken as A-Z and blanks around either
// cut (so an unset slot, a single blank, equals an empty text).
bool AnswerEquals(std::string_view answer, std::string_view text);

// The forms the maker writes (without the line end; lines are written with CR LF).
std::string FormCapitals(bool on);
std::string FormAsk(int length, int slot);
std::string FormChangeColor(int foreground, int background, char blink);  // blink 'Y'/'N'
std::string FormDisplay(int foreground, int background, std::string_view text);
std::string FormDisplayLf(int foreground, int background, std::string_view text);
std::string FormDisplayFile(std::string_view name);
std::string FormListAnswer(int slot);
std::string FormIfYes(int slot, std::string_view id);
std::string FormValidate(int slot, int level);
std::string FormOutputAnswer(int slot, std::string_view label);
std::string FormRequire(int length);
std::string FormNumeric(int low, int high);
std::string FormChoose(int slot, std::string_view keys);
std::string FormLabel(std::string_view name);
std::string FormGoto(std::string_view name);
std::string FormWhenAnswer(int slot, std::string_view label, std::string_view text);
std::string FormAnswered(std::string_view name);
std::string FormTally(int slot);
// CLEARSCREEN, BLANKLINE, SPACE, PAUSE, POSTINFO, QUIT: the word alone.
std::string FormWord(Command command);

}  // namespace quest
