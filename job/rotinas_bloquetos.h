// The job driver `pImpressaoDuplicatas`: reads the command line, opens the host
// database and the printer, prints each slip and marks each printed bill.
#pragma once

#include <memory>
#include <string>

#include "job/error_log.h"
#include "job/print_settings.h"
#include "platform/clock.h"
#include "platform/database.h"
#include "platform/profile_reader.h"
#include "platform/spooler.h"
#include "printer/m_printer.h"
#include "slip/renderer.h"

namespace banslip {

// The services a job works with; all must outlive the job.
struct ServicosDoJob {
  DatabaseEngine& motor;
  ProfileReader& perfil;
  Spooler& spooler;
  ErrorLog& log;
  Clock& relogio;
  std::string SenhaBaseDados;  // never shown or logged
};

// How a job ended.
enum class FimDoJob {
  kVazio,          // empty command line: nothing was opened
  kConcluido,      // the job ran to its clean-up (failures may have been reported)
  kSemImpressora,  // the printer could not be opened: ended silently
};

// The module state of one run: the command text, the open database and its
// cursors, the settings and the printer channel.
class RotinasBloquetosMatriciais {
 public:
  // `renderer` and `vBanco` must outlive the object.
  RotinasBloquetosMatriciais(ServicosDoJob servicos, const SlipRenderer& renderer,
                             const std::string& vBanco)
      : servicos_(std::move(servicos)), renderer_(renderer), vBanco_(vBanco) {}

  // The command line, trimmed and upper-cased; consumed from the front.
  std::string vComando;

  // Runs the job once. Failures are reported through the error log and never
  // thrown; the messages for bills and customers not found are shown. A bill
  // is marked only while every byte of the job has reached the spooler; a job
  // that lost bytes, or could not be ended, is reported after the clean-up.
  FimDoJob pImpressaoDuplicatas();

  // Messages shown for bills or customers not found.
  int Avisos() const { return avisos_; }

 private:
  void AbrirBaseDados();
  void ModoDireto(bool Bancario);
  void ModoLista(bool Bancario);
  void Avisar(const std::string& mensagem);
  // Closes everything, ignoring failures; false when the printer job did not
  // get through whole.
  bool Limpeza();

  ServicosDoJob servicos_;
  const SlipRenderer& renderer_;
  const std::string& vBanco_;

  std::string ArquivoBaseDados;
  std::string ArquivoConfiguracao;
  std::unique_ptr<Database> BaseDados;
  std::unique_ptr<TableCursor> TabelaDuplicatas;
  std::unique_ptr<TableCursor> TabelaClientes;
  ConfigImpressao ConfigImpressao_;
  std::unique_ptr<MPrinter> impressora_;
  int avisos_ = 0;
  bool envio_relatado_ = false;  // a failed send has already been reported
};

}  // namespace banslip
