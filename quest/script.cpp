#include "quest/script.h"

#include <cstddef>

namespace quest {

const CommandWord kCommandWords[kCommandCount] = {
    {Command::Capitals, "CAPITALS"},       {Command::Ask, "ASK"},
    {Command::ChangeColor, "CHANGECOLOR"}, {Command::ClearScreen, "CLEARSCREEN"},
    {Command::BlankLine, "BLANKLINE"},     {Command::Display, "DISPLAY "},
    {Command::DisplayLf, "DISPLAYLF"},     {Command::DisplayFile, "DISPLAYFILE"},
    {Command::Space, "SPACE"},             {Command::GetChoice, "GETCHOICE"},
    {Command::ListAnswer, "LISTANSWER"},   {Command::Quit, "QUIT"},
    {Command::IfYes, "IFYES"},             {Command::Validate, "VALIDATE"},
    {Command::Pause, "PAUSE"},             {Command::OutputAnswer, "OUTPUTANSWER"},
    {Command::PostInfo, "POSTINFO"},
};

namespace {

std::string_view WordOf(Command command) {
  for (const CommandWord& w : kCommandWords) {
    if (w.command == command) return w.word;
  }
  return {};
}

// A number as a field of two columns: one blank after (left) or before (right) a
// one-character text; longer texts stand as they are.
std::string LeftTwo(std::string_view text) {
  std::string out(text);
  while (out.size() < 2) out += ' ';
  return out;
}

std::string RightTwo(std::string_view text) {
  std::string out(text);
  while (out.size() < 2) out.insert(out.begin(), ' ');
  return out;
}

std::string Num(int n) { return std::to_string(n); }

// Blanks after a name are padding (or part of a note written after it), never the name's.
std::string TrimBlanks(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// One conversion of the whole text. Returns 0 on success with *value set, else the 1-based
// position of the character at which it stopped (one past the end when the text ran out
// where more was needed). The value is kept modulo 2^16, as a 16-bit machine word holds it.
std::size_t Convert(std::string_view text, uint16_t* value) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  }
  if (i >= text.size()) return i + 1;  // nothing after the blanks, the sign or the "$"
  uint16_t v = 0;
  for (; i < text.size(); ++i) {
    int d = base == 16 ? HexValue(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
    if (d < 0) return i + 1;
    v = static_cast<uint16_t>(v * base + d);
  }
  *value = negative ? static_cast<uint16_t>(0u - v) : v;
  return 0;
}

}  // namespace

std::string ScriptFileName(std::string_view id) { return "QUEST" + std::string(id) + ".Q-A"; }
std::string AnswerFileName(std::string_view id) { return "QUEST" + std::string(id) + ".ASW"; }

std::string UpperLine(std::string_view line) {
  std::string out(line);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool LineIs(std::string_view line, Command command) {
  std::string_view word = WordOf(command);
  return !word.empty() && line.size() >= word.size() && line.substr(0, word.size()) == word;
}

std::optional<Command> Recognize(std::string_view line) {
  for (const CommandWord& w : kCommandWords) {
    if (LineIs(line, w.command)) return w.command;
  }
  return std::nullopt;
}

std::string Field(std::string_view line, int first, int last) {
  if (first < 1) first = 1;
  if (last < first || static_cast<std::size_t>(first) > line.size()) return {};
  std::size_t start = static_cast<std::size_t>(first - 1);
  std::size_t count = static_cast<std::size_t>(last - first + 1);
  return std::string(line.substr(start, count));
}

int16_t ParseNumber(std::string_view text) {
  uint16_t value = 0;
  std::size_t stop = Convert(text, &value);
  if (stop != 0) {
    // Keep what stands before the character that did not fit, and convert that again;
    // a second failure (or nothing left) leaves 0.
    text = text.substr(0, stop - 1);
    value = 0;
    if (text.empty() || Convert(text, &value) != 0) return 0;
  }
  return static_cast<int16_t>(value);
}

bool CapitalsOn(std::string_view line) { return Field(line, 10, 12) != "OFF"; }

AskFields ReadAsk(std::string_view line) {
  return {ParseNumber(Field(line, 5, 7)), ParseNumber(Field(line, 9, 11))};
}

ColorFields ReadChangeColor(std::string_view line) {
  return {ParseNumber(Field(line, 13, 14)), ParseNumber(Field(line, 16, 16)),
          Field(line, 18, 18) == "Y"};
}

DisplayFields ReadDisplay(std::string_view line) {
  return {ParseNumber(Field(line, 9, 10)), ParseNumber(Field(line, 12, 12)), Field(line, 14, 89)};
}

DisplayFields ReadDisplayLf(std::string_view line) {
  return {ParseNumber(Field(line, 11, 12)), ParseNumber(Field(line, 14, 14)),
          Field(line, 16, 91)};
}

std::string ReadDisplayFile(std::string_view line) { return TrimBlanks(Field(line, 13, 20)); }

std::string ReadGetChoice(std::string_view line) { return Field(line, 11, 12); }

int16_t ReadListAnswer(std::string_view line) { return ParseNumber(Field(line, 12, 13)); }

SlotIdFields ReadIfYes(std::string_view line) {
  return {ParseNumber(Field(line, 7, 8)), TrimBlanks(Field(line, 10, 12))};
}

SlotLevelFields ReadValidate(std::string_view line) {
  return {ParseNumber(Field(line, 10, 11)), ParseNumber(Field(line, 13, 15))};
}

SlotTextFields ReadOutputAnswer(std::string_view line) {
  return {ParseNumber(Field(line, 14, 15)), Field(line, 19, 94)};
}

std::string FormCapitals(bool on) { return on ? "CAPITALS ON" : "CAPITALS OFF"; }

std::string FormAsk(int length, int slot) { return "ASK " + RightTwo(Num(length)) + "  " + Num(slot); }

std::string FormChangeColor(int foreground, int background, char blink) {
  return "CHANGECOLOR " + LeftTwo(Num(foreground)) + " " + Num(background) + " " +
         std::string(1, blink);
}

std::string FormDisplay(int foreground, int background, std::string_view text) {
  return "DISPLAY " + LeftTwo(Num(foreground)) + " " + Num(background) + " " + std::string(text);
}

std::string FormDisplayLf(int foreground, int background, std::string_view text) {
  return "DISPLAYLF " + LeftTwo(Num(foreground)) + " " + Num(background) + " " +
         std::string(text);
}

std::string FormDisplayFile(std::string_view name) { return "DISPLAYFILE " + std::string(name); }

std::string FormListAnswer(int slot) { return "LISTANSWER " + Num(slot); }

std::string FormIfYes(int slot, std::string_view id) {
  return "IFYES " + LeftTwo(Num(slot)) + " " + std::string(id);
}

std::string FormValidate(std::string_view slot_reply, std::string_view level) {
  return "VALIDATE " + LeftTwo(slot_reply) + " " + std::string(level);
}

std::string FormOutputAnswer(int slot, std::string_view label) {
  return "OUTPUTANSWER " + LeftTwo(Num(slot)) + "   " + std::string(label);
}

std::string FormWord(Command command) {
  std::string word(WordOf(command));
  while (!word.empty() && word.back() == ' ') word.pop_back();
  return word;
}

}  // namespace quest
