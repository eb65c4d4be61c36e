/*
 * Clears pending signal state before and after each test, connects the recording line to the kit,
 * and empties the record of sent bytes whenever a test takes it.
 */
#include "tests/support/kit_fixture.h"

#include "platform/dos/signals.h"

namespace testsupport {

KitTest::KitTest() {
  platform::ClearSignalsForTest();
  lintel_.line = &fossil_;
  DoorState.LocalMode = false;
  DoorState.GraphicsMode = 1;
}

KitTest::~KitTest() { platform::ClearSignalsForTest(); }

void KitTest::SetTime(int hour, int minute, int second, int hundredths) {
  clock().Set(1991, 1, 1, hour, minute, second, hundredths);
}

std::string KitTest::Sent() {
  std::string out = std::move(fossil().sent);
  fossil().sent.clear();
  return out;
}

}  // namespace testsupport
