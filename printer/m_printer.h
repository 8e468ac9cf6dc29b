// `MPrinter`: the raw byte channel to the printer, with Epson ESC/P control
// codes, line and page counters and the folding of printed text.
//
// One instance serves a run: OpenPrinter, any number of settings, lines and
// page breaks, then ClosePrinter. Spooler failures after the open are silent;
// JobIntact tells afterwards whether the job got through.
// Text goes out in Windows-1252, one byte per character ('?' for characters the
// code page cannot hold).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/spooler.h"

namespace banslip {

// Upper-cases `texto` and replaces the accented capitals and the signs º ª §
// by plain characters; the acute accent becomes an apostrophe only when
// `trocar_acento_agudo`. Keeps the length in characters. The one folding table
// of the program: the channel folds with the accent row, the customer data
// routines without it.
std::string Dobrar(std::string_view texto, bool trocar_acento_agudo);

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
  void PageLength(int16_t iLinhas);        // ESC C n
  void LineSpacing(int32_t iSpace);        // ESC n
  void FontSize(int32_t iSize);            // ESC n
  void FontType(int32_t eType);            // SI, SO, DC4 or DC2 (15, 14, 20, 18); others: nothing
  void PrinterQuality(int32_t vNewValue);  // ESC x n

  // 1 when the printer was opened (one job "Tavlo" started, CR sent), 0 when it
  // cannot be opened (nothing else happens).
  int32_t OpenPrinter(const std::string& sPrinterName);
  void NewPage();  // form feed
  // Sends `sText` (folded by SemAcentos unless `TextoOriginal`), then CR LF
  // when `NewLine`, as one write; counts the line; when `vMaximoLinhas` is set
  // and the page is full, adds the footer "Pagina N" and a form feed. A counter
  // already at the top of its range throws Failure (err::kOverflow).
  void PrintLine(const std::string& sText, bool NewLine, bool TextoOriginal);
  // `vTexto` upper-cased, with accented capitals and a few signs replaced;
  // keeps the length.
  std::string SemAcentos(const std::string& vTexto) const;
  void ClosePrinter();
  void UltimaLinha();

  // True when, since the last successful OpenPrinter, the spooler has taken
  // every byte of every write and, once ClosePrinter has run, has completed
  // the job. While the printer is open it first has the spooler pass on what
  // it holds (a flush, not a write: the last result stays as it was), so that
  // a true answer means every byte so far has left the program. The channel
  // itself stays silent about failed writes; this lets the job driver refuse
  // to mark a bill as printed when its slip cannot reach the printer. False
  // before any OpenPrinter.
  bool JobIntact();

 private:
  void Escrever(const std::string& texto);  // one spooler write of the text's bytes

  Spooler& spooler_;
  PrinterHandle handle_ = 0;
  int32_t ultimo_resultado_ = 0;
  std::string scratch_;
  int32_t bytes_escritos_ = 0;
  bool job_intact_ = false;
};

}  // namespace banslip
