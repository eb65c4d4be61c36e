#include <gtest/gtest.h>

#include <string>

#include "platform/dos/exit.h"
#include "tests/support/test_support.h"

namespace {

TEST(ExitPathTest, HandlerOnceThenCleanupsInReverseOrder) {
  testsupport::ExitGuard guard;
  std::string order;
  platform::ExitInfo seen;
  platform::SetExitHandler([&] {
    order += "H";
    seen = platform::CurrentExit();
  });
  platform::AddExitCleanup([&] { order += "1"; });
  int removed = platform::AddExitCleanup([&] { order += "x"; });
  platform::AddExitCleanup([&] { order += "2"; });
  platform::AddExitCleanup([&] { order += "3"; });
  platform::RemoveExitCleanup(removed);
  EXPECT_EQ(testsupport::EndCode([] { platform::Halt(6); }), 6);
  EXPECT_EQ(order, "H321");
  EXPECT_EQ(seen.code, 6);
  EXPECT_FALSE(seen.failure);
  EXPECT_EQ(seen.segment, 0);
}

TEST(ExitPathTest, RunErrorCarriesItsPlace) {
  testsupport::ExitGuard guard;
  platform::ExitInfo seen;
  platform::SetExitHandler([&] { seen = platform::CurrentExit(); });
  int line = __LINE__ + 1;
  int code = testsupport::EndCode([] { platform::RunError(5, platform::unit::kDropFile); });
  EXPECT_EQ(code, 5);
  EXPECT_TRUE(seen.failure);
  EXPECT_EQ(seen.code, 5);
  EXPECT_EQ(seen.segment, platform::unit::kDropFile);
  EXPECT_EQ(seen.offset, line);
}

TEST(ExitPathTest, AnEndInsideTheHandlerEndsAtOnce) {
  testsupport::ExitGuard guard;
  int handled = 0;
  platform::SetExitHandler([&] {
    ++handled;
    platform::Halt(1);
  });
  EXPECT_EQ(testsupport::EndCode([] { platform::Halt(0); }), 1);
  EXPECT_EQ(handled, 1);
}

}  // namespace
