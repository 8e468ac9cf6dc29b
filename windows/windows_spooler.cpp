#include "windows/windows_spooler.h"

#include <windows.h>
#include <winspool.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "windows/job_status.h"
#include "windows/spooler_thread.h"
#include "windows/wide_text.h"

namespace banslip {
namespace {

using Answer = SpoolerThread::Answer;

// Gathered bytes are written once this many have piled up, so that a list's
// slips do not all wait in memory for a flush.
constexpr size_t kWriteAtOnce = 64 * 1024;

// What the calls on one opened printer share with the thread that makes
// them, which may outlive whoever gave them.
struct OpenedPrinter {
  HANDLE handle = nullptr;
  DWORD job = 0;  // the document started on it, while it may still print
};
using Printer = std::shared_ptr<OpenedPrinter>;

// The answer of a call that returned `ok`; GetLastError is taken at once, on
// the thread that failed.
Answer Returned(BOOL ok, unsigned long value = 0) {
  Answer answer;
  answer.ok = ok != FALSE;
  answer.error = answer.ok ? 0 : ::GetLastError();
  answer.value = value;
  return answer;
}

SpoolerThread::Call OpenCall(const Printer& printer, const std::string& printer_name) {
  return [printer, name = Widen(printer_name)]() mutable {
    wchar_t raw[] = L"RAW";
    PRINTER_DEFAULTSW defaults{raw, nullptr, PRINTER_ACCESS_USE};
    HANDLE handle = nullptr;
    const Answer answer = Returned(::OpenPrinterW(name.data(), &handle, &defaults));
    if (answer.ok) printer->handle = handle;
    return answer;
  };
}

// Closes the printer, aborting first a document that may not print: Wine's
// ClosePrinter would end it, and so hand it in.
SpoolerThread::Call CloseCall(const Printer& printer, bool abort) {
  return [printer, abort] {
    if (printer->handle != nullptr) {
      if (abort && printer->job != 0) ::AbortPrinter(printer->handle);
      ::ClosePrinter(printer->handle);
      printer->handle = nullptr;
    }
    return Returned(TRUE);
  };
}

// A job's stamp: when the spooler took it, to the millisecond
// ("20270104231300123"). The spooler numbers its jobs from 1 again once
// restarted; the time tells a later job of the same number apart.
std::string JobStampOf(const SYSTEMTIME& submitted) {
  char text[24];
  std::snprintf(text, sizeof text, "%04u%02u%02u%02u%02u%02u%03u", submitted.wYear,
                submitted.wMonth, submitted.wDay, submitted.wHour, submitted.wMinute,
                submitted.wSecond, submitted.wMilliseconds);
  return text;
}

// The job's Status, status text and stamp (value, text and stamp of the
// answer).
SpoolerThread::Call GetJobCall(const Printer& printer, DWORD job) {
  return [printer, job] {
    DWORD needed = 0;
    ::GetJobW(printer->handle, job, 1, nullptr, 0, &needed);
    if (needed == 0) return Returned(FALSE);
    std::vector<BYTE> buffer(needed);
    if (!::GetJobW(printer->handle, job, 1, buffer.data(), needed, &needed)) return Returned(FALSE);
    const auto* info = reinterpret_cast<const JOB_INFO_1W*>(buffer.data());
    Answer answer = Returned(TRUE, info->Status);
    if (info->pStatus != nullptr) answer.text = Narrow(info->pStatus);
    answer.stamp = JobStampOf(info->Submitted);
    return answer;
  };
}

// "Erro de E/S do dispositivo: <what> (impressora 'X'[, trabalho N])".
std::string Described(const std::string& what, const std::string& printer_name, int64_t job) {
  std::string text = "Erro de E/S do dispositivo: " + what + " (impressora '" + printer_name + "'";
  if (job != 0) text += ", trabalho " + std::to_string(job);
  return text + ")";
}

// Why a call on the printer (for the job `job`, 0 for none) did not answer:
// the wait limit ran out, or a stop request cut the wait.
Failure Unanswered(const SpoolerThread& thread, const std::string& what,
                   const std::string& printer_name, int64_t job) {
  if (thread.interrupted()) {
    std::string awaited = "pelo spooler do Windows (impressora '" + printer_name + "'";
    if (job != 0) awaited += ", trabalho " + std::to_string(job);
    return InterruptedWait(awaited + ")");
  }
  return Failure{err::kDeviceIoError, Described(what, printer_name, job) +
                                          ": o spooler do Windows não respondeu em " +
                                          thread.Bound()};
}

// Why OpenPrinterW failed with `error`.
Failure NotOpened(const std::string& printer_name, DWORD error) {
  const std::string reason = error == ERROR_INVALID_PRINTER_NAME
                                 ? std::string("a impressora não existe no Windows")
                                 : "a impressora não pôde ser aberta: " + WindowsErrorText(error);
  return Failure{err::kDeviceIoError,
                 "Erro de E/S do dispositivo: " + reason + " (impressora '" + printer_name + "')"};
}

// The printer opened on `thread`, or why not.
std::optional<Failure> OpenOn(SpoolerThread& thread, const Printer& printer,
                              const std::string& printer_name) {
  if (printer_name.empty()) return NotOpened(printer_name, ERROR_INVALID_PRINTER_NAME);
  const std::optional<Answer> opened = thread.Run(OpenCall(printer, printer_name));
  if (!opened) return Unanswered(thread, "a impressora não pôde ser aberta", printer_name, 0);
  if (!opened->ok) return NotOpened(printer_name, opened->error);
  return std::nullopt;
}

class WindowsPrintJob : public PrintJob {
 public:
  WindowsPrintJob(std::unique_ptr<SpoolerThread> thread, Printer printer, std::string printer_name)
      : thread_(std::move(thread)),
        printer_(std::move(printer)),
        printer_name_(std::move(printer_name)) {}

  ~WindowsPrintJob() override {
    const SpoolerThread::Call close = CloseCall(printer_, !ended_);
    if (thread_->stuck()) {
      thread_->Leave(close);
    } else {
      thread_->Run(close);
    }
  }

  int64_t Number() const override { return job_id_; }
  std::string Stamp() const override { return stamp_; }

  // Breaks the job from the start with `failure`.
  void BreakWith(Failure failure) { Break(std::move(failure)); }

  void Start(const std::string& document_name) {
    const std::optional<Answer> started =
        thread_->Run([printer = printer_, name = Widen(document_name)]() mutable {
          wchar_t raw[] = L"RAW";
          DOC_INFO_1W document{name.data(), nullptr, raw};
          const DWORD id =
              ::StartDocPrinterW(printer->handle, 1, reinterpret_cast<BYTE*>(&document));
          if (id == 0) return Returned(FALSE);
          printer->job = id;
          return Returned(::StartPagePrinter(printer->handle), id);
        });
    const std::string what = "o trabalho não pôde ser iniciado";
    if (!started) {
      Break(Unanswered(*thread_, what, printer_name_, 0));
      return;
    }
    job_id_ = started->value;
    if (!started->ok) {
      Break(Fault(what, started->error));
      return;
    }
    // What tells this job from a later one the spooler gives the same
    // number; a spooler that will not say leaves the number alone to tell.
    const std::optional<Answer> own = thread_->Run(GetJobCall(printer_, static_cast<DWORD>(job_id_)));
    if (!own) {
      Break(Unanswered(*thread_, what, printer_name_, job_id_));
      return;
    }
    if (own->ok) stamp_ = own->stamp;
  }

 protected:
  std::optional<Failure> Send(std::string_view bytes) override {
    gathered_.insert(gathered_.end(), bytes.begin(), bytes.end());
    if (gathered_.size() >= kWriteAtOnce) return WriteGathered();
    return std::nullopt;
  }

  std::optional<Failure> PassOn() override {
    if (auto failure = WriteGathered()) return failure;
    // The bytes written have only reached the spooler, so the job's own state is asked as well.
    return Dropped();
  }

  std::optional<Failure> Complete() override {
    if (job_id_ == 0) return std::nullopt;
    if (!broken()) {
      const std::string what = "o trabalho não pôde ser entregue";
      if (auto failure = PassOn()) {
        Break(*failure);
      } else if (auto page = Step(what, [printer = printer_] {
                   return Returned(::EndPagePrinter(printer->handle));
                 })) {
        Break(*page);
      } else {
        // From here on the spooler may hold the whole job: it is never
        // aborted, whatever the end of the document answers.
        ended_ = true;
        if (auto end = Step(what, [printer = printer_] {
              const Answer answer = Returned(::EndDocPrinter(printer->handle));
              if (answer.ok) printer->job = 0;
              return answer;
            })) {
          if (thread_->stuck() && !thread_->interrupted()) {
            end->description += "; o spooler pode ter recebido o trabalho inteiro";
          }
          return end;
        }
        HandedIn();
        return std::nullopt;
      }
    }
    // A broken job is never handed in: a part of it could only print half a
    // slip. A stuck call keeps the printer: the job's end aborts it after.
    if (!thread_->stuck()) {
      thread_->Run([printer = printer_] {
        const Answer answer = Returned(::AbortPrinter(printer->handle));
        if (answer.ok) printer->job = 0;
        return answer;
      });
      ended_ = true;
    }
    return std::nullopt;
  }

 private:
  // Runs `call` for the step `what`: the failure when it did not answer in
  // time or failed.
  std::optional<Failure> Step(const std::string& what, SpoolerThread::Call call,
                              Answer* answer = nullptr) {
    const std::optional<Answer> answered = thread_->Run(std::move(call));
    if (!answered) return Unanswered(*thread_, what, printer_name_, job_id_);
    if (!answered->ok) return Fault(what, answered->error);
    if (answer != nullptr) *answer = *answered;
    return std::nullopt;
  }

  std::optional<Failure> WriteGathered() {
    if (gathered_.empty()) return std::nullopt;
    // The thread may still hold the bytes after the job gave up on the call.
    auto bytes = std::make_shared<const std::vector<char>>(std::move(gathered_));
    gathered_.clear();
    return Step("os dados não puderam ser enviados à impressora", [printer = printer_, bytes] {
      size_t done = 0;
      while (done < bytes->size()) {
        DWORD written = 0;
        const BOOL ok = ::WritePrinter(printer->handle, const_cast<char*>(bytes->data()) + done,
                                       static_cast<DWORD>(bytes->size() - done), &written);
        if (!ok || written == 0) return Returned(FALSE);
        done += written;
      }
      return Returned(TRUE);
    });
  }

  // The job as the spooler now holds it: a failure when it was deleted, is
  // in error or is no longer known.
  std::optional<Failure> Dropped() {
    Answer job;
    if (auto failure = Step("o trabalho não existe mais na fila",
                            GetJobCall(printer_, static_cast<DWORD>(job_id_)), &job)) {
      return failure;
    }
    if ((job.value & (JOB_STATUS_DELETING | JOB_STATUS_DELETED)) != 0) {
      return Fault("o trabalho foi excluído da fila", 0);
    }
    if ((job.value & JOB_STATUS_ERROR) != 0) {
      return Failure{err::kDeviceIoError,
                     Described("o trabalho está em erro na fila", printer_name_, job_id_) + ": " +
                         (job.text.empty() ? "sem motivo informado" : job.text)};
    }
    return std::nullopt;
  }

  // `what` happened; `error` (GetLastError, 0 for none) says why.
  Failure Fault(const std::string& what, DWORD error) const {
    std::string description = Described(what, printer_name_, job_id_);
    if (error != 0) description += ": " + WindowsErrorText(error);
    return Failure{err::kDeviceIoError, description};
  }

  std::unique_ptr<SpoolerThread> thread_;
  Printer printer_;  // touched only by the calls given to thread_
  std::string printer_name_;
  int64_t job_id_ = 0;
  std::string stamp_;  // when the spooler took the job (JobStampOf)
  bool ended_ = false;  // handed in, aborted, or its end given: it is never aborted
  std::vector<char> gathered_;
};

}  // namespace

WindowsSpooler::WindowsSpooler(std::chrono::milliseconds wait_limit,
                               InterruptionWatch* interruptions)
    : wait_limit_(std::max(wait_limit, std::chrono::milliseconds(1))),
      interruptions_(interruptions) {}

OpenedJob WindowsSpooler::Open(const std::string& printer_name, const std::string& document_name) {
  auto thread = std::make_unique<SpoolerThread>(wait_limit_, interruptions_);
  auto printer = std::make_shared<OpenedPrinter>();
  std::optional<Failure> why = OpenOn(*thread, printer, printer_name);
  const bool unanswered = thread->stuck();
  if (why && !unanswered) return {nullptr, std::move(*why)};
  auto job = std::make_unique<WindowsPrintJob>(std::move(thread), printer, printer_name);
  // A printer that did not answer may exist: the job carries why.
  if (why) {
    job->BreakWith(std::move(*why));
  } else {
    job->Start(document_name);
  }
  return {std::move(job), {}};
}

std::optional<Failure> WindowsSpooler::Check(const std::string& printer_name) {
  SpoolerThread thread(wait_limit_, interruptions_);
  auto printer = std::make_shared<OpenedPrinter>();
  std::optional<Failure> why = OpenOn(thread, printer, printer_name);
  thread.Leave(CloseCall(printer, false));
  return why;
}

std::vector<std::string> WindowsSpooler::Printers() {
  SpoolerThread thread(wait_limit_, interruptions_);
  auto names = std::make_shared<std::vector<std::string>>();
  const std::optional<Answer> listed = thread.Run([names] {
    const DWORD flags = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;
    DWORD needed = 0;
    DWORD count = 0;
    ::EnumPrintersW(flags, nullptr, 4, nullptr, 0, &needed, &count);
    if (needed == 0) return Returned(TRUE);
    std::vector<BYTE> buffer(needed);
    if (!::EnumPrintersW(flags, nullptr, 4, buffer.data(), needed, &needed, &count)) {
      return Returned(FALSE);
    }
    const auto* printers = reinterpret_cast<const PRINTER_INFO_4W*>(buffer.data());
    for (DWORD i = 0; i < count; ++i) {
      if (printers[i].pPrinterName != nullptr) names->push_back(Narrow(printers[i].pPrinterName));
    }
    return Returned(TRUE);
  });
  if (!listed || !listed->ok) return {};
  std::vector<std::string> sorted = *names;
  std::sort(sorted.begin(), sorted.end());
  return sorted;
}

JobFateAnswer WindowsSpooler::Fate(const std::string& printer_name, const ServerJob& job) {
  const int64_t number = job.number;
  SpoolerThread thread(wait_limit_, interruptions_);
  auto printer = std::make_shared<OpenedPrinter>();
  if (std::optional<Failure> why = OpenOn(thread, printer, printer_name)) {
    return {JobFate::kUnknown, why->description};
  }
  // No job of the spooler's has a number out of DWORD's range.
  const bool numbered = number > 0 && number <= 0xFFFFFFFF;
  const std::optional<Answer> asked =
      numbered ? thread.Run(GetJobCall(printer, static_cast<DWORD>(number)))
               : std::optional<Answer>(Answer{false, ERROR_INVALID_PARAMETER, 0, "", ""});
  thread.Leave(CloseCall(printer, false));
  if (!asked) {
    return {JobFate::kUnknown,
            Unanswered(thread, "o estado do trabalho não pôde ser consultado", printer_name, number)
                .description};
  }
  if (!asked->ok) {
    // A job the spooler does not hold. Windows answers ERROR_INVALID_PARAMETER
    // and forgets a job once printed (unless the printer keeps printed
    // documents). Wine 8 answers no size and no error (0): it keeps its jobs
    // in the process that made them, each until EndDocPrinter hands it to
    // CUPS, so every job of an earlier run is unknown there, printed or not.
    if (asked->error == 0 || asked->error == ERROR_INVALID_PARAMETER) {
      return {JobFate::kUnknown,
              "o spooler do Windows não guarda registro deste trabalho (ele esquece os trabalhos "
              "já impressos)"};
    }
    return {JobFate::kUnknown,
            "o estado do trabalho não pôde ser consultado: " + WindowsErrorText(asked->error)};
  }
  if (!job.stamp.empty() && asked->stamp != job.stamp) {
    return {JobFate::kUnknown,
            "o spooler do Windows deu esse número a outro trabalho: reiniciado, ele não sabe mais "
            "o que foi feito deste"};
  }
  return FateOfWindowsJob(asked->value, asked->text);
}

}  // namespace banslip
