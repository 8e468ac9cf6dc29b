/*
 * Matches the wanted drivers against the installed ones for one bitness, and words the refusal
 * when none serves. ReachOdbcDriver fills a DriverReach, and NoOdbcDriver turns its
 * `other_edition` into advice. NoOdbcDriver can also be given an empty DriverReach, when the other
 * bitness is unknown, and then gives the general advice.
 */
#include "odbc/driver_reach.h"

#include "values/text.h"

namespace banslip {

DriverReach ReachOdbcDriver(const char* const* wanted,
                            const std::vector<InstalledOdbcDriver>& installed, int program_bits) {
  DriverReach reach;
  for (const char* const* name = wanted; *name != nullptr; ++name) {
    for (const InstalledOdbcDriver& driver : installed) {
      // Names as the driver manager compares them: without regard to case.
      if (!SameIgnoringCase(driver.name, *name)) continue;
      const bool here = program_bits == 32 ? driver.bits32 : driver.bits64;
      const bool there = program_bits == 32 ? driver.bits64 : driver.bits32;
      // The outer loop follows `wanted`, so the first hit is the most preferred driver, whatever
      // the order of `installed`; later hits must not replace it.
      if (here && !reach.chosen) reach.chosen = driver.name;
      // A driver installed for both bitnesses is not listed here, since this edition already
      // reaches it.
      if (!here && there) reach.other_edition.push_back(driver.name);
    }
  }
  return reach;
}

Failure NoOdbcDriver(const std::string& shown_name, const char* needed, const char* const* wanted,
                     const DriverReach& reach, int program_bits) {
  const std::string bits = std::to_string(program_bits);
  const std::string other = std::to_string(program_bits == 32 ? 64 : 32);
  std::string drivers;
  // Counts the names joined by " ou ", to choose between the singular and plural wording below.
  int count = 0;
  for (const char* const* name = wanted; *name != nullptr; ++name, ++count) {
    drivers += std::string(drivers.empty() ? "" : " ou ") + "'" + *name + "'";
  }
  std::string description = "O banco de dados " +
                            (shown_name.empty() ? std::string() : "'" + shown_name + "' ") + "é " +
                            needed +
                            ", que só o driver ODBC " + drivers +
                            " abre, e " + (count == 1 ? "ele não está" : "nenhum deles está") +
                            " instalado para programas de " + bits + " bits, como estes.";
  // Only the first entry is named, the most preferred of those the other edition reaches.
  if (!reach.other_edition.empty()) {
    description += " O driver '" + reach.other_edition.front() + "' está instalado só para " +
                   "programas de " + other + " bits: a edição de " + other +
                   " bits dos programas o usa.";
  }
  description += " Instale o Microsoft Access Database Engine de " + bits +
                 " bits, da mesma edição que os programas";
  if (!reach.other_edition.empty()) {
    description += ", ou use a edição de " + other + " bits dos programas";
  } else {
    // Office of one bitness refuses the Access Database Engine of the other.
    description += ", ou, onde o Office instalado é de " + other +
                   " bits e não o admite, use a edição de " + other +
                   " bits dos programas com o Access Database Engine de " + other + " bits";
  }
  description +=
      ". Ele existe só para Windows: no Linux, nenhum driver ODBC grava num arquivo do Access "
      "(o MDBTools só lê).";
  return {err::kModuleNotLoaded, description};
}

}  // namespace banslip
