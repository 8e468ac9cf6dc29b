/*
 * Sends raw bytes to Windows printers as spooler jobs, checks that a printer opens and lists the
 * printers. Open gives the printer handle to a WindowsPrintJob, which starts the document, gathers
 * bytes in Send and writes them when enough have piled up or PassOn is called. Complete hands the
 * job in or, if it has broken, aborts it; the destructor aborts a started job that never got that
 * far. A failed start goes to Break, and Open still returns the job.
 */
#include "windows/windows_spooler.h"

#include <windows.h>
#include <winspool.h>

#include <algorithm>
#include <vector>

#include "windows/wide_text.h"

namespace banslip {
namespace {

// Gathered bytes are written once this many have piled up, so that a list's
// slips do not all wait in memory for a flush.
constexpr size_t kWriteAtOnce = 64 * 1024;

// Owns the printer handle from construction and closes it last, after any abort that still needs
// it.
class WindowsPrintJob : public PrintJob {
 public:
  WindowsPrintJob(HANDLE printer, std::string printer_name)
      : printer_(printer), printer_name_(std::move(printer_name)) {}

  ~WindowsPrintJob() override {
    if (!ended_ && job_id_ != 0) ::AbortPrinter(printer_);
    ::ClosePrinter(printer_);
  }

  int64_t Number() const override { return job_id_; }

  void Start(const std::string& document_name) {
    std::wstring name = Widen(document_name);
    // The API takes non-const strings, so name and datatype live in writable local buffers; RAW
    // has the spooler pass the bytes on as they are.
    wchar_t raw[] = L"RAW";
    DOC_INFO_1W document{name.data(), nullptr, raw};
    const DWORD id = ::StartDocPrinterW(printer_, 1, reinterpret_cast<BYTE*>(&document));
    if (id == 0) {
      Break(Fault("o trabalho não pôde ser iniciado", ::GetLastError()));
      return;
    }
    // Set before StartPagePrinter, so that a failure there carries the job number and the
    // destructor knows there is a job to abort.
    job_id_ = static_cast<int>(id);
    if (!::StartPagePrinter(printer_)) {
      Break(Fault("o trabalho não pôde ser iniciado", ::GetLastError()));
    }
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
    // No document was started, so there is nothing to hand in or abort; Start has already given
    // the failure to Break.
    if (job_id_ == 0) return std::nullopt;
    if (!broken()) {
      // Writes what Send left below the threshold and checks the job. A failure goes to Break, not
      // into the return value, and control falls through to the abort below.
      if (auto failure = PassOn()) {
        Break(*failure);
      } else if (!::EndPagePrinter(printer_) || !::EndDocPrinter(printer_)) {
        const DWORD error = ::GetLastError();
        ended_ = true;  // what the spooler holds of it is its own now
        return Fault("o trabalho não pôde ser entregue", error);
      } else {
        ended_ = true;
        HandedIn();
        return std::nullopt;
      }
    }
    // A broken job is never handed in: a part of it could only print half a
    // slip.
    ::AbortPrinter(printer_);
    ended_ = true;
    return std::nullopt;
  }

 private:
  std::optional<Failure> WriteGathered() {
    // WritePrinter may take fewer bytes than offered, so the loop goes on from `done`: 70000
    // offered and 65536 taken leaves 4464 for the next call. Taking none counts as a failure, or
    // the loop might never end.
    size_t done = 0;
    while (done < gathered_.size()) {
      DWORD written = 0;
      if (!::WritePrinter(printer_, gathered_.data() + done,
                          static_cast<DWORD>(gathered_.size() - done), &written) ||
          written == 0) {
        return Fault("os dados não puderam ser enviados à impressora", ::GetLastError());
      }
      done += written;
    }
    gathered_.clear();
    return std::nullopt;
  }

  // The job as the spooler now holds it: a failure when it was deleted, is
  // in error or is no longer known.
  std::optional<Failure> Dropped() {
    // The first call, without a buffer, only asks for the size, which includes the strings the
    // structure points to; the second fills it.
    DWORD needed = 0;
    ::GetJobW(printer_, static_cast<DWORD>(job_id_), 1, nullptr, 0, &needed);
    if (needed == 0) return Fault("o trabalho não existe mais na fila", ::GetLastError());
    std::vector<BYTE> buffer(needed);
    if (!::GetJobW(printer_, static_cast<DWORD>(job_id_), 1, buffer.data(), needed, &needed)) {
      return Fault("o trabalho não existe mais na fila", ::GetLastError());
    }
    const auto* info = reinterpret_cast<const JOB_INFO_1W*>(buffer.data());
    // Status is a set of flags; deletion is tested before error, so it wins when both are set.
    if ((info->Status & (JOB_STATUS_DELETING | JOB_STATUS_DELETED)) != 0) {
      return Fault("o trabalho foi excluído da fila", 0);
    }
    if ((info->Status & JOB_STATUS_ERROR) != 0) {
      const std::string detail =
          info->pStatus != nullptr ? Narrow(info->pStatus) : std::string("sem motivo informado");
      return Failure{err::kDeviceIoError, Described("o trabalho está em erro na fila") + ": " +
                                              (detail.empty() ? "sem motivo informado" : detail)};
    }
    return std::nullopt;
  }

  std::string Described(const std::string& what) const {
    std::string text = "Erro de E/S do dispositivo: " + what + " (impressora '" + printer_name_ + "'";
    if (job_id_ != 0) text += ", trabalho " + std::to_string(job_id_);
    return text + ")";
  }

  // `what` happened; `error` (GetLastError, 0 for none) says why.
  Failure Fault(const std::string& what, DWORD error) const {
    std::string description = Described(what);
    if (error != 0) description += ": " + WindowsErrorText(error);
    return Failure{err::kDeviceIoError, description};
  }

  HANDLE printer_;
  std::string printer_name_;
  int job_id_ = 0;
  bool ended_ = false;  // handed in or aborted: nothing more happens to it
  std::vector<char> gathered_;
};

}  // namespace

// The printer `printer_name` opened for printing, or why not.
static HANDLE OpenWindowsPrinter(const std::string& printer_name, Failure* why) {
  std::wstring name = Widen(printer_name);
  HANDLE printer = nullptr;
  wchar_t raw[] = L"RAW";
  PRINTER_DEFAULTSW defaults{raw, nullptr, PRINTER_ACCESS_USE};
  // An empty name is not handed to OpenPrinterW but reported as a printer that does not exist.
  if (!printer_name.empty() && ::OpenPrinterW(name.data(), &printer, &defaults)) return printer;
  const DWORD error = printer_name.empty() ? ERROR_INVALID_PRINTER_NAME : ::GetLastError();
  const std::string reason = error == ERROR_INVALID_PRINTER_NAME
                                 ? std::string("a impressora não existe no Windows")
                                 : "a impressora não pôde ser aberta: " + WindowsErrorText(error);
  *why = Failure{err::kDeviceIoError,
                 "Erro de E/S do dispositivo: " + reason + " (impressora '" + printer_name + "')"};
  return nullptr;
}

OpenedJob WindowsSpooler::Open(const std::string& printer_name, const std::string& document_name) {
  Failure why;
  HANDLE printer = OpenWindowsPrinter(printer_name, &why);
  if (printer == nullptr) return {nullptr, std::move(why)};
  auto job = std::make_unique<WindowsPrintJob>(printer, printer_name);
  // The job owns the handle by now, so it is closed whatever Start meets.
  job->Start(document_name);
  return {std::move(job), {}};
}

std::optional<Failure> WindowsSpooler::Check(const std::string& printer_name) {
  Failure why;
  HANDLE printer = OpenWindowsPrinter(printer_name, &why);
  if (printer == nullptr) return why;
  ::ClosePrinter(printer);
  return std::nullopt;
}

std::vector<std::string> WindowsSpooler::Printers() {
  const DWORD flags = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;
  DWORD needed = 0;
  DWORD count = 0;
  ::EnumPrintersW(flags, nullptr, 4, nullptr, 0, &needed, &count);
  std::vector<std::string> names;
  // Zero means no printers or a failed call; both give an empty list, as does a failure of the
  // second call.
  if (needed == 0) return names;
  std::vector<BYTE> buffer(needed);
  if (!::EnumPrintersW(flags, nullptr, 4, buffer.data(), needed, &needed, &count)) return names;
  const auto* printers = reinterpret_cast<const PRINTER_INFO_4W*>(buffer.data());
  for (DWORD i = 0; i < count; ++i) {
    if (printers[i].pPrinterName != nullptr) names.push_back(Narrow(printers[i].pPrinterName));
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace banslip
