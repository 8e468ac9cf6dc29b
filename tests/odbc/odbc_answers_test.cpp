// What each driver's diagnostics mean, as the seam numbers its failures:
// the answers measured on the real drivers, read without one.
#include <gtest/gtest.h>

#include "odbc/odbc_answers.h"
#include "values/failure.h"

namespace banslip::odbc {
namespace {

// Feeds diagnostics written out by hand to the functions that put a driver's answers into the
// seam's terms. MeaningOf takes the records of a failed call and the engine and gives a Meaning,
// which FailureNumber turns into the number callers see. NoRowChanged judges a statement by its
// return code together with its row count, and DriverMessage gets the readable text out of the
// records. No connection is opened, so a new answer can be covered by adding a row.
TEST(OdbcAnswersTest, EachDriversDiagnosticsMeanTheSeamsFailures) {
  const struct {
    const char* what;
    // Needed because native codes belong to each engine: 5 means a lock to SQLite, but nothing of
    // the kind elsewhere.
    Engine engine;
    // SQLSTATE, native code and text, in that order. Which of them tells depends on the engine:
    // the SQLite rows share HY000 and differ by native code, while most PostgreSQL rows share 7
    // and differ by state. The three PostgreSQL rows with 08001 and 101 differ only in their text,
    // yet must give 3031, 3024 and 3043.
    Diagnostic said;
    // Different causes may share a number: locks, deadlocks and timeouts all give 3260. A refusal
    // by a trigger and an unknown state both fall to 3146.
    int32_t number;
  } cases[] = {
      {"SQLite: locked", Engine::kSqlite, {"HY000", 5, "database is locked (5)"}, 3260},
      {"SQLite: table locked", Engine::kSqlite, {"HY000", 6, "table is locked"}, 3260},
      {"SQLite: read-only file", Engine::kSqlite, {"HY000", 8, "attempt to write a readonly"}, 3027},
      {"SQLite: no file", Engine::kSqlite, {"HY000", 14, "unable to open database file"}, 3024},
      {"SQLite: a trigger", Engine::kSqlite, {"HY000", 19, "marca recusada"}, 3146},
      {"PostgreSQL: lock timeout", Engine::kPostgres, {"55P03", 7, "canceling statement"}, 3260},
      {"PostgreSQL: cancelled", Engine::kPostgres, {"57014", 7, "canceling statement"}, 3260},
      {"PostgreSQL: deadlock", Engine::kPostgres, {"40P01", 7, "deadlock detected"}, 3260},
      {"PostgreSQL: no right", Engine::kPostgres, {"42501", 7, "permission denied"}, 3027},
      {"PostgreSQL: read-only", Engine::kPostgres, {"25006", 7, "read-only transaction"}, 3027},
      {"PostgreSQL: password", Engine::kPostgres,
       {"08001", 101, "FATAL: password authentication failed for user"}, 3031},
      {"PostgreSQL: no database", Engine::kPostgres,
       {"08001", 101, "FATAL: database \"x\" does not exist"}, 3024},
      {"PostgreSQL: unreachable", Engine::kPostgres,
       {"08001", 101, "could not connect to server: Connection refused"}, 3043},
      {"PostgreSQL: gone", Engine::kPostgres, {"08S01", 35, "server closed the connection"}, 3043},
      {"MariaDB: lock wait", Engine::kMariaDb, {"HY000", 1205, "Lock wait timeout exceeded"}, 3260},
      {"MariaDB: deadlock", Engine::kMariaDb, {"40001", 1213, "Deadlock found"}, 3260},
      {"MariaDB: no right", Engine::kMariaDb, {"42000", 1142, "UPDATE command denied"}, 3027},
      {"MariaDB: read-only server", Engine::kMariaDb, {"HY000", 1290, "--read-only option"}, 3027},
      {"MariaDB: password", Engine::kMariaDb, {"28000", 1045, "Access denied for user"}, 3031},
      {"MariaDB: no database", Engine::kMariaDb, {"42000", 1049, "Unknown database 'x'"}, 3024},
      {"MariaDB: gone", Engine::kMariaDb, {"HY000", 2006, "Server has gone away"}, 3043},
      {"MariaDB: lost", Engine::kMariaDb, {"HY000", 2013, "Lost connection"}, 3043},
      {"MariaDB: a trigger", Engine::kMariaDb, {"45000", 1644, "marca recusada"}, 3146},
      {"Access: locked", Engine::kAccess, {"HY000", -1102, "Could not update; currently locked"},
       3260},
      {"Access: read-only", Engine::kAccess,
       {"HY000", -1809, "Cannot update. Database or object is read-only."}, 3027},
      {"Access: no file", Engine::kAccess, {"HY024", -1811, "Could not find file"}, 3024},
      {"Access: password", Engine::kAccess, {"HY000", -1905, "Not a valid password."}, 3031},
      {"SQL Server: lock timeout", Engine::kSqlServer, {"HYT00", 1222, "Lock request time out"},
       3260},
      {"any: a query timeout", Engine::kOther, {"HYT00", 0, "Timeout expired"}, 3260},
      {"any: no driver", Engine::kOther, {"IM002", 0, "Data source name not found"}, 3024},
      {"any: anything else", Engine::kOther, {"42S22", 0, "no such column"}, 3146},
  };
  for (const auto& c : cases) {
    // The inner braces make a list of one record, since MeaningOf takes all the records of a call.
    EXPECT_EQ(FailureNumber(MeaningOf({c.said}, c.engine)), c.number) << c.what;
  }
}

// Drivers put a general record ("General error") before the one that tells.
TEST(OdbcAnswersTest, TheFirstRecordThatTellsWins) {
  // The first record, HY000 with code 0, says nothing and is passed over; 1205 in the second gives
  // kHeld. Reading the first record alone would lose the lock.
  EXPECT_EQ(MeaningOf({{"HY000", 0, "General error"}, {"HY000", 1205, "Lock wait"}},
                      Engine::kMariaDb),
            Meaning::kHeld);
  // A failure that left no record still has a meaning, the catch-all one.
  EXPECT_EQ(MeaningOf({}, Engine::kSqlite), Meaning::kOther);
}

// SQLite and PostgreSQL say SQL_NO_DATA for an UPDATE that matched no row,
// MariaDB success with a count of 0.
TEST(OdbcAnswersTest, NoRowIsNoDataOrACountOfZero) {
  // The return code settles this by itself, so the unknown count of -1 does not matter.
  EXPECT_TRUE(NoRowChanged(SQL_NO_DATA, -1));
  EXPECT_TRUE(NoRowChanged(SQL_SUCCESS, 0));
  EXPECT_FALSE(NoRowChanged(SQL_SUCCESS, 1));
  EXPECT_FALSE(NoRowChanged(SQL_SUCCESS, -1)) << "a driver that does not count changed its row";
}

// The bracketed names at the front go, two of them in the first case, while the (5) at the end
// stays. An empty list gives an empty text.
TEST(OdbcAnswersTest, TheDriversMessageLosesOnlyItsPrefixes) {
  EXPECT_EQ(DriverMessage({{"HY000", 5, "[unixODBC][SQLite]database is locked (5)"}}),
            "database is locked (5)");
  // The literal holds a line feed followed by "um"; the line feed becomes a blank, which keeps the
  // message on one line.
  EXPECT_EQ(DriverMessage({{"HY000", 0, "[ma-3.1.15]linha\num"}}), "linha um");
  EXPECT_EQ(DriverMessage({}), "");
}

}  // namespace
}  // namespace banslip::odbc
