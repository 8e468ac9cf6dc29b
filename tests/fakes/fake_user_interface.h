// UserInterface that records every box instead of showing it.
#pragma once

#include <string>
#include <vector>

#include "platform/user_interface.h"

namespace banslip {

class FakeUserInterface : public UserInterface {
 public:
  void Run(const std::function<void()>& activation) override {
    ++runs;
    activation();
  }
  void ShowError(const std::string& text) override { errors.push_back(text); }
  void ProcessPendingEvents() override { ++pending_event_calls; }

  std::vector<std::string> errors;
  int runs = 0;
  int pending_event_calls = 0;
};

}  // namespace banslip
