// Where each datum stands on one bank's pre-printed slip form.
#pragma once

#include <span>
#include <string_view>
#include <vector>

namespace banslip {

struct TextoFixo {
  int coluna;
  std::string_view texto;
};

// Lines 1 to 25, columns 1 to 80; a column of 0 means the datum is not printed.
struct LayoutBanco {
  std::string_view Codigo;  // three digits
  std::string_view Nome;    // the bank's name
  int LinhaVencimento;
  int ColunaLocalPagamento;
  int ColunaVencimento;
  int LinhaDocumento;
  int ColunaDataDocumento;
  std::string_view FormatoDataDocumento;  // "dd/mm/yyyy" or "dd/mm/yy"
  int ColunaNumeroDocumento;
  int ColunaEspecie;
  int ColunaAceite;
  int LinhaValor;
  std::span<const TextoFixo> TextosFixosValor;
  int ColunaValor;
  int ColunaInstrucoes;
  int LinhaTaxa;
  int ColunaTaxa;
  int LinhaCliente;
  int ColunaCliente;
  int LinhaEndereco;
  int ColunaEndereco;
};

// The eleven banks served, in the order of the programs.
std::span<const LayoutBanco> LayoutsBancos();

// The row of the bank with that code; nullptr when no bank has it.
const LayoutBanco* LayoutDoBanco(std::string_view codigo);

}  // namespace banslip
