// Failure reports: the operator's error box and one line in the log file
// "LOGs/Log_Err.txt" beside the executable.
//
// Nothing here fails towards its caller: every failure inside is caught and
// shown in a box of its own.
#pragma once

#include <optional>
#include <string>

#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/program_location.h"
#include "platform/user_interface.h"
#include "values/failure.h"

namespace banslip {

class ErrorLog {
 public:
  // All references must outlive the ErrorLog. `ui` shows the boxes; the log
  // hands it to nobody.
  ErrorLog(UserInterface& ui, FileSystem& files, Clock& clock, ProgramLocation program)
      : ui_(ui), files_(files), clock_(clock), program_(std::move(program)) {}

  // Shows `mensagem` + "!" CR LF "(" + `rotina` + ")" in an error box, waits for
  // OK, then appends the line `mensagem` + "! (" + program name + ":" + `rotina`
  // + ")" with its timestamp to the log.
  void Sub_MsgErr_GravaLog(const std::string& mensagem, const std::string& rotina);

  // Appends one line (Windows-1252, ended by CR LF) to "Log_" + `nome_log` +
  // ".txt" in the log folder, with "yyyy/mm/dd hh:mm:ss " in front when
  // `com_data_hora`. Every control character in `linha` (CR and LF among
  // them) is written as a space, so one call is always exactly one line. A
  // failure (the log file being anything but a regular file among them) shows
  // its own box and loses the line.
  void sub_Gava_Log(const std::string& nome_log, const std::string& linha, bool com_data_hora);

  // Whether a failure could be logged now: the log's folder and its file
  // "Log_Err.txt" could be made or written, as a line would make and write
  // them; nothing is made, written or shown. Nothing when it could; else the
  // failure, saying what to do.
  std::optional<Failure> VerificarGravacao();

  // The log folder: the executable's folder + "/LOGs/".
  std::string LogFolder() const;

 private:
  // Adds to `falha`, a failure to write the log, what the operator can do.
  void AddWhatToDo(Failure& falha) const;
  // The log's folder helpers.
  bool fPastaExiste(const std::string& caminho);
  // Creates the folder when missing; throws Failure when it cannot.
  void pCriarPasta(const std::string& caminho);

  UserInterface& ui_;
  FileSystem& files_;
  Clock& clock_;
  ProgramLocation program_;
};

}  // namespace banslip
