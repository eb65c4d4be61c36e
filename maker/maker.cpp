/*
 * Runs the interactive maker and holds the menu and listing screens the editor shares with it.
 * RunMaker names the script, creates its file, lets CommandMenu pass keys to the dialogues, which
 * append lines to that open file, and then offers a listing read back from the disk. The file is
 * open from CreateScript until Q in the menu, where QUIT is written and CloseScript puts the
 * script in place. Maker carries the name and the open file between these steps.
 */
#include "maker/maker.h"

#include <cstdio>
#include <functional>
#include <optional>
#include <span>

#include "maker/dialogues.h"
#include "maker/makerio.h"
#include "platform/console/console.h"
#include "platform/dos/files.h"
#include "platform/dos/signals.h"
#include "platform/text/fields.h"
#include "quest/script.h"

namespace maker {
namespace {

// These texts are only drawn; the keys accepted stand apart in kCommandMenuKeys, and the two must
// be changed together.
constexpr const char* kMenuEntries[] = {
    "1. CAPITALS",   "2. ASK",       "3. CHANGECOLOR", "4. CLEARSCREEN",  "5. BLANKLINE",
    "6. DISPLAY",    "7. DISPLAYLF", "8. DISPLAYFILE", "9. SPACE",        "0. GETCHOICE",
    "A. LISTANSWER", "B. QUIT",      "C. PAUSE",       "D. OUTPUTANSWER", "E. POSTINFO",
    "F. IFYES",      "G. VALIDATE",
};
// The second page of the editor's menu.
constexpr const char* kMoreEntries[] = {
    "H. REQUIRE", "I. NUMERIC",    "J. CHOOSE",   "K. LABEL",
    "L. GOTO",    "M. WHENANSWER", "O. ANSWERED", "P. TALLY",
};
// N turns the page and Q quits, so no command entry can have those letters; hence the step from M
// to O above.
constexpr std::string_view kMoreKeys = "HIJKLMNOPQ";

std::string Upper(std::string_view text) { return quest::UpperLine(text); }

void NameScript(Maker& m) {
  platform::Console& con = m.console;
  for (;;) {
    con.GotoXY(1, 4);
    Say(m, "Please enter up to 3 letters/numbers for the Questionairre filename: ");
    std::string reply = ReadReply(m);
    NewLine(m);
    if (reply.size() > 3) continue;
    reply = Upper(reply);
    NewLine(m);
    Say(m, "The filename will be " + quest::ScriptFileName(reply) + ", is this what you wanted? ");
    char answer = ReadChoiceKey(m, "YN");
    NewLine(m);
    if (answer == 'Y') {
      m.id = reply;
      m.file_name = quest::ScriptFileName(reply);
      return;
    }
  }
}

}  // namespace

namespace {

// The menu screen with these entries; `page_key`, when given, stands between them and the
// prompt in the blank line's place.
void ShowEntries(Maker& m, std::string_view title, std::span<const char* const> entries,
                 const char* page_key) {
  platform::Console& con = m.console;
  con.ClrScr();
  SayLine(m, title);
  NewLine(m);
  SayLine(m, "The QUIT command will automatically be added as the last command in the");
  SayLine(m, "questionairre because I assume most sysops don't want the user trapped");
  SayLine(m, "in the questionairre with no way out! <grin>");
  NewLine(m);
  SayLine(m, "The following commands are available:");
  NewLine(m);
  const int count = static_cast<int>(entries.size());
  for (int first = 0; first < count; first += 3) {
    std::string row;
    for (int i = first; i < first + 3 && i < count; ++i) {
      // Pads to 25 columns except in the third: 17 entries make five full rows and one of two.
      row += i == first + 2 ? std::string(entries[static_cast<std::size_t>(i)])
                            : platform::text::PadTo(entries[static_cast<std::size_t>(i)], 25);
    }
    SayLine(m, row);
  }
  if (page_key != nullptr) {
    SayLine(m, page_key);
  } else {
    NewLine(m);
  }
  Say(m, "Which would you like to add? (\"Q\" to Quit) ");
}

}  // namespace

void ShowCommandMenu(Maker& m, std::string_view title) {
  ShowEntries(m, title, kMenuEntries, nullptr);
}

std::string ShowCommandPage(Maker& m, std::string_view title, int page) {
  if (page == 0) {
    ShowEntries(m, title, kMenuEntries, "N. More commands");
    // kCommandMenuKeys has no N, as a new script's menu has no second page; kMoreKeys holds its
    // own.
    return std::string(kCommandMenuKeys) + kNextCommandPage;
  }
  ShowEntries(m, title, kMoreEntries, "N. The first commands");
  return std::string(kMoreKeys);
}

// True means the key is dealt with, and the caller must not pass it to CommandDialogue.
bool KeyMessage(Maker& m, char key) {
  switch (key) {
    case '0':
      SayLine(m, "Sorry not implemented as of yet");
      NewLine(m);
      return true;
    case 'B':
      SayLine(m, "Quit command");
      NewLine(m);
      SayLine(m, "You don't need this one.. it's added automatically by the program");
      NewLine(m);
      return true;
    default: return false;
  }
}

void ListLines(Maker& m, const std::function<std::optional<std::string>()>& next) {
  int n = 0;
  for (std::optional<std::string> line = next(); line; line = next()) {
    ++n;
    char number[16];
    std::snprintf(number, sizeof number, "%5d: ", n);
    SayLine(m, number + *line);
    if (n % 23 == 0 && n <= 690) {
      Say(m, "Paused, hit a key");
      WaitAnyKey(m);
      // The pause text has 17 characters: back over it, blank it, and back again, so the next line
      // starts in the first column.
      Say(m, std::string(17, '\b') + std::string(17, ' ') + std::string(17, '\b'));
    }
  }
  PromptAnyKey(m);
}

namespace {

void CommandMenu(Maker& m) {
  for (;;) {
    ShowCommandMenu(m, "Filename to be created when finished - " + m.id);
    char key = ReadChoiceKey(m, kCommandMenuKeys);
    if (key == 'Q') {
      SayLine(m, "Quit");
      NewLine(m);
      NewLine(m);
      // Must come before CloseScript, since AppendLine fails with no file open; QUIT is written
      // even when no command was added.
      AppendLine(m, quest::FormWord(quest::Command::Quit));
      CloseScript(m);
      return;
    }
    if (!KeyMessage(m, key)) CommandDialogue(m, key);
  }
}

void ShowScript(Maker& m) {
  platform::TextReader reader(m.files);
  if (const platform::Status opened = reader.Open(m.file_name); !opened.ok()) {
    FileFailure(m, "read", opened.code());
  }
  ListLines(m, [&]() -> std::optional<std::string> {
    if (reader.AtEnd()) return std::nullopt;
    platform::Status read;
    std::string line = reader.ReadLine(quest::kMaxLine, &read);
    if (!read.ok()) FileFailure(m, "read", read.code());
    return line;
  });
  reader.Close();
}

}  // namespace

int RunMaker(Maker& m) {
  m.id.clear();
  m.file_name.clear();
  // Must come before CreateScript: it discards any file being written and resets that state, and
  // it has to be in place to report a failure to create.
  InstallFailureReport(m);
  platform::Console& con = m.console;
  con.ClrScr();
  SayLine(m, "Welcome to the Askwell Questionairre, Questionairre maker.");
  NewLine(m);
  NameScript(m);
  CreateScript(m, m.file_name);
  CommandMenu(m);
  NewLine(m);
  Say(m, "Want to see the file?");
  if (ReadChoiceKey(m, "YN") == 'Y') {
    con.ClrScr();
    ShowScript(m);
  }
  // The any-key prompt of the listing leaves colour 15 set.
  con.TextColor(7);
  NewLine(m);
  NewLine(m);
  SayLine(m, "All done");
  return 0;
}

}  // namespace maker
