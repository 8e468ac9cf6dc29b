#include "job/rotinas_bloquetos.h"

#include <optional>
#include <span>
#include <utility>

#include "job/command_line.h"
#include "job/host_records.h"
#include "job/open_printer.h"
#include "printer/text_folding.h"
#include "slip/renderer.h"
#include "values/failure.h"
#include "values/regional.h"
#include "values/text.h"

namespace banslip {
namespace {

constexpr const char* kRotina = "RotinasBloquetosMatriciais.pImpressaoDuplicatas";
constexpr const char* kRotinaBloqueto = "ImprimeBloqueto.pImprimir";

template <typename Passo>
void IgnoringFailures(Passo&& passo) {
  try {
    passo();
  } catch (...) {
    // Closing what is left must never stop the rest of the clean-up.
  }
}

}  // namespace

JobOutcome RotinasBloquetosMatriciais::pImpressaoDuplicatas() {
  outcome_ = JobOutcome{};
  if (vComando.empty()) return outcome_;
  try {
    CommandFields comando(vComando);
    ArquivoBaseDados = comando.Take();
    ArquivoConfiguracao = comando.Take();
    const bool bancario = comando.Take() != "C";
    const bool modo_lista = comando.Take() == "D";
    if (!Open(modo_lista)) return outcome_;
    if (modo_lista) {
      ModoLista(comando, bancario);
    } else {
      ModoDireto(comando, bancario);
    }
  } catch (...) {
    Report(FailureFromCurrentException(), kRotina);
  }
  // A job whose slips did not all reach the spooler, or that could not be
  // ended, must not pass for a success once the printer is closed.
  const std::optional<Failure> falha_de_envio = CleanUp();
  // A wait the signal cut short was told as the interruption; a job that was
  // then not handed in after all must still say where its slips are.
  if (falha_de_envio && (!envio_relatado_ || (*envio_relatado_ == err::kUserInterrupt &&
                                              falha_de_envio->number != err::kUserInterrupt))) {
    ReportSendFailure(*falha_de_envio);
  }
  impressora_.reset();
  // A signal that stopped a job which then could not be handed in ends it
  // as a failed job: its slips did not reach the printer. A job broken only
  // by a wait the signal cut short (18) was handed in as far as it stood
  // whole.
  const bool entregue = !falha_de_envio || falha_de_envio->number == err::kUserInterrupt;
  outcome_.end = sinal_ != 0 && entregue ? JobEnd::kInterrupted : JobEnd::kCompleted;
  return outcome_;
}

bool RotinasBloquetosMatriciais::Open(bool modo_lista) {
  OpenBaseDados();
  if (modo_lista) CheckMarcasWritable();
  ConfigImpressao lida;
  pLerTaxaJuros(*BaseDados, lida);
  pLerConfiguracao(servicos_.profile, ArquivoConfiguracao, lida);
  ConfigImpressao_.emplace(std::move(lida));

  impressora_ = std::make_unique<MPrinter>(servicos_.spooler);
  // Nothing is printed or marked; the operator is told which printer and
  // why, for a host that reads nothing back would otherwise never know.
  if (const std::optional<Failure> falha = OpenConfiguredPrinter(
          *impressora_, *ConfigImpressao_, servicos_.profile, ArquivoConfiguracao)) {
    Report(*falha, kRotina);
    outcome_.end = sinal_ != 0 ? JobEnd::kInterrupted : JobEnd::kNoPrinter;
    return false;
  }
  // What the printer's side found on opening (a job an earlier run left
  // unfinished, say) is the operator's to know before this job goes on.
  for (const Failure& falha : impressora_->Notices()) {
    Report(falha, kRotina);
  }
  return true;
}

void RotinasBloquetosMatriciais::OpenBaseDados() {
  BaseDados = servicos_.engine.OpenDatabase(ArquivoBaseDados, servicos_.SenhaBaseDados);
  TabelaDuplicatas = OpenDuplicatas(*BaseDados);
  TabelaClientes = OpenClientes(*BaseDados);
}

// A list marks each bill as soon as its slip is printed: a mark that cannot
// be written must stop the job before the first slip, or the operator runs it
// again and the customer gets two slips.
void RotinasBloquetosMatriciais::CheckMarcasWritable() {
  try {
    TabelaDuplicatas->CheckWritable(CamposDaMarca());
  } catch (Failure& falha) {
    falha.description += " Nenhum bloqueto foi impresso nem marcado.";
    throw;
  }
}

void RotinasBloquetosMatriciais::ModoDireto(CommandFields& comando, bool bancario) {
  const int32_t cliente = TextToWholeNumber(comando.Take());
  const Date vencimento = TextToDate(comando.Take());
  const Date dia = TextToDate(comando.Take());
  const std::string duplicata = comando.Take();
  const Moeda valor = TextToMoeda(comando.Take());
  const std::string local_pagamento = comando.Take();

  TabelaClientes->Seek(Value{int64_t{cliente}});
  if (TabelaClientes->NoMatch()) {
    ShowMessage("Cliente não encontrado para impressão do bloqueto.");
    return;
  }
  if (Interrupted()) return;
  pImprimir(GatherBloqueto(layout_, *ConfigImpressao_, *TabelaClientes,
                           {vencimento, dia, duplicata, valor, bancario, local_pagamento}));
}

void RotinasBloquetosMatriciais::ModoLista(CommandFields& comando, bool bancario) {
  const std::string local_pagamento =
      bancario ? "Pagavel em qualquer banco ate o vencimento" : "Carteira";
  marca_.emplace(*TabelaDuplicatas, outcome_.duplicatas_marked);
  // A last piece without its ";" is dropped.
  while (comando.HasField()) {
    const std::string identificador = comando.Take();
    // The bill before may still be on its way to being marked (a database
    // on a server commits it meanwhile): this one is sought and gathered,
    // which nobody sees, and before anything of it is shown, logged or
    // printed, that mark is confirmed. A mark that fails therefore stops the
    // list before this bill, as if it had been awaited at once.
    const NextBill proxima = marca_->ConfirmingOnFailure(
        [&] { return SeekAndGather(identificador, bancario, local_pagamento); });
    // Between two bills: the one before is printed and marked, or was left.
    if (!GoOn()) return;
    if (proxima.message) {
      ShowMessage(*proxima.message);
    } else if (!PrintAndMark(identificador, proxima.gathered)) {
      return;
    }
  }
  marca_->Confirm();
}

RotinasBloquetosMatriciais::NextBill RotinasBloquetosMatriciais::SeekAndGather(
    const std::string& identificador, bool bancario, const std::string& local_pagamento) {
  TabelaDuplicatas->Seek(Value{identificador});
  if (TabelaDuplicatas->NoMatch()) {
    return {"A duplicata " + identificador + " não foi encontrada para a impressão do bloqueto!",
            {}};
  }
  TabelaClientes->Seek(ClienteDaDuplicata(*TabelaDuplicatas));
  if (TabelaClientes->NoMatch()) return {"Cliente não encontrado para impressão do bloqueto!", {}};
  DuplicataValues duplicata = ReadDuplicata(*TabelaDuplicatas, identificador);
  duplicata.bancario = bancario;
  duplicata.local_pagamento = local_pagamento;
  return {std::nullopt, GatherBloqueto(layout_, *ConfigImpressao_, *TabelaClientes, duplicata)};
}

bool RotinasBloquetosMatriciais::PrintAndMark(const std::string& identificador,
                                              const GatheredBloqueto& gathered) {
  const bool impresso = pImprimir(gathered);
  if (impresso) marca_->Printed(identificador);
  // A bill whose slip the spooler did not take whole is not marked: the job
  // stops there, as for any other failure.
  if (const std::optional<Failure> falha = impressora_->Flush()) {
    ReportSendFailure(*falha);
    return false;
  }
  // Nor is a bill whose slip failed: the mark tells the host it was printed.
  if (impresso) marca_->Send(identificador, vBanco_, DateOnly(servicos_.clock.Now()));
  return true;
}

bool RotinasBloquetosMatriciais::GoOn() {
  marca_->Confirm();
  return !Interrupted();
}

bool RotinasBloquetosMatriciais::Interrupted() {
  if (sinal_ != 0) return true;
  sinal_ = servicos_.interruptions.Interruption();
  if (sinal_ == 0) return false;
  std::string relato = std::string("Trabalho interrompido pelo sinal ") + InterruptionName(sinal_) +
                       " depois de " + std::to_string(outcome_.bloquetos_printed) +
                       " bloqueto(s) impresso(s); os bloquetos que faltavam não foram impressos "
                       "nem marcados";
  // The signal cut the wait for this bill's mark (or for the printer's side
  // to take its slip): the operator must not take it for marked.
  if (marca_ && marca_->Unconfirmed()) {
    relato += "; o bloqueto da duplicata " + *marca_->Unconfirmed() +
              " foi impresso, mas a marca da duplicata não foi confirmada";
  }
  Log(Failure{err::kUserInterrupt, relato}, kRotina);
  return true;
}

bool RotinasBloquetosMatriciais::pImprimir(const GatheredBloqueto& gathered) {
  if (gathered.address_failure) Report(*gathered.address_failure, kRotinaEndereco);
  std::optional<Failure> falha = gathered.failure;
  const LinhasDoBloqueto linhas = LayOutBloqueto(layout_, gathered.bloqueto);
  try {
    PrintBloqueto(*impressora_, std::span(linhas).first(static_cast<size_t>(gathered.lines_ready)));
  } catch (const Failure& envio) {
    if (!falha) falha = envio;
  }
  if (falha) {
    Report(*falha, kRotinaBloqueto);
    return false;
  }
  ++outcome_.bloquetos_printed;
  return true;
}

void RotinasBloquetosMatriciais::ShowMessage(const std::string& mensagem) {
  ++outcome_.messages_shown;
  // The message quotes the command line, which may carry anything.
  servicos_.ui.ShowError(WithoutControls(mensagem));
}

void RotinasBloquetosMatriciais::Report(const Failure& falha, const char* rotina) {
  // A wait that a stop signal cut short is told as the interruption itself,
  // once, as a signal seen between two slips is.
  if (falha.number == err::kUserInterrupt && Interrupted()) return;
  Log(falha, rotina);
}

void RotinasBloquetosMatriciais::Log(const Failure& falha, const char* rotina) {
  ++outcome_.failures_reported;
  servicos_.log.Sub_MsgErr_GravaLog(FailureMessage(falha), rotina);
}

void RotinasBloquetosMatriciais::ReportSendFailure(const Failure& falha) {
  envio_relatado_ = falha.number;
  Report(falha, kRotina);
}

std::optional<Failure> RotinasBloquetosMatriciais::CleanUp() {
  std::optional<Failure> falha_de_envio;
  if (impressora_) {
    IgnoringFailures([&] { impressora_->ClosePrinter(); });
    falha_de_envio = impressora_->Flush();
  }
  if (TabelaClientes) IgnoringFailures([&] { TabelaClientes->Close(); });
  if (TabelaDuplicatas) IgnoringFailures([&] { TabelaDuplicatas->Close(); });
  if (BaseDados) IgnoringFailures([&] { BaseDados->Close(); });
  return falha_de_envio;
}

}  // namespace banslip
