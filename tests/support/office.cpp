/*
 * Builds the sample rows shared by tests that run the programs, and reads back what a run left.
 * AddOffice writes through the HostTables interface, so the same rows serve an SQLite or a server
 * host; the identifiers it answers go into ListCommand, and Marks then reads the result over an
 * SQL connection.
 */
#include "tests/support/office.h"

#include <cstdio>
#include <ctime>
#include <variant>

namespace banslip::testing {

std::string Today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

HostBill Bill(const std::string& id, int64_t customer) {
  return {.id = id,
          .cliente = customer,
          .vencimento = Date{2004, 5, 10},
          .dia = Date{2004, 4, 20},
          .duplicata = "N" + id,
          .valor_total = Moeda::FromUnits(100)};
}

std::string BillId(const std::string& prefix, int number) {
  char digits[16];
  // Pads to at least four digits: 7 gives "0007", while 12345 keeps all five, so text order
  // follows number order only up to 9999.
  std::snprintf(digits, sizeof digits, "%04d", number);
  return prefix + digits;
}

std::vector<std::string> AddOffice(HostTables& host, int bills) {
  host.AddCustomer({.codigo = 15,
                    .nome = "Comércio São João Ltda",
                    .cnpj = "12345678000195",
                    .logradouro = "Rua das Flores",
                    .numero = "123",
                    .cidade = "São Paulo"});
  // 3300 ten-thousandths is a rate of 0.33.
  host.AddRate(Moeda::FromTenThousandths(3300));
  std::vector<std::string> ids;
  for (int i = 1; i <= bills; ++i) {
    ids.push_back(BillId("B", i));
    // The 15 must equal the codigo added above, or the bills would name a customer the host lacks.
    host.AddBill(Bill(ids.back(), 15));
  }
  return ids;
}

std::string ListCommand(const std::string& database, const std::string& settings,
                        const std::vector<std::string>& ids) {
  std::string command = database + ";" + settings + ";B;D;";
  for (const std::string& id : ids) command += id + ";";
  return command;
}

std::string Settings(const std::string& printer) {
  return "[Imprime Bloqueto]\r\nNome=" + printer + "\r\nLimite=100,00\r\nTaxa=2,50\r\n";
}

std::map<std::string, Mark> Marks(SqlConnection& sql) {
  std::map<std::string, Mark> marks;
  for (const auto& row :
       sql.Query("SELECT Codigo_Duplicata, Banco, DATA_ATUALIZADO FROM TABELA_CADERNO")) {
    // A Null identifier makes std::get throw; of rows sharing one, the last read wins.
    marks[std::get<std::string>(row[0])] = {row[1], row[2]};
  }
  return marks;
}

std::string IntegrityCheck(SqlConnection& sql) {
  std::string result;
  for (const auto& row : sql.Query("PRAGMA integrity_check")) {
    if (const auto* text = std::get_if<std::string>(&row[0])) result += *text;
  }
  return result;
}

}  // namespace banslip::testing
