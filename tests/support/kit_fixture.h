// The fixture for tests of the door kit and of the door's commands: a clock that only the
// test moves, a recording FOSSIL driver, a fresh local console with a queued-key keyboard,
// program ends caught as exit codes, and DoorState at its start-up defaults with a remote
// ANSI caller on line (LocalMode false, GraphicsMode 1).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

#include "platform/console/console.h"
#include "platform/dos/fake_clock.h"
#include "platform/fossil/fake_fossil.h"
#include "tests/support/test_support.h"

namespace testsupport {

class KitTest : public ::testing::Test {
 protected:
  KitTest();
  ~KitTest() override;

  platform::FakeClock& clock() { return clock_.clock; }
  platform::FakeFossil& fossil() { return fossil_.fossil; }
  platform::ScreenModel& screen();

  // Sets the wall clock to this time of day (1 January 1991); Millis() keeps running on.
  void SetTime(int hour, int minute, int second, int hundredths = 0);

  // The bytes the caller received through function 01h since the last call.
  std::string Sent();
  // The local console's character stream (echo and local lines) since the last call.
  std::string Local();
  // Bytes typed by the caller on the line.
  void Type(std::string_view bytes) { fossil().Type(bytes); }
  // Keys typed on the local keyboard (an extended key is "\0" and its scan code).
  void LocalKeys(std::string_view keys);
  // Runs `fn`; returns the exit code it ended the program with, or -1 when it returned.
  template <typename Fn>
  int EndCode(Fn&& fn) {
    return testsupport::EndCode(std::forward<Fn>(fn));
  }

 private:
  ExitGuard exit_guard_;
  platform::ScopedFakeClock clock_;
  platform::ScopedFakeFossil fossil_;
};

}  // namespace testsupport
