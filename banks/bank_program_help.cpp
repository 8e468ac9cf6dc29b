#include "banks/bank_program_help.h"

namespace banslip {

std::string BankProgramHelp(const LayoutBanco& banco) {
  const std::string program = "banslip" + std::string(banco.Codigo);
  const std::string indent(program.size() + 8, ' ');
  return "Usage: " + program + " 'DB;INI;PAY;D;BILL;BILL;...;'\n" + indent +
         "'DB;INI;PAY;MODE;CUSTOMER;DUE;ISSUED;NUMBER;AMOUNT;PLACE;'\n" + indent +
         "--help | --version\n"
         "\n"
         "Prints collection slips of bank " +
         std::string(banco.Codigo) + " (" + std::string(banco.Nome) +
         ")\n"
         "on the pre-printed forms of a dot-matrix printer and marks each bill\n"
         "printed in the host's database.\n"
         "\n"
         "The whole line is one job, every field ended by ';' (quote it in a shell):\n"
         "  DB        the host database file (SQLite, encrypted with SQLCipher)\n"
         "  INI       the settings file, section [Imprime Bloqueto]: Nome (the printer),\n"
         "            Linha0 to Linha5 (instructions), Limite and Taxa (the fee)\n"
         "  PAY       C: payable at the company (\"Carteira\"); else at any bank\n"
         "  D         list mode: bill identifiers follow; each bill printed is marked\n"
         "  MODE      anything else: direct mode, one slip from the fields given\n"
         "            (dates dd/mm/yyyy, amount with a decimal comma); nothing marked\n"
         "\n"
         "Environment: BANSLIP_DB_PASSWORD (the database's key; empty: not encrypted),\n"
         "BANSLIP_SPOOL_DIR (print into printer folders there instead of CUPS),\n"
         "BANSLIP_SYSTEM_DIR (where a settings file named alone is found),\n"
         "BANSLIP_UI (console or window), BANSLIP_CUPS_TIMEOUT (seconds),\n"
         "BANSLIP_DB_LOCK_WAIT (seconds).\n"
         "\n"
         "Exit status: 0 done; 1 done, with messages shown; 2 the printer could not be\n"
         "opened; 3 a failure outside the job; 4 no form for the bank; 5 stopped by\n"
         "SIGTERM, SIGHUP or SIGINT between two slips.\n"
         "\n"
         "Every failure is shown and appended to LOGs/Log_Err.txt in the program's\n"
         "folder (installed: /var/log/banslip/Log_Err.txt). See banslip(1).\n";
}

}  // namespace banslip
