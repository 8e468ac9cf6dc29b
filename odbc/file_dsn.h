// File DSNs: a host's database named by an ODBC data source file, as
// Windows' ODBC Data Source Administrator saves one and unixODBC reads one.
//
// A File DSN is a short text file in the form of an INI file, whose section
// [ODBC] holds DRIVER= and that driver's keys ("DRIVER=SQLite3",
// "Database=/srv/erp.db"), or, for a data source of this machine, DSN=.
// Windows writes it through its profile functions, in the ANSI code page
// unless the file already was UTF-16 with its byte-order mark; it is read
// here as UTF-8, UTF-16 with its mark, or else Windows-1252. It is told by
// its content alone, whatever its name: its first line that is neither blank
// nor a comment (";" or "#") is a section's name in brackets.
#pragma once

#include <string>
#include <string_view>

#include "platform/file_facts.h"
#include "values/failure.h"

namespace banslip {

struct FileDsnReading {
  enum Kind {
    kNotFileDsn,  // no INI text: another backend's
    kFileDsn,     // `connection_string` holds its keys
    kRefused,     // an INI text that names no data source: `refusal` says why
  } kind = kNotFileDsn;
  // The [ODBC] section's keys as one connection string, in the file's
  // order, DRIVER= first, each value braced where a driver would cut it
  // (BracedWhereNeeded); the first of a key repeated. SAVEFILE and FILEDSN
  // are left out: the programs write no data source file, nor follow one
  // to another. Never shown: it may hold a password.
  std::string connection_string;
  std::string driver;   // DRIVER='s value; empty for a DSN= data source
  bool holds_password = false;  // a non-empty PWD= or Password=
  Failure refusal;
};

// Reads `bytes`, the first bytes of the file the command line named as
// `shown_name` (named in a refusal, 3343).
FileDsnReading ReadFileDsn(std::string_view bytes, const std::string& shown_name);

// As above, and a File DSN that holds a password and that every user may
// read (FileHead::others_may_read) is refused (3031), saying how to keep it
// to its users or to leave the password to BANSLIP_DB_PASSWORD.
FileDsnReading ReadFileDsn(const FileHead& head, const std::string& shown_name);

}  // namespace banslip
