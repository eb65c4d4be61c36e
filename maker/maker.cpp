#include "maker/maker.h"


#include <cstdio>
#include <functional>
#include <optional>

#include "maker/dialogues.h"
#include "maker/makerio.h"
#include "platform/console/console.h"
#include "platform/dos/clock.h"
#include "platform/dos/exit.h"
#include "platform/dos/files.h"
#include "quest/script.h"

namespace maker {
namespace {

// The run's state: the id as confirmed and the script file's name.
struct MakerState {
  std::string id;
  std::string file_name;
};

MakerState& State() {
  static MakerState state;
  return state;
}


constexpr const char* kMenuEntries[] = {
    "1. CAPITALS",   "2. ASK",        "3. CHANGECOLOR",  "4. CLEARSCREEN", "5. BLANKLINE",
    "6. DISPLAY",    "7. DISPLAYLF",  "8. DISPLAYFILE",  "9. SPACE",       "0. GETCHOICE",
    "A. LISTANSWER", "B. QUIT",       "C. PAUSE",        "D. OUTPUTANSWER", "E. POSTINFO",
    "F. IFYES",      "G. VALIDATE",
};

std::string PadTo(std::string_view text, std::size_t width) {
  std::string out(text);
  if (out.size() < width) out.append(width - out.size(), ' ');
  return out;
}

std::string Upper(std::string_view text) { return quest::UpperLine(text); }

void NameScript() {
  platform::Console& con = platform::TheConsole();
  for (;;) {
    con.GotoXY(1, 4);
    Say("Please enter up to 3 letters/numbers for the Questionairre filename: ");
    std::string reply = ReadReply();
    NewLine();
    if (reply.size() > 3) continue;
    reply = Upper(reply);
    NewLine();
    Say("The filename will be " + quest::ScriptFileName(reply) + ", is this what you wanted? ");
    char answer = ReadChoiceKey("YN");
    NewLine();
    if (answer == 'Y') {
      State().id = reply;
      State().file_name = quest::ScriptFileName(reply);
      return;
    }
  }
}

}  // namespace

void ShowCommandMenu(std::string_view title) {
  platform::Console& con = platform::TheConsole();
  con.ClrScr();
  SayLine(title);
  NewLine();
  SayLine("The QUIT command will automatically be added as the last command in the");
  SayLine("questionairre because I assume most sysops don't want the user trapped");
  SayLine("in the questionairre with no way out! <grin>");
  NewLine();
  SayLine("The following commands are available:");
  NewLine();
  constexpr int kEntries = static_cast<int>(std::size(kMenuEntries));
  for (int first = 0; first < kEntries; first += 3) {
    std::string row;
    for (int i = first; i < first + 3 && i < kEntries; ++i) {
      row += i == first + 2 ? std::string(kMenuEntries[i]) : PadTo(kMenuEntries[i], 25);
    }
    SayLine(row);
  }
  NewLine();
  Say("Which would you like to add? (\"Q\" to Quit) ");
}

bool KeyMessage(char key) {
  switch (key) {
    case '0':
      SayLine("Sorry not implemented as of yet");
      NewLine();
      return true;
    case 'B':
      SayLine("Quit command");
      NewLine();
      SayLine("You don't need this one.. it's added automatically by the program");
      NewLine();
      return true;
    default:
      return false;
  }
}

void ListLines(const std::function<std::optional<std::string>()>& next) {
  int n = 0;
  for (std::optional<std::string> line = next(); line; line = next()) {
    ++n;
    char number[16];
    std::snprintf(number, sizeof number, "%5d: ", n);
    SayLine(number + *line);
    if (n % 23 == 0 && n <= 690) {
      Say("Paused, hit a key");
      WaitAnyKey();
      Say(std::string(17, '\b') + std::string(17, ' ') + std::string(17, '\b'));
    }
  }
  PromptAnyKey();
}

namespace {

void CommandMenu() {
  for (;;) {
    ShowCommandMenu("Filename to be created when finished - " + State().id);
    char key = ReadChoiceKey(kCommandMenuKeys);
    if (key == 'Q') {
      SayLine("Quit");
      NewLine();
      NewLine();
      AppendLine(quest::FormWord(quest::Command::Quit));
      CloseScript();
      return;
    }
    if (!KeyMessage(key)) CommandDialogue(key);
  }
}

void ShowScript() {
  platform::TextReader reader;
  int error = reader.Open(State().file_name);
  if (error != 0) FileFailure("read", error);
  ListLines([&]() -> std::optional<std::string> {
    if (reader.AtEnd()) return std::nullopt;
    std::string line = reader.ReadLine(quest::kMaxLine, &error);
    if (error != 0) FileFailure("read", error);
    return line;
  });
  reader.Close();
}

}  // namespace

const std::string& ScriptName() { return State().file_name; }

int RunMaker() {
  State() = MakerState{};
  InstallFailureReport();
  platform::Console& con = platform::TheConsole();
  con.ClrScr();
  SayLine("Welcome to the Askwell Questionairre, Questionairre maker.");
  NewLine();
  NameScript();
  CreateScript(State().file_name);
  CommandMenu();
  NewLine();
  Say("Want to see the file?");
  if (ReadChoiceKey("YN") == 'Y') {
    con.ClrScr();
    ShowScript();
  }
  con.TextColor(7);
  NewLine();
  NewLine();
  SayLine("All done");
  return 0;
}

int MakerMain() {
  platform::InstallSignalWatch();
  platform::Console& con = platform::TheConsole();
  con.ShowOn(1);
  con.KeyboardFrom(0, true);
  con.EndOnHangupSignal(true);
  // Halt runs the clean-ups: the console is flushed and the terminal put back.
  platform::Halt(RunMaker());
}

}  // namespace maker
