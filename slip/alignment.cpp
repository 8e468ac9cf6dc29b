/*
 * Turns a bank's layout into a slip of counting digits. FormBoxes derives each box's place and
 * width from the layout, AlignmentPattern makes the digits for a width, and AlignmentBloqueto
 * stores them in the Bloqueto member picked by the box's name. The name strings therefore tie the
 * two functions together: a box whose name matches no branch leaves the slip unchanged.
 */
#include "slip/alignment.h"

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <string_view>

namespace banslip {
namespace {

constexpr std::string_view kDigits = "1234567890";

// Columns from `column` to one before `next` (the next box on the line, 0
// when there is none: the line's end).
int UpToNext(int column, int next) {
  // Column 1 with the next box at 55 gives 53, leaving column 54 blank; with no next box it gives
  // 80.
  return next == 0 ? kLarguraDaLinha - column + 1 : next - column - 1;
}

// The first of `columns` right of `column` that is a box (not 0); 0 when none.
int NextColumn(int column, std::initializer_list<int> columns) {
  int next = 0;
  for (int c : columns) {
    // An absent box's 0 never exceeds a column counted from 1, so it drops out: 13 with {0, 36}
    // gives 36.
    if (c > column && (next == 0 || c < next)) next = c;
  }
  return next;
}

}  // namespace

std::vector<FormBox> FormBoxes(const LayoutBanco& l) {
  const int due_date = static_cast<int>(std::string_view(kFormatoVencimento).size());
  std::vector<FormBox> boxes;
  if (l.ColunaLocalPagamento != 0) {
    boxes.push_back({"local_pagamento", l.LinhaVencimento, l.ColunaLocalPagamento,
                     UpToNext(l.ColunaLocalPagamento, l.ColunaVencimento)});
  }
  boxes.push_back({"vencimento", l.LinhaVencimento, l.ColunaVencimento, due_date});
  boxes.push_back({"data_documento", l.LinhaDocumento, l.ColunaDataDocumento,
                   static_cast<int>(l.FormatoDataDocumento.size())});
  boxes.push_back(
      {"duplicata", l.LinhaDocumento, l.ColunaNumeroDocumento,
       UpToNext(l.ColunaNumeroDocumento,
                NextColumn(l.ColunaNumeroDocumento, {l.ColunaEspecie, l.ColunaAceite}))});
  boxes.push_back({"valor", l.LinhaValor, l.ColunaValor, kLarguraCampoValor});
  for (int k = 0; k < kInstrucoes; ++k) {
    const int line = kPrimeiraInstrucao + k;
    int width = kLarguraInstrucao;
    // Columns 1 and 51 leave 49, so 42 stands; the limit bites only when the fee starts less than
    // 43 columns after the instructions.
    if (line == l.LinhaTaxa) width = std::min(width, UpToNext(l.ColunaInstrucoes, l.ColunaTaxa));
    boxes.push_back({"instrucoes", line, l.ColunaInstrucoes, width});
    // The fee box arises only inside this loop, so LinhaTaxa must lie within 12 to 17.
    if (line == l.LinhaTaxa) boxes.push_back({"taxa", line, l.ColunaTaxa, kLarguraCampoValor});
  }
  boxes.push_back({"cliente", l.LinhaCliente, l.ColunaCliente, UpToNext(l.ColunaCliente, 0)});
  boxes.push_back({"endereco", l.LinhaEndereco, l.ColunaEndereco, UpToNext(l.ColunaEndereco, 0)});
  return boxes;
}

std::string AlignmentPattern(int width) {
  std::string pattern;
  // A negative width is clamped before the cast, which would otherwise make it a huge size.
  pattern.reserve(static_cast<size_t>(std::max(width, 0)));
  for (int i = 0; i < width; ++i) pattern += kDigits[static_cast<size_t>(i) % kDigits.size()];
  return pattern;
}

Bloqueto AlignmentBloqueto(const LayoutBanco& layout) {
  Bloqueto b;
  for (const FormBox& box : FormBoxes(layout)) {
    const std::string pattern = AlignmentPattern(box.width);
    if (box.name == "local_pagamento") b.local_pagamento = pattern;
    if (box.name == "vencimento") b.vencimento = pattern;
    if (box.name == "data_documento") b.data_documento = pattern;
    if (box.name == "duplicata") b.duplicata = pattern;
    if (box.name == "valor") b.valor = pattern;
    if (box.name == "instrucoes") {
      b.instrucoes[static_cast<size_t>(box.line - kPrimeiraInstrucao)] = pattern;
    }
    if (box.name == "taxa") b.taxa = pattern;
    if (box.name == "cliente") b.cliente = pattern;
    if (box.name == "endereco") b.endereco = pattern;
  }
  return b;
}

}  // namespace banslip
