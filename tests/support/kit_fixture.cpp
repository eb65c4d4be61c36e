#include "tests/support/kit_fixture.h"

#include "kit/doorstate.h"

namespace testsupport {

KitTest::KitTest() {
  platform::ResetConsoleForTest();
  platform::ClearSignalsForTest();
  kit::DoorState = kit::DoorStateRecord{};
  kit::DoorState.LocalMode = false;
  kit::DoorState.GraphicsMode = 1;
}

KitTest::~KitTest() { platform::ResetConsoleForTest(); }

platform::ScreenModel& KitTest::screen() { return platform::TheConsole().Screen(); }

void KitTest::SetTime(int hour, int minute, int second, int hundredths) {
  clock().Set(1991, 1, 1, hour, minute, second, hundredths);
}

std::string KitTest::Sent() {
  std::string out = std::move(fossil().sent);
  fossil().sent.clear();
  return out;
}

std::string KitTest::Local() { return platform::TheConsole().TakeStream(); }

void KitTest::LocalKeys(std::string_view keys) { platform::TheConsole().QueueKeys(keys); }

}  // namespace testsupport
