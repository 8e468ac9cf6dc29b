/*
 * Turns the IPP answer about one job into a plain record and draws two separate verdicts from it.
 * ReadJobRecord does all the parsing, and the functions after it look only at the record, so they
 * need no connection. Dropped serves a job still being sent and asks just whether the server gave
 * it up; FateOf serves a job from an earlier run and must decide whether paper may have come out.
 * Where the evidence is ambiguous FateOf answers kUnknown, with Portuguese text saying why.
 */
#include "cups/cups_job_record.h"

#include <strings.h>

#include <algorithm>
#include <string_view>

namespace banslip {
namespace {

// An integer time the server gave; none for "no-value" (never happened).
std::optional<std::time_t> TimeOf(ipp_t* answer, const char* name) {
  ipp_attribute_t* time = ippFindAttribute(answer, name, IPP_TAG_INTEGER);
  // Zero and negative values count as no time too, so a caller need only test whether the optional
  // is set.
  if (time == nullptr || ippGetInteger(time, 0) <= 0) return std::nullopt;
  return static_cast<std::time_t>(ippGetInteger(time, 0));
}

// "04/01/2027 10:12", in this machine's time zone.
std::string Brazilian(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char text[32];
  std::strftime(text, sizeof text, "%d/%m/%Y %H:%M", &local);
  return text;
}

bool Incoming(const CupsJobRecord& record) {
  return std::find(record.reasons.begin(), record.reasons.end(), "job-incoming") !=
         record.reasons.end();
}

// Two reasons "a" and "b" give "a, b". An empty list gives a fixed phrase, so the parentheses in
// FateOf's messages are never left empty.
std::string Joined(const std::vector<std::string>& reasons) {
  std::string joined;
  for (const std::string& reason : reasons) {
    if (!joined.empty()) joined += ", ";
    joined += reason;
  }
  return joined.empty() ? "sem motivo informado" : joined;
}

const char* Waiting(int state) {
  switch (state) {
    case IPP_JSTATE_PENDING:
      return "na fila";
    case IPP_JSTATE_HELD:
      return "retido";
    case IPP_JSTATE_PROCESSING:
      return "sendo impresso";
    default:
      // FateOf calls this for four states only, so here the default means stopped.
      return "parado";
  }
}

}  // namespace

// An attribute missing from the answer leaves its field at the default, and state 0 is what later
// reads as "not told". The answer is only read: freeing it stays with the caller.
CupsJobRecord ReadJobRecord(ipp_t* answer) {
  CupsJobRecord record;
  if (ipp_attribute_t* state = ippFindAttribute(answer, "job-state", IPP_TAG_ENUM)) {
    record.state = ippGetInteger(state, 0);
  }
  ipp_attribute_t* reasons = ippFindAttribute(answer, "job-state-reasons", IPP_TAG_KEYWORD);
  for (int i = 0; reasons != nullptr && i < ippGetCount(reasons); ++i) {
    const std::string reason = ippGetString(reasons, i, nullptr);
    // "none" is left out so that an empty list means no reason was given, which FateOf tests for
    // held jobs.
    if (reason != "none") record.reasons.push_back(reason);
  }
  record.processing = TimeOf(answer, "time-at-processing");
  record.completed = TimeOf(answer, "time-at-completed");
  if (ipp_attribute_t* uri = ippFindAttribute(answer, "job-printer-uri", IPP_TAG_URI)) {
    // Decoded: the server percent-encodes a name's '%' and accented letters.
    char scheme[32], user[256], host[256], resource[1024];
    int port = 0;
    const char* text = ippGetString(uri, 0, nullptr);
    // A URI that cannot be split is used as it came, undecoded.
    const std::string path =
        httpSeparateURI(HTTP_URI_CODING_ALL, text, scheme, sizeof scheme, user, sizeof user, host,
                        sizeof host, &port, resource, sizeof resource) >= HTTP_URI_STATUS_OK
            ? resource
            : text;
    // "/printers/caixa" gives "caixa". Without any slash rfind returns npos, and npos + 1 wraps to
    // 0, which keeps the whole text.
    record.queue = path.substr(path.rfind('/') + 1);
  }
  if (ipp_attribute_t* name = ippFindAttribute(answer, "job-name", IPP_TAG_NAME)) {
    record.name = ippGetString(name, 0, nullptr);
  }
  if (ipp_attribute_t* uuid = ippFindAttribute(answer, "job-uuid", IPP_TAG_URI)) {
    record.stamp = JobStamp(ippGetString(uuid, 0, nullptr));
  }
  return record;
}

std::string JobStamp(const std::string& uuid) {
  std::string stamp;
  // The prefix must go before the filtering: the "d" of "uuid" is itself a hexadecimal digit and
  // would end up in the stamp.
  const std::string_view digits = std::string_view(uuid).starts_with("urn:uuid:")
                                      ? std::string_view(uuid).substr(9)
                                      : std::string_view(uuid);
  for (const char c : digits) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) {
      stamp += c;
    } else if (c >= 'A' && c <= 'F') {
      stamp += static_cast<char>(c - 'A' + 'a');
    }
  }
  return stamp;
}

std::optional<DroppedJob> Dropped(const CupsJobRecord& record) {
  const char* what = nullptr;
  switch (record.state) {
    case IPP_JSTATE_STOPPED:
      what = "o servidor de impressão parou o trabalho";
      break;
    case IPP_JSTATE_CANCELED:
      what = "o servidor de impressão cancelou o trabalho";
      break;
    case IPP_JSTATE_ABORTED:
      what = "o servidor de impressão abortou o trabalho";
      break;
    // A completed job lands here as well, so one that printed before it was asked about is no
    // failure.
    default:
      return std::nullopt;
  }
  return DroppedJob{what, Joined(record.reasons)};
}

JobFateAnswer FateOf(const CupsJobRecord& record, const std::string& queue,
                     const std::string& stamp) {
  // The stamp is compared before queue and state, since those of another job would prove nothing.
  // A record without a uuid has an empty stamp and fails against any stamp asked for.
  if (!stamp.empty() && record.stamp != stamp) {
    return {JobFate::kUnknown,
            "o servidor de impressão deu esse número a outro trabalho: reiniciado sem o registro "
            "dos trabalhos, ele não sabe mais o que foi feito deste"};
  }
  // The server tells its queues apart as CUPS does, ignoring the case of
  // ASCII letters only.
  if (record.queue.empty() || strcasecmp(record.queue.c_str(), queue.c_str()) != 0) {
    return {JobFate::kUnknown,
            "o servidor de impressão tem um trabalho com esse número, mas da fila '" +
                record.queue + "' ('" + record.name + "')"};
  }
  switch (record.state) {
    case IPP_JSTATE_COMPLETED:
      return {JobFate::kPrinted,
              "concluído pelo servidor de impressão" +
                  (record.completed ? " em " + Brazilian(*record.completed) : std::string())};
    case IPP_JSTATE_PENDING:
    case IPP_JSTATE_HELD:
    case IPP_JSTATE_PROCESSING:
    // Stopped counts as still held here, although Dropped reports it as lost to a job being sent.
    case IPP_JSTATE_STOPPED:
      if (Incoming(record)) {
        return {JobFate::kNotPrinted,
                "o documento nunca chegou inteiro ao servidor de impressão, que não o imprimirá"};
      }
      // A server restarted forgets that a document is still incoming: the
      // job of a writer killed mid-document comes back held, with no reason
      // given, and the server may one day print what it got.
      if (record.state == IPP_JSTATE_HELD && record.reasons.empty()) {
        return {JobFate::kUnknown,
                "retido pelo servidor de impressão sem motivo informado: o documento talvez não "
                "tenha chegado inteiro (o servidor foi reiniciado?)"};
      }
      return {JobFate::kHeldWhole, std::string("o servidor de impressão tem o trabalho inteiro (") +
                                       Waiting(record.state) + ": " + Joined(record.reasons) + ")"};
    case IPP_JSTATE_CANCELED:
    case IPP_JSTATE_ABORTED: {
      const char* what = record.state == IPP_JSTATE_CANCELED ? "cancelado" : "abortado";
      // Without a processing time no page was begun, so the answer can be a definite no.
      if (!record.processing) {
        return {JobFate::kNotPrinted,
                std::string(what) + " antes de ser impresso (" + Joined(record.reasons) + ")"};
      }
      return {JobFate::kUnknown, std::string(what) + " depois de começar a ser impresso em " +
                                     Brazilian(*record.processing) +
                                     ": parte dele pode ter saído no papel (" +
                                     Joined(record.reasons) + ")"};
    }
    default:
      return {JobFate::kUnknown, "o servidor de impressão não disse o estado do trabalho"};
  }
}

}  // namespace banslip
