// A host that keeps a large picture in its customer records (a column the
// program never uses): the real program, as the host runs it, must take no
// more memory and, with the picture after the fields it reads, no more time
// than without it. A 300 MB picture (scaled by BANSLIP_RELIABILITY_SCALE).
//
// (The bills are another matter: SQLite writes a record whole, so marking a
// bill that holds a picture reads and writes the picture back, whatever the
// program reads.)
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "tests/reliability/reliability.h"

namespace banslip::reliability {
namespace {

constexpr long kMostMemoryKb = 16 * 1024;

// The customers' table again with `Foto` declared before the fields the slip
// reads, as a host's own schema may have it.
void PictureFirst(SqlConnection& sql) {
  sql.Execute(
      "CREATE TABLE Clientes (Codigo_Cliente INTEGER NOT NULL, Foto BLOB, Nome TEXT, CNPJ TEXT,"
      " CIC TEXT, Endereco_Logradouro TEXT, Endereco_Numero TEXT, Endereco_Complemento TEXT,"
      " Cidade TEXT, CEP TEXT);"
      "INSERT INTO Clientes SELECT Codigo_Cliente, Foto, Nome, CNPJ, CIC, Endereco_Logradouro,"
      " Endereco_Numero, Endereco_Complemento, Cidade, CEP FROM TABELA_CLI;"
      "DROP TABLE TABELA_CLI; ALTER TABLE Clientes RENAME TO TABELA_CLI;"
      "CREATE UNIQUE INDEX ID_CLI ON TABELA_CLI (Codigo_Cliente);");
}

TEST(LargeColumnsTest, APictureInTheRecordsCostsTheJobNeitherMemoryNorTime) {
  const int64_t megabytes = Scaled(300, 8);
  Installation site(3);
  const std::string output = site.folder.File("saida.txt");
  const auto run = [&] {
    site.host.sql().Execute("UPDATE TABELA_CADERNO SET Banco = NULL, DATA_ATUALIZADO = NULL");
    std::filesystem::remove_all(site.printer());
    std::filesystem::create_directories(site.printer());
    const Measured measured = RunMeasured(site.Job(), output);
    EXPECT_EQ(measured.status, 0) << ReadFile(output);
    EXPECT_EQ(site.Marked(), site.ids);
    EXPECT_EQ(site.PrintedSlips().size(), site.ids.size());
    EXPECT_TRUE(site.MarkPromiseBroken().empty()) << site.MarkPromiseBroken();
    return measured;
  };

  // The same job, before and after the host adds its pictures, best of three
  // each so that a slow moment of the disk does not decide.
  const auto best = [&] {
    Measured best = run();
    for (int i = 0; i < 2; ++i) {
      const Measured next = run();
      if (next.seconds < best.seconds) best = next;
    }
    return best;
  };
  const Measured plain = best();
  site.host.sql().Execute("ALTER TABLE TABELA_CLI ADD COLUMN Foto BLOB");
  site.host.sql().Execute("UPDATE TABELA_CLI SET Foto = zeroblob(?1)", {megabytes << 20});
  const Measured pictured = best();
  // Declared before the fields, the picture lies between the record's start
  // and the fields on its overflow pages: SQLite reaches the fields only by
  // walking through it, page after page. That costs time with its size (so a
  // tenth of it here), but no memory.
  const int64_t before_megabytes = std::max<int64_t>(megabytes / 10, 1);
  site.host.sql().Execute("UPDATE TABELA_CLI SET Foto = zeroblob(?1)", {before_megabytes << 20});
  PictureFirst(site.host.sql());
  const Measured picture_first = run();

  std::printf(
      "3 bills of a customer with a picture of %lld MB:\n"
      "  without pictures        %.3f s, peak %ld KB\n"
      "  picture after fields    %.3f s, peak %ld KB\n"
      "  picture of %lld MB declared before the fields: %.3f s, peak %ld KB\n",
      static_cast<long long>(megabytes), plain.seconds, plain.peak_kb, pictured.seconds,
      pictured.peak_kb, static_cast<long long>(before_megabytes), picture_first.seconds,
      picture_first.peak_kb);
  // The sanitizers' shadow memory makes a peak meaningless there.
  if (kDefaultScale == 1.0) {
    for (const Measured* m : {&plain, &pictured, &picture_first}) {
      EXPECT_LT(m->peak_kb, kMostMemoryKb);
    }
  }
  EXPECT_LT(pictured.seconds, 2 * plain.seconds + 0.2);
}

}  // namespace
}  // namespace banslip::reliability
