// `MPrinter`: the raw byte channel to the printer, with Epson ESC/P control
// codes, line and page counters and the folding of printed text.
//
// One instance serves a run: OpenPrinter, any number of settings, lines and
// page breaks, then ClosePrinter. The run is one spool job named "Tavlo".
// Spooler failures after the open are silent; Flush tells whether the job
// still gets through.
// Text goes out in Windows-1252, one byte per character ('?' for characters the
// code page cannot hold).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/spooler.h"

namespace banslip {

// Upper-cases `texto` and replaces the accented capitals and the signs º ª §
// by plain characters; the acute accent becomes an apostrophe only when
// `trocar_acento_agudo`. Keeps the length in characters. The one folding table
// of the program: the channel folds with the accent row, the customer data
// routines without it.
std::string Fold(std::string_view texto, bool trocar_acento_agudo);

class MPrinter {
 public:
  // `spooler` must outlive the MPrinter.
  explicit MPrinter(Spooler& spooler) : spooler_(spooler) {}

  int32_t vMaximoLinhas = 0;     // lines-per-page limit; 0: no limit
  int32_t vContadorLinhas = 0;   // line counter of the current page
  int32_t vContadorPaginas = 0;  // number of the current page

  // Write-only properties; each sends its control sequence as one write. A
  // value outside 0..255 cannot be a byte: throws Failure (err::kInvalidArgument)
  // and sends nothing.
  void PageLength(int16_t linhas);     // ESC C n
  void LineSpacing(int32_t space);     // ESC n
  void FontSize(int32_t size);         // ESC n
  void FontType(int32_t eType);        // SI, SO, DC4 or DC2 (15, 14, 20, 18); others: nothing
  void PrinterQuality(int32_t value);  // ESC x n

  // 1 when the printer was opened (one job "Tavlo" started, CR sent), 0 when it
  // cannot be opened (nothing else happens; OpenFailure tells why).
  int32_t OpenPrinter(const std::string& printer_name);
  // Why the last OpenPrinter answered 0, as the spooler told it (no such
  // printer, the printer's side out of reach...); nothing before any
  // OpenPrinter and after one that opened.
  const std::optional<Failure>& OpenFailure() const { return open_failure_; }
  void NewPage();  // form feed
  // Sends `text` (folded by SemAcentos unless `texto_original`), then CR LF
  // when `new_line`, as one write; counts the line; when `vMaximoLinhas` is set
  // and the page is full, adds the footer "Pagina N" and a form feed. A counter
  // already at the top of its range throws Failure (err::kOverflow).
  void PrintLine(const std::string& text, bool new_line, bool texto_original);
  // `texto` upper-cased, with accented capitals and a few signs replaced;
  // keeps the length.
  std::string SemAcentos(const std::string& texto) const;
  // Commits the job (the spooler hands it to the printer) and releases it;
  // both counters to 0. Without an open job only the counters change.
  void ClosePrinter();
  void UltimaLinha();

  // Has the job pass on what the spooler still holds of it, and answers why
  // it no longer stands whole: the first failure of any step since the last
  // successful OpenPrinter, and once ClosePrinter has run, of the job's
  // commit. Nothing while every byte so far has left the program for the
  // printer's side (and, once closed, the job was handed in whole). The
  // channel itself stays silent about failed writes; this lets the job driver
  // refuse to mark a bill as printed when its slip cannot reach the printer.
  // A failure before any OpenPrinter succeeded (why the last one did not,
  // when one was tried).
  std::optional<Failure> Flush();

  // What the printer's side told on opening that the operator must know of
  // (see PrintJob::notices); empty when the printer is not open.
  std::vector<Failure> Notices() const;

 private:
  void Escrever(const std::string& texto);  // one spooler write of the text's bytes

  Spooler& spooler_;
  std::unique_ptr<PrintJob> job_;  // from a successful OpenPrinter to ClosePrinter
  std::string scratch_;
  bool closed_ = false;                     // ClosePrinter ran after the last OpenPrinter
  std::optional<Failure> closing_failure_;  // why the job closed was not handed in whole
  std::optional<Failure> open_failure_;     // why the last OpenPrinter answered 0
};

}  // namespace banslip
