// The host's records as the job reads them: every read is of a field the
// cursor was opened with, the customer's pieces as the slip takes them, and
// the failures a record that cannot be read gives.
#include "job/host_records.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/fakes/fake_table_cursor.h"
#include "values/failure.h"

namespace banslip {
namespace {

const Value kNulo = Null{};

FakeTableCursor::Record Cliente() {
  return {{"Nome", std::string("José  ")},        {"CNPJ", std::string("12345678000195 ")},
          {"CIC", std::string("12345678901")},    {"Cidade", std::string("Santos ")},
          {"CEP", std::string("11000-000 ")},     {"Endereco_Logradouro", std::string("RUA X")},
          {"Endereco_Numero", std::string("12")}, {"Endereco_Complemento", kNulo},
          {"Outro", std::string("not opened")}};
}

FakeTableCursor::Record Duplicata() {
  return {{"Cliente", int64_t{15}},
          {"Vencimento", Date{2005, 4, 10}},
          {"Dia", Date{2005, 3, 10}},
          {"Duplicata", std::string("000123/1")},
          {"valor_total", Moeda::FromUnits(1250)},
          {"Outro", std::string("not opened")}};
}

// A cursor answers only the fields it was opened with: reading everything
// through these calls proves each read is of a listed field.
TEST(HostRecordsTest, EveryReadIsOfAFieldTheCursorWasOpenedWith) {
  FakeTableCursor clientes({Cliente()}, "", CamposDoCliente());
  ClienteRecord cliente(clientes);
  EXPECT_EQ(cliente.Nome(), "José");
  EXPECT_EQ(cliente.Documento(), std::optional<Value>(std::string("12345678000195")));
  EXPECT_TRUE(cliente.HasLogradouro());
  const EnderecoParts endereco = cliente.Endereco();
  EXPECT_EQ(endereco.logradouro, "RUA X");
  EXPECT_EQ(endereco.numero, "12");
  EXPECT_EQ(endereco.complemento, "") << "null reads as the empty text";
  EXPECT_EQ(cliente.Cidade(), "Santos");
  EXPECT_EQ(cliente.Cep(), "11000-000");

  FakeTableCursor duplicatas({Duplicata()}, "", CamposDaDuplicata());
  EXPECT_EQ(ClienteDaDuplicata(duplicatas), Value{int64_t{15}});
  const DuplicataValues lida = ReadDuplicata(duplicatas, "A1");
  EXPECT_EQ(lida.vencimento, (Date{2005, 4, 10}));
  EXPECT_EQ(lida.dia, (Date{2005, 3, 10}));
  EXPECT_EQ(lida.duplicata, "000123/1");
  EXPECT_EQ(lida.valor, Moeda::FromUnits(1250));
}

TEST(HostRecordsTest, TheDocumentIsTheCnpjOrElseTheCic) {
  const struct {
    const char* name;
    Value cnpj;
    Value cic;
    std::optional<Value> documento;
    int reads;  // the CIC is read only without a CNPJ
  } cases[] = {
      {"cnpj", std::string("12.345.678/0001-95  "), kNulo, std::string("12.345.678/0001-95"), 1},
      {"null cnpj", kNulo, std::string("123"), std::string("123"), 2},
      {"empty cnpj", std::string(""), int64_t{123}, Value{int64_t{123}}, 2},
      {"blank cnpj counts", std::string("  "), std::string("123"), std::string(""), 1},
      {"neither", kNulo, std::string(""), std::nullopt, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTableCursor clientes({{{"CNPJ", c.cnpj}, {"CIC", c.cic}}});
    EXPECT_EQ(ClienteRecord(clientes).Documento(), c.documento);
    EXPECT_EQ(clientes.field_reads, c.reads);
  }
}

TEST(HostRecordsTest, PiecesThatAreNullOrEmptyAreNone) {
  for (const Value& vazio : {kNulo, Value{std::string("")}}) {
    FakeTableCursor clientes({{{"Endereco_Logradouro", vazio}, {"Cidade", vazio}, {"CEP", vazio}}});
    ClienteRecord cliente(clientes);
    EXPECT_FALSE(cliente.HasLogradouro());
    EXPECT_EQ(cliente.Cidade(), std::nullopt);
    EXPECT_EQ(cliente.Cep(), std::nullopt);
  }
}

// A record the cursor no longer stands on fails with the cursor's number, for
// the address joining to report.
TEST(HostRecordsTest, ARecordThatCannotBeReadIsTheCursorsFailure) {
  FakeTableCursor sem_registro({Cliente()});
  sem_registro.LeaveRecord();
  FakeTableCursor sem_campo({{{"Endereco_Logradouro", std::string("RUA X")}}});
  const struct {
    const char* name;
    FakeTableCursor& clientes;
    int32_t number;
  } cases[] = {{"no current record", sem_registro, 3021}, {"missing field", sem_campo, 3265}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      ClienteRecord(c.clientes).Endereco();
      ADD_FAILURE() << "no failure";
    } catch (const Failure& falha) {
      EXPECT_EQ(falha.number, c.number);
    }
  }
}

// The dates are read first, due date before document date: an empty one names
// the bill and the first field found empty.
TEST(HostRecordsTest, AnEmptyDateNamesTheBillAndTheFirstEmptyField) {
  const struct {
    const char* name;
    bool vencimento_nulo;
    bool dia_nulo;
    std::string campo;
  } cases[] = {{"due date", true, false, "Vencimento"},
               {"document date", false, true, "Dia"},
               {"both", true, true, "Vencimento"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTableCursor::Record registro = Duplicata();
    if (c.vencimento_nulo) registro["Vencimento"] = kNulo;
    if (c.dia_nulo) registro["Dia"] = kNulo;
    FakeTableCursor duplicatas({registro});
    try {
      ReadDuplicata(duplicatas, "A0007");
      ADD_FAILURE() << "no failure";
    } catch (const Failure& falha) {
      EXPECT_EQ(falha.number, err::kInvalidUseOfNull);
      EXPECT_EQ(falha.description,
                "Uso inválido de Null: o campo '" + c.campo + "' da duplicata A0007 está vazio");
    }
  }
}

}  // namespace
}  // namespace banslip
