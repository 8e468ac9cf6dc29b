#include "windows/job_status.h"

#include <windows.h>
#include <winspool.h>

namespace banslip {
namespace {

// A job kept after printing, as a printer set to keep printed documents does
// (winspool.h of MinGW-w64 does not name it).
constexpr unsigned long kRetained = 0x2000;

}  // namespace

JobFateAnswer FateOfWindowsJob(unsigned long status, const std::string& status_text) {
  const auto has = [status](unsigned long bits) { return (status & bits) != 0; };
  if (has(JOB_STATUS_PRINTED | JOB_STATUS_COMPLETE | kRetained)) {
    return {JobFate::kPrinted, "entregue à impressora pelo spooler do Windows"};
  }
  if (has(JOB_STATUS_DELETING | JOB_STATUS_DELETED)) {
    if (has(JOB_STATUS_PRINTING)) {
      return {JobFate::kUnknown,
              "excluído da fila do Windows durante a impressão: parte dele pode ter sido impressa"};
    }
    return {JobFate::kNotPrinted, "excluído da fila do Windows antes de ser impresso"};
  }
  if (has(JOB_STATUS_ERROR)) {
    return {JobFate::kUnknown,
            "em erro na fila do Windows (" +
                (status_text.empty() ? std::string("sem motivo informado") : status_text) +
                "): parte dele pode ter sido impressa"};
  }
  // A spooler may start printing a job before it holds all of it.
  if (has(JOB_STATUS_SPOOLING)) {
    return {JobFate::kUnknown,
            "ainda sendo recebido pelo spooler do Windows, que não o tem inteiro"};
  }
  if (has(JOB_STATUS_PRINTING)) {
    return {JobFate::kHeldWhole, "inteiro na fila do Windows, sendo impresso"};
  }
  std::string said = "inteiro na fila do Windows, à espera de impressão";
  if (has(JOB_STATUS_PAUSED)) said += " (pausado)";
  if (has(JOB_STATUS_OFFLINE)) said += " (impressora desligada)";
  if (has(JOB_STATUS_PAPEROUT)) said += " (impressora sem papel)";
  if (has(JOB_STATUS_BLOCKED_DEVQ | JOB_STATUS_USER_INTERVENTION)) said += " (impressora parada)";
  return {JobFate::kHeldWhole, said};
}

}  // namespace banslip
