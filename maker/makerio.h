// The maker's state, its console operations and its one output file, shared by the frame of
// the program and the command dialogues.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/dos/exit.h"
#include "platform/dos/files.h"

namespace platform {
class Console;
}

namespace maker {

// The script file a run writes; one per run. It is written under a name of its own beside
// the script (the script's name + ".new-" + the maker's process id) and takes the script's
// name only when the run has ended normally, so that a script of that name stays whole until
// then, whatever ends the run sooner. A script that is a symbolic link is written through it
// (SaveTarget): nodes that share one script through links all see the new lines.
struct ScriptOut {
  std::string name;  // the script's name as confirmed
  std::string temp;  // the file being written; empty once it is the script or is gone
  platform::File file;
  int cleanup_id = 0;
  // Set just before a file failure ends the run, for the exit handler's message.
  std::string failed_action;
  int failed_error = 0;
};

// The maker's run: the console and the files it works on, the script it names and the file it
// writes. Built once by the program's start-up (or a test's fixture); every operation of the
// maker takes it.
class Maker {
 public:
  Maker(platform::Console& on_console, platform::Files& on_files, platform::ExitPath& on_exits)
      : console(on_console), files(on_files), exits(on_exits) {}
  Maker(const Maker&) = delete;
  Maker& operator=(const Maker&) = delete;

  platform::Console& console;
  platform::Files& files;
  platform::ExitPath& exits;
  std::string id;         // the questionnaire id as confirmed
  std::string file_name;  // "QUEST" + id + ".Q-A"
  ScriptOut out;
};

// Runs `body` on a Maker whose console is the terminal the program was started from, and
// finishes every end of it (a file failure too): the console flushed, the terminal put back.
// Returns the exit code. The program's start-up composes the services behind it, once.
using OnTerminal = std::function<int(const std::function<int(Maker&)>& body)>;

// --- Console -------------------------------------------------------------------------------

// Reads keys without echo, turns a-z to upper case and returns the first key found in
// `allowed`; every other key is ignored. An extended key (0 and then its scan code) is
// ignored whole, so that its scan code is never taken for a letter. Writes nothing.
char ReadChoiceKey(Maker& m, std::string_view allowed);
// Waits for any one key, without echo; an extended key counts as one key.
void WaitAnyKey(Maker& m);
// Sets foreground (plus 128 when blink is 'Y') and background, then writes the text, with a
// line end when `line_end`. The attribute stays set.
void WriteColored(Maker& m, int foreground, int background, char blink, std::string_view text,
                  bool line_end);
// Moves to column 40 - (length div 2) of the current row, sets the foreground, writes text.
void WriteCentered(Maker& m, int color, std::string_view text);
// "Press any key to continue" centred on row 23 in colour 15, a key, then a line end.
void PromptAnyKey(Maker& m);

void Say(Maker& m, std::string_view text);      // text at the cursor
void SayLine(Maker& m, std::string_view text);  // text and a line end
void NewLine(Maker& m);
// A heading: the text with a line end, then an empty line.
void Heading(Maker& m, std::string_view text);
// An edited line of at most 126 characters, with echo; Enter is not echoed.
std::string ReadReply(Maker& m);
// A number reply: ReadReply converted with the script's number rule; the typed text too.
int ReadNumber(Maker& m, std::string* typed = nullptr);
// "Y" or "N" through ReadChoiceKey, followed by a line end.
bool AnswerYes(Maker& m);

// --- The script file -----------------------------------------------------------------------

// The file that a save of the script `name` replaces: the script as found whatever the case of
// its name or, when that is a symbolic link, the file at the end of its links (which the
// link goes on naming).
std::string SaveTarget(std::string_view name);
// The new file a save writes before it takes the place of `target`.
std::string NewFileName(std::string_view target);
// Whether a save of the script `name` can make its new file: success, or the refusal. Makes
// that file and removes it at once.
platform::Status CheckNewFile(platform::Files& files, std::string_view name);
// Starts the script file `name` (into m.out): the lines go to a new file beside it, `name` +
// ".new-" + the process id, and a script already there stays as it is until CloseScript. It must be
// one the maker may write. On failure the maker ends at once, the DOS-style number being
// shown and returned as the exit code. Any other end of the program removes the new file
// (a maker killed outright leaves it under that name).
void CreateScript(Maker& m, const std::string& name);
// Appends one line and its CR LF at once, so that a failed write is seen at once (and ends
// the maker as above).
void AppendLine(Maker& m, std::string_view line);
// Appends bytes as they are (lines kept with their own line ends), likewise.
void AppendBytes(Maker& m, std::string_view bytes);
// Closes the new file and puts it in the script's place; a failure ends the maker as above
// and leaves the old script as it was.
void CloseScript(Maker& m);
// Ends the maker with `error` for the script file: `action` is "create", "write" or "read".
[[noreturn]] void FileFailure(Maker& m, std::string_view action, int error);
// Installs the exit handler that shows the failure message; forgets any earlier file.
void InstallFailureReport(Maker& m);
// The DOS-style number as words ("disk write error").
std::string ErrorText(int error);

}  // namespace maker
