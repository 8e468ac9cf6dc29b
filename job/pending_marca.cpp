#include "job/pending_marca.h"

#include <utility>

#include "job/host_records.h"
#include "values/failure.h"

namespace banslip {
namespace {

// `falha` of the mark of the bill `identificador`, whose slip has printed:
// the operator must know that bill is printed and still unmarked.
Failure PrintedUnmarked(Failure falha, const std::string& identificador) {
  falha.description += " O bloqueto da duplicata " + identificador +
                       " foi impresso, mas a duplicata não foi marcada como impressa.";
  return falha;
}

}  // namespace

void PendingMarca::Send(const std::string& identificador, const std::string& banco, Date dia) {
  try {
    SendMarca(duplicatas_, banco, dia);
  } catch (Failure& falha) {
    throw PrintedUnmarked(std::move(falha), identificador);
  }
  enviada_ = identificador;
}

void PendingMarca::Confirm() {
  if (!enviada_) return;
  const std::string identificador = *std::exchange(enviada_, std::nullopt);
  try {
    duplicatas_.FinishUpdate();
  } catch (Failure& falha) {
    throw PrintedUnmarked(std::move(falha), identificador);
  }
  ++confirmadas_;
  impressa_.reset();
}

}  // namespace banslip
