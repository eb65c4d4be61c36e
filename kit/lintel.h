// The door kit Lintel: one object per run that owns all the kit's state (DoorState, the FOSSIL
// layer's register block, the video addressing, the file-sharing settings) and holds the
// services the kit works on (the clock, the console, the video adapter, the files, the
// caller's line), handed to it by whoever builds it: the door's start-up in production, the
// fixtures in tests. Every operation of the kit takes it as its first argument.
#pragma once

#include <string>
#include <utility>

#include "kit/doorstate.h"
#include "kit/screen.h"
#include "kit/terminal_kind.h"
#include "platform/dos/settings.h"
#include "platform/fossil/fossil.h"

namespace platform {
class Clock;
class Console;
class Files;
class VideoBios;
}  // namespace platform

namespace kit {

class Lintel {
 public:
  // `on_settings`: the program's settings as its start-up read them (by default those of an
  // empty environment).
  Lintel(platform::Clock& on_clock, platform::Console& on_console, platform::VideoBios& video,
         platform::Files& on_files, platform::Settings on_settings = {})
      : clock(on_clock),
        console(on_console),
        files(on_files),
        settings(std::move(on_settings)),
        screen(video) {}
  Lintel(const Lintel&) = delete;
  Lintel& operator=(const Lintel&) = delete;

  platform::Clock& clock;
  platform::Console& console;
  platform::Files& files;
  // The settings the kit and the door work by (the stall bound, OUTBUFF, ...); tests set them
  // here.
  platform::Settings settings;
  // The caller's line; none until the door has opened one (every FOSSIL call then gets no
  // answer: no carrier, nothing waiting).
  platform::FossilDriver* line = nullptr;

  DoorStateRecord DoorState;
  // The FOSSIL layer's one scratch register block (see fossillayer.h).
  platform::FossilRegisters regs;
  DirectScreen screen;
  // The caller's terminal: its kind, and the state of the decoding of its keys.
  CallerTerminal terminal;
  // Record files (the BBS's user list and tables) are opened for reading and writing with no
  // sharing restriction, so other nodes may hold them open too. On Linux every open of a
  // record file is O_RDWR and sharing is never refused; this only records that start-up
  // chose it.
  bool record_files_shared = false;
  // DOS's sharing retry as ShareRetry set it: how often a record lock that another process
  // holds is tried again, and the pause between tries (platform::LockRetrying).
  int share_retries = 8;
  int share_delay_ms = 100;
  // Why start-up is about to end, in one line for standard error ("no DORINFO1.DEF, ... in
  // /bbs/node1"), set by the kit just before it ends the program there; empty otherwise.
  std::string startup_failure;
};

}  // namespace kit
