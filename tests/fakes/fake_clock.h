// Clock that tells a set time; tests may move it.
#pragma once

#include "platform/clock.h"

namespace banslip {

class FakeClock : public Clock {
 public:
  explicit FakeClock(Date now = {2005, 3, 14, 9, 41, 7}) : now(now) {}
  Date Now() override { return now; }
  Date now;
};

}  // namespace banslip
