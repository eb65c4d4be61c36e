#include "platform/dos/clock.h"

#include <gtest/gtest.h>

#include <ctime>

namespace platform {
namespace {

// A wall time goes to a std::tm for timegm and back from gmtime_r unchanged, the ends of
// months and of a leap year included.
TEST(WallTimeTm, ThereAndBackThroughTheCLibrary) {
  const WallTime rows[] = {
      {1980, 1, 1, 0, 0, 0, 0},
      {1999, 12, 31, 23, 59, 59, 99},
      {2024, 2, 29, 12, 30, 15, 50},
      {2038, 1, 19, 3, 14, 8, 7},
  };
  for (const WallTime& t : rows) {
    SCOPED_TRACE(std::to_string(t.year) + "-" + std::to_string(t.month) + "-" +
                 std::to_string(t.day));
    std::tm tm = TmOf(t);
    EXPECT_EQ(tm.tm_isdst, -1);  // mktime finds out
    const time_t secs = timegm(&tm);
    std::tm back{};
    ASSERT_NE(gmtime_r(&secs, &back), nullptr);
    const WallTime got = WallTimeOf(back, t.hundredths);
    EXPECT_EQ(got.year, t.year);
    EXPECT_EQ(got.month, t.month);
    EXPECT_EQ(got.day, t.day);
    EXPECT_EQ(got.hour, t.hour);
    EXPECT_EQ(got.minute, t.minute);
    EXPECT_EQ(got.second, t.second);
    EXPECT_EQ(got.hundredths, t.hundredths);
  }
}

}  // namespace
}  // namespace platform
