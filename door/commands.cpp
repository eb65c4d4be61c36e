// The screen and answer commands of a script, each working on the current upper-cased line.
#include <cstdint>
#include <string>

#include "door/door.h"
#include "kit/callerio.h"
#include "quest/script.h"

namespace door {

namespace {

const std::string& Line() { return Interp.CurrentLine.str(); }

uint8_t Byte(int16_t n) { return static_cast<uint8_t>(n); }

}  // namespace

void DoCapitals() { Interp.CapitalsOn = quest::CapitalsOn(Line()); }

void DoAsk() {
  const quest::AskFields f = quest::ReadAsk(Line());
  // The typed characters are echoed in whatever colour the caller's screen last received.
  std::string answer = kit::InputLine(Interp.CapitalsOn ? 1 : 0, f.length);
  if (f.slot >= 1 && f.slot <= kSlots) AnswerSlots[f.slot] = answer;
}

void DoChangeColor() {
  const quest::ColorFields f = quest::ReadChangeColor(Line());
  // Sent at once; CurrentColor stays, so a following text in that colour sends no change.
  kit::SetColor(Byte(f.background), Byte(f.foreground), f.blink ? 1 : 0);
}

void DoClearScreen() {
  kit::ClearScreen();
  kit::GotoXY(1, 1);
}

void DoBlankLine() { kit::SendLine(0, 0, 0, " "); }

void DoDisplay() {
  const quest::DisplayFields f = quest::ReadDisplay(Line());
  SayColored(Byte(f.background), Byte(f.foreground), f.text);
}

void DoDisplayLf() {
  const quest::DisplayFields f = quest::ReadDisplayLf(Line());
  SayColored(Byte(f.background), Byte(f.foreground), f.text);
  kit::NewLine();
}

void DoDisplayFile() { kit::ShowFile(quest::ReadDisplayFile(Line())); }

void DoSpace() { SayText(7, " "); }

void DoGetChoice() { GetChoice(quest::ReadGetChoice(Line())); }

void DoListAnswer() {
  if (const kit::PString<255>* text = SlotText(quest::ReadListAnswer(Line()))) {
    SayLine(11, text->str());
  }
}

void DoOutputAnswer() {
  const quest::SlotTextFields f = quest::ReadOutputAnswer(Line());
  SayText(3, f.text + " ");
  if (const kit::PString<255>* text = SlotText(f.slot)) SayLine(11, text->str());
}

void DoPause() {
  SayText(14, "[");
  SayText(15, "Press any key to continue");
  SayText(14, "]");
  kit::GetKey();
  kit::NewLine();
}

void DoQuit() {
  Interp.ScriptFile.Close();
  Farewell();
}

}  // namespace door
