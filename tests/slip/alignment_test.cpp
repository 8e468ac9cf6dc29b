#include "slip/alignment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "slip/renderer.h"

namespace banslip {
namespace {

struct Box {
  std::string name;
  int line, column, width;
  bool operator==(const Box&) const = default;
};

std::vector<Box> Boxes(const LayoutBanco& layout) {
  std::vector<Box> boxes;
  for (const FormBox& b : FormBoxes(layout)) {
    boxes.push_back({std::string(b.name), b.line, b.column, b.width});
  }
  return boxes;
}

void PrintTo(const Box& b, std::ostream* out) {
  *out << b.name << " " << b.line << ":" << b.column << " x" << b.width;
}

// Two forms measured by hand: one with a payment place and every box of the
// document line, one without a payment place, a species box or a date in
// four digits.
TEST(AlignmentTest, BoxesOfTwoFormsAsMeasuredOnThePaper) {
  const std::vector<Box> sudameris = {
      {"local_pagamento", 3, 1, 53}, {"vencimento", 3, 55, 10}, {"data_documento", 8, 1, 10},
      {"duplicata", 8, 17, 14},      {"valor", 10, 51, 14},     {"instrucoes", 12, 1, 42},
      {"instrucoes", 13, 1, 42},     {"instrucoes", 14, 1, 42}, {"instrucoes", 15, 1, 42},
      {"instrucoes", 16, 1, 42},     {"taxa", 16, 51, 14},      {"instrucoes", 17, 1, 42},
      {"cliente", 20, 2, 79},        {"endereco", 21, 2, 79},
  };
  EXPECT_EQ(Boxes(*LayoutDoBanco("347")), sudameris);
  const std::vector<Box> real = {
      {"vencimento", 2, 54, 10}, {"data_documento", 6, 1, 8}, {"duplicata", 6, 13, 22},
      {"valor", 8, 50, 14},      {"instrucoes", 12, 1, 42},   {"instrucoes", 13, 1, 42},
      {"instrucoes", 14, 1, 42}, {"instrucoes", 15, 1, 42},   {"instrucoes", 16, 1, 42},
      {"taxa", 16, 50, 14},      {"instrucoes", 17, 1, 42},   {"cliente", 21, 4, 77},
      {"endereco", 22, 4, 77},
  };
  EXPECT_EQ(Boxes(*LayoutDoBanco("356")), real);
}

TEST(AlignmentTest, PatternCountsColumnsFromOne) {
  EXPECT_EQ(AlignmentPattern(0), "");
  EXPECT_EQ(AlignmentPattern(3), "123");
  EXPECT_EQ(AlignmentPattern(14), "12345678901234");
  EXPECT_EQ(AlignmentPattern(25), "1234567890123456789012345");
}

// On every form the slip shows each box's pattern at its line and column,
// whole, with a blank or the line's edge on either side, and nothing else but
// the form's fixed texts: no box runs into another, and no box is narrower
// than what a real slip puts there.
TEST(AlignmentTest, EveryFormShowsEachBoxWholeAndNothingElse) {
  for (const LayoutBanco& layout : LayoutsBancos()) {
    SCOPED_TRACE(std::string(layout.Codigo));
    const LinhasDoBloqueto linhas = LayOutBloqueto(layout, AlignmentBloqueto(layout));
    std::vector<std::string> esperadas(kLinhasDoBloqueto, std::string(kLarguraDaLinha, ' '));
    const auto colocar = [&](int linha, int coluna, std::string_view texto) {
      std::string& destino = esperadas[static_cast<size_t>(linha - 1)];
      for (size_t i = 0; i < texto.size(); ++i) {
        const size_t at = static_cast<size_t>(coluna - 1) + i;
        ASSERT_LT(at, destino.size()) << "past column 80 at line " << linha;
        ASSERT_EQ(destino[at], ' ') << "two boxes meet at line " << linha << ", column " << at + 1;
        destino[at] = texto[i];
      }
    };
    for (const TextoFixo& fixo : layout.TextosFixosValor) {
      colocar(layout.LinhaValor, fixo.coluna, fixo.texto);
    }
    if (layout.ColunaEspecie != 0) colocar(layout.LinhaDocumento, layout.ColunaEspecie, "DM");
    if (layout.ColunaAceite != 0) colocar(layout.LinhaDocumento, layout.ColunaAceite, "nao");
    for (const FormBox& box : FormBoxes(layout)) {
      SCOPED_TRACE(std::string(box.name) + " at line " + std::to_string(box.line));
      ASSERT_GE(box.width, 1);
      colocar(box.line, box.column, AlignmentPattern(box.width));
      // A blank between a box and the next thing on its line.
      const std::string& linha = esperadas[static_cast<size_t>(box.line - 1)];
      const size_t depois = static_cast<size_t>(box.column - 1 + box.width);
      if (depois < linha.size()) {
        EXPECT_EQ(linha[depois], ' ');
      }
      if (box.column > 1) {
        EXPECT_EQ(linha[static_cast<size_t>(box.column - 2)], ' ');
      }
    }
    for (const FormBox& box : FormBoxes(layout)) {
      if (box.name == "local_pagamento") {
        EXPECT_GE(box.width, 42) << "\"Pagavel em qualquer banco ate o vencimento\"";
      }
      if (box.name == "duplicata") {
        EXPECT_GE(box.width, 6);
      }
      if (box.name == "instrucoes") {
        EXPECT_EQ(box.width, kLarguraInstrucao);
      }
    }
    for (int n = 1; n <= kLinhasDoBloqueto; ++n) {
      const std::string& esperada = esperadas[static_cast<size_t>(n - 1)];
      const bool vazia = esperada.find_first_not_of(' ') == std::string::npos;
      EXPECT_EQ(linhas[static_cast<size_t>(n - 1)], vazia ? " " : esperada) << "line " << n;
    }
  }
}

}  // namespace
}  // namespace banslip
