// Descriptor: an owned descriptor is closed exactly once, by its last owner.
#include "platform/dos/descriptor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <utility>

namespace {

bool IsOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

int OpenNull() { return open("/dev/null", O_RDONLY | O_CLOEXEC); }

TEST(DescriptorTest, ClosedByItsLastOwnerOnly) {
  const int fd = OpenNull();
  ASSERT_GE(fd, 0);
  {
    platform::Descriptor first(fd);
    platform::Descriptor second;
    second = std::move(first);
    EXPECT_FALSE(first.IsOpen());  // a moved-from owner holds nothing
    EXPECT_EQ(second.get(), fd);
    platform::Descriptor third(std::move(second));
    EXPECT_TRUE(IsOpen(fd));
  }
  EXPECT_FALSE(IsOpen(fd));
}

TEST(DescriptorTest, ResetClosesTheOldAndReleaseClosesNothing) {
  const int a = OpenNull();
  const int b = OpenNull();
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  platform::Descriptor owner(a);
  owner.Reset(b);
  EXPECT_FALSE(IsOpen(a));
  EXPECT_EQ(owner.Release(), b);
  EXPECT_FALSE(owner.IsOpen());
  owner.Reset();  // holds nothing: closes nothing
  EXPECT_TRUE(IsOpen(b));
  // Assigned to itself, an owner keeps its descriptor open.
  owner.Reset(b);
  platform::Descriptor& same = owner;
  owner = std::move(same);
  EXPECT_TRUE(IsOpen(b));
  owner.Reset();
  EXPECT_FALSE(IsOpen(b));
}

}  // namespace
