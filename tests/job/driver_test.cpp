// The job driver end to end on each real host database (SQLCipher files, and
// the PostgreSQL test server when the run has one), a real settings file and a
// spooler that keeps what it is sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "banks/host_database_engine.h"
#include "job/exit_status.h"
#include "tests/fakes/fake_clock.h"
#include "tests/fakes/fake_file_system.h"
#include "tests/fakes/fake_interruption_watch.h"
#include "tests/fakes/fake_spooler.h"
#include "tests/fakes/fake_user_interface.h"
#include "tests/slip/slip_stream.h"
#include "tests/support/host_database.h"
#include "tests/support/job_bench.h"
#include "tests/support/temp_folder.h"
#ifdef BANSLIP_TEST_POSTGRES
#include "postgres/pg_database.h"
#include "tests/support/pg_host.h"
#endif
#ifdef BANSLIP_TEST_ODBC
#include "tests/support/odbc_host.h"
#endif

namespace banslip {
namespace {

using testing::HostDatabase;
using testing::HostTables;
using testing::TempFolder;

constexpr const char* kSenha = "s3nh@-do-teste";
constexpr const char* kRotina = "(RotinasBloquetosMatriciais.pImpressaoDuplicatas)";
// Starts with its own blank, so the identifier is put right before it; an empty identifier
// therefore leaves two blanks in a row.
constexpr const char* kNaoEncontrada = " não foi encontrada para a impressão do bloqueto!";

// A clock that moves one hour on at every reading, so that bills marked later
// in a run may carry a later date.
class TickingClock : public Clock {
 public:
  explicit TickingClock(Date start) : now_(start) {}
  Date Now() override {
    const Date now = now_;
    // The reading handed out is the one before the step: from 22h on the 14th the calls give 22h,
    // 23h, then 0h on the 15th. The day is carried but not the month, so a start has to leave
    // enough days before the month ends.
    if (++now_.hour == 24) now_.hour = 0, ++now_.day;
    return now;
  }

 private:
  Date now_;
};

// The backend behind the host database: "sqlite", "postgres" or an ODBC route.
class DriverTest : public ::testing::TestWithParam<const char*> {
 protected:
  // Builds the host database for the backend under test, then fills it with the same customers and
  // bills whatever the backend. For "sqlite" engine_ keeps the value its declaration gives it; the
  // other branches replace it.
  void SetUp() override {
    if (std::string(GetParam()) == "sqlite") {
      host_ = std::make_unique<HostDatabase>(folder_.File("Base.db"), kSenha);
#ifdef BANSLIP_TEST_ODBC
    } else if (const auto route = testing::RouteNamed(GetParam())) {
      BANSLIP_NEED_ODBC_ROUTE(*route);
      auto host = std::make_unique<testing::OdbcHostDatabase>(folder_.File("Base.dsn"), *route);
      // The engine is built while `host` still points at the object, since the move on the next
      // line leaves `host` null. The move hands over the pointer and not the object, so a
      // reference the engine may hold stays good.
      engine_ = std::make_unique<testing::OdbcTestEngine>(*host, 200);
      host_ = std::move(host);
#endif
    } else {
#ifdef BANSLIP_TEST_POSTGRES
      BANSLIP_NEED_TEST_SERVER();
      host_ = std::make_unique<testing::PgHostDatabase>(folder_.File("Base.pgconn"));
      engine_ = std::make_unique<HostDatabaseEngine>(
          200, [](const std::string& shown, const std::string& string) {
            // Just the answer wait is replaced; the other bounds stay as derived from 200, the
            // number the other engines are built with too.
            pg::Bounds bounds = pg::BoundsForLockWait(200);
            bounds.answer_wait_ms = 5000;
            return pg::OpenDatabase(shown, string, bounds);
          });
#endif
    }
    // The printer's name is read from key Nome of this section. Tests that need another printer,
    // or none, rewrite or remove this file.
    std::ofstream(folder_.File("Cfg.ini")) << "[Imprime Bloqueto]\r\nNome=EPSON LX-300\r\n";
    host_->AddCustomer({.codigo = 15, .nome = "José da Silva", .cnpj = "12345678000195"});
    host_->AddCustomer({.codigo = 27, .nome = "Maria", .cic = "12345678901"});
    // "a0002" is stored in small letters on purpose: commands reach the driver upper-cased, so the
    // bill has to be found as "A0002". Dia and vencimento are both set, so these three bills can
    // be printed.
    for (const char* id : {"A0001", "a0002", "A0003"}) {
      host_->AddBill({.id = id,
                      .cliente = int64_t{15},
                      .vencimento = Date{2004, 5, 10},
                      .dia = Date{2004, 4, 20},
                      .duplicata = std::string("N") + id,
                      .valor_total = Moeda::FromUnits(100)});
    }
    // Customer 99 is never added, which makes this the bill that is found but has no customer.
    host_->AddBill({.id = "SEMCLI",
                    .cliente = int64_t{99},
                    .vencimento = Date{2004, 5, 10},
                    .dia = Date{2004, 4, 20},
                    .duplicata = "1",
                    .valor_total = Moeda::FromUnits(1)});
    // Vencimento, dia and the amount are left out, so the first empty field met while reading this
    // bill is the due date.
    host_->AddBill({.id = "NULO", .cliente = int64_t{15}, .duplicata = "2"});
    host_->AddRate(Null{});
  }

  // Runs one job on `comando` (already trimmed and upper-cased); how it ended.
  JobEnd Run(const std::string& comando, const std::string& senha = kSenha) {
    // The whole outcome is kept because tests check its counters after the run; the next Run
    // replaces it, so in a loop the counters speak for the last case.
    outcome_ = bench_.Run(*engine_, spooler_, comando, senha);
    return outcome_.end;
  }

  // Four fields, each closed by its ";", so a test can append the mode's own fields directly. Mode
  // "D" takes a list of identifiers; the tests use "X" or " D" to get the direct mode, which takes
  // the slip's data itself.
  std::string Header(const std::string& tipo = "B", const std::string& modo = "D") {
    return host_->path() + ";" + folder_.File("Cfg.ini") + ";" + tipo + ";" + modo + ";";
  }

  // Looks at the latest job alone. Jobs pile up in the spooler over several runs, so a test that
  // also counts jobs has to clear them between cases.
  std::string PrintedBytes() const {
    return spooler_.jobs.empty() ? "" : spooler_.jobs.back().bytes;
  }
  size_t SlipsPrinted() const {
    return testing::SepararSlips(PrintedBytes()).size();
  }
  // Reads the stored bill back from the host database. A Null Banco means the bill was not marked;
  // a marked one holds "347". The identifier is given as stored, hence "a0002" in the tests.
  Value Mark(const std::string& id, const char* field = "Banco") {
    return host_->BillField(id, field);
  }

  // Members are destroyed in reverse order, so the folder, declared first, outlives the host
  // database whose files lie in it, and the host outlives the engine.
  TempFolder folder_;
  std::unique_ptr<HostTables> host_;
  std::unique_ptr<DatabaseEngine> engine_ =
      std::make_unique<HostDatabaseEngine>(200, "/opt/app");
  FakeSpooler spooler_;
  FakeUserInterface ui_;
  // Starts two hours before midnight so that the third mark of a run falls on the next day, which
  // tells a bill's second mark from its first.
  TickingClock clock_{Date{2005, 3, 14, 22, 0, 0}};
  // Takes the folder, the user interface and the clock, so it must be declared after them. The two
  // references below point into it and must come later still.
  testing::JobBench bench_{folder_.path(), ui_, clock_};
  FakeFileSystem& files_ = bench_.files;
  FakeInterruptionWatch& sinais_ = bench_.interrupcoes;
  JobOutcome outcome_;
};

TEST_P(DriverTest, EmptyCommandOpensNothing) {
  EXPECT_EQ(Run(""), JobEnd::kEmpty);
  EXPECT_TRUE(spooler_.calls.empty());
  EXPECT_TRUE(ui_.errors.empty());
}

// Bills print in the order of the command and not of the table, and a repeated identifier is
// neither merged nor skipped: three identifiers give three slips and three marks, though just two
// rows change.
TEST_P(DriverTest, ListModePrintsAndMarksEachBillInOrder) {
  EXPECT_EQ(Run(Header() + "A0001;A0002;A0001;"), JobEnd::kCompleted);
  EXPECT_TRUE(ui_.errors.empty()) << ui_.errors[0];
  ASSERT_EQ(spooler_.jobs.size(), 1u);
  EXPECT_EQ(spooler_.jobs[0].document_name, "Tavlo");
  EXPECT_TRUE(spooler_.jobs[0].ended);
  EXPECT_TRUE(spooler_.jobs[0].closed);
  const auto slips = testing::SepararSlips(PrintedBytes());
  ASSERT_EQ(slips.size(), 3u);  // the repeated bill prints again
  // Line indexes count from 0, so this is the slip's eighth line. It shows the duplicata field,
  // "N" plus the identifier, and not the identifier by itself.
  EXPECT_NE(slips[0].linhas[7].find("NA0001"), std::string::npos);
  EXPECT_NE(slips[1].linhas[7].find("NA0002"), std::string::npos) << "stored in small letters";

  EXPECT_EQ(Mark("A0001"), Value("347"));
  EXPECT_EQ(Mark("a0002"), Value("347"));
  EXPECT_EQ(Mark("A0003"), Value(Null{}));
  // The clock moves an hour per mark: A0001 22h, a0002 23h, A0001 again past
  // midnight, so its latest print carries the next day.
  EXPECT_EQ(Mark("a0002", "DATA_ATUALIZADO"), Value("2005-03-14"));
  EXPECT_EQ(Mark("A0001", "DATA_ATUALIZADO"), Value("2005-03-15"));
  EXPECT_EQ(outcome_.bloquetos_printed, 3);
  EXPECT_EQ(outcome_.duplicatas_marked, 3);
  EXPECT_EQ(outcome_.messages_shown + outcome_.failures_reported, 0);
}

TEST_P(DriverTest, ListModeEdgesOfTheIdentifierList) {
  struct Case {
    const char* name;
    std::string list;
    size_t slips;
    std::vector<std::string> messages;
  };
  // An identifier counts once its ";" has been read: "A0001;A0003" prints A0001 alone. In
  // "A0001;;A0003;" the empty piece is sought like any other, gives a message and lets A0003
  // print, hence two slips.
  const Case cases[] = {
      {"nothing after the mode", "", 0, {}},
      {"last piece without separator dropped", "A0001;A0003", 1, {}},
      {"empty identifier", "A0001;;A0003;", 2, {"A duplicata " + std::string() + kNaoEncontrada}},
      {"missing bill, then the next",
       "X9;A0003;",
       1,
       {"A duplicata X9" + std::string(kNaoEncontrada)}},
      {"customer missing",
       "SEMCLI;A0003;",
       1,
       {"Cliente não encontrado para impressão do bloqueto!"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    spooler_.jobs.clear();
    ui_.errors.clear();
    EXPECT_EQ(Run(Header() + c.list), JobEnd::kCompleted);
    // One job exists even when the list is empty or prints nothing, because the printer is opened
    // before the first identifier is read.
    ASSERT_EQ(spooler_.jobs.size(), 1u);
    EXPECT_TRUE(spooler_.jobs[0].closed);
    EXPECT_EQ(SlipsPrinted(), c.slips);
    EXPECT_EQ(ui_.errors, c.messages);
  }
  EXPECT_EQ(Mark("SEMCLI"), Value(Null{}));
  // The loop clears the messages and each run replaces the outcome, so these counts belong to the
  // last case, the missing customer. The log files are never cleared here, so their being empty
  // covers the five cases.
  EXPECT_EQ(ui_.errors.size(), 1u);
  EXPECT_EQ(outcome_.failures_reported, 0) << "messages are shown, not logged";
  EXPECT_EQ(outcome_.messages_shown, 1);
  EXPECT_TRUE(files_.files.empty());
}

TEST_P(DriverTest, DoubleSeparatorMessageHasTwoBlanks) {
  Run(Header() + ";");
  ASSERT_EQ(ui_.errors.size(), 1u);
  // One blank ends "A duplicata " and the other starts the rest of the message; the empty
  // identifier stands between them.
  EXPECT_EQ(ui_.errors[0], "A duplicata  não foi encontrada para a impressão do bloqueto!");
}

// An empty date stops the job at its bill, naming the bill and the field.
TEST_P(DriverTest, NullBillFieldStopsTheJobThere) {
  // Has a due date but no Dia, so reading gets past Vencimento and fails at the next empty field.
  // NULO lacks both and is reported for Vencimento.
  host_->AddBill({.id = "SEMDIA",
                  .cliente = int64_t{15},
                  .vencimento = Date{2004, 5, 10},
                  .duplicata = "3",
                  .valor_total = Moeda::FromUnits(1)});
  const struct {
    const char* id;
    const char* field;
  } cases[] = {{"NULO", "'Vencimento'"}, {"SEMDIA", "'Dia'"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    ui_.errors.clear();
    // Takes back the mark that A0001 got in the round before; without this the check on A0001
    // would pass in the second round even if nothing had been marked.
    host_->Execute("UPDATE Tabela_Caderno SET Banco = NULL");
    Run(Header() + "A0001;" + c.id + ";A0003;");
    // The failing bill adds no slip at all: its fields are read before anything of it is printed.
    // A0003 is not reached, unlike after a missing bill or customer, where the list goes on.
    EXPECT_EQ(testing::SepararSlips(PrintedBytes()).size(), 1u);
    EXPECT_EQ(Mark("A0001"), Value("347"));
    EXPECT_EQ(Mark(c.id), Value(Null{}));
    EXPECT_EQ(Mark("A0003"), Value(Null{}));
    ASSERT_EQ(ui_.errors.size(), 1u);
    EXPECT_EQ(ui_.errors[0].rfind("Ocorreu o erro 94 - Uso inválido de Null", 0), 0u)
        << ui_.errors[0];
    for (const std::string& named : {std::string("duplicata ") + c.id, std::string(c.field)}) {
      EXPECT_NE(ui_.errors[0].find(named), std::string::npos) << ui_.errors[0];
    }
    EXPECT_NE(ui_.errors[0].find(kRotina), std::string::npos);
    EXPECT_TRUE(spooler_.jobs.back().closed) << "the clean-up closes the printer";
  }
}

TEST_P(DriverTest, SlipThatFailsLeavesItsBillUnmarked) {
  // The empty name is met halfway through the slip, when its upper lines are already sent. That
  // failure costs this slip and its mark but not the job, so A0003 still prints; an empty field of
  // the bill itself would have stopped the list.
  host_->AddCustomer({.codigo = 40});  // no name: the payer line cannot be printed
  host_->AddBill({.id = "SEMNOME",
                  .cliente = int64_t{40},
                  .vencimento = Date{2004, 5, 10},
                  .dia = Date{2004, 4, 20},
                  .duplicata = "3",
                  .valor_total = Moeda::FromUnits(5)});
  Run(Header() + "SEMNOME;A0003;");
  EXPECT_EQ(Mark("SEMNOME"), Value(Null{}));
  EXPECT_EQ(Mark("A0003"), Value("347"));
  const auto slips = testing::SepararSlips(PrintedBytes());
  ASSERT_EQ(slips.size(), 2u);
  EXPECT_TRUE(slips[0].avanco_de_pagina) << "a failed slip still feeds to the next form";
  EXPECT_EQ(slips[0].linhas.size(), 19u) << "the lines above the payer's box (20) went out";
  EXPECT_EQ(slips[1].linhas.size(), 25u);
  ASSERT_EQ(ui_.errors.size(), 1u);
  EXPECT_EQ(ui_.errors[0].rfind("Ocorreu o erro 94 - ", 0), 0u) << ui_.errors[0];
  EXPECT_NE(ui_.errors[0].find("(ImprimeBloqueto.pImprimir)"), std::string::npos);
  // The fake file system maps each path to its text, so one entry means one log file. The log line
  // names the routine that failed, as the message box does.
  ASSERT_EQ(files_.files.size(), 1u);
  EXPECT_NE(files_.files.begin()->second.find("! (banslip347:ImprimeBloqueto.pImprimir)\r\n"),
            std::string::npos);
  // The broken slip is left out of the count although part of it is on paper: two forms were fed,
  // one slip counts as printed.
  EXPECT_EQ(outcome_.bloquetos_printed, 1);
  EXPECT_EQ(outcome_.duplicatas_marked, 1);
  EXPECT_EQ(outcome_.failures_reported, 1);
}

TEST_P(DriverTest, LockedBillStopsTheJobPrintedButUnmarked) {
  Run(Header() + "A0001;");  // marks A0001 while nobody holds it
  // A backend on a server learns that the mark failed only once the next
  // bill has been sought: whatever that bill would have shown (not found,
  // no customer, a field that fails) must not show.
  for (const char* next : {"A0001;", "NADA;A0001;", "SEMCLI;A0001;", "NULO;A0001;"}) {
    SCOPED_TRACE(next);
    spooler_.jobs.clear();
    ui_.errors.clear();
    // Another user holds A0003 (SQLite: the whole file).
    auto held = host_->HoldBill("A0003");
    Run(Header() + "A0003;" + next);
    // The hold is dropped before the mark is read back, since on SQLite it covers the whole file
    // that Mark is about to read.
    held.reset();
    EXPECT_EQ(Mark("A0003"), Value(Null{}));
    // One message in total: the lock failure has to be raised before the next bill's own trouble
    // is shown. With "NADA;" next, a second message about a missing bill would mean that the order
    // was lost.
    ASSERT_EQ(ui_.errors.size(), 1u);
    EXPECT_EQ(ui_.errors[0].rfind("Ocorreu o erro 3260 - ", 0), 0u) << ui_.errors[0];
    EXPECT_EQ(testing::SepararSlips(spooler_.jobs.back().bytes).size(), 1u) << "A0003 printed";
    // The slip goes out before the bill is marked, so a lock leaves a printed bill without its
    // mark and never a marked bill without its slip.
    EXPECT_EQ(outcome_.duplicatas_marked, 0);
  }
}

// On a server the second seek may come while the first mark is on its way.
TEST_P(DriverTest, ABillListedTwiceInARowIsPrintedAndMarkedTwice) {
  EXPECT_EQ(Run(Header() + "A0001;A0001;"), JobEnd::kCompleted);
  EXPECT_TRUE(ui_.errors.empty()) << ui_.errors[0];
  EXPECT_EQ(SlipsPrinted(), 2u);
  // Marks are counted per slip and not per row: the one row of A0001 is written twice.
  EXPECT_EQ(outcome_.duplicatas_marked, 2);
  EXPECT_EQ(Mark("A0001"), Value("347"));
}

TEST_P(DriverTest, DirectModePrintsOneSlipAndMarksNothing) {
  // The blank in " D" is kept when the field is taken, so the mode is not "D" and the direct mode
  // runs. Its six fields are customer, due date, date, number, amount and a text for the slip's
  // third line; the piece after the last ";" is not used.
  EXPECT_EQ(Run(Header("C", " D") + "15;10/05/2004;20/04/2004;471;234,56;NA LOJA;IGNORADO"),
            JobEnd::kCompleted);
  EXPECT_TRUE(ui_.errors.empty());
  const auto slips = testing::SepararSlips(PrintedBytes());
  ASSERT_EQ(slips.size(), 1u);
  EXPECT_EQ(slips[0].linhas[2].substr(0, 7), "NA LOJA");
  EXPECT_NE(slips[0].linhas[2].find("10/05/2004"), std::string::npos);
  EXPECT_NE(slips[0].linhas[9].find("234,56"), std::string::npos);
  for (const char* id : {"A0001", "a0002", "A0003"}) EXPECT_EQ(Mark(id), Value(Null{}));
}

TEST_P(DriverTest, DirectModeFailures) {
  struct Case {
    const char* name;
    std::string fields;
    std::string start;  // of the one box shown
  };
  // Each case spoils one field of an otherwise good line. 2147483648 is one more than a signed
  // 32-bit integer holds, so it fails as an overflow (6), while "A" is no number at all and fails
  // as a type mismatch (13). Dates are read day first, and 31/02 does not exist.
  const Case cases[] = {
      {"customer not found", "99;10/05/2004;20/04/2004;1;1,00;X;",
       "Cliente não encontrado para impressão do bloqueto."},
      {"sixth field without separator", "15;10/05/2004;20/04/2004;1;1,00;X", "Ocorreu o erro 5 - "},
      {"customer not a number", "A;10/05/2004;20/04/2004;1;1,00;X;", "Ocorreu o erro 13 - "},
      {"customer out of range", "2147483648;10/05/2004;20/04/2004;1;1,00;X;",
       "Ocorreu o erro 6 - "},
      {"not a date", "15;31/02/2004;20/04/2004;1;1,00;X;", "Ocorreu o erro 13 - "},
      {"not an amount", "15;10/05/2004;20/04/2004;1;UM;X;", "Ocorreu o erro 13 - "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    spooler_.jobs.clear();
    ui_.errors.clear();
    Run(Header("B", "X") + c.fields);
    ASSERT_EQ(ui_.errors.size(), 1u);
    EXPECT_EQ(ui_.errors[0].substr(0, c.start.size()), c.start);
    ASSERT_EQ(spooler_.jobs.size(), 1u);
    // The printer is opened before the mode's fields are read, so a job exists in each case, but a
    // bad field stops it before the first line of the slip.
    EXPECT_EQ(PrintedBytes(), "\r") << "only what the open sent";
    EXPECT_TRUE(spooler_.jobs[0].closed);
  }
}

TEST_P(DriverTest, HeaderWithoutSeparatorOpensNothing) {
  // The type "B" lacks its ";" and so is no field. The header is read in full before the printer
  // is opened, which is why the spooler sees no call.
  Run(host_->path() + ";" + folder_.File("Cfg.ini") + ";B");
  ASSERT_EQ(ui_.errors.size(), 1u);
  EXPECT_EQ(ui_.errors[0].rfind("Ocorreu o erro 5 - ", 0), 0u);
  EXPECT_NE(ui_.errors[0].find(kRotina), std::string::npos);
  EXPECT_TRUE(spooler_.calls.empty());
  EXPECT_EQ(outcome_.failures_reported, 1);
}

TEST_P(DriverTest, DatabaseFailuresTakeTheErrorPath) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::string command;
    std::string password;
    int number;
  };
  const std::string cfg = folder_.File("Cfg.ini");
  // What counts as a refused login differs by backend, so the host supplies the path, the password
  // to try and the secret that must not show up in a message or a log.
  const HostTables::Refused refused = host_->WrongPassword();
  // The changes pile up, because the host is not rebuilt between cases: when the index is dropped,
  // Tabela_config is already gone. 3800 is still expected, so the index is missed before that
  // table is; with these two cases swapped, the missing index would hide the missing table.
  const Case cases[] = {
      {"wrong password", [] {}, refused.path + ";" + cfg + ";B;D;A0001;", refused.password, 3031},
      {"missing file", [] {}, folder_.File("NADA.DB") + ";" + cfg + ";B;D;A0001;", kSenha, 3024},
      {"missing table", [&] { host_->Execute("DROP TABLE Tabela_config"); },
       host_->path() + ";" + cfg + ";B;D;A0001;", kSenha, 3078},
      {"missing index", [&] { host_->Execute("DROP INDEX ID_CLI"); },
       host_->path() + ";" + cfg + ";B;D;A0001;", kSenha, 3800},
  };
  // The SQLite3 driver takes no password: nothing refuses a wrong one.
  const bool refuses_passwords = std::string(GetParam()) != "odbc-sqlite";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Skipped before prepare runs, which loses nothing here, as this case's prepare is empty.
    if (c.number == err::kWrongPassword && !refuses_passwords) continue;
    ui_.errors.clear();
    c.prepare();
    Run(c.command, c.password);
    ASSERT_EQ(ui_.errors.size(), 1u);
    EXPECT_EQ(ui_.errors[0].rfind("Ocorreu o erro " + std::to_string(c.number) + " - ", 0), 0u)
        << ui_.errors[0];
    // An empty password has to be left out: find on an empty string gives 0 and not npos, so the
    // check would fail on a message that shows nothing. For the same reason the secret checked
    // below must not be empty.
    if (!c.password.empty()) {
      EXPECT_EQ(ui_.errors[0].find(c.password), std::string::npos);
    }
    EXPECT_EQ(ui_.errors[0].find(refused.secret), std::string::npos);
    EXPECT_TRUE(spooler_.calls.empty());
  }
  // The logs are not cleared between the cases, so this one pass covers the lines written by each
  // of them.
  for (const auto& [path, text] : files_.files) {
    EXPECT_EQ(text.find(kSenha), std::string::npos);
    EXPECT_EQ(text.find(refused.secret), std::string::npos);
  }
}

// A printer that cannot be opened ends the job before its mode fields are
// taken, as before, but never unseen: one report names the printer or the
// settings file and says why, and nothing is printed or marked.
TEST_P(DriverTest, PrinterThatCannotBeOpenedIsReportedBeforeTheModeFields) {
  const struct {
    const char* name;
    const char* settings;  // the settings file's text; nullptr: no file
    std::string expected;  // the start of the one report
    std::string names;     // what the report must name
  } cases[] = {
      {"unknown printer", "[Imprime Bloqueto]\nNome=NENHUMA\n", "Ocorreu o erro 76 - ", "NENHUMA"},
      {"no settings file", nullptr,
       "Ocorreu o erro 76 - Caminho não encontrado: o arquivo de configuração '",
       folder_.File("Cfg.ini")},
      {"no Nome in the settings", "[Imprime Bloqueto]\nLinha0=x\n", "Ocorreu o erro 5 - ",
       "chave Nome"},
      {"Nome in another section", "[Outra]\nNome=EPSON LX-300\n", "Ocorreu o erro 5 - ",
       folder_.File("Cfg.ini")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ui_.errors.clear();
    files_.files.clear();
    // Removing a file that is not there is no error for std::filesystem::remove, so the round
    // after "no settings file" runs like the others.
    std::filesystem::remove(folder_.File("Cfg.ini"));
    if (c.settings != nullptr) std::ofstream(folder_.File("Cfg.ini")) << c.settings;
    // "nonsense" has no ";" and would fail as soon as a mode field was taken. A single message
    // about the printer thus proves that the driver stopped earlier.
    EXPECT_EQ(Run(Header("B", "X") + "nonsense"), JobEnd::kNoPrinter);
    EXPECT_EQ(ExitStatus(outcome_), kExitNoPrinter);
    ASSERT_EQ(ui_.errors.size(), 1u) << "the mode fields are never taken";
    EXPECT_EQ(ui_.errors[0].rfind(c.expected, 0), 0u) << ui_.errors[0];
    EXPECT_NE(ui_.errors[0].find(c.names), std::string::npos) << ui_.errors[0];
    EXPECT_NE(ui_.errors[0].find(kRotina), std::string::npos) << ui_.errors[0];
    ASSERT_EQ(files_.files.size(), 1u) << "one log line";
    EXPECT_NE(files_.files.begin()->second.find(c.names), std::string::npos);
    EXPECT_TRUE(spooler_.jobs.empty());
    EXPECT_EQ(Mark("A0001"), Value(Null{}));
  }
}

TEST_P(DriverTest, UpperCasedPathsAreFound) {
  std::string header = Header();
  // The cast matters: toupper is defined for unsigned char values and EOF, and a char above 127
  // may be negative. The real command line is upper-cased as a whole, paths included, so files
  // must be found whatever the case of their names on disk.
  for (char& c : header) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  Run(header + "A0001;");
  EXPECT_TRUE(ui_.errors.empty()) << ui_.errors[0];
  EXPECT_EQ(Mark("A0001"), Value("347"));
}

// Each optional backend brings its own leading comma, so the list stays well formed with either,
// both or neither of the macros defined.
INSTANTIATE_TEST_SUITE_P(Backends, DriverTest,
                         ::testing::Values("sqlite"
#ifdef BANSLIP_TEST_POSTGRES
                                           ,
                                           "postgres"
#endif
#ifdef BANSLIP_TEST_ODBC
                                           ,
                                           "odbc-sqlite", "odbc-postgres", "odbc-mariadb"
#endif
                                           ),
                         [](const auto& info) {
                           std::string name = info.param;
                           // googletest allows only letters, digits and underscores in the names
                           // of parameterized tests, so "odbc-sqlite" becomes "odbc_sqlite".
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
}  // namespace banslip

namespace banslip {
namespace {

// A signal stops the job between two bills: the bills before it printed and
// marked, the job ended and handed in with exactly their slips, one report
// naming the signal and the count, nothing after it touched.
TEST_P(DriverTest, SignalStopsTheJobBetweenTwoBills) {
  // The driver asks once before each identifier, found or not. With "NADA;A0001;A0002;" check 1
  // comes before NADA, check 2 before A0001 and check 3 before A0002, so a signal seen at check 3
  // leaves one slip.
  const struct {
    const char* name;
    std::string mode;
    std::string fields;
    int seen_at_check;  // the driver's check at which the signal shows
    int signal_number;
    size_t slips;
    std::vector<std::string> marked;
  } cases[] = {
      {"before the first bill", "D", "A0001;A0002;A0003;", 1, SIGTERM, 0, {}},
      {"after two bills", "D", "A0001;A0002;A0003;", 3, SIGHUP, 2, {"A0001", "a0002"}},
      {"after a bill not found", "D", "NADA;A0001;A0002;", 3, SIGINT, 1, {"A0001"}},
      {"direct mode, before its slip",
       "X",
       "15;10/05/2004;20/04/2004;471;234,56;NA LOJA;",
       1,
       SIGTERM,
       0,
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host_->Execute("UPDATE TABELA_CADERNO SET Banco = NULL, DATA_ATUALIZADO = NULL");
    spooler_.jobs.clear();
    ui_.errors.clear();
    files_.files.clear();
    // Assigning through the reference resets the bench's own watch in place, its count of checks
    // included, so the bench goes on using the same object.
    sinais_ = FakeInterruptionWatch{};
    sinais_.signal_after_asked = c.seen_at_check;
    sinais_.pending_signal = c.signal_number;

    EXPECT_EQ(Run(Header("B", c.mode) + c.fields), JobEnd::kInterrupted);
    ASSERT_EQ(spooler_.jobs.size(), 1u);
    EXPECT_TRUE(spooler_.jobs[0].ended) << "the slips printed are handed in";
    EXPECT_TRUE(spooler_.jobs[0].closed);
    EXPECT_EQ(SlipsPrinted(), c.slips);
    for (const char* id : {"A0001", "a0002", "A0003"}) {
      const bool marked = std::find(c.marked.begin(), c.marked.end(), id) != c.marked.end();
      // Checked in both directions: a bill on the list must carry a mark, and one that is not must
      // still be Null.
      EXPECT_EQ(!IsNull(Mark(id)), marked) << id;
    }
    // Printed slips are counted, not bills looked at. The first case, for instance, expects "...
    // pelo sinal SIGTERM depois de 0 bloqueto(s) impresso(s)".
    const std::string report = "Ocorreu o erro 18 - Trabalho interrompido pelo sinal " +
                               std::string(InterruptionName(c.signal_number)) + " depois de " +
                               std::to_string(c.slips) + " bloqueto(s) impresso(s)";
    ASSERT_FALSE(ui_.errors.empty());
    // The last message is taken because the case with NADA shows its "not found" message first.
    // That message is not logged, which is why the log still has a single line.
    EXPECT_EQ(ui_.errors.back().rfind(report, 0), 0u) << ui_.errors.back();
    ASSERT_EQ(files_.files.size(), 1u);
    const std::string& log = files_.files.begin()->second;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << "one log line: " << log;
    EXPECT_NE(log.find(report), std::string::npos) << log;
    EXPECT_EQ(sinais_.asked, c.seen_at_check) << "not asked again once seen";
  }
}

// A signal stops the list, but the job then cannot be handed in: the run is
// not an interruption whose slips reached the printer (status 5) but a job
// that failed, reported after the signal.
TEST_P(DriverTest, SignalWhoseJobCannotBeHandedInEndsAsAFailedJob) {
  // Seen at the third check, so A0001 and a0002 are printed and marked and A0003 is not touched.
  sinais_.signal_after_asked = 3;
  sinais_.pending_signal = SIGTERM;
  spooler_.commit_failure = Failure{err::kPathNotFound, "Caminho não encontrado: 'MATRICIAL'"};
  EXPECT_EQ(Run(Header() + "A0001;a0002;A0003;"), JobEnd::kCompleted);
  EXPECT_EQ(ExitStatus(outcome_), kExitWithWarnings);
  // The marks were written bill by bill before the job was handed in, and the failed hand-in does
  // not take them back.
  EXPECT_EQ(outcome_.duplicatas_marked, 2);
  ASSERT_EQ(ui_.errors.size(), 2u);
  EXPECT_EQ(ui_.errors[0].rfind("Ocorreu o erro 18 - Trabalho interrompido pelo sinal SIGTERM", 0),
            0u)
      << ui_.errors[0];
  EXPECT_EQ(ui_.errors[1].rfind("Ocorreu o erro 76 - Caminho não encontrado: 'MATRICIAL'", 0), 0u)
      << ui_.errors[1];
}

// The exit status comes from what the job did: any message or reported
// failure makes it 1, however the run ended otherwise; 2 and 5 win over them.
TEST(ExitStatusTest, FollowsTheJobsOutcome) {
  // The counts decide between 0 and 1 even for kEmpty: one reported failure turns an empty run
  // into status 1. For kNoPrinter and kInterrupted the end alone decides, so an interruption with
  // a report keeps its own status.
  const struct {
    JobOutcome outcome;
    int status;
  } cases[] = {
      {{.end = JobEnd::kEmpty}, kExitCompleted},
      {{.end = JobEnd::kCompleted, .bloquetos_printed = 3, .duplicatas_marked = 3},
       kExitCompleted},
      {{.end = JobEnd::kCompleted, .bloquetos_printed = 3, .messages_shown = 1}, kExitWithWarnings},
      {{.end = JobEnd::kCompleted, .failures_reported = 1}, kExitWithWarnings},
      {{.end = JobEnd::kEmpty, .failures_reported = 1}, kExitWithWarnings},
      {{.end = JobEnd::kNoPrinter}, kExitNoPrinter},
      {{.end = JobEnd::kInterrupted, .bloquetos_printed = 2, .failures_reported = 1},
       kExitInterrupted},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExitStatus(c.outcome), c.status)
        << static_cast<int>(c.outcome.end) << " " << c.outcome.messages_shown << " "
        << c.outcome.failures_reported;
  }
}

// Where a service may be waiting when a stop signal comes (a lock another
// user holds, a silent server), and the step that fails for it.
enum class Espera { kAbrirBase, kSeek, kEdit, kAbrirImpressora, kFlush, kCommit };

// The failure a wait cut short by the signal throws, at the `at`-th call of
// `where`; the signal is then seen by the watch, as the real wait's watch
// saw it.
struct EsperaCortada {
  Espera where;
  // Counts from 1, and calls of other steps do not advance the counter: with kSeek and 2, the
  // first seek passes and the second is cut.
  int at;
  FakeInterruptionWatch& watch;
  int calls = 0;

  // True for exactly one call. The counter moves only when the step matches, since || stops at the
  // first true operand, and once past `at` it never equals it again. The signal is set before the
  // caller fails, so the driver finds it when it asks the watch.
  bool Now(Espera step) {
    if (step != where || ++calls != at) return false;
    watch.signal_number = SIGTERM;
    return true;
  }
  static Failure Falha() { return InterruptedWait("pelo teste"); }
};

// Passes each call on to the real cursor except the one seek or edit that is to be cut, which
// throws before the real cursor hears of it. Holds `cut` by reference, so that must outlive the
// cursor.
class CutCursor : public TableCursor {
 public:
  CutCursor(std::unique_ptr<TableCursor> real, EsperaCortada& cut)
      : real_(std::move(real)), cut_(cut) {}
  void SetIndex(const std::string& name) override { real_->SetIndex(name); }
  void Seek(const Value& key) override {
    if (cut_.Now(Espera::kSeek)) throw EsperaCortada::Falha();
    real_->Seek(key);
  }
  bool NoMatch() const override { return real_->NoMatch(); }
  bool Eof() const override { return real_->Eof(); }
  Value Field(const std::string& name) override { return real_->Field(name); }
  void Edit() override {
    if (cut_.Now(Espera::kEdit)) throw EsperaCortada::Falha();
    real_->Edit();
  }
  void SetField(const std::string& name, const Value& value) override {
    real_->SetField(name, value);
  }
  void Update() override { real_->Update(); }
  void CheckWritable(const std::vector<std::string>& fields) override {
    real_->CheckWritable(fields);
  }
  void UpdateLater() override { real_->UpdateLater(); }
  void FinishUpdate() override { real_->FinishUpdate(); }
  void Close() override { real_->Close(); }

 private:
  std::unique_ptr<TableCursor> real_;
  EsperaCortada& cut_;
};

class CutDatabase : public Database {
 public:
  CutDatabase(std::unique_ptr<Database> real, EsperaCortada& cut)
      : real_(std::move(real)), cut_(cut) {}
  std::unique_ptr<TableCursor> OpenTable(const std::string& name, bool read_only,
                                         const std::vector<std::string>& fields) override {
    auto cursor = real_->OpenTable(name, read_only, fields);
    // Only the bills' cursor is wrapped, so seeks in other tables do not count and "second seek"
    // means the second bill. The comparison is exact: if the driver opened the table under another
    // spelling, nothing would be cut.
    if (name != "TABELA_CADERNO") return cursor;
    return std::make_unique<CutCursor>(std::move(cursor), cut_);
  }
  void Close() override { real_->Close(); }

 private:
  std::unique_ptr<Database> real_;
  EsperaCortada& cut_;
};

class CutEngine : public DatabaseEngine {
 public:
  CutEngine(DatabaseEngine& real, EsperaCortada& cut) : real_(real), cut_(cut) {}
  std::unique_ptr<Database> OpenDatabase(const std::string& path,
                                         const std::string& password) override {
    // Throws before the real engine is called, so no host database is open when the driver handles
    // the failure. The engine is borrowed and not owned: the fixture's engine_ serves each round.
    if (cut_.Now(Espera::kAbrirBase)) throw EsperaCortada::Falha();
    return std::make_unique<CutDatabase>(real_.OpenDatabase(path, password), cut_);
  }

 private:
  DatabaseEngine& real_;
  EsperaCortada& cut_;
};

// Cuts the printer's side of the job. Unlike the cursor and the engine, a spooler hands its
// failure back as a value instead of throwing it.
class CutSpooler : public FakeSpooler {
 public:
  explicit CutSpooler(EsperaCortada& cut) : cut_(cut) {}
  OpenedJob Open(const std::string& printer, const std::string& document) override {
    // The base class is not called, so its list of jobs stays empty, as for a printer that never
    // opened.
    if (cut_.Now(Espera::kAbrirImpressora)) return {nullptr, EsperaCortada::Falha()};
    return FakeSpooler::Open(printer, document);
  }
  std::optional<Failure> Flush(Job& job) override {
    if (cut_.Now(Espera::kFlush)) return EsperaCortada::Falha();
    return FakeSpooler::Flush(job);
  }
  std::optional<Failure> Commit(Job& job) override {
    // The end of the job went out; only its confirmation was not awaited.
    std::optional<Failure> committed = FakeSpooler::Commit(job);
    if (cut_.Now(Espera::kCommit)) return EsperaCortada::Falha();
    return committed;
  }

 private:
  EsperaCortada& cut_;
};

// A wait that a stop signal cuts short ends the job as a signal seen between
// two bills does: one report (which names the bill printed whose mark the
// wait left unconfirmed), nothing printed or marked after, the job handed in.
TEST_P(DriverTest, AWaitASignalCutsShortEndsTheJobAsBetweenTwoBills) {
  // The order of steps for a bill explains the numbers: seek, print, printer takes the slip, edit,
  // update. Cut at the second seek, A0002 has no slip yet; cut at the second flush or edit, its
  // slip is out but unmarked, so slips is 2 and the report names it. Cut at the commit, the three
  // bills are already marked and nothing is left unconfirmed.
  const struct {
    const char* name;
    Espera where;
    int at;
    size_t slips;
    std::vector<std::string> marked;
    // Spelled as in the command, "A0002", while the `marked` list uses the stored "a0002".
    std::string unconfirmed;  // the bill the report names, if any
    bool job_opened;
  } cases[] = {
      {"opening the database", Espera::kAbrirBase, 1, 0, {}, "", false},
      {"opening the printer", Espera::kAbrirImpressora, 1, 0, {}, "", true},
      {"seeking the second bill", Espera::kSeek, 2, 1, {"A0001"}, "", true},
      {"locking the second bill to mark it", Espera::kEdit, 2, 2, {"A0001"}, "A0002", true},
      {"the printer taking the second slip", Espera::kFlush, 2, 2, {"A0001"}, "A0002", true},
      {"the printer taking the whole job",
       Espera::kCommit,
       1,
       3,
       {"A0001", "a0002", "A0003"},
       "",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host_->Execute("UPDATE TABELA_CADERNO SET Banco = NULL, DATA_ATUALIZADO = NULL");
    ui_.errors.clear();
    files_.files.clear();
    sinais_ = FakeInterruptionWatch{};
    // Built anew each round so that its call count starts at 0, and declared before the engine and
    // the spooler that refer to it, so that it is destroyed after them.
    EsperaCortada cut{c.where, c.at, sinais_};
    CutEngine engine(*engine_, cut);
    CutSpooler spooler(cut);
    // Calls the bench directly, because Run would use the fixture's uncut engine and spooler;
    // outcome_ is therefore not set in this test.
    EXPECT_EQ(bench_.Run(engine, spooler, Header() + "A0001;A0002;A0003;", kSenha).end,
              JobEnd::kInterrupted);

    // When opening the database or the printer is cut, FakeSpooler::Open is never reached and no
    // job is on record.
    if (c.job_opened && c.where != Espera::kAbrirImpressora) {
      ASSERT_EQ(spooler.jobs.size(), 1u);
      EXPECT_TRUE(spooler.jobs[0].ended) << "what was printed is handed in";
      EXPECT_EQ(testing::SepararSlips(spooler.jobs[0].bytes).size(), c.slips);
    } else {
      EXPECT_TRUE(spooler.jobs.empty());
    }
    for (const char* id : {"A0001", "a0002", "A0003"}) {
      const bool marked = std::find(c.marked.begin(), c.marked.end(), id) != c.marked.end();
      EXPECT_EQ(!IsNull(Mark(id)), marked) << id;
    }
    ASSERT_EQ(ui_.errors.size(), 1u) << ui_.errors.back();
    const std::string& report = ui_.errors[0];
    EXPECT_EQ(report.rfind("Ocorreu o erro 18 - Trabalho interrompido pelo sinal SIGTERM depois "
                           "de " +
                               std::to_string(c.slips) +
                               " bloqueto(s) impresso(s); os bloquetos "
                               "que faltavam não foram impressos nem "
                               "marcados",
                           0),
              0u)
        << report;
    const std::string clause = "; o bloqueto da duplicata " + c.unconfirmed +
                               " foi impresso, mas a marca da duplicata não foi confirmada!";
    // The clause must appear exactly when a printed bill's mark is in doubt, and be absent
    // otherwise.
    EXPECT_EQ(report.find(clause) != std::string::npos, !c.unconfirmed.empty()) << report;
    ASSERT_EQ(files_.files.size(), 1u);
    const std::string& log = files_.files.begin()->second;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << "one log line: " << log;
  }
}

TEST_P(DriverTest, NoSignalNoInterruption) {
  EXPECT_EQ(Run(Header() + "A0001;A0002;"), JobEnd::kCompleted);
  // Two bills, two checks: none follows the last bill.
  EXPECT_EQ(sinais_.asked, 2) << "asked before each bill";
  EXPECT_TRUE(ui_.errors.empty());
}

}  // namespace
}  // namespace banslip
