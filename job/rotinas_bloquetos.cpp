#include "job/rotinas_bloquetos.h"

#include "job/command_line.h"
#include "platform/failure.h"
#include "platform/regional.h"

namespace banslip {
namespace {

constexpr const char* kRotina = "RotinasBloquetosMatriciais.pImpressaoDuplicatas";

template <typename Passo>
void IgnorandoFalhas(Passo&& passo) {
  try {
    passo();
  } catch (...) {
    // Closing what is left must never stop the rest of the clean-up.
  }
}

// Some of the job's bytes, or its end, did not get through to the spooler.
Failure FalhaDeEnvio(const std::string& impressora) {
  return Failure{err::kDeviceIoError,
                 "Erro de E/S do dispositivo: o trabalho de impressão não chegou inteiro à "
                 "impressora '" +
                     impressora + "'"};
}

}  // namespace

FimDoJob RotinasBloquetosMatriciais::pImpressaoDuplicatas() {
  if (vComando.empty()) return FimDoJob::kVazio;
  try {
    ArquivoBaseDados = TomarCampo(vComando);
    ArquivoConfiguracao = TomarCampo(vComando);
    const bool Bancario = TomarCampo(vComando) != "C";
    const bool modo_lista = TomarCampo(vComando) == "D";

    AbrirBaseDados();
    pLerTaxaJuros(*BaseDados, ConfigImpressao_);
    pLerConfiguracao(servicos_.perfil, ArquivoConfiguracao, ConfigImpressao_);

    impressora_ = std::make_unique<MPrinter>(servicos_.spooler);
    if (impressora_->OpenPrinter(ConfigImpressao_.Impressora) == 0) {
      return FimDoJob::kSemImpressora;
    }
    if (modo_lista) {
      ModoLista(Bancario);
    } else {
      ModoDireto(Bancario);
    }
  } catch (...) {
    servicos_.log.Sub_MsgErr_GravaLog(FailureMessage(FailureFromCurrentException()), kRotina);
  }
  // A job whose slips did not all reach the spooler, or that could not be
  // ended, must not pass for a success once the printer is closed.
  if (!Limpeza() && !envio_relatado_) {
    servicos_.log.Sub_MsgErr_GravaLog(FailureMessage(FalhaDeEnvio(ConfigImpressao_.Impressora)),
                                      kRotina);
  }
  return FimDoJob::kConcluido;
}

void RotinasBloquetosMatriciais::AbrirBaseDados() {
  BaseDados = servicos_.motor.OpenDatabase(ArquivoBaseDados, servicos_.SenhaBaseDados);
  TabelaDuplicatas = BaseDados->OpenTable("TABELA_CADERNO", false);
  TabelaDuplicatas->SetIndex("ID_DUPLIC");
  TabelaClientes = BaseDados->OpenTable("TABELA_CLI", true);
  TabelaClientes->SetIndex("ID_CLI");
}

void RotinasBloquetosMatriciais::ModoDireto(bool Bancario) {
  const int32_t Cliente = TextToWholeNumber(TomarCampo(vComando));
  const Date Vencimento = TextToDate(TomarCampo(vComando));
  const Date Dia = TextToDate(TomarCampo(vComando));
  const std::string Duplicata = TomarCampo(vComando);
  const Moeda Valor = TextToMoeda(TomarCampo(vComando));
  const std::string LocalPagamento = TomarCampo(vComando);

  TabelaClientes->Seek(Value{int64_t{Cliente}});
  if (TabelaClientes->NoMatch()) {
    Avisar("Cliente não encontrado para impressão do bloqueto.");
    return;
  }
  ContextoImpressao contexto{*impressora_, *TabelaClientes, ConfigImpressao_, servicos_.log};
  renderer_.pImprimir(contexto, Vencimento, Dia, Duplicata, Valor, Bancario, LocalPagamento);
}

void RotinasBloquetosMatriciais::ModoLista(bool Bancario) {
  const std::string LocalPagamento =
      Bancario ? "Pagavel em qualquer banco ate o vencimento" : "Carteira";
  while (!vComando.empty()) {
    if (vComando.find(';') == std::string::npos) {
      vComando.clear();  // a last piece without its ";" is dropped
      break;
    }
    const std::string identificador = TomarCampo(vComando);

    TabelaDuplicatas->Seek(Value{identificador});
    if (TabelaDuplicatas->NoMatch()) {
      Avisar("A duplicata " + identificador + " não foi encontrada para a impressão do bloqueto!");
      continue;
    }
    TabelaClientes->Seek(TabelaDuplicatas->Field("Cliente"));
    if (TabelaClientes->NoMatch()) {
      Avisar("Cliente não encontrado para impressão do bloqueto!");
      continue;
    }
    const Date Vencimento = ValueToDate(TabelaDuplicatas->Field("Vencimento"));
    const Date Dia = ValueToDate(TabelaDuplicatas->Field("Dia"));
    const std::string Duplicata = ValueToText(TabelaDuplicatas->Field("Duplicata"));
    const Moeda Valor = ValueToMoeda(TabelaDuplicatas->Field("valor_total"));

    ContextoImpressao contexto{*impressora_, *TabelaClientes, ConfigImpressao_, servicos_.log};
    const bool impresso =
        renderer_.pImprimir(contexto, Vencimento, Dia, Duplicata, Valor, Bancario, LocalPagamento);
    // A bill whose slip the spooler did not take whole is not marked: the job
    // stops there, as for any other failure.
    if (!impressora_->JobIntact()) {
      envio_relatado_ = true;
      throw FalhaDeEnvio(ConfigImpressao_.Impressora);
    }
    // Nor is a bill whose slip failed: the mark tells the host it was printed.
    if (!impresso) continue;

    TabelaDuplicatas->Edit();
    TabelaDuplicatas->SetField("Banco", Value{vBanco_});
    TabelaDuplicatas->SetField("DATA_ATUALIZADO", Value{DateOnly(servicos_.relogio.Now())});
    TabelaDuplicatas->Update();
  }
}

void RotinasBloquetosMatriciais::Avisar(const std::string& mensagem) {
  ++avisos_;
  servicos_.log.ui().ShowError(mensagem);
}

bool RotinasBloquetosMatriciais::Limpeza() {
  bool envio_integro = true;
  if (impressora_) {
    IgnorandoFalhas([&] { impressora_->ClosePrinter(); });
    envio_integro = impressora_->JobIntact();
  }
  impressora_.reset();
  if (TabelaClientes) IgnorandoFalhas([&] { TabelaClientes->Close(); });
  if (TabelaDuplicatas) IgnorandoFalhas([&] { TabelaDuplicatas->Close(); });
  if (BaseDados) IgnorandoFalhas([&] { BaseDados->Close(); });
  return envio_integro;
}

}  // namespace banslip
