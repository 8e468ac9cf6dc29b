// Clock on Windows' local time.
#pragma once

#include "platform/clock.h"

namespace banslip {

class LocalClock : public Clock {
 public:
  Date Now() override;
};

}  // namespace banslip
