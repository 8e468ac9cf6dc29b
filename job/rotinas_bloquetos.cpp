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

// `falha` of the mark of the bill `identificador`, whose slip has printed:
// the operator must know that bill is printed and still unmarked.
Failure ImpressaSemMarca(Failure falha, const std::string& identificador) {
  falha.description += " O bloqueto da duplicata " + identificador +
                       " foi impresso, mas a duplicata não foi marcada como impressa.";
  return falha;
}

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
    ArquivoBaseDados = TomarCampo(vComando);
    ArquivoConfiguracao = TomarCampo(vComando);
    const bool bancario = TomarCampo(vComando) != "C";
    const bool modo_lista = TomarCampo(vComando) == "D";

    AbrirBaseDados();
    if (modo_lista) VerificarMarcas();
    ConfigImpressao lida;
    pLerTaxaJuros(*BaseDados, lida);
    pLerConfiguracao(servicos_.perfil, ArquivoConfiguracao, lida);
    ConfigImpressao_.emplace(std::move(lida));

    impressora_ = std::make_unique<MPrinter>(servicos_.spooler);
    // Nothing is printed or marked; the operator is told which printer and
    // why, for a host that reads nothing back would otherwise never know.
    if (const std::optional<Failure> falha = OpenConfiguredPrinter(
            *impressora_, *ConfigImpressao_, servicos_.perfil, ArquivoConfiguracao)) {
      Relatar(*falha, kRotina);
      outcome_.end = sinal_ != 0 ? JobEnd::kInterrupted : JobEnd::kNoPrinter;
      return outcome_;
    }
    // What the printer's side found on opening (a job an earlier run left
    // unfinished, say) is the operator's to know before this job goes on.
    for (const Failure& falha : impressora_->Notices()) {
      Relatar(falha, kRotina);
    }
    if (modo_lista) {
      ModoLista(bancario);
    } else {
      ModoDireto(bancario);
    }
  } catch (...) {
    Relatar(FailureFromCurrentException(), kRotina);
  }
  // A job whose slips did not all reach the spooler, or that could not be
  // ended, must not pass for a success once the printer is closed.
  const std::optional<Failure> falha_de_envio = CleanUp();
  if (falha_de_envio && !envio_relatado_) RelatarFalhaDeEnvio(*falha_de_envio);
  impressora_.reset();
  // A signal that stopped a job which then could not be handed in ends it
  // as a failed job: its slips did not reach the printer. A job broken only
  // by a wait the signal cut short (18) was handed in as far as it stood
  // whole.
  const bool entregue = !falha_de_envio || falha_de_envio->number == err::kUserInterrupt;
  outcome_.end = sinal_ != 0 && entregue ? JobEnd::kInterrupted : JobEnd::kCompleted;
  return outcome_;
}

void RotinasBloquetosMatriciais::AbrirBaseDados() {
  BaseDados = servicos_.motor.OpenDatabase(ArquivoBaseDados, servicos_.SenhaBaseDados);
  TabelaDuplicatas = OpenDuplicatas(*BaseDados);
  TabelaClientes = OpenClientes(*BaseDados);
}

// A list marks each bill as soon as its slip is printed: a mark that cannot
// be written must stop the job before the first slip, or the operator runs it
// again and the customer gets two slips.
void RotinasBloquetosMatriciais::VerificarMarcas() {
  try {
    TabelaDuplicatas->CheckWritable(CamposDaMarca());
  } catch (Failure& falha) {
    falha.description += " Nenhum bloqueto foi impresso nem marcado.";
    throw;
  }
}

void RotinasBloquetosMatriciais::ModoDireto(bool bancario) {
  const int32_t cliente = TextToWholeNumber(TomarCampo(vComando));
  const Date vencimento = TextToDate(TomarCampo(vComando));
  const Date dia = TextToDate(TomarCampo(vComando));
  const std::string duplicata = TomarCampo(vComando);
  const Moeda valor = TextToMoeda(TomarCampo(vComando));
  const std::string local_pagamento = TomarCampo(vComando);

  TabelaClientes->Seek(Value{int64_t{cliente}});
  if (TabelaClientes->NoMatch()) {
    Avisar("Cliente não encontrado para impressão do bloqueto.");
    return;
  }
  if (Interrompido()) return;
  pImprimir(GatherBloqueto(layout_, *ConfigImpressao_, *TabelaClientes,
                           {vencimento, dia, duplicata, valor, bancario, local_pagamento}));
}

void RotinasBloquetosMatriciais::ModoLista(bool bancario) {
  const std::string local_pagamento =
      bancario ? "Pagavel em qualquer banco ate o vencimento" : "Carteira";
  while (!vComando.empty()) {
    if (vComando.find(';') == std::string::npos) {
      vComando.clear();  // a last piece without its ";" is dropped
      break;
    }
    // The bill before may still be on its way to being marked (a database
    // on a server commits it meanwhile): this one is sought and gathered,
    // which nobody sees, and before anything of it is shown, logged or
    // printed, that mark is confirmed. A mark that fails therefore stops the
    // list before this bill, as if it had been awaited at once.
    std::string identificador;
    try {
      identificador = TomarCampo(vComando);
      TabelaDuplicatas->Seek(Value{identificador});
      if (TabelaDuplicatas->NoMatch()) {
        if (!GoOn()) return;
        Avisar("A duplicata " + identificador +
               " não foi encontrada para a impressão do bloqueto!");
        continue;
      }
      TabelaClientes->Seek(ClienteDaDuplicata(*TabelaDuplicatas));
      if (TabelaClientes->NoMatch()) {
        if (!GoOn()) return;
        Avisar("Cliente não encontrado para impressão do bloqueto!");
        continue;
      }
      const DuplicataLida lida = ReadDuplicata(*TabelaDuplicatas, identificador);
      const DuplicataValues duplicata{
          lida.vencimento, lida.dia, lida.duplicata, lida.valor, bancario, local_pagamento};
      const GatheredBloqueto reunido =
          GatherBloqueto(layout_, *ConfigImpressao_, *TabelaClientes, duplicata);
      // Between two bills: the one before is printed and marked, or was left.
      if (!GoOn()) return;
      const bool impresso = pImprimir(reunido);
      if (impresso) impressa_sem_marca_ = identificador;
      // A bill whose slip the spooler did not take whole is not marked: the job
      // stops there, as for any other failure.
      if (const std::optional<Failure> falha = impressora_->Flush()) {
        RelatarFalhaDeEnvio(*falha);
        return;
      }
      // Nor is a bill whose slip failed: the mark tells the host it was printed.
      if (!impresso) continue;
    } catch (...) {
      // What failed with this bill came after the mark before it.
      ConfirmarMarca();
      throw;
    }
    try {
      SendMarca(*TabelaDuplicatas, vBanco_, DateOnly(servicos_.relogio.Now()));
    } catch (Failure& falha) {
      throw ImpressaSemMarca(std::move(falha), identificador);
    }
    marca_pendente_ = identificador;
  }
  ConfirmarMarca();
}

void RotinasBloquetosMatriciais::ConfirmarMarca() {
  if (!marca_pendente_) return;
  const std::string identificador = *std::exchange(marca_pendente_, std::nullopt);
  try {
    TabelaDuplicatas->FinishUpdate();
  } catch (Failure& falha) {
    throw ImpressaSemMarca(std::move(falha), identificador);
  }
  ++outcome_.duplicatas_marked;
  impressa_sem_marca_.reset();
}

bool RotinasBloquetosMatriciais::GoOn() {
  ConfirmarMarca();
  return !Interrompido();
}

bool RotinasBloquetosMatriciais::Interrompido() {
  if (sinal_ != 0) return true;
  sinal_ = servicos_.interrupcoes.Interruption();
  if (sinal_ == 0) return false;
  std::string relato = std::string("Trabalho interrompido pelo sinal ") + InterruptionName(sinal_) +
                       " depois de " + std::to_string(outcome_.bloquetos_printed) +
                       " bloqueto(s) impresso(s); os bloquetos que faltavam não foram impressos "
                       "nem marcados";
  // The signal cut the wait for this bill's mark (or for the printer's side
  // to take its slip): the operator must not take it for marked.
  if (impressa_sem_marca_) {
    relato += "; o bloqueto da duplicata " + *impressa_sem_marca_ +
              " foi impresso, mas a marca da duplicata não foi confirmada";
  }
  Registrar(Failure{err::kUserInterrupt, relato}, kRotina);
  return true;
}

bool RotinasBloquetosMatriciais::pImprimir(const GatheredBloqueto& gathered) {
  if (gathered.address_failure) Relatar(*gathered.address_failure, kRotinaEndereco);
  std::optional<Failure> falha = gathered.failure;
  const LinhasDoBloqueto linhas = LayOutBloqueto(layout_, gathered.bloqueto);
  try {
    PrintBloqueto(*impressora_, std::span(linhas).first(static_cast<size_t>(gathered.lines_ready)));
  } catch (const Failure& envio) {
    if (!falha) falha = envio;
  }
  if (falha) {
    Relatar(*falha, kRotinaBloqueto);
    return false;
  }
  ++outcome_.bloquetos_printed;
  return true;
}

void RotinasBloquetosMatriciais::Avisar(const std::string& mensagem) {
  ++outcome_.messages_shown;
  // The message quotes the command line, which may carry anything.
  servicos_.ui.ShowError(WithoutControls(mensagem));
}

void RotinasBloquetosMatriciais::Relatar(const Failure& falha, const char* rotina) {
  // A wait that a stop signal cut short is told as the interruption itself,
  // once, as a signal seen between two slips is.
  if (falha.number == err::kUserInterrupt && Interrompido()) return;
  Registrar(falha, rotina);
}

void RotinasBloquetosMatriciais::Registrar(const Failure& falha, const char* rotina) {
  ++outcome_.failures_reported;
  servicos_.log.Sub_MsgErr_GravaLog(FailureMessage(falha), rotina);
}

void RotinasBloquetosMatriciais::RelatarFalhaDeEnvio(const Failure& falha) {
  envio_relatado_ = true;
  Relatar(falha, kRotina);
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
