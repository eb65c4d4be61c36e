#include "kit/doorstate.h"

#include <cstdio>

#include "kit/screen.h"
#include "platform/dos/clock.h"
#include "platform/dos/dosinfo.h"
#include "platform/dos/files.h"

namespace kit {

DoorStateRecord DoorState;

namespace {

// Record files (the BBS's user list and tables) are opened for reading and writing with no
// sharing restriction, so other nodes may hold them open too. On Linux every open of a record
// file is O_RDWR and sharing is never refused; this flag only records that start-up chose it.
bool g_record_mode_shared = false;

void SetRecordOpenMode() { g_record_mode_shared = true; }

std::string TwoDigits(int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", n);
  return buf;
}

}  // namespace

void KitStartup() {
  SetRecordOpenMode();
  DetectVideo();
  ReadOutbuff();
  ResetDoorState();
}

void ReadOutbuff() {
  DoorState.OutputBuffered = false;
  std::string value = platform::GetEnv("OUTBUFF").substr(0, 12);
  value = UpperText(value);
  DoorState.OutputBuffered = value == "ON";
}

void ResetDoorState() {
  bool buffered = DoorState.OutputBuffered;  // ReadOutbuff's result is the default
  DoorState = DoorStateRecord{};
  DoorState.OutputBuffered = buffered;
  DoorState.InactivityMinutes = 5;
  DoorState.InactivityLeft = DoorState.InactivityMinutes;
  if (platform::DosMajorVersion() >= 3) {
    DoorState.ShareInstalled = ShareCheck();
    ShareRetry(10, 8);
  }
}

bool ShareCheck() { return platform::ShareInstallCheck() == 0xFF; }

// DOS counts the pause between retries in its own delay-loop units, which on the machines of
// the time came to about 10 ms each: the delay of 10 the kit asks for becomes 100 ms.
void ShareRetry(uint16_t delay, uint16_t retries) {
  if (!DoorState.ShareInstalled) return;
  SetRecordOpenMode();
  platform::SetShareRetry(retries, delay * 10);
}

std::string DashedDate() {
  platform::WallTime t = platform::TheClock().Now();
  std::string year = std::to_string(t.year);
  year.erase(0, 2);
  return TwoDigits(t.month) + "-" + TwoDigits(t.day) + "-" + year;
}

std::string ClockText() {
  platform::WallTime t = platform::TheClock().Now();
  return TwoDigits(t.hour) + ":" + TwoDigits(t.minute) + ":" + TwoDigits(t.second);
}

}  // namespace kit
