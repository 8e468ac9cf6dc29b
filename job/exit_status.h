// The program's exit statuses. The host reads none of them; they tell scripts
// and tests how a run ended.
#pragma once

#include "job/job_outcome.h"

namespace banslip {

inline constexpr int kSaidaConcluido = 0;          // the job ran; nothing was reported
inline constexpr int kSaidaComAvisos = 1;          // the job ran and showed messages or failures
inline constexpr int kSaidaSemImpressora = 2;      // the printer could not be opened (reported)
inline constexpr int kSaidaFalhaNaAtivacao = 3;    // a failure outside the job
inline constexpr int kSaidaBancoDesconhecido = 4;  // no layout for the bank code
// SIGTERM, SIGHUP or SIGINT stopped the job between two slips, and the slips
// printed so far were handed in (a job that then failed to be handed in ends
// with kSaidaComAvisos).
inline constexpr int kSaidaInterrompido = 5;

// The status of a run whose job ended with `outcome`.
constexpr int ExitStatus(const JobOutcome& outcome) {
  switch (outcome.end) {
    case FimDoJob::kSemImpressora:
      return kSaidaSemImpressora;
    case FimDoJob::kInterrompido:
      return kSaidaInterrompido;
    case FimDoJob::kVazio:
    case FimDoJob::kConcluido:
      break;
  }
  const bool reported = outcome.messages_shown > 0 || outcome.failures_reported > 0;
  return reported ? kSaidaComAvisos : kSaidaConcluido;
}

}  // namespace banslip
