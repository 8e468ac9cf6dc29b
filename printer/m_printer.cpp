#include "printer/m_printer.h"

#include <limits>
#include <utility>

#include "values/failure.h"
#include "values/text.h"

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

int32_t MPrinter::OpenPrinter(const std::string& printer_name) {
  OpenedJob opened = spooler_.Open(printer_name, "Tavlo");
  // Why the printer cannot be opened is kept for the caller, who tells the
  // operator; the channel itself stays silent.
  if (opened.job == nullptr) {
    open_failure_ = std::move(opened.failure);
    return 0;
  }
  open_failure_.reset();
  job_ = std::move(opened.job);
  closed_ = false;
  closing_failure_.reset();

  scratch_.assign(1, kCarriageReturn);
  Escrever(scratch_);

  vContadorLinhas = 0;
  vContadorPaginas = 1;
  return 1;
}

void MPrinter::PageLength(int16_t linhas) {
  scratch_ = {kEsc, 'C', ControlByte(linhas)};
  Escrever(scratch_);
}

void MPrinter::LineSpacing(int32_t space) {
  scratch_ = {kEsc, ControlByte(space)};
  Escrever(scratch_);
}

void MPrinter::FontSize(int32_t size) {
  scratch_ = {kEsc, ControlByte(size)};
  Escrever(scratch_);
}

void MPrinter::PrinterQuality(int32_t value) {
  scratch_ = {kEsc, 'x', ControlByte(value)};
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

void MPrinter::PrintLine(const std::string& text, bool new_line, bool texto_original) {
  std::string linha = texto_original ? text : SemAcentos(text);
  if (new_line) linha += kLineEnd;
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

std::optional<Failure> MPrinter::Flush() {
  if (job_ != nullptr) return job_->Flush();
  if (open_failure_) return open_failure_;
  if (closed_) return closing_failure_;
  return Failure{err::kDeviceIoError,
                 "Erro de E/S do dispositivo: nenhum trabalho de impressão foi aberto"};
}

std::vector<Failure> MPrinter::Notices() const {
  return job_ != nullptr ? job_->notices() : std::vector<Failure>{};
}

void MPrinter::ClosePrinter() {
  if (job_ != nullptr) {
    closing_failure_ = job_->Commit();
    closed_ = true;
    // Releasing the job closes it.
    job_.reset();
  }
  vContadorLinhas = 0;
  vContadorPaginas = 0;
}

std::string Fold(std::string_view texto_original, bool trocar_acento_agudo) {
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

std::string MPrinter::SemAcentos(const std::string& texto) const {
  return Fold(texto, true);
}

void MPrinter::Escrever(const std::string& texto) {
  // Silent, as every spooler step after the open: the job keeps why it broke
  // for Flush. Without an open job there is nowhere to write.
  if (job_ != nullptr) job_->Write(texto);
}

}  // namespace banslip
