/*
 * Turns the fixed-column lines of a questionnaire script into typed values, writes such lines
 * back, and decides whether a typed answer satisfies the rules a script sets. One set of column
 * constants feeds both the command table and the readers. A line has to go through UpperLine
 * before Recognize, since the words are compared byte for byte; the reader for that command then
 * cuts its columns with Field and turns them into a number or a text. The readers check neither
 * that the line is their command nor that a number is in range, so both are left to the caller.
 * Nothing here keeps state between calls.
 */
#include "quest/script.h"

#include <algorithm>
#include <cstddef>

#include "platform/text/fields.h"
#include "quest/ascii.h"

namespace quest {

namespace {

// The fields of each command. The readers below take their columns from here, so the door,
// the maker's checker and the explanations cannot disagree about a column.
constexpr FieldColumns kCapitalsSwitch{"switch", 10, 12, FieldKind::kSwitch, nullptr};
constexpr FieldColumns kAskLength{"length", 5, 7, FieldKind::kLength,
                                  "the caller can type nothing: every key is refused with a bell"};
constexpr FieldColumns kAskSlot{"slot", 9, 11, FieldKind::kSlotFilled, "the answer is not kept"};
constexpr FieldColumns kColorForeground{"foreground", 13, 14, FieldKind::kForeground, nullptr};
constexpr FieldColumns kColorBackground{"background", 16, 16, FieldKind::kBackground, nullptr};
constexpr FieldColumns kColorBlink{"blink", 18, 18, FieldKind::kBlink, nullptr};
constexpr FieldColumns kDisplayForeground{"foreground", 9, 10, FieldKind::kForeground, nullptr};
constexpr FieldColumns kDisplayBackground{"background", 12, 12, FieldKind::kBackground, nullptr};
// 76 columns, the same width as the other shown texts (DISPLAYLF 16-91, OUTPUTANSWER 19-94) and as
// the text WHENANSWER compares with (24-99).
constexpr FieldColumns kDisplayText{"text", 14, 89, FieldKind::kText, nullptr};
constexpr FieldColumns kDisplayLfForeground{"foreground", 11, 12, FieldKind::kForeground, nullptr};
constexpr FieldColumns kDisplayLfBackground{"background", 14, 14, FieldKind::kBackground, nullptr};
constexpr FieldColumns kDisplayLfText{"text", 16, 91, FieldKind::kText, nullptr};
constexpr FieldColumns kDisplayFileName{"file name", 13, 20, FieldKind::kFileName,
                                        "every caller gets the missing file message"};
constexpr FieldColumns kGetChoiceKeys{
    "keys", 11, 12, FieldKind::kKeys,
    "GETCHOICE waits until the inactivity time-out ends the call"};
constexpr FieldColumns kListAnswerSlot{"slot", 12, 13, FieldKind::kSlotRead, "nothing is shown"};
constexpr FieldColumns kIfYesSlot{"slot", 7, 8, FieldKind::kSlotRead,
                                  "the line never saves and never chains"};
constexpr FieldColumns kIfYesId{"id", 10, 12, FieldKind::kScriptId,
                                "on a yes the door chains to QUEST.Q-A"};
constexpr FieldColumns kValidateSlot{"slot", 10, 11, FieldKind::kSlotRead,
                                     "the caller is never validated"};
constexpr FieldColumns kValidateLevel{"level", 13, 15, FieldKind::kLevel,
                                      "no level of VALIDATE.DAT is named, and nothing changes"};
constexpr FieldColumns kOutputSlot{"slot", 14, 15, FieldKind::kSlotRead,
                                   "only the label is shown, and the line is not ended"};
// Starts at 19 although the slot ends at 15: no field reads columns 16-18, and FormOutputAnswer
// fills them with three blanks.
constexpr FieldColumns kOutputLabel{"label", 19, 94, FieldKind::kText, nullptr};
constexpr FieldColumns kRequireLength{"minimum length", 9, 10, FieldKind::kMinLength,
                                      "the next ASK takes any answer"};
// An empty bound reads as 0 like any other empty number field, so leaving one out does not lift
// the limit but sets it to 0. Six columns are just enough for "-32768".
constexpr FieldColumns kNumericLow{"low", 9, 14, FieldKind::kBound, "so no value below 0 is taken"};
constexpr FieldColumns kNumericHigh{"high", 16, 21, FieldKind::kBound,
                                    "so no value above 0 is taken"};
constexpr FieldColumns kChooseSlot{"slot", 8, 9, FieldKind::kSlotFilled, "the key is not kept"};
constexpr FieldColumns kChooseKeys{"keys", 11, 20, FieldKind::kChoiceKeys,
                                   "CHOOSE waits until the inactivity time-out ends the call"};
// Label names are eight columns wide here and in GOTO, WHENANSWER and ANSWERED. Keep the four
// widths equal, or a long name would be cut differently at the jump and at its target.
constexpr FieldColumns kLabelName{"name", 7, 14, FieldKind::kLabel, "the label has no name"};
constexpr FieldColumns kGotoLabel{"label", 6, 13, FieldKind::kLabel,
                                  "the door goes to the first LABEL without a name"};
constexpr FieldColumns kWhenSlot{"slot", 12, 13, FieldKind::kSlotRead, "the line never jumps"};
constexpr FieldColumns kWhenLabel{"label", 15, 22, FieldKind::kLabel,
                                  "on a match the door goes to the first LABEL without a name"};
constexpr FieldColumns kWhenText{"text", 24, 99, FieldKind::kAnswerText, nullptr};
constexpr FieldColumns kAnsweredLabel{
    "label", 10, 17, FieldKind::kLabel,
    "a caller who has answered goes on from the first LABEL without a name"};
constexpr FieldColumns kTallySlot{"slot", 7, 8, FieldKind::kSlotRead, "nothing is shown"};

// The table rows hold spans, which only point at their fields, so each list needs a named array
// that lives as long as the table. Each list follows column order.
constexpr FieldColumns kCapitalsFields[] = {kCapitalsSwitch};
constexpr FieldColumns kAskFields[] = {kAskLength, kAskSlot};
constexpr FieldColumns kColorFields[] = {kColorForeground, kColorBackground, kColorBlink};
constexpr FieldColumns kDisplayFields[] = {kDisplayForeground, kDisplayBackground, kDisplayText};
constexpr FieldColumns kDisplayLfFields[] = {kDisplayLfForeground, kDisplayLfBackground,
                                             kDisplayLfText};
constexpr FieldColumns kDisplayFileFields[] = {kDisplayFileName};
constexpr FieldColumns kGetChoiceFields[] = {kGetChoiceKeys};
constexpr FieldColumns kListAnswerFields[] = {kListAnswerSlot};
constexpr FieldColumns kIfYesFields[] = {kIfYesSlot, kIfYesId};
constexpr FieldColumns kValidateFields[] = {kValidateSlot, kValidateLevel};
constexpr FieldColumns kOutputFields[] = {kOutputSlot, kOutputLabel};
constexpr FieldColumns kRequireFields[] = {kRequireLength};
constexpr FieldColumns kNumericFields[] = {kNumericLow, kNumericHigh};
constexpr FieldColumns kChooseFields[] = {kChooseSlot, kChooseKeys};
constexpr FieldColumns kLabelFields[] = {kLabelName};
constexpr FieldColumns kGotoFields[] = {kGotoLabel};
constexpr FieldColumns kWhenFields[] = {kWhenSlot, kWhenLabel, kWhenText};
constexpr FieldColumns kAnsweredFields[] = {kAnsweredLabel};
constexpr FieldColumns kTallyFields[] = {kTallySlot};

}  // namespace

// Words are matched as prefixes and the first hit wins, so a word that begins another one needs
// care: without its blank, "DISPLAY" would also catch DISPLAYLF and DISPLAYFILE lines, which stand
// after it. The blank also makes a line that is exactly "DISPLAY" no command. A new row needs
// kCommandCount raised with it.
const CommandWord kCommandWords[kCommandCount] = {
    {Command::Capitals, "CAPITALS", kCapitalsFields},
    {Command::Ask, "ASK", kAskFields},
    {Command::ChangeColor, "CHANGECOLOR", kColorFields},
    {Command::ClearScreen, "CLEARSCREEN", {}},
    {Command::BlankLine, "BLANKLINE", {}},
    {Command::Display, "DISPLAY ", kDisplayFields},
    {Command::DisplayLf, "DISPLAYLF", kDisplayLfFields},
    {Command::DisplayFile, "DISPLAYFILE", kDisplayFileFields},
    {Command::Space, "SPACE", {}},
    {Command::GetChoice, "GETCHOICE", kGetChoiceFields},
    {Command::ListAnswer, "LISTANSWER", kListAnswerFields},
    {Command::Quit, "QUIT", {}},
    {Command::IfYes, "IFYES", kIfYesFields},
    {Command::Validate, "VALIDATE", kValidateFields},
    {Command::Pause, "PAUSE", {}},
    {Command::OutputAnswer, "OUTPUTANSWER", kOutputFields},
    {Command::PostInfo, "POSTINFO", {}},
    {Command::Require, "REQUIRE", kRequireFields},
    {Command::Numeric, "NUMERIC", kNumericFields},
    {Command::Choose, "CHOOSE", kChooseFields},
    {Command::Label, "LABEL", kLabelFields},
    {Command::Goto, "GOTO", kGotoFields},
    {Command::WhenAnswer, "WHENANSWER", kWhenFields},
    {Command::Answered, "ANSWERED", kAnsweredFields},
    {Command::Tally, "TALLY", kTallyFields},
};

namespace {

std::string_view WordOf(Command command) { return WordRow(command).word; }

// A field past the line's end comes back empty and so reads as 0; callers cannot tell a missing
// number from a written 0.
int16_t Number(std::string_view line, const FieldColumns& field) {
  return ParseNumber(Field(line, field.first, field.last));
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

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// A label's name: its columns without the blanks around it.
std::string LabelName(std::string_view line, const FieldColumns& field) {
  return std::string(Trimmed(Field(line, field.first, field.last)));
}

// Gives -1 for a character that is no hexadecimal digit, which Convert takes as the place to stop.
// Small letters count too, so the result does not depend on the text being upper-cased.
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
  // The order is fixed: blanks, then one sign, then "$". "-$10" is therefore -16, while "$-10"
  // stops at the minus.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  }
  // For "$" alone i is 1 and the size is 1, so 2 is returned: one past the end, as for any text
  // that runs out before its first digit. An empty text returns 1.
  if (i >= text.size()) return i + 1;  // nothing after the blanks, the sign or the "$"
  uint16_t v = 0;
  for (; i < text.size(); ++i) {
    int d =
        base == 16 ? HexValue(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
    // A blank after the digits stops the conversion too: "10 " returns 3. ParseNumber depends on
    // this position to find where the number ends.
    if (d < 0) return i + 1;
    // The product is worked out as an int, at most 65535 * 16 + 15, and only then cut to 16 bits,
    // so a long number wraps instead of failing: "70000" becomes 4464.
    v = static_cast<uint16_t>(v * base + d);
  }
  *value = negative ? static_cast<uint16_t>(0u - v) : v;
  return 0;
}

}  // namespace

bool IsNumberKind(FieldKind kind) {
  switch (kind) {
    case FieldKind::kLength:
    case FieldKind::kSlotFilled:
    case FieldKind::kSlotRead:
    case FieldKind::kForeground:
    case FieldKind::kBackground:
    case FieldKind::kLevel:
    case FieldKind::kMinLength:
    case FieldKind::kBound: return true;
    default: return false;
  }
}

// The table is searched by its command member, not indexed by the enum's value, so the rows may
// stand in whatever order the prefix tests need.
const CommandWord& WordRow(Command command) {
  for (const CommandWord& w : kCommandWords) {
    if (w.command == command) return w;
  }
  return kCommandWords[0];  // every command has its row
}

std::string_view BareWord(const CommandWord& row) {
  std::string_view word = row.word;
  while (!word.empty() && word.back() == ' ') word.remove_suffix(1);
  return word;
}

std::string ScriptFileName(std::string_view id) { return "QUEST" + std::string(id) + ".Q-A"; }
std::string AnswerFileName(std::string_view id) { return "QUEST" + std::string(id) + ".ASW"; }

std::string UpperLine(std::string_view line) { return UpperAscii(line); }

bool LineIs(std::string_view line, Command command) {
  std::string_view word = WordOf(command);
  // Only the beginning is compared, with no check for a blank or the line's end after the word:
  // "QUITTING" counts as QUIT. The size test comes first so that a line shorter than the word
  // never matches.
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
  // This test comes before the subtraction below, which would wrap for a position outside the
  // line. An empty or reversed range also ends here with an empty text.
  if (last < first || static_cast<std::size_t>(first) > line.size()) return {};
  std::size_t start = static_cast<std::size_t>(first - 1);
  const int width = last - first + 1;
  std::size_t count = static_cast<std::size_t>(width);
  // substr cuts the count at the line's end, so a short last field is returned as far as it goes:
  // columns 9-11 of "ASK 10  3" give "3".
  return std::string(line.substr(start, count));
}

int16_t ParseNumber(std::string_view text) {
  uint16_t value = 0;
  // A number field is usually followed by blanks, so the second conversion is the common path. For
  // "10 " the first stops at position 3, the text is cut to its first 2 characters, and "10"
  // converts to 10.
  std::size_t stop = Convert(text, &value);
  if (stop != 0) {
    // Keep what stands before the character that did not fit, and convert that again;
    // a second failure (or nothing left) leaves 0.
    text = text.substr(0, stop - 1);
    value = 0;
    // A sign or "$" without digits fails a second time: "-X" stops at 2, leaves "-", and ends as
    // 0. The value is cleared first, and an empty text is caught before it is converted again.
    if (text.empty() || Convert(text, &value) != 0) return 0;
  }
  // The upper half of the 16-bit range turns negative here: "$FFFF" gives -1 and "40000" gives
  // -25536. Callers that test a range have to test its lower end as well.
  return static_cast<int16_t>(value);
}

bool BlanksArePadding(FieldKind kind) {
  // The keys of CHOOSE and label names are padded as well as file names and ids. GETCHOICE keys
  // are not in this list, so a blank in their two columns stays part of the field.
  return kind == FieldKind::kFileName || kind == FieldKind::kScriptId ||
         kind == FieldKind::kChoiceKeys || kind == FieldKind::kLabel;
}

std::string FieldText(std::string_view line, const FieldColumns& field) {
  std::string text = Field(line, field.first, field.last);
  // Only blanks after the value are cut. Blanks before it stay, which is why labels are read
  // through LabelName, where both ends are cut.
  if (BlanksArePadding(field.kind)) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
  }
  return text;
}

bool HoldsOnlyNumber(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  uint16_t value = 0;
  // Convert skips blanks before the number but stops at those after it, so they are cut first. "12
  // " passes; "12 X" does not, though ParseNumber would read 12 from it.
  return !text.empty() && Convert(text, &value) == 0;
}

// The field is exactly three columns wide, so whatever follows column 12 is ignored: "OFF" and
// "OFFLINE" both turn capitals off, while "OF" leaves them on.
bool CapitalsOn(std::string_view line) { return FieldText(line, kCapitalsSwitch) != "OFF"; }

AskFields ReadAsk(std::string_view line) {
  return {Number(line, kAskLength), Number(line, kAskSlot)};
}

ColorFields ReadChangeColor(std::string_view line) {
  // Number and FieldText both tolerate a line that ends early, so a bare CHANGECOLOR gives 0, 0
  // and steady.
  return {Number(line, kColorForeground), Number(line, kColorBackground),
          FieldText(line, kColorBlink) == "Y"};
}

DisplayFields ReadDisplay(std::string_view line) {
  return {Number(line, kDisplayForeground), Number(line, kDisplayBackground),
          FieldText(line, kDisplayText)};
}

DisplayFields ReadDisplayLf(std::string_view line) {
  return {Number(line, kDisplayLfForeground), Number(line, kDisplayLfBackground),
          FieldText(line, kDisplayLfText)};
}

std::string ReadDisplayFile(std::string_view line) { return FieldText(line, kDisplayFileName); }

std::string ReadGetChoice(std::string_view line) { return FieldText(line, kGetChoiceKeys); }

int16_t ReadListAnswer(std::string_view line) { return Number(line, kListAnswerSlot); }

SlotIdFields ReadIfYes(std::string_view line) {
  return {Number(line, kIfYesSlot), FieldText(line, kIfYesId)};
}

SlotLevelFields ReadValidate(std::string_view line) {
  return {Number(line, kValidateSlot), Number(line, kValidateLevel)};
}

SlotTextFields ReadOutputAnswer(std::string_view line) {
  return {Number(line, kOutputSlot), FieldText(line, kOutputLabel)};
}

int16_t ReadRequire(std::string_view line) { return Number(line, kRequireLength); }

RangeFields ReadNumeric(std::string_view line) {
  return {Number(line, kNumericLow), Number(line, kNumericHigh)};
}

SlotTextFields ReadChoose(std::string_view line) {
  std::string keys;
  // Only what a typed answer may hold: a blank would read as an unset slot, and a control or
  // a byte above 126 would reach the answer file, which holds no such byte.
  for (char c : Field(line, kChooseKeys.first, kChooseKeys.last)) {
    // Blanks are dropped between the keys too, so "A B" gives "AB", and a field without a usable
    // key gives an empty text. Where char is signed, bytes from 80h up are negative and fail the
    // first test; where it is unsigned they fail the second.
    if (c > ' ' && c < 127) keys += c;
  }
  return {Number(line, kChooseSlot), keys};
}

std::string ReadLabel(std::string_view line) { return LabelName(line, kLabelName); }

std::string ReadGoto(std::string_view line) { return LabelName(line, kGotoLabel); }

WhenAnswerFields ReadWhenAnswer(std::string_view line) {
  // The label is cut at both ends so that it compares equal to the name ReadLabel gives, while the
  // text keeps its blanks, since AnswerEquals cuts them when it compares.
  return {Number(line, kWhenSlot), LabelName(line, kWhenLabel), FieldText(line, kWhenText)};
}

std::string ReadAnswered(std::string_view line) { return LabelName(line, kAnsweredLabel); }

int16_t ReadTally(std::string_view line) { return Number(line, kTallySlot); }

bool LongEnough(std::string_view answer, int length) {
  int count = 0;
  for (char c : answer) {
    // FFh is CP437's no-break space, which a UTF-8 caller types and every screen shows blank.
    if (c != ' ' && c != '\xFF') ++count;
  }
  // A length of 0 or less lets every answer pass, even an empty one. "A B" counts as 2.
  return count >= length;
}

std::optional<std::string> NumericAnswer(std::string_view answer, int low, int high) {
  bool negative = false;
  // The minus is taken off only when negative values are allowed. Otherwise it stays in the text
  // and the digit test below refuses the answer.
  if (low < 0 && !answer.empty() && answer.front() == '-') {
    negative = true;
    answer.remove_prefix(1);
  }
  // Catches an empty answer and a lone minus, so the steps below have at least one digit to work
  // with.
  if (answer.empty()) return std::nullopt;
  for (char c : answer) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  while (answer.size() > 1 && answer.front() == '0') answer.remove_prefix(1);
  // Bounds are 16-bit numbers: six digits are past every one of them.
  if (answer.size() > 5) return std::nullopt;
  // The result is used without a check, which rests on the steps above: the text is one to five
  // decimal digits by now. Dropping the zeros before the length test is what lets "0000012"
  // through as 12.
  int64_t value = *platform::text::WholeDecimal(answer);
  if (negative) value = -value;
  if (value < low || value > high) return std::nullopt;
  // The text is built from the stripped digits, not from the value: "-007" with a low of -10 is
  // kept as "-7". The test for 0 keeps "-0" from being stored with its sign.
  return (negative && value != 0 ? "-" : "") + std::string(answer);
}

bool NumericPrefix(std::string_view typed, int low, int high) {
  // An empty range has no answer to grow into. The shortcut for zeros below relies on this test:
  // with low <= high, a negative low is itself an answer after a minus, and a high of 0 or more is
  // one without.
  if (low > high) return false;
  bool negative = false;
  if (!typed.empty() && typed.front() == '-') {
    // Refuses the minus as soon as it is typed, under the same condition by which NumericAnswer
    // would refuse the finished answer.
    if (low >= 0) return false;
    negative = true;
    typed.remove_prefix(1);
  }
  for (char c : typed) {
    if (c < '0' || c > '9') return false;
  }
  while (!typed.empty() && typed.front() == '0') typed.remove_prefix(1);
  // Nothing but zeros (or nothing) yet: any number of this sign can follow.
  if (typed.empty()) return negative || high >= 0;
  if (typed.size() > 5) return false;  // past every 16-bit bound, and it only grows
  // From here v is at least 1, since zeros and an empty text have returned already. The loop
  // relies on that: with 0 the product would never pass 32768, the largest magnitude a 16-bit
  // bound can have.
  const int64_t v = *platform::text::WholeDecimal(typed);
  // With k more digits the value is one of v * 10^k ... v * 10^k + 10^k - 1.
  for (int64_t scale = 1; v * scale <= 32768; scale *= 10) {
    // Each round adds one more digit, starting with none. For 100..200, a typed "1" tries 1..1,
    // then 10..19, then 100..199, which meets the range. A typed "3" tries up to 30000..39999
    // without meeting it and is refused.
    int64_t first = v * scale, last = first + scale - 1;
    if (negative) {
      // Turning the signs around also turns the order around, so the ends are swapped first:
      // 10..19 becomes -19..-10 and first stays the lower end.
      std::swap(first, last);
      first = -first;
      last = -last;
    }
    // Two ranges overlap when each begins no later than the other ends; a single shared value is
    // enough.
    if (first <= high && last >= low) return true;
  }
  return false;
}

bool RulesCanPass(int max_length, int require, std::optional<RangeFields> range) {
  // Tested before the range, because it makes an ASK impossible with or without NUMERIC.
  if (require > max_length) return false;
  if (!range) return true;
  if (range->low > range->high) return false;
  // The shortest number of the range as it is typed: 0, else the one nearest to 0.
  int shortest = 1;
  // A range wholly above 0 is shortest at its low end: 100..5000 needs 3 characters. One wholly
  // below 0 is shortest at its high end, where the minus counts: -500..-10 needs 3 for "-10". A
  // range that includes 0 keeps the 1 set above.
  if (range->low > 0) shortest = static_cast<int>(std::to_string(range->low).size());
  if (range->high < 0) shortest = static_cast<int>(std::to_string(range->high).size());
  // The larger of the two needs decides, as a short number can be typed with leading zeros: 0..9
  // with a least length of 3 is met by "007", so a max_length of 3 is enough.
  return std::max(shortest, require) <= max_length;
}

bool AnswerEquals(std::string_view answer, std::string_view text) {
  return UpperLine(Trimmed(answer)) == UpperLine(Trimmed(text));
}

std::string FormCapitals(bool on) { return on ? "CAPITALS ON" : "CAPITALS OFF"; }

std::string FormAsk(int length, int slot) {
  // Right-aligned, the length ends in column 6, and two blanks bring the slot to column 9: a
  // length of 5 and slot 3 give "ASK  5  3". Convert skips the extra blank when the line is read
  // back.
  return "ASK " + RightTwo(Num(length)) + "  " + Num(slot);
}

std::string FormChangeColor(int foreground, int background, char blink) {
  // The foreground is filled up to two characters so that the background lands in column 16 and
  // the blink in 18. The background has to be a single digit, or the blink moves out of the column
  // it is read from.
  return "CHANGECOLOR " + LeftTwo(Num(foreground)) + " " + Num(background) + " " +
         std::string(1, blink);
}

std::string FormDisplay(int foreground, int background, std::string_view text) {
  // The prefix and the padded foreground put the background in column 12 and the text in 14. Text
  // past column 89 would be written here but not read back.
  return "DISPLAY " + LeftTwo(Num(foreground)) + " " + Num(background) + " " + std::string(text);
}

std::string FormDisplayLf(int foreground, int background, std::string_view text) {
  return "DISPLAYLF " + LeftTwo(Num(foreground)) + " " + Num(background) + " " + std::string(text);
}

std::string FormDisplayFile(std::string_view name) { return "DISPLAYFILE " + std::string(name); }

std::string FormListAnswer(int slot) { return "LISTANSWER " + Num(slot); }

std::string FormIfYes(int slot, std::string_view id) {
  // Slot 3 and id "7" give "IFYES 3  7": the slot padded to columns 7-8, a blank, and the id from
  // column 10.
  return "IFYES " + LeftTwo(Num(slot)) + " " + std::string(id);
}

std::string FormValidate(int slot, int level) {
  return "VALIDATE " + LeftTwo(Num(slot)) + " " + Num(level);
}

std::string FormOutputAnswer(int slot, std::string_view label) {
  return "OUTPUTANSWER " + LeftTwo(Num(slot)) + "   " + std::string(label);
}

std::string FormRequire(int length) { return "REQUIRE " + Num(length); }

std::string FormNumeric(int low, int high) {
  // The low bound may take one to six characters, so the line is filled up to column 15 and the
  // high bound begins in 16 whatever the width of the low one.
  std::string out = "NUMERIC " + Num(low);
  while (out.size() < static_cast<std::size_t>(kNumericHigh.first - 1)) out += ' ';
  return out + Num(high);
}

std::string FormChoose(int slot, std::string_view keys) {
  return "CHOOSE " + LeftTwo(Num(slot)) + " " + std::string(keys);
}

std::string FormLabel(std::string_view name) { return "LABEL " + std::string(name); }

std::string FormGoto(std::string_view name) { return "GOTO " + std::string(name); }

std::string FormWhenAnswer(int slot, std::string_view label, std::string_view text) {
  // The label begins in column 15 and the line is then filled up to 23 so that the text begins in
  // 24. A label longer than eight characters runs past its field, and from ten on it also pushes
  // the text to the right.
  std::string out = "WHENANSWER " + LeftTwo(Num(slot)) + " " + std::string(label);
  while (out.size() < static_cast<std::size_t>(kWhenText.first - 1)) out += ' ';
  return out + std::string(text);
}

std::string FormAnswered(std::string_view name) { return "ANSWERED " + std::string(name); }

std::string FormTally(int slot) { return "TALLY " + Num(slot); }

std::string FormWord(Command command) {
  // The table's word for DISPLAY carries a blank for matching, which is cut here so that the
  // result is the bare word.
  std::string word(WordOf(command));
  while (!word.empty() && word.back() == ' ') word.pop_back();
  return word;
}

}  // namespace quest
