#include "job/gather_bloqueto.h"

#include "job/host_records.h"
#include "printer/text_folding.h"
#include "values/regional.h"
#include "values/text.h"

namespace banslip {
namespace {

// The note for an instruction line left blank, or nothing when the interest
// per day is below a cent. Valor x rate is a percentage of the amount: the
// interest per day is a hundredth of that product. Worked out in
// ten-thousandths so that neither the 0.01 threshold nor the rounding to cents
// meets binary fractions: the interest is at least 0.01 exactly when the
// product is at least 1, and its cents are the product rounded to units.
std::optional<std::string> NotaDeJuros(Moeda valor, Moeda taxa_juros) {
  const Moeda produto = valor.Times(taxa_juros);
  if (produto < Moeda::FromUnits(1)) return std::nullopt;
  const Moeda juros = Moeda::FromTenThousandths(produto.Rounded(0).TenThousandths() / 100);
  return "APOS VENCIMENTO COBRAR " + FormatCurrency(juros) + " POR DIA DE ATRASO.";
}

// The name, then the CNPJ or, without one, the CIC, punctuated in parentheses.
std::string LinhaDoCliente(ClienteRecord& cliente) {
  std::string texto = fRemoverAcentos(cliente.Nome());
  if (const std::optional<Value> documento = cliente.Documento()) {
    texto += " (" + fFormatarCpfCnpj(*documento) + ")";
  }
  return texto;
}

// Street, number and complement, then " - " city and " - " CEP, each part
// only when the record has it.
std::string LinhaDoEndereco(ClienteRecord& cliente, std::optional<Failure>& falha_do_endereco) {
  std::string texto;
  if (cliente.HasLogradouro()) {
    std::string rua;
    try {
      const EnderecoParts endereco = cliente.Endereco();
      rua = TrimTrailingBlanks(Func_Get_Endereco_Formatado(endereco.logradouro, endereco.numero,
                                                           endereco.complemento));
    } catch (const Failure& falha) {
      falha_do_endereco = falha;
    }
    texto = fRemoverAcentos(rua);
  }
  if (const std::optional<std::string> cidade = cliente.Cidade()) {
    texto += " - " + fRemoverAcentos(*cidade);
  }
  if (const std::optional<std::string> cep = cliente.Cep()) texto += " - " + *cep;
  return texto;
}

}  // namespace

GatheredBloqueto GatherBloqueto(const LayoutBanco& layout, const ConfigImpressao& config,
                                TableCursor& clientes, const DuplicataValues& duplicata) {
  ClienteRecord cliente(clientes);
  GatheredBloqueto gathered;
  Bloqueto& b = gathered.bloqueto;
  // The line of the box being filled: a failure leaves the lines above it.
  int linha = layout.LinhaVencimento;
  try {
    b.local_pagamento = duplicata.local_pagamento;
    b.vencimento = FormatDate(duplicata.vencimento, kFormatoVencimento);

    linha = layout.LinhaDocumento;
    b.data_documento = FormatDate(duplicata.dia, layout.FormatoDataDocumento);
    b.duplicata = duplicata.duplicata;

    linha = layout.LinhaValor;
    b.valor = MoneyField(duplicata.valor);

    // Only the first blank instruction line is considered for the note, and
    // only when there is a rate; the others stay as the settings have them.
    bool nota_tratada = false;
    for (size_t k = 0; k < b.instrucoes.size(); ++k) {
      linha = kPrimeiraInstrucao + static_cast<int>(k);
      b.instrucoes[k] = config.Instrucoes[k];
      if (!nota_tratada && config.TaxaJuros > Moeda() && TrimBlanks(b.instrucoes[k]).empty()) {
        if (auto nota = NotaDeJuros(duplicata.valor, config.TaxaJuros)) b.instrucoes[k] = *nota;
        nota_tratada = true;
      }
      if (linha == layout.LinhaTaxa && duplicata.bancario && duplicata.valor < config.Limite) {
        b.taxa = MoneyField(config.Taxa);
      }
    }

    linha = layout.LinhaCliente;
    b.cliente = LinhaDoCliente(cliente);

    linha = layout.LinhaEndereco;
    b.endereco = LinhaDoEndereco(cliente, gathered.address_failure);
  } catch (const Failure& falha) {
    gathered.failure = falha;
    gathered.lines_ready = linha - 1;
  }
  return gathered;
}

}  // namespace banslip
