#include "job/error_log.h"

#include "values/failure.h"
#include "values/regional.h"
#include "values/text.h"

namespace banslip {

void ErrorLog::Sub_MsgErr_GravaLog(const std::string& mensagem, const std::string& rotina) {
  try {
    // Cleaned as the log line is: the box's one line break is its own.
    ui_.ShowError(WithoutControls(mensagem) + "!\r\n(" + rotina + ")");
    const std::string linha = mensagem + "! (" + program_.name + ":" + rotina + ")";
    sub_Gava_Log("Err", linha, true);
  } catch (const Failure& falha) {
    ui_.ShowError(WithoutControls(FailureMessage(falha)) + "! (Rotinas_All.Sub_MsgErr_GravaLog)");
  }
}

void ErrorLog::sub_Gava_Log(const std::string& nome_log, const std::string& linha,
                            bool com_data_hora) {
  try {
    const std::string pasta = LogFolder();
    pCriarPasta(pasta);
    const std::string arquivo = pasta + "Log_" + nome_log + ".txt";
    // The window answers while the line is written. Whether or not the file
    // exists it is opened for appending, so there is no need to ask: an
    // existing log that cannot be read must not be emptied by a fresh create.
    ui_.ProcessPendingEvents();
    std::string texto;
    if (com_data_hora) texto = FormatDate(clock_.Now(), "yyyy/mm/dd hh:mm:ss") + " ";
    texto += WithoutControls(linha);
    texto += "\r\n";
    files_.AppendToFile(arquivo, Utf8ToCp1252(texto));
  } catch (Failure& falha) {
    AddWhatToDo(falha);
    ui_.ShowError(WithoutControls(FailureMessage(falha)) + "! (Zurozezari.sub_Gava_Log)");
  }
}

std::optional<Failure> ErrorLog::VerificarGravacao() {
  // Nothing is made: a log that exists tells that a failure came.
  const std::string pasta = LogFolder();
  std::optional<Failure> falha = fPastaExiste(pasta) ? files_.CheckWritable(pasta + "Log_Err.txt")
                                                     : files_.CheckWritable(pasta);
  if (falha) AddWhatToDo(*falha);
  return falha;
}

void ErrorLog::AddWhatToDo(Failure& falha) const {
  if (falha.number != err::kPermissionDenied) return;
  // The usual cause: a user the package's group does not hold yet.
  falha.description += ": este usuário não pode gravar na pasta do log '" + LogFolder() +
                       "'. Numa instalação pelo pacote, inclua-o no grupo banslip "
                       "(adduser USUARIO banslip) e entre de novo no sistema";
}

bool ErrorLog::fPastaExiste(const std::string& caminho) {
  return files_.IsFolder(caminho);
}

void ErrorLog::pCriarPasta(const std::string& caminho) {
  if (!fPastaExiste(caminho)) files_.CreateFolder(caminho);
}

std::string ErrorLog::LogFolder() const {
  std::string pasta = program_.folder;
  if (pasta.empty() || pasta.back() != '/') pasta += '/';
  return pasta + "LOGs/";
}

}  // namespace banslip
