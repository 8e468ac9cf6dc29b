// What a job needs, checked before the first job runs: each thing a job on a
// given command line meets, tried as the job tries it, with nothing printed
// and nothing marked. For whoever sets a site up (banslip_check).
#pragma once

#include <string>
#include <vector>

#include "job/error_log.h"
#include "platform/database.h"
#include "platform/profile_reader.h"
#include "platform/spooler.h"

namespace banslip {

struct CheckedItem {
  // kWaiting: a job would run, but something waits for the operator (slips
  // of marked bills to be handed in).
  enum class Outcome { kPassed, kFailed, kNotChecked, kWaiting };
  std::string subject;  // what was checked, as the operator reads it
  Outcome outcome = Outcome::kNotChecked;
  // What was found; for a failure, why, and what to do. Never a secret.
  std::string finding;
};

// The services a check works with; all must outlive it.
struct CheckServices {
  DatabaseEngine& engine;
  ProfileReader& profile;
  Spooler& spooler;
  ErrorLog& log;                // asked whether it could write; nothing is logged
  std::string SenhaBaseDados;   // never shown
  std::string printer_route;    // where printers are, as the operator reads it
  std::string bare_name_lookup; // where a settings file named without a folder is looked for
};

// Each thing a job on `vComando` (as PrepararComando gives it) needs, in the
// order the job meets it: the command line's fields, the database opened
// with the password, its tables with their indexes and fields, the marks
// writable (list mode, or when the command line gives only the database and
// the settings file), the interest rate, the settings file, the printer its
// "Nome" names (with the printers that exist when it names none of them),
// the jobs earlier runs left on this machine for any printer of the
// installation (one kWaiting item each, its line naming the command that
// hands it in: their bills are marked; one item passed when there are
// none), and the log. What cannot be checked because something before it failed is
// not checked. Database locks are held only while a check runs; no slip,
// mark or log line is written. Never throws.
std::vector<CheckedItem> CheckJob(std::string vComando, const CheckServices& servicos);

}  // namespace banslip
