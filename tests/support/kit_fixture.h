// The fixture for tests of the door kit and of the door's commands: the kit's Lintel built on
// a clock that only the test moves, a recording FOSSIL driver, a fresh local console with a
// queued-key keyboard and the console's video; the real files behind a
// fault wrapper; program ends caught as exit codes; DoorState at
// its start-up defaults with a remote ANSI caller on line (LocalMode false, GraphicsMode 1).
// Every test gets all of it new: nothing is carried over from the test before.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

#include "kit/lintel.h"
#include "platform/console/console.h"
#include "platform/dos/fake_clock.h"
#include "platform/fossil/fake_fossil.h"
#include "platform/video/video.h"
#include "tests/support/fault_files.h"
#include "tests/support/test_support.h"

namespace testsupport {

class KitTest : public ::testing::Test {
 private:
  platform::ExitPath exits_;
  platform::FakeClock clock_;
  platform::FakeFossil fossil_{&clock_};
  platform::Console console_{clock_, exits_, platform::Console::ForTest{}};
  platform::ConsoleVideo video_{console_};
  FaultFiles files_;
  kit::Lintel lintel_{clock_, console_, video_, files_};

 protected:
  KitTest();
  ~KitTest() override;

  kit::Lintel& lintel() { return lintel_; }
  // The kit's record, as the tests of its operations set and read it.
  kit::DoorStateRecord& DoorState = lintel_.DoorState;

  platform::FakeClock& clock() { return clock_; }
  // The test's exit path: the handler and clean-ups its ends run.
  platform::ExitPath& exits() { return exits_; }
  platform::FakeFossil& fossil() { return fossil_; }
  // The files the kit works on: the real ones, with faults to turn on.
  FaultFiles& files() { return files_; }
  platform::Console& console() { return console_; }
  platform::ScreenModel& screen() { return console_.Screen(); }

  // Sets the wall clock to this time of day (1 January 1991); Millis() keeps running on.
  void SetTime(int hour, int minute, int second, int hundredths = 0);

  // The bytes the caller received through function 01h since the last call.
  std::string Sent();
  // The local console's character stream (echo and local lines) since the last call.
  std::string Local() { return console_.TakeStream(); }
  // Bytes typed by the caller on the line.
  void Type(std::string_view bytes) { fossil().Type(bytes); }
  // Keys typed on the local keyboard (an extended key is "\0" and its scan code).
  void LocalKeys(std::string_view keys) { console_.QueueKeys(keys); }
  // Runs `fn`; returns the exit code it ended the program with, or -1 when it returned.
  template <typename Fn>
  int EndCode(Fn&& fn) {
    return testsupport::EndCode(exits_, std::forward<Fn>(fn));
  }
};

}  // namespace testsupport
