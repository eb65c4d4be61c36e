#include "maker/dialogues.h"

#include <string>

#include "maker/makerio.h"
#include "platform/console/console.h"
#include "quest/script.h"

namespace maker {
namespace {

using quest::Command;

// Where the running dialogue's line goes.
LineOut* Out = nullptr;

// The confirmed line, at the moment it is confirmed.
void Put(const std::string& line) { Out->Add(line); }

// The open script file.
class ScriptFileOut : public LineOut {
 public:
  void Add(const std::string& line) override { AppendLine(line); }
};

std::string Num(int n) { return std::to_string(n); }

// The characters of a display file's name that the door reads.
std::size_t DisplayFileNameWidth() {
  const quest::FieldColumns& name = quest::WordRow(Command::DisplayFile).fields[0];
  return static_cast<std::size_t>(name.last - name.first + 1);
}

// A slot number: asked with `prompt` until the reply's number lies in 1-20.
int AskSlot(const char* prompt, std::string* typed) {
  for (;;) {
    Say(prompt);
    int slot = ReadNumber(typed);
    NewLine();
    if (slot >= 1 && slot <= 20) return slot;
  }
}

void Capitals() {
  Heading("Make Upper case");
  Say("Do you want ALL text following this entry in Uppercase? ");
  Put(quest::FormCapitals(AnswerYes()));
}

void Ask() {
  platform::TheConsole().ClrScr();
  Heading("ASK for answer");
  int length = 0;
  for (;;) {
    SayLine("How much space would you like to give for an answer (76 charactors max).");
    Say(": ");
    length = ReadNumber();
    NewLine();
    if (length < 1 || length > 76) continue;
    NewLine();
    SayLine("You want to allow " + Num(length) + " charactors:");
    SayLine(Num(length));
    Say("Is this what you wanted? ");
    if (AnswerYes()) break;
  }
  int slot = 0;
  for (;;) {
    slot = AskSlot("Which variable number would you like the users answer stored as? (1-20)? ",
                   nullptr);
    NewLine();
    SayLine("You want to the answer saved as variable #" + Num(slot));
    NewLine();
    Say("Is this what you wanted? ");
    if (AnswerYes()) break;
  }
  SayLine("You want to allow " + Num(length) +
          " charactors for the answer and store the answer as");
  Say("variable #" + Num(slot) + ", Do I have it right?");
  if (AnswerYes()) Put(quest::FormAsk(length, slot));
  NewLine();
}

void ColorList(const char* const* names, int count) {
  for (int i = 0; i < count; ++i) {
    bool ends_row = i % 4 == 3;
    std::string entry = names[i];
    if (!ends_row) entry.append(20 - entry.size(), ' ');
    WriteColored(i == 0 ? 8 : i, 0, 'N', entry, ends_row);
  }
}

// CHANGECOLOR (3), DISPLAY (6) and DISPLAYLF (7): the colour lists once, then the questions
// until the sysop confirms.
void Colors(char key) {
  static constexpr const char* kNames[] = {
      "0. Black",       "1. Dark Blue",   "2. Dark Green",   "3. Dark Cyan",
      "4. Dark Red",    "5. Dark Magenta", "6. Dark Brown",  "7. Light Grey",
      "8. Dark Grey",   "9. Light Blue",  "10.Light Green",  "11.Light Cyan",
      "12.Light Red",   "13.Light Magenta", "14.Yellow",     "15.White",
  };
  platform::Console& con = platform::TheConsole();
  Heading(key == '3' ? "Change colors" : key == '6' ? "DISPLAY" : "DISPLAYLF");
  Heading("Here's your choices: ");
  Heading("Foreground colors:");
  ColorList(kNames, 16);
  NewLine();
  Heading("Background Colors:");
  ColorList(kNames, 8);
  NewLine();
  for (;;) {
    NewLine();
    SayLine("Note anything other than number input defaults to black");
    NewLine();
    // A colour is asked again when it is out of range, or when its number would not fit in
    // the columns the door reads it from (two for a foreground, one for a background) and so
    // would push the fields after it out of theirs.
    int foreground = 0;
    do {
      Say("Which foreground color would you like? ");
      foreground = ReadNumber();
      NewLine();
    } while (foreground > 15 || foreground < -9);
    NewLine();
    int background = 0;
    do {
      Say("Which background color would you like? ");
      background = ReadNumber();
      NewLine();
    } while (background > 8 || background < 0);
    char blink = 'N';
    std::string text;
    if (key == '3') {
      NewLine();
      Say("Want it to blink? ");
      blink = AnswerYes() ? 'Y' : 'N';
      NewLine();
      WriteColored(foreground, background, blink, "This is a test of what you said", false);
    } else {
      NewLine();
      NewLine();
      SayLine(key == '6' ? "Write the text you want to display (without a linefeed)"
                         : "Write the text you want to display (with a linefeed)");
      Say(": ");
      text = ReadReply();
      NewLine();
      WriteColored(foreground, background, 'N', text, true);
    }
    con.TextColor(7);
    con.TextBackground(0);
    NewLine();
    NewLine();
    Say("Is this what you wanted? ");
    if (!AnswerYes()) continue;
    if (key == '3') {
      Put(quest::FormChangeColor(foreground, background, blink));
    } else if (key == '6') {
      Put(quest::FormDisplay(foreground, background, text));
    } else {
      Put(quest::FormDisplayLf(foreground, background, text));
    }
    NewLine();
    return;
  }
}

void PlainCommand(const char* heading, Command command) {
  Heading(heading);
  SayLine("Adding command to questionairre file");
  Put(quest::FormWord(command));
  NewLine();
}

void PostInfo() {
  Heading("POSTINFO");
  Heading("Add users answers to the answer file");
  SayLine("Command added to questionairre file.");
  Put(quest::FormWord(Command::PostInfo));
  NewLine();
}

void DisplayFile() {
  Heading("DISPLAYFILE");
  std::string name;
  for (;;) {
    SayLine("Which .ANS, .ASC file would you like displayed?");
    SayLine("(without the extension..ie LOGON would display LOGON.ANS/ASC)");
    Say(": ");
    name = ReadReply();
    NewLine();
    NewLine();
    // The door reads eight characters of the name: a longer one would be confirmed whole and
    // looked for cut. It is asked for again.
    if (name.size() > DisplayFileNameWidth()) continue;
    SayLine(name + ".ANS/ASC");
    NewLine();
    Say("Is this what you wanted? ");
    if (AnswerYes()) break;
  }
  NewLine();
  Put(quest::FormDisplayFile(name));
  NewLine();
}

void ListAnswer() {
  Heading("LISTANSWER");
  int slot = 0;
  for (;;) {
    SayLine("Shows variables saved with ASK command (just what was inputted)");
    SayLine("If you don't have that variable defined when it is displayed it will");
    SayLine("gibberish.  The program is only going to do what you tell it to do.");
    NewLine();
    std::string reply;
    slot = AskSlot("Enter the variable number to display (1-20) ", &reply);
    NewLine();
    NewLine();
    Say("You want variable #" + reply + " displayed, right? ");
    if (AnswerYes()) break;
  }
  NewLine();
  Put(quest::FormListAnswer(slot));
  NewLine();
}

void IfYes() {
  Heading("Goto another questionairre");
  int slot = 0;
  std::string name;
  for (;;) {
    SayLine("Quits current questionairre if answer to variable is \"Yes\"");
    SayLine("and goes to another after saving info from present questionaire");
    NewLine();
    std::string reply;
    slot = AskSlot("Enter the variable number to check for YES answer (1-20) ", &reply);
    NewLine();
    NewLine();
    do {
      SayLine("Enter the 3 letter textfilename to load if variable answer is YES (QUEST?\?\?)");
      Say(": ");
      name = ReadReply();
      NewLine();
    } while (name.empty() || name.size() > 3);
    NewLine();
    SayLine("You want YES answers to variable #" + reply + " to load Questionairre");
    Say("QUEST" + name + ".Q-A, right? ");
    bool yes = AnswerYes();
    NewLine();
    if (yes) break;
  }
  NewLine();
  Put(quest::FormIfYes(slot, name));
  NewLine();
}

void Validate() {
  Heading("Validate User");
  std::string reply;
  std::string level;
  int slot = 0;
  for (;;) {
    SayLine("Validates the user to the level you indicate by reading your");
    SayLine("VALIDATE.DAT and giving the user the SL and DSL you indicated");
    NewLine();
    do {
      Say("Enter the variable number to check for a yes answer (1-20) ");
      slot = ReadNumber(&reply);
    } while (slot < 1 || slot > 20);
    NewLine();
    NewLine();
    // The level must be a number the door can read from its three columns as typed: a level
    // of VALIDATE.DAT, counted from 1. Anything else is asked for again, as the slot is.
    do {
      Say("What level in your VALIDATE.DAT should the person be validate to? ");
      level = ReadReply();
    } while (!quest::HoldsOnlyNumber(level) || quest::ParseNumber(level) < 1 ||
             quest::ParseNumber(level) > 999);
    Say("You want to validate the user to " + level + " if the answer to " + reply +
        " is yes? ");
    bool yes = AnswerYes();
    NewLine();
    if (yes) break;
  }
  NewLine();
  // The numbers confirmed, in the door's columns: a reply such as 003 or 12abc is written as
  // the slot it was taken for.
  Put(quest::FormValidate(slot, quest::ParseNumber(level)));
  NewLine();
}

// The door shows an OUTPUTANSWER line's label and then the answer kept in its slot.
void OutputAnswer() {
  Heading("Show an answer");
  int slot = 0;
  std::string label;
  for (;;) {
    SayLine("Shows your text and then a variable saved with ASK command");
    NewLine();
    slot = AskSlot("Enter the variable number to show (1-20) ", nullptr);
    NewLine();
    SayLine("Write the text to show in front of the answer");
    Say(": ");
    label = ReadReply();
    NewLine();
    NewLine();
    SayLine(label + " <variable #" + Num(slot) + ">");
    NewLine();
    Say("Is this what you wanted? ");
    if (AnswerYes()) break;
  }
  NewLine();
  Put(quest::FormOutputAnswer(slot, label));
  NewLine();
}

}  // namespace

void CommandDialogue(char key) {
  ScriptFileOut file;
  CommandDialogue(key, file);
}

void CommandDialogue(char key, LineOut& out) {
  LineOut* const before = Out;
  Out = &out;
  struct Restore {
    LineOut* to;
    ~Restore() { Out = to; }
  } restore{before};
  switch (key) {
    case '1': Capitals(); break;
    case '2': Ask(); break;
    case '3':
    case '6':
    case '7': Colors(key); break;
    case '4': PlainCommand("Clearscreen", Command::ClearScreen); break;
    case '5': PlainCommand("Blankline", Command::BlankLine); break;
    case '8': DisplayFile(); break;
    case '9': PlainCommand("Add a space", Command::Space); break;
    case 'A': ListAnswer(); break;
    case 'C': PlainCommand("PAUSE", Command::Pause); break;
    case 'D': OutputAnswer(); break;
    case 'E': PostInfo(); break;
    case 'F': IfYes(); break;
    case 'G': Validate(); break;
    default: break;
  }
}

}  // namespace maker
