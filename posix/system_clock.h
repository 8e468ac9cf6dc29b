// Clock on the machine's local time.
#pragma once

#include "platform/clock.h"

namespace banslip {

class SystemClock : public Clock {
 public:
  Date Now() override;
};

}  // namespace banslip
