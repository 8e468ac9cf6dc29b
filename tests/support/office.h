// The office the tests that run the programs print for: customer 15, the
// daily rate and bills B0001, B0002... of that customer; the command lines
// and settings that ask for them, and the marks the runs leave.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/support/host_database.h"
#include "values/value.h"

namespace banslip::testing {

// How the driver and the log name themselves in a report.
inline constexpr const char* kRotinaDriver = "RotinasBloquetosMatriciais.pImpressaoDuplicatas";
inline constexpr const char* kRotinaLog = "! (Zurozezari.sub_Gava_Log)";

// The local date as the programs write it into DATA_ATUALIZADO.
std::string Today();

// A bill of `customer` that prints and can be marked; its document number is
// "N" + `id`.
HostBill Bill(const std::string& id, int64_t customer);

// `prefix` + a four-digit number: B0001, B0002...
std::string BillId(const std::string& prefix, int number);

// Fills `host` (an SQLite or a PostgreSQL host) with customer 15, the daily
// rate, and `bills` bills B0001... of that customer. Answers the bills'
// identifiers, in order.
std::vector<std::string> AddOffice(HostTables& host, int bills);

// The list-mode command line for `ids` (each followed by ";").
std::string ListCommand(const std::string& database, const std::string& settings,
                        const std::vector<std::string>& ids);

// A settings file naming `printer`, with a limit and a fee.
std::string Settings(const std::string& printer);

struct Mark {
  Value banco;
  Value data;
};

// Banco and DATA_ATUALIZADO of every bill, by identifier.
std::map<std::string, Mark> Marks(SqlConnection& sql);

// What SQLite's integrity check says of the file open on `sql` ("ok").
std::string IntegrityCheck(SqlConnection& sql);

}  // namespace banslip::testing
