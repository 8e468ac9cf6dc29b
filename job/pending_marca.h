// The mark of the bill printed last, from its slip's printing until the
// database confirms it. In a list the mark is sent and the next bill is
// sought and gathered while a database on a server commits it.
#pragma once

#include <optional>
#include <string>

#include "platform/database.h"
#include "values/date.h"

namespace banslip {

class PendingMarca {
 public:
  // `duplicatas` (opened with CamposDaMarca writable) and `confirmadas` must
  // outlive the object; each mark confirmed is counted in `confirmadas`.
  PendingMarca(TableCursor& duplicatas, int& confirmadas)
      : duplicatas_(duplicatas), confirmadas_(confirmadas) {}

  // The slip of `identificador` was printed whole: until its mark is
  // confirmed, it is the bill printed and not known to be marked.
  void Printed(const std::string& identificador) { impressa_ = identificador; }

  // Sends the mark of the bill at the current record, `identificador`: the
  // bank's code `banco` and the day `dia`. Throws the cursor's failure,
  // telling that the bill is printed and not marked.
  void Send(const std::string& identificador, const std::string& banco, Date dia);

  // Waits for the mark sent last, if any, and counts it. Throws its failure,
  // telling that the bill is printed and not marked; that mark is then no
  // longer pending.
  void Confirm();

  // Runs `step`, something done for the next bill while the mark before it
  // may still be on its way. When `step` throws, what failed came after that
  // mark: the mark is confirmed first, and its own failure, if it fails, is
  // thrown in place of the step's.
  template <typename Step>
  auto ConfirmingOnFailure(Step&& step) {
    try {
      return step();
    } catch (...) {
      Confirm();
      throw;
    }
  }

  // The bill whose slip was printed last while its mark is not confirmed
  // (not sent, or sent and not yet confirmed); empty when none.
  const std::optional<std::string>& Unconfirmed() const { return impressa_; }

 private:
  TableCursor& duplicatas_;
  int& confirmadas_;
  std::optional<std::string> enviada_;  // sent, not yet confirmed
  std::optional<std::string> impressa_;
};

}  // namespace banslip
