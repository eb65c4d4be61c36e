// The maker's console operations and its one output file, shared by the frame of the program
// and the command dialogues.
#pragma once

#include <string>
#include <string_view>

namespace maker {

// --- Console -------------------------------------------------------------------------------

// Reads keys without echo, turns a-z to upper case and returns the first key found in
// `allowed`; every other key is ignored. An extended key (0 and then its scan code) is
// ignored whole, so that its scan code is never taken for a letter. Writes nothing.
char ReadChoiceKey(std::string_view allowed);
// Waits for any one key, without echo; an extended key counts as one key.
void WaitAnyKey();
// Sets foreground (plus 128 when blink is 'Y') and background, then writes the text, with a
// line end when `line_end`. The attribute stays set.
void WriteColored(int foreground, int background, char blink, std::string_view text,
                  bool line_end);
// Moves to column 40 - (length div 2) of the current row, sets the foreground, writes text.
void WriteCentered(int color, std::string_view text);
// "Press any key to continue" centred on row 23 in colour 15, a key, then a line end.
void PromptAnyKey();

void Say(std::string_view text);      // text at the cursor
void SayLine(std::string_view text);  // text and a line end
void NewLine();
// A heading: the text with a line end, then an empty line.
void Heading(std::string_view text);
// An edited line of at most 126 characters, with echo; Enter is not echoed.
std::string ReadReply();
// A number reply: ReadReply converted with the script's number rule; the typed text too.
int ReadNumber(std::string* typed = nullptr);
// "Y" or "N" through ReadChoiceKey, followed by a line end.
bool AnswerYes();

// --- The script file -----------------------------------------------------------------------

// Starts the script file `name`: the lines go to a new file beside it, `name` + ".new-" +
// the process id, and a script already there stays as it is until CloseScript. It must be
// one the maker may write. On failure the maker ends at once, the DOS-style number being
// shown and returned as the exit code. Any other end of the program removes the new file
// (a maker killed outright leaves it under that name).
void CreateScript(const std::string& name);
// Appends one line and its CR LF at once, so that a failed write is seen at once (and ends
// the maker as above).
void AppendLine(std::string_view line);
// Appends bytes as they are (lines kept with their own line ends), likewise.
void AppendBytes(std::string_view bytes);
// Closes the new file and puts it in the script's place; a failure ends the maker as above
// and leaves the old script as it was.
void CloseScript();
// Ends the maker with `error` for the script file: `action` is "create", "write" or "read".
[[noreturn]] void FileFailure(std::string_view action, int error);
// Installs the exit handler that shows the failure message; forgets any earlier file.
void InstallFailureReport();
// The DOS-style number as words ("disk write error").
std::string ErrorText(int error);

}  // namespace maker
