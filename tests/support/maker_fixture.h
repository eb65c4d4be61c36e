// The fixture for in-process tests of the maker: a Maker on a fresh console for tests (shown
// nowhere, queued keys, its character stream kept) and a clock that only the test moves, with
// program ends caught as exit codes, and the real files behind a fault wrapper. Fresh() starts
// over with a new console and maker and every fault off.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "maker/makerio.h"
#include "platform/console/console.h"
#include "platform/dos/fake_clock.h"
#include "tests/support/fault_files.h"
#include "tests/support/test_support.h"

namespace testsupport {

class MakerConsoleTest : public ::testing::Test {
 protected:
  MakerConsoleTest() { Fresh(); }
  ~MakerConsoleTest() override {
    maker_.reset();
    console_.reset();
  }

  void Fresh() {
    maker_.reset();
    console_.reset();
    files_.Reset();
    console_.emplace(clock_, exits_, platform::Console::ForTest{});
    maker_.emplace(*console_, files_, exits_);
  }
  maker::Maker& maker() { return *maker_; }
  platform::Console& console() { return *console_; }
  platform::ExitPath& exits() { return exits_; }
  platform::FakeClock& clock() { return clock_; }
  // The files the maker works on: the real ones, with faults to turn on.
  FaultFiles& files() { return files_; }
  // Keys typed at the maker's keyboard.
  void Keys(std::string_view keys) { console_->QueueKeys(keys); }

 private:
  platform::ExitPath exits_;
  platform::FakeClock clock_;
  FaultFiles files_;
  std::optional<platform::Console> console_;
  std::optional<maker::Maker> maker_;
};

}  // namespace testsupport
