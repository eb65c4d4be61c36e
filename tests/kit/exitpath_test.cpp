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

// An end raised while the program ends (the report met a lost line, a clean-up failed)
// keeps its own code, never repeats the handler, and still runs every clean-up once.
TEST(ExitPathTest, AnEndDuringTheEndStillRunsTheCleanups) {
  struct Row {
    const char* name;
    bool handler_ends;
    bool cleanup_ends;
    int code;
    const char* order;
  };
  const Row rows[] = {
      {"inside the handler", true, false, 1, "H321"},
      {"inside a clean-up", false, true, 3, "H321"},
      {"inside both", true, true, 3, "H321"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    testsupport::ExitGuard guard;
    std::string order;
    platform::SetExitHandler([&] {
      order += "H";
      if (r.handler_ends) platform::Halt(1);
    });
    platform::AddExitCleanup([&] { order += "1"; });
    platform::AddExitCleanup([&] {
      order += "2";
      if (r.cleanup_ends) platform::RunError(3, platform::unit::kConsole);
    });
    platform::AddExitCleanup([&] { order += "3"; });
    EXPECT_EQ(testsupport::EndCode([] { platform::Halt(0); }), r.code);
    EXPECT_EQ(order, r.order);
  }
}

// Every end unwinds to the program's main: what was built on the way is gone before the
// handler runs, and main gets the code back. A body that returns ends as Halt would.
TEST(ExitPathTest, RunProgramUnwindsThenEndsAndReturnsTheCode) {
  struct Built {
    std::string& order;
    ~Built() { order += "D"; }
  };
  struct Row {
    const char* name;
    bool halts;
    int code;
  };
  const Row rows[] = {{"a halt deep down", true, 7}, {"the body returns", false, 4}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    testsupport::ExitGuard guard;
    std::string order;
    platform::SetExitHandler([&] { order += "H" + std::to_string(platform::CurrentExit().code); });
    platform::AddExitCleanup([&] { order += "C"; });
    const int code = platform::RunProgram([&] {
      Built built{order};
      if (r.halts) platform::Halt(r.code);
      return r.code;
    });
    EXPECT_EQ(code, r.code);
    EXPECT_EQ(order, "DH" + std::to_string(r.code) + "C");
  }
}

}  // namespace
