// The settings of the terminals a program switches to raw mode: one saved state per terminal
// device, shared by everything that switches one (the console's keyboard, the line driver),
// so that a terminal is always given back exactly as the sysop or the BBS had it.
//
// The first hold of a device saves its settings as found; later holds of the same device
// (the console's keyboard and the line on one sysop terminal in a local call) share that
// saved state. Each holder may set the mode it needs; the device is put back once, when its
// last holder lets go, whatever the order in which they do.
//
// Job control: while terminals are held, a stop (SIGTSTP) puts every held device back as
// found and gives the screen a clean line before the program stops, as full-screen programs
// do; on the continue (SIGCONT, also after a SIGSTOP) the held modes are set again, the
// console is told to draw its screen anew, and the program's wait wakes to do it.
//
// Signal-path state: for that, the held devices (their settings as found and the held modes),
// the holders' descriptors, the stop screen and the redraw flag are kept in one table of fixed
// size in static storage, as the signal flags are (signals.h): a stop or continue handler is
// handed no object and may only reach what is static, and it must not allocate. The table is
// changed only with both signals blocked. Nothing else is kept there: whether the handlers are
// installed is read back from the process's own signal dispositions.
#pragma once

#include <termios.h>

namespace platform {

// Holds the terminal that `fd` is on, saving its settings if no one holds that device yet.
// Returns a holder id, or 0 when `fd` is no terminal (or its settings cannot be read).
// `fd` must stay open until the holder lets go.
int HoldTerminal(int fd);
// The device's settings as they were found, for a holder to derive its own mode from.
const termios* TerminalAsFound(int holder);
// Sets the holder's mode on the device now; it is set again after every continue.
bool SetTerminalMode(int holder, const termios& mode);
// Lets go of a hold (0 is ignored). The last holder of a device puts it back as found.
void LetGoTerminal(int holder);
// Puts every held device back as found and forgets every holder: the end of the program.
void PutBackTerminals();

// A description of our own, O_NONBLOCK and close-on-exec, of the terminal that `fd` is, opened
// by the terminal's name with `access` (O_RDONLY, O_WRONLY or O_RDWR): setting O_NONBLOCK on it
// leaves the description the BBS shares with us as it was. -1 when `fd` is no terminal, the
// name cannot be found or opened, or it now names another device. The caller closes it.
int OpenOwnTerminal(int fd, int access);

// Who a raw mode is for; they differ only in what they leave as found.
enum class RawFor {
  // The sysop's keyboard: output processing stays (the display may be this same terminal),
  // and characters are made 8 bits without parity.
  kKeyboard,
  // The caller's line: no output processing and no XOFF sent either; the speed, character
  // size, parity and modem control stay as the BBS set them.
  kLine,
};
// Raw mode derived from the settings as found: no echo, no line editing, no signals from
// keys, no CR/LF translation of input, no XON/XOFF on output, reads return each byte.
termios RawSettings(const termios& found, RawFor what);

// The terminal on which the console is drawn (-1: none): a stop gives it reset colours, a
// visible cursor and a fresh line at the bottom, so that the shell's lines start clean.
void SetStopScreen(int fd);
// True once after each continue: the screen must be drawn again from scratch.
bool TakeRedrawAfterContinue();

}  // namespace platform
