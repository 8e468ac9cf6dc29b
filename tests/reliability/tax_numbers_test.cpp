// Hosts store a customer's tax number in either form: digits only, or already
// punctuated. Through the real program each must print as one punctuated
// number in parentheses after the name, never punctuated a second time.
#include <gtest/gtest.h>

#include "tests/reliability/reliability.h"

namespace banslip::reliability {
namespace {

struct StoredTaxNumber {
  const char* name;
  Value cnpj;
  Value cic;
  const char* printed;  // what follows the customer's name on the slip
};

void PrintTo(const StoredTaxNumber& stored, std::ostream* os) {
  *os << stored.name;
}

class TaxNumbersTest : public ::testing::TestWithParam<StoredTaxNumber> {};

TEST_P(TaxNumbersTest, PrintsOnePunctuatedNumber) {
  const StoredTaxNumber& stored = GetParam();
  Installation site(0);
  site.host.AddCustomer({.codigo = 16,
                         .nome = "Padaria Boa Vista",
                         .cnpj = stored.cnpj,
                         .cic = stored.cic,
                         .logradouro = "Rua Um",
                         .numero = "1",
                         .cidade = "Campinas"});
  site.host.AddBill(Bill("C0001", 16));

  const Ended ended = RunToEnd(site.Job({"C0001"}));
  ASSERT_EQ(ended.status, 0) << ended.output;
  const std::vector<std::string> slips = site.PrintedSlips();
  ASSERT_EQ(slips.size(), 1u);
  const std::string expected = std::string("PADARIA BOA VISTA (") + stored.printed + ")";
  EXPECT_NE(slips[0].find(expected), std::string::npos) << slips[0];
  EXPECT_EQ(site.Marked(), std::vector<std::string>{"C0001"});
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, TaxNumbersTest,
    ::testing::Values(
        StoredTaxNumber{"CnpjDigits", "12345678000195", Null{}, "12.345.678/0001-95"},
        StoredTaxNumber{"CnpjPunctuated", "12.345.678/0001-95", Null{}, "12.345.678/0001-95"},
        StoredTaxNumber{"CpfDigits", Null{}, "12345678909", "123.456.789-09"},
        StoredTaxNumber{"CpfPunctuated", Null{}, "123.456.789-09", "123.456.789-09"},
        // A fixed-width column keeps the blanks after it.
        StoredTaxNumber{"CpfPunctuatedPadded", Null{}, "123.456.789-09    ", "123.456.789-09"}),
    [](const ::testing::TestParamInfo<StoredTaxNumber>& info) { return info.param.name; });

}  // namespace
}  // namespace banslip::reliability
