// The job driver `pImpressaoDuplicatas`: reads the command line, opens the host
// database and the printer, prints each slip and marks each printed bill.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "job/command_line.h"
#include "job/error_log.h"
#include "job/gather_bloqueto.h"
#include "job/job_outcome.h"
#include "job/pending_marca.h"
#include "job/print_settings.h"
#include "platform/clock.h"
#include "platform/database.h"
#include "platform/interruption_watch.h"
#include "platform/profile_reader.h"
#include "platform/spooler.h"
#include "platform/user_interface.h"
#include "printer/m_printer.h"
#include "slip/layout_banco.h"

namespace banslip {

// The services a job works with; all must outlive the job.
struct JobServices {
  DatabaseEngine& engine;
  ProfileReader& profile;
  Spooler& spooler;
  UserInterface& ui;  // the window and the message boxes
  ErrorLog& log;
  Clock& clock;
  InterruptionWatch& interruptions;  // asked between slips; the services' waits give way to it
  std::string SenhaBaseDados;        // never shown or logged
};

// The module state of one run: the command text, the open database and its
// cursors, the settings and the printer channel.
class RotinasBloquetosMatriciais {
 public:
  // `layout` (the bank's form) must outlive the object; `vBanco` is the
  // bank's code each printed bill is marked with.
  RotinasBloquetosMatriciais(JobServices servicos, const LayoutBanco& layout, std::string vBanco)
      : servicos_(std::move(servicos)), layout_(layout), vBanco_(std::move(vBanco)) {}

  // The command line as PrepararComando gives it (trimmed, upper-cased); the
  // job reads its fields in order and leaves it as it is.
  std::string vComando;

  // Runs the job once and tells what it did. Failures are reported through
  // the error log and never thrown; the messages for bills and customers not
  // found are shown. A printer that cannot be opened is reported (which
  // printer, why) and ends the job at once: nothing printed, nothing marked.
  // A slip that fails is reported as "ImprimeBloqueto.pImprimir" once the
  // lines above its failed box and the form feed are sent; its bill is not
  // marked. A bill is marked only while every byte of the job has reached
  // the spooler; a job that lost bytes, or could not be ended, is reported
  // after the clean-up.
  // A signal seen by `interruptions` stops the job before the next slip: the
  // slip being printed is finished and its bill marked, the interruption is
  // logged (signal, slips printed) and the job is closed as at any end, so
  // that the spooler is handed every slip whose bill is marked. A signal that
  // comes while a service waits (a lock, a silent server) ends that wait
  // with failure 18, and the job ends the same way from there: one
  // interruption line, which names the bill printed whose mark the wait left
  // unconfirmed, if any, and nothing printed or marked after.
  JobOutcome pImpressaoDuplicatas();

 private:
  // What seeking a bill of the list found: a message to show (the bill or its
  // customer not found), or its slip gathered.
  struct NextBill {
    std::optional<std::string> message;
    GatheredBloqueto gathered;
  };

  // Opens the database, checks the marks (list mode), reads the settings and
  // opens the printer; false when the printer could not be opened (reported).
  bool Open(bool modo_lista);
  void OpenBaseDados();
  void ModoDireto(CommandFields& comando, bool bancario);
  void ModoLista(CommandFields& comando, bool bancario);
  // Seeks the bill `identificador` and its customer and gathers its slip;
  // nothing of it is shown, logged or printed.
  NextBill SeekAndGather(const std::string& identificador, bool bancario,
                         const std::string& local_pagamento);
  // Prints the bill's slip and, when every byte of it stands, sends its mark.
  // False when the list stops here (the send failure reported).
  bool PrintAndMark(const std::string& identificador, const GatheredBloqueto& gathered);
  // Reports what gathering `gathered` found, lays it out on the bank's form
  // and sends it. True when it was printed whole.
  bool pImprimir(const GatheredBloqueto& gathered);
  // Throws, with what to do, when the marks of TabelaDuplicatas cannot be written.
  void CheckMarcasWritable();
  // Before anything of the next bill is shown, logged or printed: the mark
  // before it confirmed, and no signal come. False when a signal stops the
  // list (reported).
  bool GoOn();
  void ShowMessage(const std::string& mensagem);
  // Shows and logs `falha` as caught in `rotina`; the one way the job reports.
  // A failure 18 (a wait a stop signal cut short) is reported as Interrupted
  // reports the signal, once.
  void Report(const Failure& falha, const char* rotina);
  // Shows and logs `falha` as it is.
  void Log(const Failure& falha, const char* rotina);
  // True, once the interruption has been reported, when a signal asks the
  // job to stop.
  bool Interrupted();
  // Reports `falha`, why the job no longer gets through whole, as the job
  // told it.
  void ReportSendFailure(const Failure& falha);
  // Closes everything, ignoring failures; why the printer job did not get
  // through whole, or nothing when it did.
  std::optional<Failure> CleanUp();

  JobServices servicos_;
  const LayoutBanco& layout_;
  const std::string vBanco_;

  std::string ArquivoBaseDados;
  std::string ArquivoConfiguracao;
  std::unique_ptr<Database> BaseDados;
  std::unique_ptr<TableCursor> TabelaDuplicatas;
  std::unique_ptr<TableCursor> TabelaClientes;
  // Read whole, once, before the printer is opened; only read afterwards.
  std::optional<const ConfigImpressao> ConfigImpressao_;
  std::unique_ptr<MPrinter> impressora_;
  // List mode: the mark of the bill printed last, until it is confirmed.
  std::optional<PendingMarca> marca_;
  JobOutcome outcome_;
  int sinal_ = 0;                // the signal that stopped the job; 0 while none did
  std::optional<int32_t> envio_relatado_;  // the number of the failed send reported, if any
};

}  // namespace banslip
