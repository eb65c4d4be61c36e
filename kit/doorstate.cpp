#include "kit/doorstate.h"

#include <cstdio>

#include "kit/dropfile.h"
#include "kit/lintel.h"
#include "kit/screen.h"
#include "platform/dos/clock.h"
#include "platform/dos/dosinfo.h"

namespace kit {

namespace {

void SetRecordOpenMode(Lintel& k) { k.record_files_shared = true; }

std::string TwoDigits(int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", n);
  return buf;
}

}  // namespace

void KitStartup(Lintel& k) {
  SetRecordOpenMode(k);
  DetectVideo(k.screen);
  ReadOutbuff(k);
  ResetDoorState(k);
}

void ReadOutbuff(Lintel& k) {
  k.DoorState.OutputBuffered = false;
  std::string value = k.settings.outbuff.substr(0, 12);
  value = UpperText(value);
  k.DoorState.OutputBuffered = value == "ON";
}

void ResetDoorState(Lintel& k) {
  DoorStateRecord& state = k.DoorState;
  bool buffered = state.OutputBuffered;  // ReadOutbuff's result is the default
  state = DoorStateRecord{};
  state.OutputBuffered = buffered;
  state.InactivityMinutes = 5;
  state.InactivityLeft = state.InactivityMinutes;
  if (platform::DosMajorVersion() >= 3) {
    state.ShareInstalled = ShareCheck();
    ShareRetry(k, 10, 8);
  }
}

bool ShareCheck() { return platform::ShareInstallCheck() == 0xFF; }

// DOS counts the pause between retries in its own delay-loop units, which on the machines of
// the time came to about 10 ms each: the delay of 10 the kit asks for becomes 100 ms.
void ShareRetry(Lintel& k, uint16_t delay, uint16_t retries) {
  if (!k.DoorState.ShareInstalled) return;
  SetRecordOpenMode(k);
  k.share_retries = retries;
  k.share_delay_ms = delay * 10;
}

std::string DashedDate(Lintel& k) {
  platform::WallTime t = k.clock.Now();
  std::string year = std::to_string(t.year);
  year.erase(0, 2);
  return TwoDigits(t.month) + "-" + TwoDigits(t.day) + "-" + year;
}

std::string ClockText(Lintel& k) {
  platform::WallTime t = k.clock.Now();
  return TwoDigits(t.hour) + ":" + TwoDigits(t.minute) + ":" + TwoDigits(t.second);
}

}  // namespace kit
