/*
 * Builds the whole usage text of one bank's program as a single string, in one of two languages.
 * The entry point derives the program's name from the bank's code and hands it, with the bank's
 * layout, to one of two builders that differ only in wording. Both texts are kept by hand, so a
 * change to a field, setting, environment variable or exit status has to be made in each of them.
 * Nothing is printed or looked up here: the caller gets the string and passes it on.
 */
#include "banks/bank_program_help.h"

namespace banslip {
namespace {

std::string English(const std::string& program, const LayoutBanco& banco) {
  // Aligns the second and third usage forms under the first: "Usage: " is 7 characters and the
  // space after the program's name 1, hence 8. For "banslip008", 10 characters long, the indent is
  // 18 spaces, so every form starts in the column of the first opening quote. Rewording "Usage: "
  // means changing this number.
  const std::string indent(program.size() + 8, ' ');
  // Starting with a literal plus a std::string makes the whole chain a std::string. The
  // neighbouring literals with no + between them are joined by the compiler, so + is needed only
  // around the values known at run time.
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
         "  DB        the host database: a file (SQLite, encrypted with SQLCipher), or\n"
         "            a connection file that names a PostgreSQL server\n"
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

std::string Portuguese(const std::string& program, const LayoutBanco& banco) {
  // The same alignment for "Uso: ", 5 characters, plus the space: for "banslip008" the indent is
  // 16 spaces, not the English 18.
  const std::string indent(program.size() + 6, ' ');
  // Line breaks and columns are set by hand, and accented letters count as one column though UTF-8
  // stores them in more bytes. The bank's name is inserted unwrapped, so a long one lengthens its
  // line.
  return "Uso: " + program + " 'BD;INI;PAG;D;DUPLICATA;DUPLICATA;...;'\n" + indent +
         "'BD;INI;PAG;MODO;CLIENTE;VENCIMENTO;EMISSAO;NUMERO;VALOR;LOCAL;'\n" + indent +
         "--help | --version\n"
         "\n"
         "Imprime bloquetos de cobrança do banco " +
         std::string(banco.Codigo) + " (" + std::string(banco.Nome) +
         ")\n"
         "nos formulários pré-impressos de uma impressora matricial e marca cada\n"
         "duplicata impressa no banco de dados do ERP.\n"
         "\n"
         "A linha inteira é um trabalho, cada campo terminado por ';' (num shell,\n"
         "entre aspas):\n"
         "  BD        o banco de dados do ERP: um arquivo (SQLite, criptografado com\n"
         "            SQLCipher) ou um arquivo de conexão que indica um servidor\n"
         "            PostgreSQL\n"
         "  INI       o arquivo de configuração, seção [Imprime Bloqueto]: Nome (a\n"
         "            impressora), Linha0 a Linha5 (instruções), Limite e Taxa (a\n"
         "            tarifa)\n"
         "  PAG       C: pagável na empresa (\"Carteira\"); outro valor: em qualquer banco\n"
         "  D         modo lista: seguem os códigos das duplicatas; cada duplicata\n"
         "            impressa é marcada\n"
         "  MODO      outro valor: modo direto, um bloqueto com os campos dados (datas\n"
         "            dd/mm/aaaa, valor com vírgula decimal); nada é marcado\n"
         "\n"
         "Ambiente: BANSLIP_DB_PASSWORD (a senha do banco de dados; vazia: sem\n"
         "criptografia), BANSLIP_SPOOL_DIR (imprime em pastas de impressora dentro\n"
         "dela em vez do CUPS), BANSLIP_SYSTEM_DIR (onde se procura um arquivo de\n"
         "configuração dado sem pasta), BANSLIP_UI (console ou window),\n"
         "BANSLIP_CUPS_TIMEOUT (segundos), BANSLIP_DB_LOCK_WAIT (segundos).\n"
         "\n"
         "Código de saída: 0 concluído; 1 concluído, com mensagens mostradas; 2 a\n"
         "impressora não pôde ser aberta; 3 uma falha fora do trabalho; 4 nenhum\n"
         "formulário para o banco; 5 interrompido por SIGTERM, SIGHUP ou SIGINT entre\n"
         "dois bloquetos.\n"
         "\n"
         "Toda falha é mostrada e acrescentada a LOGs/Log_Err.txt na pasta do programa\n"
         "(instalado: /var/log/banslip/Log_Err.txt). Veja banslip(1).\n";
}

}  // namespace

std::string BankProgramHelp(const LayoutBanco& banco, bool portugues) {
  // Must match the name that Start in banks/run_bank_program.cpp builds from the same code for the
  // help and version answer. It does not come from argv[0], so a renamed executable still shows
  // "banslip" and the code.
  const std::string program = "banslip" + std::string(banco.Codigo);
  // Only the chosen language is built. Start evaluates this call as an argument on every run for a
  // known bank, with or without "--help", so it should stay cheap and free of side effects.
  return portugues ? Portuguese(program, banco) : English(program, banco);
}

}  // namespace banslip
