#include "posix/spool_commands.h"

#include <utility>

#include "posix/posix_spool_files.h"
#include "posix/shell_quote.h"

namespace banslip {

namespace {

// The queue a printer name sends to ("queue/instance" names an instance of
// its options); empty when it cannot be a queue's name.
std::string QueueOf(const std::string& printer_name) {
  std::string queue = printer_name.substr(0, printer_name.find('/'));
  for (const char c : queue) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (b <= ' ' || b == 0x7F) return "";
  }
  return queue;
}

JournalRules PrintServerRules() {
  return {QueueOf, HandInCommandLine,
          // As for the log: a user the package's group does not hold yet.
          ". Este usuário não pode gravar nela: numa instalação pelo pacote, inclua-o no grupo "
          "banslip (adduser USUARIO banslip) e entre de novo no sistema; senão, dê-lhe direito de "
          "gravar na pasta"};
}

}  // namespace

std::string HandInCommandLine(const std::string& path, bool paper_first) {
  return std::string("execute: banslip_handin ") + (paper_first ? "--conferido " : "") +
         QuotedForShell(FromRoot(path)) + " #";
}

PosixFolderSpooler::PosixFolderSpooler(const std::string& spool_folder)
    : FolderSpooler(spool_folder, std::make_shared<PosixSpoolFiles>(), HandInCommandLine) {}

PosixJournaledSpooler::PosixJournaledSpooler(std::unique_ptr<Spooler> spooler,
                                             const std::string& journal_folder)
    : JournaledSpooler(std::move(spooler), journal_folder, std::make_shared<PosixSpoolFiles>(),
                       PrintServerRules()) {}

}  // namespace banslip
