// The host records the golden files print: what every bank's program prints
// on Linux and, under Wine, on Windows.
#pragma once

#include <string>

#include "tests/support/host_database.h"

namespace banslip {

// The bills every bank prints: CNPJ, CPF and no tax number; a missing street;
// accents; an amount below the limit (fee) and an interest note.
inline void FillHost(testing::HostTables& host) {
  host.AddCustomer({.codigo = 15,
                    .nome = "Comércio São João Ltda",
                    .cnpj = "12345678000195",
                    .logradouro = "Rua das Flores",
                    .numero = "123",
                    .complemento = "Sala 4",
                    .cidade = "São Paulo",
                    .cep = "01310-100"});
  host.AddCustomer({.codigo = 27,
                    .nome = "José Antônio",
                    .cic = "12345678909",
                    .logradouro = "Av. Brasil,",
                    .numero = "50",
                    .cidade = "Ribeirão Preto"});
  host.AddCustomer({.codigo = 31, .nome = "Maria Ávila", .numero = "88", .cep = "88010-000"});
  host.AddBill({.id = "A0001",
                .cliente = int64_t{15},
                .vencimento = Date{2004, 5, 10},
                .dia = Date{2004, 4, 20},
                .duplicata = "471",
                .valor_total = Moeda::FromUnits(1250000)});
  host.AddBill({.id = "a0002",
                .cliente = int64_t{27},
                .vencimento = Date{2004, 5, 15},
                .dia = Date{2004, 4, 21},
                .duplicata = "472/1",
                .valor_total = Moeda::FromTenThousandths(899000)});
  host.AddBill({.id = "A0003",
                .cliente = int64_t{31},
                .vencimento = Date{2004, 6, 1},
                .dia = Date{2004, 4, 22},
                .duplicata = "473",
                .valor_total = Moeda::FromTenThousandths(5000)});
  host.AddRate(Moeda::FromTenThousandths(3300));
}

// The settings file the golden runs print with, naming the printer `nome`
// (UTF-8, CR LF line ends).
inline std::string GoldenSettings(const std::string& nome) {
  return "[Imprime Bloqueto]\r\n"
         "Nome=" + nome + "\r\n"
         "Linha0=Não receber após 30 dias.\r\n"
         "Linha2=Protestar no 5º dia útil.\r\n"
         "Limite=100,00\r\n"
         "Taxa=2,50\r\n";
}

}  // namespace banslip
