// Text output to the caller, with its echo on the local screen. Everything sent to the
// caller goes through the FOSSIL layer one byte at a time (unless LocalMode) and is written
// to the console's character stream; colours reach an ANSI caller as escape sequences. While
// the status line holds rows 24 and 25, line ends keep the echo inside rows 1 to 23.
#include "kit/textout.h"

#include <algorithm>
#include <string>

#include "kit/fossillayer.h"
#include "kit/lintel.h"
#include "kit/screen.h"
#include "kit/timekeys.h"
#include "platform/console/console.h"
#include "platform/console/pc_colours.h"

namespace kit {
namespace {

constexpr char kBell = 0x07;
constexpr char kBackspace = 0x08;
constexpr char kFormFeed = 0x0C;
constexpr char kAnsiClearAndHome[] = "\x1b[2J\x1b[1;1H";
constexpr std::size_t kTextWidth = 255;  // a String[255]
constexpr std::size_t kModeWidth = 5;    // the mode is compared as a String[5]
constexpr int kLastTextRow = 23;

void SendBytes(Lintel& k, std::string_view bytes) {
  for (char c : bytes) SendChar(k, static_cast<uint8_t>(c));
}

}  // namespace

void LocalWrite(Lintel& k, std::string_view bytes) { k.console.Write(bytes); }

void EmitText(Lintel& k, std::string_view text, std::string_view mode, uint8_t background,
              uint8_t foreground, uint8_t blink) {
  std::string out(text.substr(0, kTextWidth));
  if (mode.substr(0, kModeWidth) == "CrLf") {
    out += "\r\n";
    out.resize(std::min(out.size(), kTextWidth));
  }
  TimeCheck(k);
  const ColorTriple wanted{background, foreground, blink};
  if (!(wanted == k.DoorState.CurrentColor)) {
    k.DoorState.CurrentColor = wanted;
    TimeCheck(k);
    SetColor(k, background, foreground, blink);
  }
  if (k.DoorState.LocalMode) {
    LocalWrite(k, out);
  } else {
    // The caller gets every byte; the local echo leaves out the bell, which is the
    // caller's alert and would only sound at the sysop's desk.
    std::string echo;
    echo.reserve(out.size());
    for (char c : out) {
      SendChar(k, static_cast<uint8_t>(c));
      if (c != kBell) echo.push_back(c);
    }
    LocalWrite(k, echo);
  }
  TimeCheck(k);
}

void SendText(Lintel& k, uint8_t background, uint8_t foreground, uint8_t blink,
              std::string_view text) {
  EmitText(k, text, "NoCrLf", background, foreground, blink);
}

void SendLine(Lintel& k, uint8_t background, uint8_t foreground, uint8_t blink,
              std::string_view text) {
  EmitText(k, text, "CrLf", background, foreground, blink);
  if (k.DoorState.StatusLineOn) KeepTextArea(k);
}

void NewLine(Lintel& k) {
  if (!k.DoorState.LocalMode) SendBytes(k, "\r\n");
  LocalWrite(k, "\r\n");
  if (k.DoorState.StatusLineOn) KeepTextArea(k);
}

void ClearScreen(Lintel& k) {
  platform::Console& console = k.console;
  console.TextAttr(0x07);  // light grey on black: what the local clearing leaves behind
  if (!k.DoorState.LocalMode) {
    // A BBS terminal clears and homes on FF; today's terminals pass FF by (or take it for a
    // line feed), so an ANSI caller also gets the clear and the home in ANSI. Either kind is
    // then cleared with the cursor at 1,1, whatever the other bytes did.
    SendChar(k, kFormFeed);
    if (k.DoorState.GraphicsMode == 1) SendBytes(k, kAnsiClearAndHome);
  }
  for (int row = 1; row <= kLastTextRow; ++row) {
    console.GotoXY(1, row);
    console.ClrEol();
  }
  console.GotoXY(1, 1);
}

void SetColor(Lintel& k, uint8_t background, uint8_t foreground, uint8_t blink) {
  // Scripts can hold any number; only the bits a PC text attribute has are used, so every
  // value gives a well-formed sequence.
  uint8_t fg = foreground & 0x0F;
  const uint8_t bg = background & 0x07;
  char intensity = '0';
  if (fg > 7) {
    fg -= 8;
    intensity = '1';
  }
  std::string seq = "\x1b[";
  if (blink == 1) {
    seq += intensity;
    seq += ";5";
  } else {
    seq += "0;";
    seq += intensity;
  }
  seq += ";3";
  seq += static_cast<char>('0' + platform::kPcAnsiColour[fg]);
  seq += ";4";
  seq += static_cast<char>('0' + platform::kPcAnsiColour[bg]);
  seq += 'm';
  if (k.DoorState.GraphicsMode != 1) return;
  if (!k.DoorState.LocalMode) SendBytes(k, seq);
  LocalWrite(k, seq);
}

void GotoXY(Lintel& k, uint8_t row, uint8_t column) {
  if (k.DoorState.GraphicsMode == 0) return;
  const std::string seq = "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
  const ColorTriple& c = k.DoorState.CurrentColor;
  SendText(k, c.background, c.foreground, c.blink, seq);
}

void EraseLeft(Lintel& k, char c) {
  const std::string bytes{kBackspace, c, kBackspace};
  if (!k.DoorState.LocalMode) {
    TimeCheck(k);
    SendBytes(k, bytes);
  }
  LocalWrite(k, bytes);
}

void KeepTextArea(Lintel& k) {
  platform::Console& console = k.console;
  const int x = console.WhereX();
  const int y = console.WhereY();
  if (y <= kLastTextRow) return;
  ScrollBlock(k.screen, 1, 1, 80, kLastTextRow);
  console.GotoXY(x, kLastTextRow);
}

}  // namespace kit
