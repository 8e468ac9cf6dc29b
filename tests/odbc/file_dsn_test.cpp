// Reading a File DSN into a connection string, as Windows and unixODBC save
// one, and keeping its password from other users and from every message.
#include "odbc/file_dsn.h"

#include <gtest/gtest.h>

#include "tests/support/utf16.h"

namespace banslip {
namespace {

// Gives ReadFileDsn the bytes of a file and checks the FileDsnReading it returns. A reading is of
// one of three kinds: a File DSN turned into a connection string, something that is not a File
// DSN, or INI text that is refused with a Failure. The first test goes through the forms the text
// may take. The second adds whether other users may read the file, because that turns a stored
// password into a refusal.
TEST(FileDsnTest, ReadsTheOdbcSectionIntoAConnectionString) {
  // In the Windows row the literal is split after \xE7 because the letter a is a hex digit and
  // would join the escape. That single byte must come out as the UTF-8 ç of the expected string.
  const struct {
    const char* name;
    // A std::string, since the SQLite and UTF-16 rows hold NUL bytes, at which a C string would
    // end.
    std::string head;
    FileDsnReading::Kind kind;
    // DRIVER comes first wherever the file has it, and the other keys keep the file's order. Of a
    // repeated key the first value stays: /srv/a b.db, not /outro.db.
    std::string connection_string;
    // The bare name, without the braces it has in the connection string; empty when the file names
    // a DSN instead.
    std::string driver;
    // True only in the rows with a password that is not empty; PWD= stays in the string but does
    // not count as one.
    bool holds_password = false;
  } cases[] = {
      // As the ODBC Data Source Administrator saves one: the ANSI code page,
      // CR LF, no blanks around "=".
      {"Access file saved by Windows",
       "[ODBC]\r\nDRIVER=Microsoft Access Driver (*.mdb, *.accdb)\r\nUID=admin\r\n"
       "DBQ=C:\\Cobran\xE7" "a\\ERP.MDB\r\nDriverId=25\r\nFIL=MS Access\r\n",
       FileDsnReading::kFileDsn,
       "DRIVER={Microsoft Access Driver (*.mdb, *.accdb)};UID=admin;DBQ=C:\\Cobrança\\ERP.MDB;"
       "DriverId=25;FIL=MS Access",
       "Microsoft Access Driver (*.mdb, *.accdb)"},
      {"UTF-16 with its mark, as a file that was Unicode stays",
       testing::Utf16WithMark("[ODBC]\r\nDRIVER=SQLite3\r\nDatabase=/srv/cobrança.db\r\n", false),
       FileDsnReading::kFileDsn, "DRIVER={SQLite3};Database=/srv/cobrança.db", "SQLite3"},
      {"DRIVER after the other keys, blanks around = and a comment",
       "; feito à mão\n[odbc]\nDatabase = erp\nDRIVER = MariaDB Unicode\n",
       FileDsnReading::kFileDsn, "DRIVER={MariaDB Unicode};Database=erp", "MariaDB Unicode"},
      {"a driver already braced, a value quoted, a key repeated",
       "[ODBC]\nDriver={SQLite3}\nDatabase=\"/srv/a b.db\"\nDatabase=/outro.db\n",
       FileDsnReading::kFileDsn, "Driver={SQLite3};Database=/srv/a b.db", "SQLite3"},
      {"values a driver would cut are braced",
       "[ODBC]\nDRIVER=MariaDB Unicode\nUser=cobrança;x\nInitStmt= set a=1 \n",
       FileDsnReading::kFileDsn, "DRIVER={MariaDB Unicode};User={cobrança;x};InitStmt=set a=1",
       "MariaDB Unicode"},
      {"other sections left alone",
       "[Notas]\nDRIVER=Outro\n[ODBC]\nDRIVER=SQLite3\nDatabase=/a.db\n[Fim]\nPWD=x\n",
       FileDsnReading::kFileDsn, "DRIVER={SQLite3};Database=/a.db", "SQLite3"},
      {"a machine's data source by name", "[ODBC]\r\nDSN=Cobranca\r\n", FileDsnReading::kFileDsn,
       "DSN=Cobranca", ""},
      {"a password", "[ODBC]\nDRIVER=MariaDB Unicode\nPWD=segredo\n", FileDsnReading::kFileDsn,
       "DRIVER={MariaDB Unicode};PWD=segredo", "MariaDB Unicode", true},
      {"a password by its long name", "[ODBC]\nDRIVER=PostgreSQL Unicode\nPassword=s\n",
       FileDsnReading::kFileDsn, "DRIVER={PostgreSQL Unicode};Password=s", "PostgreSQL Unicode",
       true},
      {"an empty password is none", "[ODBC]\nDRIVER=SQLite3\nPWD=\n", FileDsnReading::kFileDsn,
       "DRIVER={SQLite3};PWD=", "SQLite3"},
      {"no file written, no other followed",
       "[ODBC]\nDRIVER=SQLite3\nSAVEFILE=/tmp/x.dsn\nFILEDSN=/tmp/y.dsn\nDatabase=/a.db\n",
       FileDsnReading::kFileDsn, "DRIVER={SQLite3};Database=/a.db", "SQLite3"},
      // Another backend's, or no text at all.
      {"connection file", "host=db1 dbname=erp\n", FileDsnReading::kNotFileDsn, "", ""},
      {"SQLite file", std::string("SQLite format 3\0\x10\0\x01\x01", 20),
       FileDsnReading::kNotFileDsn, "", ""},
      {"empty file", "", FileDsnReading::kNotFileDsn, "", ""},
      {"only comments", "; nada\n# nada\n", FileDsnReading::kNotFileDsn, "", ""},
      // INI text that names no data source.
      {"no [ODBC] section", "[Imprime Bloqueto]\nNome=Matricial\n", FileDsnReading::kRefused, "",
       ""},
      {"neither DRIVER nor DSN", "[ODBC]\nDatabase=/a.db\nPWD=segredo\n",
       FileDsnReading::kRefused, "", ""},
  };
  // Values are braced only where they must be: cobrança;x holds a separator and becomes
  // {cobrança;x}, while the quoted path loses its quotes and stays bare. SAVEFILE and FILEDSN are
  // dropped, because the driver manager would act on them by writing one file or reading another.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Nothing is said here about who may read the file, and the rows with a password are accepted.
    const FileDsnReading reading = ReadFileDsn(c.head, "ERP.DSN");
    EXPECT_EQ(reading.kind, c.kind);
    EXPECT_EQ(reading.connection_string, c.connection_string);
    EXPECT_EQ(reading.driver, c.driver);
    EXPECT_EQ(reading.holds_password, c.holds_password);
    if (reading.kind == FileDsnReading::kRefused) {
      EXPECT_EQ(reading.refusal.number, 3343);
      EXPECT_NE(reading.refusal.description.find("'ERP.DSN'"), std::string::npos);
      EXPECT_NE(reading.refusal.description.find("[ODBC]"), std::string::npos)
          << "says what the file should hold";
      // One refused row holds PWD=segredo, so its message must explain the fault in the file
      // without repeating the contents.
      EXPECT_EQ(reading.refusal.description.find("segredo"), std::string::npos);
    }
  }
}

// A password every user may read is refused, and never quoted; one only its
// users may read, or none, is used.
TEST(FileDsnTest, APasswordOthersMayReadIsRefusedUnshown) {
  const std::string with = "[ODBC]\nDRIVER=MariaDB Unicode\nPWD=Segr;edo\n";
  const std::string without = "[ODBC]\nDRIVER=MariaDB Unicode\nUser=cobranca\n";
  const struct {
    const char* name;
    // Refers to one of the two strings above, which must outlive the table.
    const std::string& head;
    bool others_may_read;
    FileDsnReading::Kind kind;
  } cases[] = {
      {"password, others may read", with, true, FileDsnReading::kRefused},
      {"password, only its users", with, false, FileDsnReading::kFileDsn},
      {"no password, others may read", without, true, FileDsnReading::kFileDsn},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FileDsnReading reading = ReadFileDsn(FileHead{c.head, c.others_may_read}, "ERP.DSN");
    EXPECT_EQ(reading.kind, c.kind);
    // The checks below are about the refusal, so accepted rows end here.
    if (c.kind != FileDsnReading::kRefused) continue;
    EXPECT_EQ(reading.refusal.number, 3031);
    // The string would carry the password, so a refusal hands back none.
    EXPECT_EQ(reading.connection_string, "");
    for (const char* shown : {"'ERP.DSN'", "BANSLIP_DB_PASSWORD", "outros usuários"}) {
      EXPECT_NE(reading.refusal.description.find(shown), std::string::npos)
          << reading.refusal.description;
    }
    // Only the letters before the semicolon are sought, so the password is found whether it is
    // quoted whole, braced, or cut at the separator.
    EXPECT_EQ(reading.refusal.description.find("Segr"), std::string::npos);
  }
}

}  // namespace
}  // namespace banslip
