// The questionnaire maker askmaker: start-up, naming, the command menu, the dialogues of the
// commands, and the listing of the finished script.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace maker {

class Maker;

// The run on the maker's console as it is already set up (shown and keyed as the caller
// arranged, as tests do): names the script (m.id, m.file_name), creates it in the current
// directory, runs the menu, offers the listing. Returns 0; a file failure ends the program
// with its DOS-style number after the message is shown.
int RunMaker(Maker& m);

// The command menu, shared by a new script and the editor: the screen headed by `title`,
// ending with the prompt; its keys; the messages of the two keys without a dialogue (0 and
// B), written when `key` is one of them.
inline constexpr std::string_view kCommandMenuKeys = "1234567890ABCDEFGQ";
void ShowCommandMenu(Maker& m, std::string_view title);
bool KeyMessage(Maker& m, char key);
// The editor's command menu, by pages: page 0 is that menu with N for the next page, page 1
// the answer rules, the kept choice and the jumps (H-M) with N back. Shows the page; returns
// the keys it takes.
inline constexpr char kNextCommandPage = 'N';
std::string ShowCommandPage(Maker& m, std::string_view title, int page);

// Lists lines as the maker lists a script: numbered, a pause after every 23 up to line 690,
// the any-key prompt at the end. `next` gives the lines one by one, then none.
void ListLines(Maker& m, const std::function<std::optional<std::string>()>& next);

}  // namespace maker
