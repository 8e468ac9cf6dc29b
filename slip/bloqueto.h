// `Bloqueto`: one slip as a value, the text of each box of the form, ready to
// be placed on the bank's lines and columns (slip/renderer.h).
#pragma once

#include <array>
#include <string>

#include "values/moeda.h"

namespace banslip {

inline constexpr int kLinhasDoBloqueto = 25;   // lines per slip, numbered from 1
inline constexpr int kLarguraDaLinha = 80;     // columns per line, numbered from 1
inline constexpr int kPrimeiraInstrucao = 12;  // line of instruction 0; instruction k is on 12 + k
inline constexpr int kInstrucoes = 6;          // instruction lines 12 to 17
inline constexpr int kLarguraInstrucao = 42;   // characters of an instruction line
inline constexpr int kLarguraCampoValor = 14;  // columns of an amount or fee box
inline constexpr const char* kFormatoVencimento = "dd/mm/yyyy";

// Each text is placed as it stands; a box the bank's form does not have (a
// column of 0 in its layout) is not printed, whatever its text. The channel
// upper-cases and folds every line when it prints it.
struct Bloqueto {
  std::string local_pagamento;
  std::string vencimento;      // "dd/mm/yyyy"
  std::string data_documento;  // in the bank's FormatoDataDocumento
  std::string duplicata;       // the bill's number
  std::string valor;           // the amount's box (MoneyField)
  // Lines 12 to 17: the settings' instruction lines, one of them perhaps
  // replaced by the interest note.
  std::array<std::string, kInstrucoes> instrucoes;
  std::string taxa;      // the fee's box (MoneyField); empty: no fee on this slip
  std::string cliente;   // the payer: name, and CPF or CNPJ
  std::string endereco;  // street, number and complement, city, CEP
};

// `valor` in "#,###,##0.00", right-aligned in the 14 columns of a money box.
// Throws Failure 6 when its text is longer: cutting off leading digits would
// print a wrong amount on a payment slip.
std::string MoneyField(Moeda valor);

}  // namespace banslip
