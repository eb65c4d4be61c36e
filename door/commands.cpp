// The screen and answer commands of a script, each working on the current upper-cased line.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "door/door.h"
#include "kit/inputline.h"
#include "kit/lintel.h"
#include "kit/showfile.h"
#include "kit/statusline.h"
#include "kit/textout.h"
#include "kit/timekeys.h"
#include "quest/script.h"

namespace door {

namespace {

const std::string& Line(const Door& d) { return d.Interp.CurrentLine.str(); }

uint8_t Byte(int16_t n) { return static_cast<uint8_t>(n); }

}  // namespace

void DoCapitals(Door& d) { d.Interp.CapitalsOn = quest::CapitalsOn(Line(d)); }

void DoAsk(Door& d) {
  const quest::AskFields f = quest::ReadAsk(Line(d));
  const uint16_t upper = d.Interp.CapitalsOn ? 1 : 0;
  // REQUIRE and NUMERIC hold for this ASK alone.
  const int16_t require = d.Interp.RequireLength;
  const std::optional<quest::RangeFields> range = d.Interp.NumericRange;
  d.Interp.RequireLength = 0;
  d.Interp.NumericRange.reset();
  // The typed characters are echoed in whatever colour the caller's screen last received.
  const int longest = std::clamp<int>(f.length, 0, kit::kLongestAnswer);
  const bool rules = (require > 0 || range) && quest::RulesCanPass(longest, require, range);
  // Whatever the rules, no answer is the answer file's line of dashes.
  std::string answer = kit::InputLineKept(d.lintel, upper, f.length, [&](std::string_view typed) {
    if (IsBlockDashLine(typed)) return false;
    return !rules || (quest::LongEnough(typed, require) &&
                      (!range || quest::NumericAnswer(typed, range->low, range->high)));
  });
  if (rules && range) answer = *quest::NumericAnswer(answer, range->low, range->high);
  if (f.slot >= 1 && f.slot <= kSlots) d.AnswerSlots[f.slot] = answer;
}

void DoChangeColor(Door& d) {
  const quest::ColorFields f = quest::ReadChangeColor(Line(d));
  // Sent at once; CurrentColor stays, so a following text in that colour sends no change.
  kit::SetColor(d.lintel, Byte(f.background), Byte(f.foreground), f.blink ? 1 : 0);
}

void DoClearScreen(Door& d) {
  kit::ClearScreen(d.lintel);
  kit::GotoXY(d.lintel, 1, 1);
}

void DoBlankLine(Door& d) { kit::SendLine(d.lintel, 0, 0, 0, " "); }

void DoDisplay(Door& d) {
  const quest::DisplayFields f = quest::ReadDisplay(Line(d));
  SayColored(d.lintel, Byte(f.background), Byte(f.foreground), f.text);
}

void DoDisplayLf(Door& d) {
  const quest::DisplayFields f = quest::ReadDisplayLf(Line(d));
  SayColored(d.lintel, Byte(f.background), Byte(f.foreground), f.text);
  kit::NewLine(d.lintel);
}

void DoDisplayFile(Door& d) { kit::ShowFile(d.lintel, quest::ReadDisplayFile(Line(d))); }

void DoSpace(Door& d) { SayText(d.lintel, 7, " "); }

void DoGetChoice(Door& d) { GetChoice(d.lintel, quest::ReadGetChoice(Line(d))); }

void DoListAnswer(Door& d) {
  if (const kit::PString<255>* text = SlotText(d, quest::ReadListAnswer(Line(d)))) {
    SayLine(d.lintel, 11, text->str());
  }
}

void DoOutputAnswer(Door& d) {
  const quest::SlotTextFields f = quest::ReadOutputAnswer(Line(d));
  SayText(d.lintel, 3, f.text + " ");
  if (const kit::PString<255>* text = SlotText(d, f.slot)) SayLine(d.lintel, 11, text->str());
}

void DoPause(Door& d) {
  SayText(d.lintel, 14, "[");
  SayText(d.lintel, 15, "Press any key to continue");
  SayText(d.lintel, 14, "]");
  kit::GetKey(d.lintel);
  kit::NewLine(d.lintel);
}

void DoQuit(Door& d) {
  d.Interp.ScriptFile.Close();
  Farewell(d.lintel);
}

void DoRequire(Door& d) { d.Interp.RequireLength = quest::ReadRequire(Line(d)); }

void DoNumeric(Door& d) {
  const quest::RangeFields f = quest::ReadNumeric(Line(d));
  // A range that holds no value would refuse every answer: such a line sets no rule.
  if (f.low <= f.high) {
    d.Interp.NumericRange = f;
  } else {
    d.Interp.NumericRange.reset();
  }
}

void DoChoose(Door& d) {
  const quest::SlotTextFields f = quest::ReadChoose(Line(d));
  const char key = GetChoice(d.lintel, f.text);
  // The key stands as a typed answer: echoed as it is kept, then the line end.
  const kit::ColorTriple& c = d.lintel.DoorState.CurrentColor;
  kit::SendText(d.lintel, c.background, c.foreground, c.blink, std::string(1, key));
  kit::NewLine(d.lintel);
  if (d.lintel.DoorState.StatusLineOn) kit::DrawStatusLine(d.lintel);
  if (f.slot >= 1 && f.slot <= kSlots) d.AnswerSlots[f.slot] = std::string(1, key);
}

void DoGoto(Door& d) { JumpToLabel(d, quest::ReadGoto(Line(d))); }

void DoWhenAnswer(Door& d) {
  const quest::WhenAnswerFields f = quest::ReadWhenAnswer(Line(d));
  const kit::PString<255>* answer = SlotText(d, f.slot);
  if (answer && quest::AnswerEquals(answer->str(), f.text)) JumpToLabel(d, f.label);
}

}  // namespace door
