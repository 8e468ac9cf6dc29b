#include "slip/renderer.h"

#include <string_view>

#include "values/failure.h"
#include "values/text.h"

namespace banslip {
namespace {

// One line of the form, counted in characters so that accented data keep
// every later column in place.
class Linha {
 public:
  // Writes `texto` over the line from `coluna` (from 1) on; what would pass
  // column 80 is dropped. A control character (a line break, a tab, an ESC)
  // is placed as a blank: sent as it is it would move the paper or command
  // the printer, and push the rest of the form out of its boxes.
  void Colocar(int coluna, std::string_view texto) {
    const std::u32string caracteres = Utf8ToUtf32(texto);
    size_t posicao = static_cast<size_t>(coluna) - 1;
    for (char32_t c : caracteres) {
      if (posicao >= buffer_.size()) break;
      const bool controle = c < 0x20 || (c >= 0x7F && c <= 0x9F);
      buffer_[posicao++] = controle ? U' ' : c;
    }
  }
  std::string Texto() const { return Utf32ToUtf8(buffer_); }

 private:
  std::u32string buffer_ = std::u32string(kLarguraDaLinha, U' ');
};

}  // namespace

LinhasDoBloqueto LayOutBloqueto(const LayoutBanco& layout, const Bloqueto& bloqueto) {
  LinhasDoBloqueto linhas;
  for (int n = 1; n <= kLinhasDoBloqueto; ++n) {
    Linha linha;
    if (n == layout.LinhaVencimento) {
      if (layout.ColunaLocalPagamento != 0) {
        linha.Colocar(layout.ColunaLocalPagamento, bloqueto.local_pagamento);
      }
      linha.Colocar(layout.ColunaVencimento, bloqueto.vencimento);
    } else if (n == layout.LinhaDocumento) {
      linha.Colocar(layout.ColunaDataDocumento, bloqueto.data_documento);
      linha.Colocar(layout.ColunaNumeroDocumento, bloqueto.duplicata);
      if (layout.ColunaEspecie != 0) linha.Colocar(layout.ColunaEspecie, "DM");
      if (layout.ColunaAceite != 0) linha.Colocar(layout.ColunaAceite, "nao");
    } else if (n == layout.LinhaValor) {
      for (const TextoFixo& fixo : layout.TextosFixosValor) linha.Colocar(fixo.coluna, fixo.texto);
      linha.Colocar(layout.ColunaValor, bloqueto.valor);
    } else if (n >= kPrimeiraInstrucao && n < kPrimeiraInstrucao + kInstrucoes) {
      linha.Colocar(layout.ColunaInstrucoes,
                    bloqueto.instrucoes[static_cast<size_t>(n - kPrimeiraInstrucao)]);
      // The fee goes after the instruction, over whatever it left there.
      if (n == layout.LinhaTaxa) linha.Colocar(layout.ColunaTaxa, bloqueto.taxa);
    } else if (n == layout.LinhaCliente) {
      linha.Colocar(layout.ColunaCliente, bloqueto.cliente);
    } else if (n == layout.LinhaEndereco) {
      linha.Colocar(layout.ColunaEndereco, bloqueto.endereco);
    } else {
      linhas[static_cast<size_t>(n - 1)].assign(1, ' ');
      continue;
    }
    linhas[static_cast<size_t>(n - 1)] = linha.Texto();
  }
  return linhas;
}

void PrintBloqueto(MPrinter& impressora, std::span<const std::string> linhas) {
  try {
    impressora.LineSpacing(48);
    impressora.PageLength(32);
    impressora.FontType(18);
    for (const std::string& linha : linhas) impressora.PrintLine(linha, true, false);
  } catch (const Failure&) {
    try {
      impressora.NewPage();
    } catch (const Failure&) {
      // Nothing more can be done for the paper; the first failure is the one told.
    }
    throw;
  }
  impressora.NewPage();
}

}  // namespace banslip
