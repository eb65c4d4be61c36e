// askwell1: the machine's services, composed once, and the door run on them.
#include "door/door.h"
#include "kit/lintel.h"
#include "platform/console/console.h"
#include "platform/dos/clock.h"
#include "platform/dos/files.h"
#include "platform/dos/signals.h"
#include "platform/video/video.h"

int main(int argc, char** argv) {
  platform::InstallSignalWatch();
  platform::RealClock clock;
  platform::Console console(clock);
  platform::ConsoleVideo video(console.Screen());
  platform::PosixFiles files;
  kit::Lintel lintel(clock, console, video, files);
  door::Door door(lintel);
  door::DoorMain(door, argc, argv);
}
