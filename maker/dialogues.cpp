/*
 * Asks the sysop for the values of one script command and adds the finished line to a LineOut.
 * CommandDialogue picks the dialogue by menu key; the dialogue talks through the Maker's console,
 * checks the replies, in part against the door's own column table (quest::WordRow), and leaves the
 * layout of the line to a quest::Form function. Where the values are confirmed, Add comes after
 * the yes, so a round answered with no leaves nothing in the output. Commands without values are
 * added without a question. The values live in locals, so a dialogue starts afresh at each call.
 */
#include "maker/dialogues.h"

#include <algorithm>
#include <optional>
#include <string>

#include "maker/makerio.h"
#include "platform/console/console.h"
#include "platform/text/fields.h"
#include "quest/script.h"

namespace maker {
namespace {

using quest::Command;

// The open script file.
class ScriptFileOut : public LineOut {
 public:
  explicit ScriptFileOut(Maker& m) : m_(m) {}
  void Add(const std::string& line) override { AppendLine(m_, line); }

 private:
  // Borrowed, not owned: the Maker must outlive this object, which CommandDialogue keeps on its
  // stack for a single call.
  Maker& m_;
};

std::string Num(int n) { return std::to_string(n); }

// The characters of a display file's name that the door reads.
std::size_t DisplayFileNameWidth() {
  // Both column numbers belong to the field, hence the + 1 below: a field from column 13 to column
  // 20 would be 8 wide. Taking the width from the door's table keeps the editor's limit in step
  // with what the door reads.
  const quest::FieldColumns& name = quest::WordRow(Command::DisplayFile).fields[0];
  const int width = name.last - name.first + 1;
  return static_cast<std::size_t>(width);
}

// A slot number: asked with `prompt` until the reply's number lies in 1-20.
int AskSlot(Maker& m, const char* prompt, std::string* typed) {
  // The result is the number to write, while `typed` takes the reply's text for callers that
  // repeat it in their question; callers that do not need it pass nullptr. There is no way to
  // cancel: 0 or 21 only brings the prompt back.
  for (;;) {
    Say(m, prompt);
    int slot = ReadNumber(m, typed);
    NewLine(m);
    if (slot >= 1 && slot <= 20) return slot;
  }
}

// The yes or no is the command's own value, not a confirmation, so a line is added either way: no
// writes the command that turns capitals off.
void Capitals(Maker& m, LineOut& out) {
  Heading(m, "Make Upper case");
  Say(m, "Do you want ALL text following this entry in Uppercase? ");
  out.Add(quest::FormCapitals(AnswerYes(m)));
}

// Confirms in three steps: the length in its own loop, the slot in its own loop, then both
// together. A no in one of the loops repeats that question alone, so a confirmed length survives a
// change of mind about the slot.
void Ask(Maker& m, LineOut& out) {
  m.console.ClrScr();
  Heading(m, "ASK for answer");
  int length = 0;
  for (;;) {
    SayLine(m, "How much space would you like to give for an answer (76 charactors max).");
    Say(m, ": ");
    length = ReadNumber(m);
    NewLine(m);
    // A length outside 1-76 goes straight back to the question, before the sysop is asked to
    // confirm it.
    if (length < 1 || length > 76) continue;
    NewLine(m);
    SayLine(m, "You want to allow " + Num(length) + " charactors:");
    SayLine(m, Num(length));
    Say(m, "Is this what you wanted? ");
    if (AnswerYes(m)) break;
  }
  int slot = 0;
  for (;;) {
    slot = AskSlot(m, "Which variable number would you like the users answer stored as? (1-20)? ",
                   nullptr);
    NewLine(m);
    SayLine(m, "You want to the answer saved as variable #" + Num(slot));
    NewLine(m);
    Say(m, "Is this what you wanted? ");
    if (AnswerYes(m)) break;
  }
  SayLine(
      m, "You want to allow " + Num(length) + " charactors for the answer and store the answer as");
  Say(m, "variable #" + Num(slot) + ", Do I have it right?");
  // This last question is not in a loop: a no drops the command, adds nothing and returns, and the
  // sysop has to choose ASK again to start over.
  if (AnswerYes(m)) out.Add(quest::FormAsk(length, slot));
  NewLine(m);
}

// Shows each name in the colour it names, so the index in `names` must be the colour's number.
// Four entries make a row, and only the fourth ends the line, so `count` has to be a multiple of 4
// for the list to end on a finished row.
void ColorList(Maker& m, const char* const* names, int count) {
  for (int i = 0; i < count; ++i) {
    bool ends_row = i % 4 == 3;
    // The entry that ends a row needs no padding; the others are filled to 20 characters so that
    // the columns line up. Indexes 3, 7, 11 and 15 end the rows of the full list.
    const std::string entry = ends_row ? names[i] : platform::text::PadTo(names[i], 20);
    // Colour 0 is black and would be invisible on the black background, so entry 0 is drawn in
    // dark grey (8) instead.
    WriteColored(m, i == 0 ? 8 : i, 0, 'N', entry, ends_row);
  }
}

// CHANGECOLOR (3), DISPLAY (6) and DISPLAYLF (7): the colour lists once, then the questions
// until the sysop confirms.
void Colors(Maker& m, LineOut& out, char key) {
  // The order is the colour numbering, which ColorList depends on. The first eight entries serve
  // as the background list too, so the dark colours must stay in front.
  static constexpr const char* kNames[] = {
      "0. Black",     "1. Dark Blue",     "2. Dark Green",  "3. Dark Cyan",
      "4. Dark Red",  "5. Dark Magenta",  "6. Dark Brown",  "7. Light Grey",
      "8. Dark Grey", "9. Light Blue",    "10.Light Green", "11.Light Cyan",
      "12.Light Red", "13.Light Magenta", "14.Yellow",      "15.White",
  };
  platform::Console& con = m.console;
  Heading(m, key == '3' ? "Change colors" : key == '6' ? "DISPLAY" : "DISPLAYLF");
  Heading(m, "Here's your choices: ");
  Heading(m, "Foreground colors:");
  ColorList(m, kNames, 16);
  NewLine(m);
  Heading(m, "Background Colors:");
  ColorList(m, kNames, 8);
  NewLine(m);
  for (;;) {
    NewLine(m);
    SayLine(m, "Note anything other than number input defaults to black");
    NewLine(m);
    // A colour is asked again when it is out of range, or when its number would not fit in
    // the columns the door reads it from (two for a foreground, one for a background) and so
    // would push the fields after it out of theirs.
    int foreground = 0;
    // The lower limit follows from the two columns: -9 takes two characters and passes, -10 takes
    // three and is asked again.
    do {
      Say(m, "Which foreground color would you like? ");
      foreground = ReadNumber(m);
      NewLine(m);
    } while (foreground > 15 || foreground < -9);
    NewLine(m);
    int background = 0;
    do {
      Say(m, "Which background color would you like? ");
      background = ReadNumber(m);
      NewLine(m);
    } while (background > 8 || background < 0);
    char blink = 'N';
    std::string text;
    // CHANGECOLOR carries no text, so a sample sentence shows the colours and the blinking. The
    // two DISPLAY commands carry text but no blink flag, so they are asked for the text and it is
    // previewed without blinking.
    if (key == '3') {
      NewLine(m);
      Say(m, "Want it to blink? ");
      blink = AnswerYes(m) ? 'Y' : 'N';
      NewLine(m);
      WriteColored(m, foreground, background, blink, "This is a test of what you said", false);
    } else {
      NewLine(m);
      NewLine(m);
      SayLine(m, key == '6' ? "Write the text you want to display (without a linefeed)"
                            : "Write the text you want to display (with a linefeed)");
      Say(m, ": ");
      text = ReadReply(m);
      NewLine(m);
      WriteColored(m, foreground, background, 'N', text, true);
    }
    // The preview may have used any pair of colours, even black on black; going back to light grey
    // on black keeps the question below readable.
    con.TextColor(7);
    con.TextBackground(0);
    NewLine(m);
    NewLine(m);
    Say(m, "Is this what you wanted? ");
    // A no starts again at the foreground colour, and for DISPLAY the text has to be typed again
    // too. The colour lists are not shown a second time.
    if (!AnswerYes(m)) continue;
    // The last branch takes whatever is neither 3 nor 6 as DISPLAYLF, so this function must be
    // called with one of its three keys only, as CommandDialogue does.
    if (key == '3') {
      out.Add(quest::FormChangeColor(foreground, background, blink));
    } else if (key == '6') {
      out.Add(quest::FormDisplay(foreground, background, text));
    } else {
      out.Add(quest::FormDisplayLf(foreground, background, text));
    }
    NewLine(m);
    return;
  }
}

// For commands that consist of their word alone. With no value to get wrong there is nothing to
// confirm: choosing the menu key is enough to add the line.
void PlainCommand(Maker& m, LineOut& out, const char* heading, Command command) {
  Heading(m, heading);
  SayLine(m, "Adding command to questionairre file");
  out.Add(quest::FormWord(command));
  NewLine(m);
}

// Works as PlainCommand does, without a question, but has a second heading and a message of its
// own.
void PostInfo(Maker& m, LineOut& out) {
  Heading(m, "POSTINFO");
  Heading(m, "Add users answers to the answer file");
  SayLine(m, "Command added to questionairre file.");
  out.Add(quest::FormWord(Command::PostInfo));
  NewLine(m);
}

void DisplayFile(Maker& m, LineOut& out) {
  Heading(m, "DISPLAYFILE");
  std::string name;
  for (;;) {
    SayLine(m, "Which .ANS, .ASC file would you like displayed?");
    SayLine(m, "(without the extension..ie LOGON would display LOGON.ANS/ASC)");
    Say(m, ": ");
    name = ReadReply(m);
    NewLine(m);
    NewLine(m);
    // The door reads eight characters of the name: a longer one would be confirmed whole and
    // looked for cut. It is asked for again.
    if (name.size() > DisplayFileNameWidth()) continue;
    SayLine(m, name + ".ANS/ASC");
    NewLine(m);
    Say(m, "Is this what you wanted? ");
    if (AnswerYes(m)) break;
  }
  NewLine(m);
  // Only the bare name goes into the script; the .ANS/ASC was put behind it just for the question.
  out.Add(quest::FormDisplayFile(name));
  NewLine(m);
}

void ListAnswer(Maker& m, LineOut& out) {
  Heading(m, "LISTANSWER");
  int slot = 0;
  for (;;) {
    SayLine(m, "Shows variables saved with ASK command (just what was inputted)");
    SayLine(m, "If you don't have that variable defined when it is displayed it will");
    SayLine(m, "gibberish.  The program is only going to do what you tell it to do.");
    NewLine(m);
    // The question repeats the reply as typed, but the script gets the number read from it: a
    // reply of 007 is confirmed as #007 and written as slot 7.
    std::string reply;
    slot = AskSlot(m, "Enter the variable number to display (1-20) ", &reply);
    NewLine(m);
    NewLine(m);
    Say(m, "You want variable #" + reply + " displayed, right? ");
    if (AnswerYes(m)) break;
  }
  NewLine(m);
  out.Add(quest::FormListAnswer(slot));
  NewLine(m);
}

void IfYes(Maker& m, LineOut& out) {
  Heading(m, "Goto another questionairre");
  int slot = 0;
  std::string name;
  for (;;) {
    SayLine(m, "Quits current questionairre if answer to variable is \"Yes\"");
    SayLine(m, "and goes to another after saving info from present questionaire");
    NewLine(m);
    std::string reply;
    slot = AskSlot(m, "Enter the variable number to check for YES answer (1-20) ", &reply);
    NewLine(m);
    NewLine(m);
    // Only the name is asked again here; the slot already given is kept. The name needs one to
    // three characters, so an empty reply or one of four brings the prompt back.
    do {
      // The backslashes keep the question marks apart: before C++17, two question marks followed
      // by a closing parenthesis were a trigraph for a closing square bracket, which would spoil
      // the prompt.
      SayLine(m, "Enter the 3 letter textfilename to load if variable answer is YES (QUEST?\?\?)");
      Say(m, ": ");
      name = ReadReply(m);
      NewLine(m);
    } while (name.empty() || name.size() > 3);
    NewLine(m);
    SayLine(m, "You want YES answers to variable #" + reply + " to load Questionairre");
    Say(m, "QUEST" + name + ".Q-A, right? ");
    bool yes = AnswerYes(m);
    NewLine(m);
    if (yes) break;
  }
  NewLine(m);
  out.Add(quest::FormIfYes(slot, name));
  NewLine(m);
}

void Validate(Maker& m, LineOut& out) {
  Heading(m, "Validate User");
  std::string reply;
  std::string level;
  int slot = 0;
  for (;;) {
    SayLine(m, "Validates the user to the level you indicate by reading your");
    SayLine(m, "VALIDATE.DAT and giving the user the SL and DSL you indicated");
    NewLine(m);
    // The same limits as in AskSlot, but without its line feed after each reply. `reply` keeps the
    // text for the question further down, while `slot` is what gets written.
    do {
      Say(m, "Enter the variable number to check for a yes answer (1-20) ");
      slot = ReadNumber(m, &reply);
    } while (slot < 1 || slot > 20);
    NewLine(m);
    NewLine(m);
    // The level must be a number the door can read from its three columns as typed: a level
    // of VALIDATE.DAT, counted from 1. Anything else is asked for again, as the slot is.
    do {
      Say(m, "What level in your VALIDATE.DAT should the person be validate to? ");
      level = ReadReply(m);
    } while (!quest::HoldsOnlyNumber(level) || quest::ParseNumber(level) < 1 ||
             quest::ParseNumber(level) > 999);
    // Level and slot are both shown as typed, so the sysop confirms his own input; they become
    // plain numbers when the line is formed.
    std::string ask = "You want to validate the user to " + level;
    ask.append(" if the answer to ").append(reply).append(" is yes? ");
    Say(m, ask);
    bool yes = AnswerYes(m);
    NewLine(m);
    if (yes) break;
  }
  NewLine(m);
  // The numbers confirmed, in the door's columns: a reply such as 003 or 12abc is written as
  // the slot it was taken for.
  out.Add(quest::FormValidate(slot, quest::ParseNumber(level)));
  NewLine(m);
}

// The door shows an OUTPUTANSWER line's label and then the answer kept in its slot.
void OutputAnswer(Maker& m, LineOut& out) {
  Heading(m, "Show an answer");
  int slot = 0;
  std::string label;
  for (;;) {
    SayLine(m, "Shows your text and then a variable saved with ASK command");
    NewLine(m);
    slot = AskSlot(m, "Enter the variable number to show (1-20) ", nullptr);
    NewLine(m);
    SayLine(m, "Write the text to show in front of the answer");
    Say(m, ": ");
    label = ReadReply(m);
    NewLine(m);
    NewLine(m);
    // The answer is not known while the script is being written, so a marker stands in its place.
    // Only the label and the slot go into the line.
    SayLine(m, label + " <variable #" + Num(slot) + ">");
    NewLine(m);
    Say(m, "Is this what you wanted? ");
    if (AnswerYes(m)) break;
  }
  NewLine(m);
  out.Add(quest::FormOutputAnswer(slot, label));
  NewLine(m);
}

// --- The editor's second page: answer rules, the kept choice, jumps ------------------------

// A number of the door's 16-bit range, typed as digits with an optional leading minus.
std::optional<int> WholeNumber(const std::string& typed) {
  // Blanks around the number do not count. `digits` is the position where the digits start: 1
  // after a minus, otherwise 0.
  const std::string_view text = platform::text::Trim(typed);
  const std::size_t digits = !text.empty() && text[0] == '-' ? 1 : 0;
  // Refuses an empty reply, a lone minus and more than five digits. The sign is not counted, so
  // -32768 passes with its five digits, while 000001 is refused for its six although its value is
  // 1.
  if (text.size() == digits || text.size() - digits > 5) return std::nullopt;
  const std::optional<int64_t> value = platform::text::WholeDecimal(text, "-");
  // Five digits can still be too large for 16 bits: 99999 passes the length test and is stopped
  // here.
  if (!value || *value < -32768 || *value > 32767) return std::nullopt;
  return static_cast<int>(*value);
}

// The width of a command's field, from the door's columns.
std::size_t FieldWidth(Command command, std::size_t field) {
  // `field` counts from 0 in the command's row and is not checked, so it must be a field that the
  // command has.
  const quest::FieldColumns& f = quest::WordRow(command).fields[field];
  const int width = f.last - f.first + 1;
  return static_cast<std::size_t>(width);
}

// A label's name: asked with `prompt` until it is 1-8 characters without blanks in it.
std::string AskLabel(Maker& m, const char* prompt) {
  for (;;) {
    Say(m, prompt);
    // Capitals give a label the same spelling in LABEL and in the commands that jump to it. Blanks
    // around the name are dropped first, so " end " becomes END, but a blank inside, as in MY END,
    // brings the prompt back.
    std::string name = quest::UpperLine(platform::text::Trim(ReadReply(m)));
    NewLine(m);
    // The limit is always that of LABEL's own field, also when the name is asked for a jump, so a
    // jump cannot name a label longer than LABEL can define.
    if (!name.empty() && name.size() <= FieldWidth(Command::Label, 0) &&
        name.find(' ') == std::string::npos) {
      return name;
    }
  }
}

void Require(Maker& m, LineOut& out) {
  Heading(m, "REQUIRE");
  int length = 0;
  for (;;) {
    SayLine(m, "The next ASK takes no answer shorter than this (blanks do not count);");
    SayLine(m, "a shorter one is refused with a bell and typed again.");
    NewLine(m);
    Say(m, "How many characters must the answer have at least? (1-76) ");
    length = ReadNumber(m);
    NewLine(m);
    // 76 is also the longest answer that the ASK dialogue allows, so a higher minimum could not be
    // met by an ASK made there.
    if (length < 1 || length > 76) continue;
    NewLine(m);
    Say(m, "The next answer must have at least " + Num(length) + " characters, right? ");
    if (AnswerYes(m)) break;
    NewLine(m);
  }
  NewLine(m);
  out.Add(quest::FormRequire(length));
  NewLine(m);
}

void Numeric(Maker& m, LineOut& out) {
  Heading(m, "NUMERIC");
  int low = 0, high = 0;
  for (;;) {
    SayLine(m, "The next ASK takes only a whole number from the lowest to the highest you give;");
    SayLine(m, "anything else is refused with a bell and typed again.");
    NewLine(m);
    // Empty means that the reply was no number. That keeps a typing slip apart from a typed 0,
    // which is a proper limit.
    std::optional<int> typed;
    do {
      Say(m, "The lowest number it takes (-32768 to 32767)? ");
      typed = WholeNumber(ReadReply(m));
      NewLine(m);
    } while (!typed);
    low = *typed;
    // The lowest number is settled first because it bounds this question. Both may be equal: 5 and
    // 5 leave 5 as the only number accepted.
    do {
      Say(m, "The highest number it takes (" + Num(low) + " to 32767)? ");
      typed = WholeNumber(ReadReply(m));
      NewLine(m);
    } while (!typed || *typed < low);
    high = *typed;
    NewLine(m);
    Say(m, "The next answer must be a number from " + Num(low) + " to " + Num(high) + ", right? ");
    if (AnswerYes(m)) break;
    NewLine(m);
  }
  NewLine(m);
  out.Add(quest::FormNumeric(low, high));
  NewLine(m);
}

void Choose(Maker& m, LineOut& out) {
  Heading(m, "CHOOSE");
  int slot = 0;
  std::string keys;
  for (;;) {
    SayLine(m, "Waits for one of the keys you give, shows it and stores it as a variable,");
    SayLine(m, "so IFYES, VALIDATE, LISTANSWER and the answer file see it");
    NewLine(m);
    do {
      Say(m, "Which keys may the caller press? (up to " +
                 Num(static_cast<int>(FieldWidth(Command::Choose, 1))) + ", as YN) ");
      // `keys` outlives a refused round, so without this the next reply would be added to the keys
      // of the last one.
      keys.clear();
      // Keeps each key once, in capitals and in the order first typed: "y n y" becomes YN. The
      // width is tested on this result, so blanks and repeats in the reply do not count against
      // the limit.
      for (char c : quest::UpperLine(ReadReply(m))) {
        if (c != ' ' && keys.find(c) == std::string::npos) keys += c;
      }
      NewLine(m);
    } while (keys.empty() || keys.size() > FieldWidth(Command::Choose, 1));
    slot = AskSlot(m, "Which variable number should the key be stored as? (1-20) ", nullptr);
    NewLine(m);
    Say(m, "The caller presses one of " + keys + " and it is stored as variable #" + Num(slot) +
               ", right? ");
    if (AnswerYes(m)) break;
    NewLine(m);
  }
  NewLine(m);
  out.Add(quest::FormChoose(slot, keys));
  NewLine(m);
}

void Label(Maker& m, LineOut& out) {
  Heading(m, "LABEL");
  std::string name;
  for (;;) {
    SayLine(m, "Marks a place in the questionnaire that GOTO and WHENANSWER can go on from");
    NewLine(m);
    // The name comes back trimmed and in capitals, so the question below shows it as it is handed
    // to the script line.
    name = AskLabel(m, "Name of the place (up to 8 letters or digits)? ");
    NewLine(m);
    Say(m, "This place is called " + name + ", right? ");
    if (AnswerYes(m)) break;
    NewLine(m);
  }
  NewLine(m);
  out.Add(quest::FormLabel(name));
  NewLine(m);
}

void Goto(Maker& m, LineOut& out) {
  Heading(m, "GOTO");
  std::string name;
  for (;;) {
    SayLine(m, "Goes on from the line after a LABEL, before or after this line");
    NewLine(m);
    // The name is not looked up, because the LABEL may stand further down and need not have been
    // added yet.
    name = AskLabel(m, "Go on from which label? ");
    NewLine(m);
    Say(m, "Go on from the label " + name + ", right? ");
    if (AnswerYes(m)) break;
    NewLine(m);
  }
  NewLine(m);
  out.Add(quest::FormGoto(name));
  NewLine(m);
}

void WhenAnswer(Maker& m, LineOut& out) {
  Heading(m, "WHENANSWER");
  int slot = 0;
  std::string name, text;
  for (;;) {
    SayLine(m, "Goes on from the line after a LABEL when a variable holds the answer you give");
    SayLine(m, "(upper and lower case and blanks around it do not matter)");
    NewLine(m);
    slot = AskSlot(m, "Enter the variable number to test (1-20) ", nullptr);
    NewLine(m);
    // Only the length is tested, after the blanks around the text are gone, so an empty reply
    // passes. The limit is the width of the command's third field, behind the slot and the label.
    do {
      Say(m, "The answer that makes the jump? ");
      text = platform::text::Trim(ReadReply(m));
      NewLine(m);
    } while (text.size() > FieldWidth(Command::WhenAnswer, 2));
    name = AskLabel(m, "Go on from which label? ");
    NewLine(m);
    // Shown in capitals because case does not matter in the comparison; the script line is formed
    // from the text as typed.
    Say(m, "When variable #" + Num(slot) + " is " + quest::UpperLine(text) +
               ", go on from the label " + name + ", right? ");
    if (AnswerYes(m)) break;
    NewLine(m);
  }
  NewLine(m);
  out.Add(quest::FormWhenAnswer(slot, name, text));
  NewLine(m);
}

void Answered(Maker& m, LineOut& out) {
  Heading(m, "ANSWERED");
  std::string name;
  for (;;) {
    SayLine(m, "Goes on from the line after a LABEL when the caller has answered this");
    SayLine(m, "questionnaire before (a block under the caller's name in its answer file)");
    NewLine(m);
    name = AskLabel(m, "Go on from which label? ");
    NewLine(m);
    Say(m, "A caller who has answered before goes on from the label " + name + ", right? ");
    if (AnswerYes(m)) break;
    NewLine(m);
  }
  NewLine(m);
  // No slot is needed: the jump depends on the caller's earlier blocks in the answer file, not on
  // a variable, so the label is the only value.
  out.Add(quest::FormAnswered(name));
  NewLine(m);
}

void Tally(Maker& m, LineOut& out) {
  Heading(m, "TALLY");
  int slot = 0;
  for (;;) {
    SayLine(m, "Shows the caller the answers given so far to a variable, counted as");
    SayLine(m, "askmaker --tally counts them, the caller's own answer among them");
    NewLine(m);
    slot = AskSlot(m, "Enter the variable number to show (1-20) ", nullptr);
    NewLine(m);
    Say(m, "Show the answers so far to variable #" + Num(slot) + ", right? ");
    if (AnswerYes(m)) break;
    NewLine(m);
  }
  NewLine(m);
  // The slot is the only value in the line; the counting is done when the caller reaches the
  // command, not here.
  out.Add(quest::FormTally(slot));
  NewLine(m);
}

}  // namespace

// The plain form for the editor: the line goes to the script that the Maker has open. The form
// with a LineOut runs the same dialogues but lets its caller decide where the line goes.
void CommandDialogue(Maker& m, char key) {
  ScriptFileOut file(m);
  CommandDialogue(m, key, file);
}

// Letters must arrive as capitals, since 'a' would not match 'A'. A key without a case, such as B
// or N, asks nothing and adds nothing.
void CommandDialogue(Maker& m, char key, LineOut& out) {
  switch (key) {
    case '1': Capitals(m, out); break;
    case '2': Ask(m, out); break;
    // These three share one dialogue and pass the key on, because it alone tells Colors which
    // command to build.
    case '3':
    case '6':
    case '7': Colors(m, out, key); break;
    case '4': PlainCommand(m, out, "Clearscreen", Command::ClearScreen); break;
    case '5': PlainCommand(m, out, "Blankline", Command::BlankLine); break;
    case '8': DisplayFile(m, out); break;
    case '9': PlainCommand(m, out, "Add a space", Command::Space); break;
    case 'A': ListAnswer(m, out); break;
    case 'C': PlainCommand(m, out, "PAUSE", Command::Pause); break;
    case 'D': OutputAnswer(m, out); break;
    case 'E': PostInfo(m, out); break;
    case 'F': IfYes(m, out); break;
    case 'G': Validate(m, out); break;
    case 'H': Require(m, out); break;
    case 'I': Numeric(m, out); break;
    case 'J': Choose(m, out); break;
    case 'K': Label(m, out); break;
    case 'L': Goto(m, out); break;
    case 'M': WhenAnswer(m, out); break;
    case 'O': Answered(m, out); break;
    case 'P': Tally(m, out); break;
    default: break;
  }
}

}  // namespace maker
