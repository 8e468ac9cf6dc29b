#include "printer/m_printer.h"

#include <limits>

#include "platform/failure.h"
#include "platform/text.h"

namespace banslip {

namespace {

constexpr char kEsc = '\x1B';
constexpr char kCarriageReturn = '\r';
constexpr char kFormFeed = '\x0C';
constexpr char kLineEnd[] = "\r\n";

// A control value is sent as the one byte of that value; anything else cannot
// be sent and is the caller's fault, as in any other invalid argument.
char ControlByte(int32_t value) {
  if (value < 0 || value > 255) {
    throw Failure{err::kInvalidArgument, "Chamada de procedimento ou argumento inválido"};
  }
  return static_cast<char>(static_cast<unsigned char>(value));
}

// The counters are plain 32-bit fields that callers may set to anything; going
// past the top is reported like any arithmetic overflow instead of wrapping.
int32_t Incremented(int32_t counter) {
  if (counter == std::numeric_limits<int32_t>::max()) {
    throw Failure{err::kOverflow, "Estouro de capacidade"};
  }
  return counter + 1;
}

std::string Rodape(int32_t pagina) {
  return "Pagina " + std::to_string(pagina);
}

}  // namespace

int32_t MPrinter::OpenPrinter(const std::string& sPrinterName) {
  PrinterHandle handle = 0;
  ultimo_resultado_ = spooler_.OpenPrinter(sPrinterName, &handle);
  if (ultimo_resultado_ == 0) return 0;
  handle_ = handle;
  job_intact_ = true;

  // The job number is of no use to the channel; a job that could not be
  // started shows in the writes that follow.
  spooler_.StartDocPrinter(handle_, "Tavlo");
  ultimo_resultado_ = spooler_.StartPagePrinter(handle_);

  scratch_.assign(1, kCarriageReturn);
  Escrever(scratch_);

  vContadorLinhas = 0;
  vContadorPaginas = 1;
  return 1;
}

void MPrinter::PageLength(int16_t iLinhas) {
  scratch_ = {kEsc, 'C', ControlByte(iLinhas)};
  Escrever(scratch_);
}

void MPrinter::LineSpacing(int32_t iSpace) {
  scratch_ = {kEsc, ControlByte(iSpace)};
  Escrever(scratch_);
}

void MPrinter::FontSize(int32_t iSize) {
  scratch_ = {kEsc, ControlByte(iSize)};
  Escrever(scratch_);
}

void MPrinter::PrinterQuality(int32_t vNewValue) {
  scratch_ = {kEsc, 'x', ControlByte(vNewValue)};
  Escrever(scratch_);
}

void MPrinter::FontType(int32_t eType) {
  switch (eType) {
    case 14:  // SO: double width for the current line
    case 15:  // SI: condensed on
    case 18:  // DC2: condensed off
    case 20:  // DC4: double width off
      scratch_.assign(1, static_cast<char>(eType));
      Escrever(scratch_);
      return;
    default:
      // Any other value sends nothing. Repeating the first byte of the last
      // sequence would usually resend a lone ESC, which makes the printer take
      // the next text byte as a command and garble the line.
      return;
  }
}

void MPrinter::NewPage() {
  scratch_.assign(1, kFormFeed);
  Escrever(scratch_);
  vContadorLinhas = 1;
  vContadorPaginas = Incremented(vContadorPaginas);
}

void MPrinter::PrintLine(const std::string& sText, bool NewLine, bool TextoOriginal) {
  std::string linha = TextoOriginal ? sText : SemAcentos(sText);
  if (NewLine) linha += kLineEnd;
  Escrever(Utf8ToCp1252(linha));
  vContadorLinhas = Incremented(vContadorLinhas);

  // 64-bit, so that any limit a caller sets compares without overflow.
  if (vMaximoLinhas != 0 &&
      static_cast<int64_t>(vContadorLinhas) >= static_cast<int64_t>(vMaximoLinhas) - 2) {
    Escrever(Rodape(vContadorPaginas) + kLineEnd);
    NewPage();
  }
}

void MPrinter::UltimaLinha() {
  if (vMaximoLinhas != 0 && vContadorPaginas > 1 && vContadorLinhas > 1) {
    PrintLine(Rodape(vContadorPaginas), true, true);
  }
}

bool MPrinter::JobIntact() {
  if (handle_ != 0 && job_intact_ && spooler_.FlushJob(handle_) == 0) job_intact_ = false;
  return job_intact_;
}

void MPrinter::ClosePrinter() {
  ultimo_resultado_ = spooler_.EndPagePrinter(handle_);
  ultimo_resultado_ = spooler_.EndDocPrinter(handle_);
  if (ultimo_resultado_ == 0) job_intact_ = false;
  ultimo_resultado_ = spooler_.ClosePrinter(handle_);
  // The spooler may hand the same number to a later printer.
  handle_ = 0;
  vContadorLinhas = 0;
  vContadorPaginas = 0;
}

std::string Dobrar(std::string_view texto_original, bool trocar_acento_agudo) {
  // Nothing the table replaces is ASCII.
  if (IsAscii(texto_original)) return ToUpper(texto_original);
  std::u32string texto = ToUpper(Utf8ToUtf32(texto_original));
  for (char32_t& c : texto) {
    switch (c) {
      case U'Á':
      case U'Ã':
      case U'Â':
      case U'À':
        c = U'A';
        break;
      case U'É':
      case U'Ê':
      case U'È':
        c = U'E';
        break;
      case U'Í':
      case U'Ì':
      case U'Î':
        c = U'I';
        break;
      case U'Ó':
      case U'Ô':
      case U'Õ':
      case U'Ò':
        c = U'O';
        break;
      case U'Ú':
      case U'Ù':
      case U'Û':
        c = U'U';
        break;
      case U'Ç':
        c = U'C';
        break;
      case U'º':  // no capital form, so it survives upper-casing
        c = U'o';
        break;
      case U'ª':
        c = U'a';
        break;
      case U'§':
        c = U'P';
        break;
      case U'´':
        if (trocar_acento_agudo) c = U'\'';
        break;
      default:
        break;
    }
  }
  return Utf32ToUtf8(texto);
}

std::string MPrinter::SemAcentos(const std::string& vTexto) const {
  return Dobrar(vTexto, true);
}

void MPrinter::Escrever(const std::string& texto) {
  ultimo_resultado_ = spooler_.WritePrinter(handle_, texto, &bytes_escritos_);
  if (ultimo_resultado_ == 0 || bytes_escritos_ != static_cast<int32_t>(texto.size())) {
    job_intact_ = false;
  }
}

}  // namespace banslip
