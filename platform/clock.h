// The current local date and time.
#pragma once

#include "values/date.h"

namespace banslip {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual Date Now() = 0;
};

}  // namespace banslip
