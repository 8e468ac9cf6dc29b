#include "slip/layout_banco.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace banslip {
namespace {

// Columns [first, first + width) taken by one datum.
using Faixa = std::pair<int, int>;

// The second number is a width, not an end column. Ranges that only touch do not overlap: {1, 10}
// covers columns 1 to 10, so {11, 2} passes because 11 < 11 is false.
bool Sobrepoem(const Faixa& a, const Faixa& b) {
  return a.first < b.first + b.second && b.first < a.first + a.second;
}

void EsperarSemSobreposicao(const std::vector<Faixa>& faixas, const std::string& onde) {
  for (size_t i = 0; i < faixas.size(); ++i) {
    EXPECT_GE(faixas[i].first, 1) << onde;
    // The last column taken is first + width - 1: 14 characters from column 67 end at 80 and pass,
    // from 68 they end at 81 and fail.
    EXPECT_LE(faixas[i].first + faixas[i].second - 1, 80) << onde << ": past column 80";
    // Starting at i + 1 compares a pair once and never a range with itself, which would count as
    // an overlap.
    for (size_t j = i + 1; j < faixas.size(); ++j) {
      EXPECT_FALSE(Sobrepoem(faixas[i], faixas[j]))
          << onde << ": columns " << faixas[i].first << " and " << faixas[j].first;
    }
  }
}

TEST(LayoutsBancos, ElevenBanksInTheOrderOfThePrograms) {
  std::vector<std::string> codigos;
  for (const LayoutBanco& layout : LayoutsBancos()) codigos.emplace_back(layout.Codigo);
  EXPECT_EQ(codigos, (std::vector<std::string>{"347", "104", "008", "041", "237", "748", "001",
                                               "341", "356", "409", "641"}));
}

TEST(LayoutsBancos, EveryRowKeepsTheFormsRules) {
  for (const LayoutBanco& l : LayoutsBancos()) {
    SCOPED_TRACE(std::string(l.Codigo));

    // Five distinct data lines, none on the instruction lines 12 to 17.
    const std::set<int> linhas = {l.LinhaVencimento, l.LinhaDocumento, l.LinhaValor, l.LinhaCliente,
                                  l.LinhaEndereco};
    // The set drops duplicates, so two data on the same line would leave fewer than five.
    EXPECT_EQ(linhas.size(), 5u);
    for (int linha : linhas) {
      EXPECT_GE(linha, 1);
      EXPECT_LE(linha, 25);
      EXPECT_FALSE(linha >= 12 && linha <= 17) << "line " << linha;
    }
    // The fee is kept out of the set above because it shares a line with an instruction; the fee
    // line check below keeps the two apart.
    EXPECT_GE(l.LinhaTaxa, 12);
    EXPECT_LE(l.LinhaTaxa, 17);

    // The boxes stand down the form in the order the job gathers them, so a
    // slip that fails at a box has every box above it filled.
    EXPECT_LT(l.LinhaVencimento, l.LinhaDocumento);
    EXPECT_LT(l.LinhaDocumento, l.LinhaValor);
    EXPECT_LT(l.LinhaValor, 12);
    EXPECT_GT(l.LinhaCliente, 17);
    EXPECT_LT(l.LinhaCliente, l.LinhaEndereco);

    // The fee stands under the amount; the address right under the payer.
    EXPECT_EQ(l.ColunaTaxa, l.ColunaValor);
    EXPECT_EQ(l.LinhaEndereco, l.LinhaCliente + 1);
    EXPECT_EQ(l.ColunaEndereco, l.ColunaCliente);

    EXPECT_TRUE(l.FormatoDataDocumento == "dd/mm/yyyy" || l.FormatoDataDocumento == "dd/mm/yy");
    // The pattern is as long as the date it prints, 10 or 8 columns.
    const int largura_data = static_cast<int>(l.FormatoDataDocumento.size());

    // Due date after the payment places the job itself chooses.
    EXPECT_LE(l.ColunaLocalPagamento, 80);
    std::vector<Faixa> vencimento = {{l.ColunaVencimento, 10}};
    if (l.ColunaLocalPagamento != 0) {
      // Both texts start at the same column, so each is tried alone and popped before the next.
      // The longer has 42 characters: from column 4 it ends at 45, and a due date to its right can
      // start at 46 at the earliest.
      for (std::string_view local : {"Pagavel em qualquer banco ate o vencimento", "Carteira"}) {
        vencimento.push_back({l.ColunaLocalPagamento, static_cast<int>(local.size())});
        EsperarSemSobreposicao(vencimento, "due-date line");
        vencimento.pop_back();
      }
    }
    EsperarSemSobreposicao(vencimento, "due-date line");

    // The document number claims one column, so only its start is checked here, not the room for a
    // long number.
    std::vector<Faixa> documento = {{l.ColunaDataDocumento, largura_data},
                                    {l.ColunaNumeroDocumento, 1}};
    if (l.ColunaEspecie != 0) documento.push_back({l.ColunaEspecie, 2});
    if (l.ColunaAceite != 0) documento.push_back({l.ColunaAceite, 3});
    EsperarSemSobreposicao(documento, "document line");

    std::vector<Faixa> valor = {{l.ColunaValor, 14}};
    // For 041 the ranges are 14 to 15, 20 to 21 and 55 to 68.
    for (const TextoFixo& fixo : l.TextosFixosValor) {
      valor.push_back({fixo.coluna, static_cast<int>(fixo.texto.size())});
    }
    EsperarSemSobreposicao(valor, "amount line");

    // A full 42-character instruction ends before the fee.
    EsperarSemSobreposicao({{l.ColunaInstrucoes, 42}, {l.ColunaTaxa, 14}}, "fee line");
    EXPECT_GE(l.ColunaCliente, 1);
  }
}

TEST(LayoutDoBanco, FindsEachCodeAndNothingElse) {
  // Comparing addresses requires the lookup to return the table's own row, not a copy, and fails
  // if two rows share a code.
  for (const LayoutBanco& l : LayoutsBancos()) EXPECT_EQ(LayoutDoBanco(l.Codigo), &l);
  EXPECT_EQ(LayoutDoBanco("999"), nullptr);
  // A code must match whole: "8" does not find "008".
  EXPECT_EQ(LayoutDoBanco("8"), nullptr);
  EXPECT_EQ(LayoutDoBanco(""), nullptr);
}

}  // namespace
}  // namespace banslip
