/*
 * Reads the pending-job tool's arguments and carries out what they ask. ParseHandInArguments comes
 * first; its request goes to HandInPending, which either hands one file to the spooler or lists
 * the jobs that wait, and gives back the exit status. An exception from either branch becomes a
 * printed message and kHandInFailed. Text that comes from the spooler is stripped of control
 * characters before it is printed, so a file's content cannot disturb the terminal.
 */
#include "job/hand_in.h"

#include <utility>

#include "values/failure.h"
#include "values/text.h"

namespace banslip {
namespace {

// Takes `text` uncleaned, because sub_Gava_Log replaces control characters itself. Successful
// hand-ins go to the "Err" log too, beside the failures.
void Log(ErrorLog& log, const std::string& program, const std::string& text) {
  log.sub_Gava_Log("Err", text + "! (" + program + ":" + kRotinaEntrega + ")", true);
}

int List(Spooler& spooler, std::ostream& out) {
  const std::vector<std::string> lines = PendingLines(spooler.Pending());
  if (lines.empty()) {
    out << "Nenhum trabalho pendente: nenhum bloqueto espera ser entregue.\n";
    return kHandInDone;
  }
  out << lines.size()
      << " trabalho(s) pendente(s), com bloquetos de duplicatas já marcadas que a impressora "
         "nunca recebeu; entregue cada um com o comando da sua linha:\n";
  for (const std::string& line : lines) out << "  " << line << "\n";
  return kHandInPendingListed;
}

int HandIn(const std::string& file, bool paper_checked, Spooler& spooler, ErrorLog& log,
           const std::string& program, std::ostream& out) {
  const HandInOutcome outcome = spooler.HandIn(file, paper_checked);
  // The spooler's words quote the file, which may hold anything.
  const std::string said = WithoutControls(outcome.said.description);
  // Only a hand-in that succeeded or failed is logged; the two middle results return before any
  // Log call. kFailed leaves the switch for the shared ending below.
  switch (outcome.result) {
    case HandInResult::kHandedIn:
      out << "Entregue: " << said << "\n";
      Log(log, program, "Trabalho pendente entregue: " + outcome.said.description);
      return kHandInDone;
    case HandInResult::kNothingToDo:
      out << "Nada a entregar: " << said << "\n";
      return kHandInNothingToDo;
    case HandInResult::kCheckPaper:
      out << "Confira o papel antes: " << said << "\n"
          << "Olhe os formulários já impressos nessa impressora: se os bloquetos deste arquivo "
             "não estão lá, rode de novo o mesmo comando com --conferido antes do arquivo.\n";
      return kHandInCheckPaper;
    case HandInResult::kFailed:
      break;
  }
  out << WithoutControls(FailureMessage(outcome.said)) << "! O arquivo ficou como estava.\n";
  Log(log, program, FailureMessage(outcome.said) + " (trabalho pendente não entregue)");
  return kHandInFailed;
}

}  // namespace

// An empty list gives a request without a file, which means the listing. For example,
// "--conferido", "--", "-a" sets paper_checked, ends the options, and takes "-a" as the file.
std::optional<HandInRequest> ParseHandInArguments(const std::vector<std::string>& arguments) {
  HandInRequest request;
  bool options = true;
  for (const std::string& argument : arguments) {
    if (options && argument == "--") {
      options = false;
    } else if (options && argument == "--conferido") {
      request.paper_checked = true;
    } else if (options && argument.starts_with("-")) {
      return std::nullopt;
    } else if (request.file || argument.empty()) {
      // A second file is refused rather than replacing the first, and so is an empty argument,
      // even after "--".
      return std::nullopt;
    } else {
      request.file = argument;
    }
  }
  // Looking at the paper is for one file.
  if (request.paper_checked && !request.file) return std::nullopt;
  return request;
}

int HandInPending(const HandInRequest& request, Spooler& spooler, ErrorLog& log,
                  const std::string& program, std::ostream& out) {
  try {
    if (request.file) {
      return HandIn(*request.file, request.paper_checked, spooler, log, program, out);
    }
    const int status = List(spooler, out);
    // Buffered output may fail only when it is written out, so the stream is flushed before its
    // state decides the status.
    out.flush();
    // A list nobody could read must not pass for shown (an uninstaller reads it).
    return out ? status : kHandInFailed;
  } catch (...) {
    const Failure falha = FailureFromCurrentException();
    out << WithoutControls(FailureMessage(falha)) << "!\n";
    // A listing that fails is only printed, as there is no hand-in to record.
    if (request.file)
      Log(log, program, FailureMessage(falha) + " (trabalho pendente não entregue)");
    return kHandInFailed;
  }
}

std::vector<std::string> PendingLines(const std::vector<PendingJob>& jobs) {
  std::vector<std::string> lines;
  for (const PendingJob& job : jobs) lines.push_back(WithoutControls(job.line));
  return lines;
}

}  // namespace banslip
