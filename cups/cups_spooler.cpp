#include "cups/cups_spooler.h"

#include <cups/cups.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "cups/cups_job_record.h"

namespace banslip {
namespace {

// The queue `queue`'s URI on the server: its name percent-encoded, as the
// server reads it back; a '%' or an accented letter, which a queue's name
// may hold, would otherwise name another queue or none.
std::string QueueUri(const std::string& queue) {
  char uri[HTTP_MAX_URI];
  if (httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0,
                       "/printers/%s", queue.c_str()) < HTTP_URI_STATUS_OK) {
    return "ipp://localhost/printers/" + queue;
  }
  return uri;
}

// The resource part of QueueUri.
std::string QueueResource(const std::string& queue) {
  const std::string uri = QueueUri(queue);
  return uri.substr(uri.find("/printers/"));
}

// Characters that no CUPS queue name holds; refused before the name goes into
// a request URI. '/' stays: it separates a destination's instance.
bool CanBeDestination(const std::string& name) {
  if (name.empty()) return false;
  for (char c : name) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (b <= ' ' || b == 0x7F || c == '#' || c == '?' || c == '\\' || c == '"' || c == '\'') {
      return false;
    }
  }
  return true;
}

bool Succeeded(ipp_status_t status) {
  return status < IPP_STATUS_REDIRECTION_OTHER_SITE;
}

std::string Duration(std::chrono::milliseconds limit) {
  if (limit.count() % 1000 == 0) return std::to_string(limit.count() / 1000) + " s";
  return std::to_string(limit.count()) + " ms";
}

// Sends `request` (taking it) on `http` and reads the answer; nullptr when
// either fails (cupsLastError says why). As cupsDoRequest, but for one thing:
// libcups asks there for a "100 Continue" and waits up to a second for it,
// calling nothing back meanwhile, so that a server gone silent would hold a
// stop signal that long. The small requests made here need no such leave. A
// server that asks who is asking gets the request again through
// cupsDoRequest, which answers that.
ipp_t* Ask(http_t* http, ipp_t* request, const char* resource) {
  httpClearFields(http);
  httpSetField(http, HTTP_FIELD_CONTENT_TYPE, "application/ipp");
  httpSetLength(http, ippLength(request));
  bool sent = httpPost(http, resource) == 0;
  while (sent) {
    const ipp_state_t state = ippWrite(http, request);
    if (state == IPP_STATE_DATA) break;
    sent = state != IPP_STATE_ERROR;
  }
  ipp_t* response = sent ? cupsGetResponse(http, resource) : nullptr;
  if (response == nullptr && httpGetStatus(http) == HTTP_STATUS_UNAUTHORIZED) {
    return cupsDoRequest(http, request, resource);
  }
  ippDelete(request);
  return response;
}

// Get-Job-Attributes for job `id`, asking for what a CupsJobRecord holds.
ipp_t* JobAttributesRequest(int id) {
  ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
  const std::string uri = "ipp://localhost/jobs/" + std::to_string(id);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               cupsUser());
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                kJobRecordAttributeCount, nullptr, kJobRecordAttributes);
  return request;
}

}  // namespace

using SteadyClock = std::chrono::steady_clock;

// How often a wait that makes no progress looks at its deadline and at the
// stop signals.
constexpr std::chrono::milliseconds kWaitStep{50};
// Connecting waits inside libcups, which calls nothing back meanwhile: it is
// tried for this long at a time, the deadline and the signals looked at in
// between. A server on this machine or the office's network answers well
// within it.
constexpr std::chrono::milliseconds kConnectSlice{250};
// What a cancel may wait once the server has let a wait run out: enough for a
// server that is only slow. One that has stopped drops the request with the
// connection, and never completes the cut-off document either.
constexpr std::chrono::milliseconds kCancelOnSilentServer{1000};

namespace {

// One job: its connections to the server and where its document stands.
class CupsPrintJob : public PrintJob {
 public:
  CupsPrintJob(std::chrono::milliseconds wait_limit, InterruptionWatch* interruptions,
               std::string queue)
      : wait_limit_(wait_limit), interruptions_(interruptions), queue_(std::move(queue)) {}

  ~CupsPrintJob() override {
    if (job_id_ != 0 && !ended_) Cancel();
    if (http_ != nullptr) httpClose(http_);
    DropSide();
  }

  int64_t Number() const override { return job_id_; }
  std::string Stamp() const override { return stamp_; }

  // Connects and looks the queue up: no job (the failure in `*why`) when the
  // server cannot be reached or has no such queue; a job broken from the
  // start when the server did not answer in time.
  static std::unique_ptr<CupsPrintJob> Find(std::chrono::milliseconds wait_limit,
                                            InterruptionWatch* interruptions,
                                            const std::string& printer_name, Failure* why) {
    // "queue/instance" names an instance of the queue's options; the job goes
    // to the queue.
    auto job = std::make_unique<CupsPrintJob>(wait_limit, interruptions,
                                              printer_name.substr(0, printer_name.find('/')));
    job->Arm();
    job->http_ = job->Connect();
    if (job->http_ == nullptr) {
      *why = job->Failed("a impressora não pôde ser procurada no servidor de impressão", nullptr);
      return nullptr;
    }
    // The lookup goes over the job's own connection, one plain request:
    // libcups' own lookup would wait on its default connection, which no
    // deadline bounds.
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    const std::string uri = QueueUri(job->queue_);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 cupsUser());
    static const char* const kAsked[] = {"printer-name", "printer-is-accepting-jobs"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  std::size(kAsked), nullptr, kAsked);
    ipp_t* response = Ask(job->http_, request, "/");
    ipp_attribute_t* name =
        response != nullptr ? ippFindAttribute(response, "printer-name", IPP_TAG_NAME) : nullptr;
    if (Succeeded(cupsLastError()) && name != nullptr) {
      job->queue_ = ippGetString(name, 0, nullptr);
      ipp_attribute_t* accepting =
          ippFindAttribute(response, "printer-is-accepting-jobs", IPP_TAG_BOOLEAN);
      job->accepting_ = accepting == nullptr || ippGetBoolean(accepting, 0) != 0;
    } else if (job->gave_up_) {
      // No answer is not "no such printer": the job carries the failure, so
      // that the run reports it rather than ending as if the name were wrong.
      job->Break(
          job->Failed("a impressora não pôde ser procurada no servidor de impressão", job->http_));
    } else {
      *why =
          job->Fault("a impressora não existe no servidor de impressão", job->Detail(job->http_));
      job.reset();
    }
    ippDelete(response);
    return job;
  }

  // Why a job found by Find could not be created: the queue refuses jobs.
  std::optional<Failure> Refusal() const {
    if (broken()) return failure();
    if (accepting_) return std::nullopt;
    return Fault("a fila não aceita trabalhos",
                 "o administrador a fechou; reabra-a com: cupsaccept " + queue_);
  }

  // The names of the server's queues, sorted; empty when it cannot be asked.
  static std::vector<std::string> Queues(std::chrono::milliseconds wait_limit,
                                         InterruptionWatch* interruptions) {
    CupsPrintJob asker(wait_limit, interruptions, "");
    asker.Arm();
    asker.http_ = asker.Connect();
    if (asker.http_ == nullptr) return {};
    ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 cupsUser());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                 "printer-name");
    ipp_t* response = Ask(asker.http_, request, "/");
    std::vector<std::string> names;
    for (ipp_attribute_t* name = response != nullptr
                                     ? ippFindAttribute(response, "printer-name", IPP_TAG_NAME)
                                     : nullptr;
         name != nullptr; name = ippFindNextAttribute(response, "printer-name", IPP_TAG_NAME)) {
      names.emplace_back(ippGetString(name, 0, nullptr));
    }
    ippDelete(response);
    std::sort(names.begin(), names.end());
    return names;
  }

  // What became of job `number` of the queue `printer_name`, as the server
  // tells it now.
  static JobFateAnswer Fate(std::chrono::milliseconds wait_limit, InterruptionWatch* interruptions,
                            const std::string& printer_name, int number,
                            const std::string& stamp) {
    CupsPrintJob asker(wait_limit, interruptions, printer_name.substr(0, printer_name.find('/')));
    asker.Arm();
    asker.http_ = asker.Connect();
    if (asker.http_ == nullptr) return {JobFate::kUnknown, asker.Unanswered(nullptr)};
    ipp_t* response = Ask(asker.http_, JobAttributesRequest(number), "/");
    JobFateAnswer answer;
    if (response != nullptr && Succeeded(cupsLastError())) {
      answer = FateOf(ReadJobRecord(response), asker.queue_, stamp);
    } else if (response != nullptr && cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND) {
      // A server that lost its state (killed before it wrote its jobs down)
      // forgets them, and gives their numbers again.
      answer = {JobFate::kUnknown, "o servidor de impressão não tem registro dele"};
    } else {
      answer = {JobFate::kUnknown, asker.Unanswered(asker.http_)};
    }
    ippDelete(response);
    return answer;
  }

  // Creates the job titled `document_name` and starts its one raw document.
  void Start(const std::string& document_name) {
    if (broken()) return;
    Arm();
    job_id_ = cupsCreateJob(http_, queue_.c_str(), document_name.c_str(), 0, nullptr);
    if (job_id_ == 0) {
      Break(Failed("o trabalho não pôde ser criado", http_));
      return;
    }
    // A server that loses its records gives the same number to a later job:
    // what became of this one is asked by its uuid too.
    Arm();
    ipp_t* record = Ask(http_, JobAttributesRequest(job_id_), "/");
    if (record != nullptr && Succeeded(cupsLastError())) stamp_ = ReadJobRecord(record).stamp;
    ippDelete(record);
    if (stamp_.empty()) {
      Break(Failed("o trabalho criado não pôde ser identificado", http_));
      Cancel();
      return;
    }
    // The only document of the job (last_document 1): when it is complete the
    // job is complete.
    Arm();
    if (cupsStartDocument(http_, queue_.c_str(), job_id_, document_name.c_str(), CUPS_FORMAT_RAW,
                          1) != HTTP_STATUS_CONTINUE) {
      Break(Failed("o documento não pôde ser iniciado", http_));
      Cancel();
      return;
    }
    streaming_ = true;
    stream_whole_ = true;
  }

 protected:
  std::optional<Failure> Send(std::string_view bytes) override {
    // libcups takes a write of length 0 as the end of the request body: the
    // rest of the job would be lost.
    if (bytes.empty()) return std::nullopt;
    Arm();
    if (cupsWriteRequestData(http_, bytes.data(), bytes.size()) != HTTP_STATUS_CONTINUE) {
      return Torn("o envio ao servidor de impressão falhou");
    }
    return std::nullopt;
  }

  std::optional<Failure> PassOn() override {
    // libcups keeps small writes in its buffer; they are taken once the
    // server has them.
    Arm();
    if (httpFlushWrite(http_) < 0) return Torn("o envio ao servidor de impressão falhou");
    // Bytes the server took for a job it has since dropped print nowhere.
    return StillStands();
  }

  std::optional<Failure> Complete() override {
    if (!streaming_) return std::nullopt;  // never started: broken from the start
    // Bytes lost in the middle would print as garbage: better no job at all.
    // A stream a stop signal left whole, at its last flush, holds only whole
    // slips, those of every bill marked among them: it is handed in.
    if (broken() && !(interrupted_ && stream_whole_)) {
      Cancel();
      return std::nullopt;
    }
    streaming_ = false;
    Arm();
    if (!DocumentConfirmed()) {
      if (gave_up_ && cut_) {
        // The end of the document went out, or the server never sees the
        // document whole and prints none of it: a cancel could only lose
        // the slips of bills already marked. Unanswered, the server is not
        // known to hold the job: it is not handed in, and the failure is no
        // interruption, which would pass for a job handed in.
        ended_ = true;
        gave_up_ = cut_ = false;
        interrupted_ = true;
        return Fault("o fim do documento não foi confirmado",
                     "um sinal de parada interrompeu a espera pela resposta do servidor de "
                     "impressão, que talvez ainda imprima o trabalho");
      }
      Failure refused = Failed("o servidor de impressão não aceitou o documento", http_);
      Cancel();
      return refused;
    }
    ended_ = true;
    if (broken()) {
      // Only a job a stop signal broke, its stream whole, gets this far.
      HandedIn();
      return std::nullopt;
    }
    // A cancel that came after the last flush shows only now; a server that
    // cannot tell leaves it unknown whether it holds the job.
    std::optional<Failure> dropped = StillStands();
    if (!dropped) HandedIn();
    return dropped;
  }

 private:
  // Ends the document and reads the server's answer to it: true only when an
  // answer came and told success. Not cupsFinishDocument: it answers
  // cupsLastError(), which a wait cut short before any answer leaves at the
  // previous request's success, so that a server that never saw the end of
  // the document would count as holding the job.
  bool DocumentConfirmed() {
    const std::string resource = QueueResource(queue_);
    ipp_t* answer = cupsGetResponse(http_, resource.c_str());
    const bool confirmed = answer != nullptr && Succeeded(ippGetStatusCode(answer));
    ippDelete(answer);
    return confirmed;
  }

  // The failure of step `what`, which failed on `connection` (nullptr: no
  // connection could be made): the interrupted wait when a stop signal ended
  // it, else `what` and why.
  Failure Failed(const std::string& what, http_t* connection) {
    if (gave_up_ && std::exchange(cut_, false)) {
      gave_up_ = false;
      interrupted_ = true;
      std::string awaited = "pelo servidor de impressão (fila '" + queue_ + "'";
      if (job_id_ != 0) awaited += ", trabalho " + std::to_string(job_id_);
      return InterruptedWait(awaited + ")");
    }
    return Fault(what, Detail(connection));
  }

  // Why a question to the server on `connection` (nullptr: none could be
  // made) got no answer, in the operator's words.
  std::string Unanswered(http_t* connection) {
    if (gave_up_ && std::exchange(cut_, false)) {
      gave_up_ = false;
      return "a espera pelo servidor de impressão foi interrompida por um sinal de parada";
    }
    return Detail(connection);
  }

  // The failure of a write of the document, `what`, that may have left part
  // of it on its way: the server can never complete the document, so nothing
  // of the job prints. Even when a stop signal ended the wait, the job is
  // lost, and reported as lost.
  Failure Torn(const std::string& what) {
    stream_whole_ = false;
    if (gave_up_ && cut_) {
      gave_up_ = cut_ = false;
      interrupted_ = true;
      return Fault(what,
                   "um sinal de parada interrompeu a espera pelo servidor de impressão no "
                   "meio do documento, que não será impresso");
    }
    return Fault(what, Detail(http_));
  }

  // Why the last call on `connection` failed; nullptr: no connection could be
  // made.
  std::string Detail(http_t* connection) {
    if (std::exchange(gave_up_, false)) {
      return "o servidor de impressão não respondeu em " + Duration(wait_limit_);
    }
    if (connection == nullptr) {
      return std::string("não foi possível conectar ao servidor de impressão '") + cupsServer() +
             "' (ele está funcionando? CUPS_SERVER e client.conf dizem qual é)";
    }
    const int error = httpError(connection);
    std::string why = error != 0 ? std::strerror(error) : cupsLastErrorString();
    // The report ends the sentence itself.
    while (!why.empty() && why.back() == '.') why.pop_back();
    return why;
  }

  // `what` happened, `detail` tells why; the description names the queue and
  // the job.
  Failure Fault(const std::string& what, const std::string& detail) const {
    std::string description = "Erro de E/S do dispositivo: " + what + " (fila '" + queue_ + "'";
    if (job_id_ != 0) description += ", trabalho " + std::to_string(job_id_);
    description += "): " + detail;
    return Failure{err::kDeviceIoError, description};
  }

  // The next exchange with the server may wait `allowance` in all: each
  // exchange (a lookup, a request, a flush) gets its own.
  void Arm(std::chrono::milliseconds allowance) { deadline_ = SteadyClock::now() + allowance; }
  void Arm() { Arm(wait_limit_); }

  // libcups calls this each time a wait has made no progress for a step;
  // answering 0 makes the waiting call fail instead of waiting on.
  static int KeepWaiting(http_t* /*http*/, void* data) {
    CupsPrintJob* job = static_cast<CupsPrintJob*>(data);
    return job->GiveUpAfter(job->WaitUnderWay()) ? 0 : 1;
  }

  InterruptibleWait WaitUnderWay() const { return InterruptibleWait(interruptions_, deadline_); }

  // True, noting why, when `wait` may last no longer.
  bool GiveUpAfter(InterruptibleWait wait) {
    if (wait.Left().count() > 0) return false;
    gave_up_ = true;
    cut_ = wait.Interrupted();
    if (!cut_) silent_ = true;
    return true;
  }

  // A connection to the server whose every wait ends at the deadline of the
  // exchange under way; nullptr when the server cannot be reached.
  http_t* Connect() {
    InterruptibleWait wait = WaitUnderWay();
    for (;;) {
      const std::chrono::milliseconds slice = std::min(wait.Left(), kConnectSlice);
      if (slice.count() == 0) {
        // Only a stop signal tells more than that the server could not be
        // reached.
        if (wait.Interrupted()) gave_up_ = cut_ = true;
        return nullptr;
      }
      const auto start = SteadyClock::now();
      http_t* connection =
          httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                       static_cast<int>(slice.count()), nullptr);
      if (connection != nullptr) {
        const auto step = std::min(wait_limit_, kWaitStep);
        httpSetTimeout(connection, static_cast<double>(step.count()) / 1000.0, KeepWaiting, this);
        return connection;
      }
      // Refused, or no such server: told at once, not for want of time.
      if (SteadyClock::now() - start < slice / 2) return nullptr;
    }
  }

  // The connection for the job's state and cancel; nullptr when the server
  // cannot be reached.
  http_t* Side() {
    if (side_ == nullptr) side_ = Connect();
    return side_;
  }

  // After a failed request the connection may still hold part of it.
  void DropSide() {
    if (side_ != nullptr) httpClose(side_);
    side_ = nullptr;
  }

  // Nothing while the server holds the job (pending, held, printing or done);
  // the failure when it cancelled, aborted or stopped it or could not tell.
  std::optional<Failure> StillStands() {
    Arm();
    http_t* connection = Side();
    if (connection == nullptr) {
      return Failed("o estado do trabalho não pôde ser consultado", nullptr);
    }
    ipp_t* response = Ask(connection, JobAttributesRequest(job_id_), "/");
    if (!Succeeded(cupsLastError()) || response == nullptr) {
      Failure unknown = Failed("o estado do trabalho não pôde ser consultado", connection);
      ippDelete(response);
      DropSide();
      return unknown;
    }
    const CupsJobRecord record = ReadJobRecord(response);
    ippDelete(response);
    if (record.state == 0) {
      return Fault("o estado do trabalho não pôde ser consultado",
                   "o servidor de impressão não o disse");
    }
    if (std::optional<DroppedJob> dropped = Dropped(record)) {
      return Fault(dropped->what, dropped->reasons);
    }
    return std::nullopt;
  }

  // A job not completed must not print: drop the unfinished request, then ask
  // the server (on the other connection) to cancel the job.
  void Cancel() {
    if (streaming_ && http_ != nullptr) {
      httpClose(http_);
      http_ = nullptr;
    }
    streaming_ = false;
    if (job_id_ != 0 && !ended_) {
      Arm(silent_ ? std::min(wait_limit_, kCancelOnSilentServer) : wait_limit_);
      if (http_t* connection = Side(); connection != nullptr) {
        ipp_t* request = ippNewRequest(IPP_OP_CANCEL_JOB);
        const std::string uri = "ipp://localhost/jobs/" + std::to_string(job_id_);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.c_str());
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                     cupsUser());
        ippDelete(Ask(connection, request, "/jobs/"));
      }
    }
    ended_ = true;  // nothing more happens to this job
  }

  std::chrono::milliseconds wait_limit_;
  InterruptionWatch* interruptions_;  // may be null
  std::string queue_;                 // the destination's name as the server knows it
  http_t* http_ = nullptr;            // the job's own connection: the document streams on it
  http_t* side_ = nullptr;            // the job's state and its cancel, while `http_` is busy
  SteadyClock::time_point deadline_;  // of the exchange with the server under way
  bool gave_up_ = false;              // a wait ran out since the last Detail
  bool cut_ = false;                  // ... for a stop signal, not for its own limit
  bool silent_ = false;               // a wait of this job ran out at its own limit
  bool interrupted_ = false;          // a stop signal cut a wait of this job short
  int job_id_ = 0;                    // 0 until the job is created
  std::string stamp_;                 // its job-uuid's digits, once created
  bool streaming_ = false;            // document started, not yet finished
  bool accepting_ = true;             // the queue takes jobs (as Find found it)
  bool stream_whole_ = false;         // every byte written so far went out in order
  bool ended_ = false;
};

}  // namespace

CupsSpooler::CupsSpooler(std::chrono::milliseconds wait_limit, InterruptionWatch* interruptions)
    : wait_limit_(std::max(wait_limit, std::chrono::milliseconds(1))),
      interruptions_(interruptions) {}

namespace {

Failure NoDestination(const std::string& printer_name) {
  return Failure{err::kDeviceIoError, "Erro de E/S do dispositivo: '" + printer_name +
                                          "' não pode ser o nome de uma impressora do servidor de "
                                          "impressão: um nome de fila não tem espaços nem os "
                                          "caracteres # ? \\ \" '"};
}

}  // namespace

OpenedJob CupsSpooler::Open(const std::string& printer_name, const std::string& document_name) {
  if (!CanBeDestination(printer_name)) return {nullptr, NoDestination(printer_name)};
  Failure why;
  std::unique_ptr<CupsPrintJob> job =
      CupsPrintJob::Find(wait_limit_, interruptions_, printer_name, &why);
  if (job == nullptr) return {nullptr, std::move(why)};
  job->Start(document_name);
  return {std::move(job), {}};
}

std::optional<Failure> CupsSpooler::Check(const std::string& printer_name) {
  if (!CanBeDestination(printer_name)) return NoDestination(printer_name);
  Failure why;
  const std::unique_ptr<CupsPrintJob> job =
      CupsPrintJob::Find(wait_limit_, interruptions_, printer_name, &why);
  if (job == nullptr) return why;
  return job->Refusal();
}

JobFateAnswer CupsSpooler::Fate(const std::string& printer_name, const ServerJob& job) {
  const int64_t number = job.number;
  if (!CanBeDestination(printer_name)) {
    return {JobFate::kUnknown, NoDestination(printer_name).description};
  }
  if (number <= 0 || number > std::numeric_limits<int>::max()) {
    return {JobFate::kUnknown, "não é o número de um trabalho do servidor de impressão"};
  }
  return CupsPrintJob::Fate(wait_limit_, interruptions_, printer_name, static_cast<int>(number),
                            job.stamp);
}

std::vector<std::string> CupsSpooler::Printers() {
  return CupsPrintJob::Queues(wait_limit_, interruptions_);
}

}  // namespace banslip
