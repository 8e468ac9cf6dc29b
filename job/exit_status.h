// The program's exit statuses. The host reads none of them; they tell scripts
// and tests how a run ended.
#pragma once

namespace banslip {

inline constexpr int kSaidaConcluido = 0;          // the job ran; nothing was reported
inline constexpr int kSaidaComAvisos = 1;          // the job ran and showed messages or failures
inline constexpr int kSaidaSemImpressora = 2;      // the printer could not be opened
inline constexpr int kSaidaFalhaNaAtivacao = 3;    // a failure outside the job
inline constexpr int kSaidaBancoDesconhecido = 4;  // no layout for the bank code

}  // namespace banslip
