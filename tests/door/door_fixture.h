// The fixture for in-process tests of the door: the kit fixture (fake clock, recording
// FOSSIL, fresh console, ends caught as exit codes) plus a temporary working directory for
// scripts and display files, and a fresh Door on the fixture's kit for every test.
#pragma once

#include <string>
#include <string_view>

#include "door/door.h"
#include "kit/lintel.h"
#include "platform/dos/exit.h"
#include "tests/support/kit_fixture.h"
#include "tests/support/test_support.h"

namespace doortest {

class DoorTest : public testsupport::KitTest {
 protected:
  DoorTest() {
    door_.QuestionnaireId = "T";
    door_.FirstArgument = "T";
    // Plenty of time: the first time check counts a minute.
    DoorState.MinutesLeft = 60;
    DoorState.BbsName = "WILLOW CREEK BBS";
  }

  door::Door& door() { return door_; }
  // Every end the test raises gives the door's termination report.
  void ReportEnds() {
    exits().SetHandler([this] { door::ExitReport(lintel(), exits().Current()); });
  }

  // Writes QUESTT.Q-A with exactly these bytes and runs it; returns the exit code it ended
  // the program with, or -1 when the run returned.
  int RunScriptText(std::string_view bytes) {
    dir_.Write("QUESTT.Q-A", bytes);
    return EndCode([this] { door::RunScript(door_, "T"); });
  }

  const testsupport::TempDir& dir() const { return dir_; }

 private:
  testsupport::TempDir dir_;
  door::Door door_{lintel(), exits()};
};

}  // namespace doortest
