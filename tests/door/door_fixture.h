// The fixture for in-process tests of the door: the kit fixture (fake clock, recording
// FOSSIL, fresh console, ends caught as exit codes) plus a temporary working directory for
// scripts and display files, with the door's own state fresh for every test.
#pragma once

#include <string>
#include <string_view>

#include "door/door.h"
#include "kit/doorstate.h"
#include "tests/support/kit_fixture.h"
#include "tests/support/test_support.h"

namespace doortest {

class DoorTest : public testsupport::KitTest {
 protected:
  DoorTest() {
    door::ResetAnswers();
    door::Interp.ScriptFile.Close();
    door::Interp.CurrentLine = "";
    door::Interp.CapitalsOn = false;
    door::Interp.ValidateLevel = 0;
    door::QuestionnaireId = "T";
    door::FirstArgument = "T";
    // Plenty of time: the first time check counts a minute.
    kit::DoorState.MinutesLeft = 60;
    kit::DoorState.BbsName = "WILLOW CREEK BBS";
  }
  ~DoorTest() override { door::Interp.ScriptFile.Close(); }

  // Writes QUESTT.Q-A with exactly these bytes and runs it; returns the exit code it ended
  // the program with, or -1 when the run returned.
  int RunScriptText(std::string_view bytes) {
    dir_.Write("QUESTT.Q-A", bytes);
    return EndCode([] { door::RunScript("T"); });
  }

  const testsupport::TempDir& dir() const { return dir_; }

 private:
  testsupport::TempDir dir_;
};

}  // namespace doortest
