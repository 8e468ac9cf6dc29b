// The program's start: builds the platform services from the installation
// settings and runs one job for the bank of that code.
#pragma once

#include <string_view>

namespace banslip {

// Exit statuses (the host reads none of them; they help scripts and tests).
inline constexpr int kSaidaConcluido = 0;          // the job ran; nothing was reported
inline constexpr int kSaidaComAvisos = 1;          // the job ran and showed messages or failures
inline constexpr int kSaidaSemImpressora = 2;      // the printer could not be opened
inline constexpr int kSaidaFalhaNaAtivacao = 3;    // a failure outside the job
inline constexpr int kSaidaBancoDesconhecido = 4;  // no layout for the bank code

int RunBankProgram(std::string_view codigo_banco, int argc, char** argv);

}  // namespace banslip
