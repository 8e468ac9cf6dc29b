#include "slip/renderer.h"

#include <string_view>

#include "platform/failure.h"
#include "platform/regional.h"
#include "platform/text.h"
#include "printer/text_folding.h"

namespace banslip {
namespace {

constexpr int kLinhas = 25;
constexpr size_t kLargura = 80;
constexpr int kPrimeiraInstrucao = 12;
constexpr int kUltimaInstrucao = 17;
constexpr size_t kLarguraValor = 14;
constexpr std::string_view kFormatoVencimento = "dd/mm/yyyy";
constexpr std::string_view kRotina = "ImprimeBloqueto.pImprimir";

// One line of the form, counted in characters so that accented data keep
// every later column in place.
class Linha {
 public:
  // Writes `texto` over the line from `coluna` (from 1) on; what would pass
  // column 80 is dropped. A control character in the data (a line break, a
  // tab, an ESC) is placed as a blank: sent as it is it would move the paper
  // or command the printer, and push the rest of the form out of its boxes.
  void Colocar(int coluna, std::string_view texto) {
    const std::u32string caracteres = Utf8ToUtf32(texto);
    size_t posicao = static_cast<size_t>(coluna) - 1;
    for (char32_t c : caracteres) {
      if (posicao >= kLargura) break;
      const bool controle = c < 0x20 || (c >= 0x7F && c <= 0x9F);
      buffer_[posicao++] = controle ? U' ' : c;
    }
  }
  std::string Texto() const { return Utf32ToUtf8(buffer_); }

 private:
  std::u32string buffer_ = std::u32string(kLargura, U' ');
};

// An amount right-aligned in its 14 columns. An amount whose text does not fit
// fails the slip: cutting off its leading digits would print a wrong amount on
// a payment slip.
std::string CampoValor(Moeda valor) {
  const std::string numero = FormatNumber(valor);
  if (CharacterCount(numero) > kLarguraValor) {
    throw Failure{err::kOverflow,
                  "O valor " + numero + " não cabe no campo de 14 colunas do bloqueto"};
  }
  const std::string campo = std::string(10, ' ') + numero;
  return campo.substr(campo.size() - kLarguraValor);
}

bool NuloOuVazio(const Value& valor) {
  if (IsNull(valor)) return true;
  const std::string* texto = std::get_if<std::string>(&valor);
  return texto != nullptr && texto->empty();
}

std::string SemBrancosAFinal(const Value& valor) {
  return std::string(TrimTrailingBlanks(ValueToText(valor)));
}

}  // namespace

bool SlipRenderer::pImprimir(ContextoImpressao& contexto, const Date& Vencimento, const Date& Dia,
                             const std::string& Duplicata, Moeda Valor, bool Bancario,
                             const std::string& LocalPagamento) const {
  MPrinter& impressora = contexto.impressora;
  TableCursor& clientes = contexto.clientes;
  ConfigImpressao& config = contexto.config;
  const LayoutBanco& layout = layout_;

  try {
    impressora.LineSpacing(48);
    impressora.PageLength(32);
    impressora.FontType(18);

    bool nota_tratada = false;
    for (int n = 1; n <= kLinhas; ++n) {
      Linha linha;
      if (n == layout.LinhaVencimento) {
        if (layout.ColunaLocalPagamento != 0) {
          linha.Colocar(layout.ColunaLocalPagamento, LocalPagamento);
        }
        linha.Colocar(layout.ColunaVencimento, FormatDate(Vencimento, kFormatoVencimento));
      } else if (n == layout.LinhaDocumento) {
        linha.Colocar(layout.ColunaDataDocumento, FormatDate(Dia, layout.FormatoDataDocumento));
        linha.Colocar(layout.ColunaNumeroDocumento, Duplicata);
        if (layout.ColunaEspecie != 0) linha.Colocar(layout.ColunaEspecie, "DM");
        if (layout.ColunaAceite != 0) linha.Colocar(layout.ColunaAceite, "nao");
      } else if (n == layout.LinhaValor) {
        for (const TextoFixo& fixo : layout.TextosFixosValor) {
          linha.Colocar(fixo.coluna, fixo.texto);
        }
        linha.Colocar(layout.ColunaValor, CampoValor(Valor));
      } else if (n >= kPrimeiraInstrucao && n <= kUltimaInstrucao) {
        std::string& instrucao = config.Instrucoes[static_cast<size_t>(n - kPrimeiraInstrucao)];
        std::string texto = fRemoverAcentos(instrucao);
        if (TrimBlanks(texto).empty() && config.TaxaJuros > Moeda() && !nota_tratada) {
          // Valor x rate is a percentage of the amount: the interest per day is
          // a hundredth of that product. Worked out in ten-thousandths so that
          // neither the 0.01 threshold nor the rounding to cents meets binary
          // fractions: the interest is at least 0.01 exactly when the product
          // is at least 1, and its cents are the product rounded to units.
          const Moeda produto = Valor.Times(config.TaxaJuros);
          if (produto >= Moeda::FromUnits(1)) {
            const Moeda juros =
                Moeda::FromTenThousandths(produto.Rounded(0).TenThousandths() / 100);
            texto = "APOS VENCIMENTO COBRAR " + FormatCurrency(juros) + " POR DIA DE ATRASO.";
          }
          nota_tratada = true;
        }
        linha.Colocar(layout.ColunaInstrucoes, texto);
        if (n == layout.LinhaTaxa && Bancario && Valor < config.Limite) {
          linha.Colocar(layout.ColunaTaxa, CampoValor(config.Taxa));
        }
      } else if (n == layout.LinhaCliente) {
        std::string texto = SemBrancosAFinal(clientes.Field("Nome"));
        fRemoverAcentos(texto);
        const Value cnpj = clientes.Field("CNPJ");
        if (NuloOuVazio(cnpj)) {
          Value cic = clientes.Field("CIC");
          if (!NuloOuVazio(cic)) texto += " (" + fFormatarCpfCnpj(cic) + ")";
        } else {
          Value documento = SemBrancosAFinal(cnpj);
          texto += " (" + fFormatarCpfCnpj(documento) + ")";
        }
        linha.Colocar(layout.ColunaCliente, texto);
      } else if (n == layout.LinhaEndereco) {
        std::string texto;
        if (!NuloOuVazio(clientes.Field("Endereco_Logradouro"))) {
          texto = std::string(
              TrimTrailingBlanks(Func_Get_Endereco_Formatado("", "", "", &clientes, contexto.log)));
          fRemoverAcentos(texto);
        }
        const Value cidade = clientes.Field("Cidade");
        if (!NuloOuVazio(cidade)) {
          std::string nome_cidade = SemBrancosAFinal(cidade);
          texto += " - " + fRemoverAcentos(nome_cidade);
        }
        const Value cep = clientes.Field("CEP");
        if (!NuloOuVazio(cep)) texto += " - " + SemBrancosAFinal(cep);
        linha.Colocar(layout.ColunaEndereco, texto);
      } else {
        impressora.PrintLine(" ", true, false);
        continue;
      }
      impressora.PrintLine(linha.Texto(), true, false);
    }
    impressora.NewPage();
    return true;
  } catch (const Failure& failure) {
    // The form feed goes out all the same: the next slip's set-up makes the
    // paper's current line its top of form, so a slip left unfinished here
    // would push every later slip of the run out of its boxes.
    try {
      impressora.NewPage();
    } catch (const Failure&) {
      // Nothing more can be done for the paper; the first failure is reported.
    }
    contexto.log.Sub_MsgErr_GravaLog(FailureMessage(failure), std::string(kRotina));
    return false;
  }
}

}  // namespace banslip
