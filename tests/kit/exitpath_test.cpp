#include <gtest/gtest.h>

#include <string>

#include "platform/dos/exit.h"
#include "tests/support/test_support.h"

namespace {

TEST(ExitPathTest, HandlerOnceThenCleanupsInReverseOrder) {
  platform::ExitPath exits;
  std::string order;
  platform::ExitInfo seen;
  exits.SetHandler([&] {
    order += "H";
    seen = exits.Current();
  });
  exits.AddCleanup([&] { order += "1"; });
  int removed = exits.AddCleanup([&] { order += "x"; });
  exits.AddCleanup([&] { order += "2"; });
  exits.AddCleanup([&] { order += "3"; });
  exits.RemoveCleanup(removed);
  EXPECT_EQ(testsupport::EndCode(exits, [] { platform::Halt(6); }), 6);
  EXPECT_EQ(order, "H321");
  EXPECT_EQ(seen.code, 6);
  EXPECT_FALSE(seen.failure);
  EXPECT_EQ(seen.segment, 0);
}

TEST(ExitPathTest, RunErrorCarriesItsPlace) {
  platform::ExitPath exits;
  platform::ExitInfo seen;
  exits.SetHandler([&] { seen = exits.Current(); });
  int line = __LINE__ + 1;
  int code = testsupport::EndCode(exits, [] { platform::RunError(5, platform::unit::kDropFile); });
  EXPECT_EQ(code, 5);
  EXPECT_TRUE(seen.failure);
  EXPECT_EQ(seen.code, 5);
  EXPECT_EQ(seen.segment, platform::unit::kDropFile);
  EXPECT_EQ(seen.offset, line);
}

// Each program's start-up builds its own exit path: what one registers never runs at the end
// of another.
TEST(ExitPathTest, TwoExitPathsKeepTheirOwnHandlersAndCleanups) {
  std::string order;
  platform::ExitPath first;
  platform::ExitPath second;
  first.SetHandler([&] { order += "A"; });
  first.AddCleanup([&] { order += "a"; });
  second.SetHandler([&] { order += "B"; });
  second.AddCleanup([&] { order += "b"; });
  EXPECT_EQ(testsupport::EndCode(second, [] { platform::Halt(2); }), 2);
  EXPECT_EQ(order, "Bb");
  EXPECT_EQ(second.Current().code, 2);
  EXPECT_EQ(first.Current().code, 0);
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
    platform::ExitPath exits;
    std::string order;
    exits.SetHandler([&] {
      order += "H";
      if (r.handler_ends) platform::Halt(1);
    });
    exits.AddCleanup([&] { order += "1"; });
    exits.AddCleanup([&] {
      order += "2";
      if (r.cleanup_ends) platform::RunError(3, platform::unit::kConsole);
    });
    exits.AddCleanup([&] { order += "3"; });
    EXPECT_EQ(testsupport::EndCode(exits, [] { platform::Halt(0); }), r.code);
    EXPECT_EQ(order, r.order);
    EXPECT_EQ(exits.Current().code, 0) << "the first end's record stays";
    EXPECT_FALSE(exits.Current().failure);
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
    platform::ExitPath exits;
    std::string order;
    exits.SetHandler([&] { order += "H" + std::to_string(exits.Current().code); });
    exits.AddCleanup([&] { order += "C"; });
    const int code = exits.Run([&] {
      Built built{order};
      if (r.halts) platform::Halt(r.code);
      return r.code;
    });
    EXPECT_EQ(code, r.code);
    EXPECT_EQ(order, "DH" + std::to_string(r.code) + "C");
  }
}

}  // namespace
