// askwell1: the machine's services, composed once, and the door run on them. Every end of
// the door unwinds to here; the services are gone before the process ends.
#include <unistd.h>

#include <cstdio>

#include "door/door.h"
#include "kit/lintel.h"
#include "platform/console/console.h"
#include "platform/dos/clock.h"
#include "platform/dos/descriptor.h"
#include "platform/dos/exit.h"
#include "platform/dos/files.h"
#include "platform/dos/settings.h"
#include "platform/dos/signals.h"
#include "platform/video/video.h"

int main(int argc, char** argv) {
  platform::InstallSignalWatch();
  int code = 0;
  {
    // The environment, read once: everything below is handed what it needs of it.
    const platform::Settings settings = platform::ReadSettingsFromEnvironment();
    // Declared before the console, so closed after it is gone.
    platform::Descriptor named_console;
    platform::RealClock clock;
    platform::ExitPath exits;
    platform::Console console(clock, exits);
    console.UseUtf8Terminals(settings.locale_utf8);
    platform::ConsoleVideo video(console);
    platform::PosixFiles files;
    kit::Lintel lintel(clock, console, video, files, settings);
    door::Door door(lintel, exits);
    door.named_console_keeper = &named_console;
    code = exits.Run([&]() -> int { door::DoorMain(door, argc, argv); });
  }
  // Nothing of the program is left to run: no static destructor may touch what is gone.
  std::fflush(nullptr);
  _exit(code & 0xFF);
}
