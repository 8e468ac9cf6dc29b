// The mark of the bill printed last: sent, confirmed and counted, or its
// failure telling the bill is printed and unmarked; and the mark before a
// failed step confirmed before that step's failure goes on.
#include "job/pending_marca.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "tests/fakes/fake_table_cursor.h"
#include "values/failure.h"

namespace banslip {
namespace {

constexpr const char* kNaoMarcada =
    " O bloqueto da duplicata A0001 foi impresso, mas a duplicata não foi marcada como impressa.";

// A cursor whose confirmations fail with `refuse` when it is set.
class ConfirmingCursor : public FakeTableCursor {
 public:
  ConfirmingCursor()
      : FakeTableCursor(
            {{{"ID", std::string("A0001")}, {"Banco", Null{}}, {"DATA_ATUALIZADO", Null{}}}},
            "ID") {
    Seek(Value{std::string("A0001")});
  }
  void FinishUpdate() override {
    ++finished;
    if (refuse) throw *refuse;
  }
  std::optional<Failure> refuse;
  int finished = 0;
};

class PendingMarcaTest : public ::testing::Test {
 protected:
  void PrintAndSend() {
    marca.Printed("A0001");
    marca.Send("A0001", "347", Date{2005, 3, 14});
  }

  ConfirmingCursor duplicatas;
  int confirmadas = 0;
  PendingMarca marca{duplicatas, confirmadas};
};

TEST_F(PendingMarcaTest, AMarkSentIsWrittenAndCountedOnceConfirmed) {
  EXPECT_EQ(marca.Unconfirmed(), std::nullopt);
  PrintAndSend();
  EXPECT_EQ(duplicatas.records()[0].at("Banco"), Value{std::string("347")});
  EXPECT_EQ(duplicatas.records()[0].at("DATA_ATUALIZADO"), Value{(Date{2005, 3, 14})});
  EXPECT_EQ(marca.Unconfirmed(), "A0001");
  EXPECT_EQ(confirmadas, 0);
  marca.Confirm();
  marca.Confirm();  // nothing pending any more
  EXPECT_EQ(duplicatas.finished, 1);
  EXPECT_EQ(confirmadas, 1);
  EXPECT_EQ(marca.Unconfirmed(), std::nullopt);
}

TEST_F(PendingMarcaTest, FailuresNameTheBillPrintedAndUnmarked) {
  // A confirmation that fails leaves the bill printed and unconfirmed, and
  // is not waited for again.
  PrintAndSend();
  duplicatas.refuse = Failure{3260, "Travado."};
  try {
    marca.Confirm();
    ADD_FAILURE() << "no failure";
  } catch (const Failure& falha) {
    EXPECT_EQ(falha.number, 3260);
    EXPECT_EQ(falha.description, std::string("Travado.") + kNaoMarcada);
  }
  marca.Confirm();
  EXPECT_EQ(duplicatas.finished, 1);
  EXPECT_EQ(confirmadas, 0);
  EXPECT_EQ(marca.Unconfirmed(), "A0001");

  // A mark that cannot be sent (no current record) is not pending.
  duplicatas.LeaveRecord();
  try {
    marca.Send("A0001", "347", Date{2005, 3, 14});
    ADD_FAILURE() << "no failure";
  } catch (const Failure& falha) {
    EXPECT_EQ(falha.description.substr(falha.description.size() - std::string(kNaoMarcada).size()),
              kNaoMarcada);
  }
  marca.Confirm();
  EXPECT_EQ(duplicatas.finished, 1);
}

// What fails after a mark was sent comes after it: the mark is confirmed
// first, and a confirmation that fails is the failure that goes on.
TEST_F(PendingMarcaTest, AFailedStepConfirmsTheMarkBeforeIt) {
  const struct {
    const char* name;
    std::optional<Failure> refuse;
    int32_t thrown;
    int confirmed;
  } cases[] = {{"confirmed", std::nullopt, 3021, 1},
               {"refused", Failure{3167, "Apagado."}, 3167, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConfirmingCursor cursor;
    int contadas = 0;
    PendingMarca pendente(cursor, contadas);
    pendente.Printed("A0001");
    pendente.Send("A0001", "347", Date{2005, 3, 14});
    cursor.refuse = c.refuse;
    try {
      pendente.ConfirmingOnFailure([]() -> int { throw Failure{3021, "Sem registro."}; });
      ADD_FAILURE() << "no failure";
    } catch (const Failure& falha) {
      EXPECT_EQ(falha.number, c.thrown);
    }
    EXPECT_EQ(cursor.finished, 1);
    EXPECT_EQ(contadas, c.confirmed);
  }
  // A step that succeeds leaves the mark pending, and gives its result.
  PrintAndSend();
  EXPECT_EQ(marca.ConfirmingOnFailure([] { return 7; }), 7);
  EXPECT_EQ(duplicatas.finished, 0);
}

}  // namespace
}  // namespace banslip
