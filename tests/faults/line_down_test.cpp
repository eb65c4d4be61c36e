// A hang-up that the driver finds in the middle of a key wait's own status calls ends the
// door at once: a line that is down offers nothing to wait on, so waiting for the next
// minute would keep a caller's node busy for up to a minute after the caller is gone.
#include <gtest/gtest.h>

#include "kit/doorstate.h"
#include "kit/exitcodes.h"
#include "kit/fossillayer.h"
#include "kit/inputline.h"
#include "kit/showfile.h"
#include "kit/statusline.h"
#include "kit/textout.h"
#include "kit/timekeys.h"
#include "tests/support/kit_fixture.h"

namespace {

// A line that is up for its first `up_for` status calls, then down, as a driver is when the
// hang-up arrives between two of them; like the real driver it has no descriptor to wait on
// once down.
class DroppingLine final : public platform::FossilDriver {
 public:
  explicit DroppingLine(int up_for) : up_for_(up_for) {}
  void Call(platform::FossilRegisters& regs) override {
    if ((regs.ax >> 8) == 0x03) {
      regs.ax = 0x4000 | (status_calls_++ < up_for_ ? 0x0080 : 0);
    } else {
      regs.ax = 0;
    }
  }
  bool WaitDrained(int64_t) override { return true; }
  void MarkDown() override {}
  void Drain(int) override {}

 private:
  int up_for_;
  int status_calls_ = 0;
};

class LineDownTest : public testsupport::KitTest {};

TEST_F(LineDownTest, KeyWaitEndsAtOnceWhenItsStatusCallFindsTheLineDown) {
  // The key wait's status calls: the two time checks, then the one that looks for a byte.
  for (int up_for : {1, 2}) {
    SCOPED_TRACE("line up for " + std::to_string(up_for) + " status calls");
    DroppingLine line(up_for);
    lintel().line = &line;
    SetTime(12, 0, 5);
    const int64_t before = clock().Millis();
    EXPECT_EQ(EndCode([&] { kit::GetKey(lintel()); }), kit::kExitCarrierLost);
    EXPECT_EQ(clock().Millis(), before) << "the door waited before it noticed";
    lintel().line = &fossil();
  }
}

}  // namespace
