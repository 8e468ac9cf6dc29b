#include "slip/layout_banco.h"

#include <array>

namespace banslip {
namespace {

constexpr TextoFixo kTextosValorBanrisul[] = {{14, "CR"}, {20, "R$"}};

// One row per bank form, in the order of the programs. A column of 0: the
// form has no box for that datum.
constexpr std::array<LayoutBanco, 11> kLayouts = {{
    // clang-format off
    // Codigo Nome
    //   Vencimento: linha, coluna local, coluna data
    //   Documento: linha, coluna data, formato, numero, especie, aceite
    //   Valor: linha, textos fixos, coluna
    //   Instrucoes: coluna; Taxa: linha, coluna
    //   Cliente: linha, coluna; Endereco: linha, coluna
    {"347", "Banco Sudameris",
     3, 1, 55,   8, 1, "dd/mm/yyyy", 17, 32, 38,   10, {}, 51,   1, 16, 51,   20, 2, 21, 2},
    {"104", "Caixa Econômica Federal",
     2, 1, 54,   6, 1, "dd/mm/yyyy", 13, 26, 31,   8, {}, 50,    1, 16, 50,   21, 4, 22, 4},
    {"008", "Santander",
     3, 1, 55,   7, 1, "dd/mm/yyyy", 13, 30, 0,    9, {}, 50,    1, 17, 50,   21, 4, 22, 4},
    {"041", "Banrisul",
     3, 1, 59,   7, 1, "dd/mm/yyyy", 14, 33, 37,   9, kTextosValorBanrisul, 55,
                                                                  1, 17, 55,   21, 4, 22, 4},
    {"237", "Bradesco",
     2, 1, 54,   6, 1, "dd/mm/yyyy", 13, 26, 31,   8, {}, 50,    1, 16, 50,   21, 4, 22, 4},
    {"748", "Sicredi",
     3, 0, 55,   7, 1, "dd/mm/yy",   13, 30, 37,   9, {}, 50,    1, 17, 50,   21, 4, 22, 4},
    {"001", "Banco do Brasil",
     2, 1, 54,   7, 1, "dd/mm/yy",   13, 31, 36,   9, {}, 50,    1, 17, 50,   21, 4, 22, 4},
    {"341", "Banco Itaú",
     2, 1, 54,   7, 1, "dd/mm/yy",   13, 31, 36,   9, {}, 50,    1, 17, 50,   21, 4, 22, 4},
    {"356", "Banco Real",
     2, 0, 54,   6, 1, "dd/mm/yy",   13, 0, 36,    8, {}, 50,    1, 16, 50,   21, 4, 22, 4},
    {"409", "Unibanco",
     3, 4, 57,   8, 4, "dd/mm/yy",   16, 34, 40,   10, {}, 53,   4, 17, 53,   21, 7, 22, 7},
    {"641", "BBV",
     2, 0, 54,   6, 1, "dd/mm/yy",   13, 31, 36,   8, {}, 50,    1, 16, 50,   21, 4, 22, 4},
    // clang-format on
}};

}  // namespace

std::span<const LayoutBanco> LayoutsBancos() {
  return kLayouts;
}

const LayoutBanco* LayoutDoBanco(std::string_view codigo) {
  for (const LayoutBanco& layout : kLayouts) {
    if (layout.Codigo == codigo) return &layout;
  }
  return nullptr;
}

}  // namespace banslip
