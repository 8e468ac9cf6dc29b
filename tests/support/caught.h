// The failure an action throws, for table-driven tests of failure numbers.
#pragma once

#include <functional>

#include "values/failure.h"

namespace banslip::testing {

// The Failure `action` throws; number 0 when it throws none.
inline Failure Caught(const std::function<void()>& action) {
  try {
    action();
  } catch (const Failure& failure) {
    return failure;
  }
  return Failure{0, "nenhuma falha"};
}

}  // namespace banslip::testing
