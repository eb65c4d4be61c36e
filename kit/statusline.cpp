// The local status line: rows 24 and 25 of the sysop's screen, painted straight into video
// memory in black on light grey from DoorState, with the cursor left where it was, so the
// echo's character stream above is not disturbed.
#include "kit/statusline.h"

#include <string>

#include "kit/dropfile.h"
#include "kit/lintel.h"
#include "kit/screen.h"
#include "kit/terminal_kind.h"
#include "platform/console/console.h"

namespace kit {
namespace {

constexpr uint8_t kStatusAttr = 0x70;
constexpr std::size_t kProgramNameShown = 20;

}  // namespace

void DrawStatusLine(Lintel& k) {
  platform::Console& console = k.console;
  const int x = console.WhereX();
  const int y = console.WhereY();
  const DoorStateRecord& s = k.DoorState;
  DirectScreen& screen = k.screen;

  DrawBox(screen, 1, 24, 80, 25, 0, 7);
  ScreenWrite(screen, 1, 24, kStatusAttr,
              ProperCase(s.UserName.str()) + " of " + ProperCase(s.UserLocation.str()) + " at " +
                  FirstWords(ProperCase(s.BaudText.str()), 1) + " baud");
  ScreenWrite(screen, 70, 24, kStatusAttr, std::string("[Line ") + s.NodeChar + "]");
  ScreenWrite(screen, 1, 25, kStatusAttr, "Security: " + std::to_string(s.SecurityLevel));
  ScreenWrite(screen, 18, 25, kStatusAttr, "Time: " + std::to_string(s.MinutesLeft) + " Mins");
  const bool utf8 = k.terminal.kind == TerminalKind::kUtf8;
  ScreenWrite(screen, 43, 25, kStatusAttr,
              s.GraphicsMode != 1 ? "      "
              : utf8              ? "[UTF8]"
                                  : "[ANSI]");
  if (!s.ProgramName.empty()) {
    ScreenWrite(screen, 61, 25, kStatusAttr, s.ProgramName.str().substr(0, kProgramNameShown));
  }

  console.GotoXY(x, y);
}

std::string FirstWords(std::string_view text, int count) {
  std::string result;
  int words = 0;
  while (words < count && !text.empty()) {
    const std::size_t blank = text.find(' ');
    result.append(text.substr(0, blank));
    result.push_back(' ');
    text.remove_prefix(blank == std::string_view::npos ? text.size() : blank + 1);
    ++words;
  }
  if (!result.empty()) result.pop_back();
  return result;
}

}  // namespace kit
