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

}  // namespace

std::string SpoolFolderInstruction(const std::string& spool_folder, const std::string& printer,
                                   const std::string& path, int64_t whole_bytes) {
  const std::string file = FromRoot(path);
  // ".Tavlo-1234-5678.part" is handed in as "Tavlo-1234-5678-recuperado.prn".
  const std::string handed_in = FromRoot(spool_folder) + "/" + printer + "/" +
                                HandedInName(file.substr(file.rfind('/') + 1), "-recuperado");
  // What the report puts after it (an exclamation mark, the routine in the
  // log) falls into a comment: the line runs as copied, to its end.
  return "execute: truncate -s " + std::to_string(whole_bytes) + " -- " + QuotedForShell(file) +
         " && mv -n -- " + QuotedForShell(file) + " " + QuotedForShell(handed_in) +
         " && echo entregue #";
}

std::string PrintServerInstruction(const std::string& printer, const std::string& path,
                                   int64_t whole_bytes) {
  const std::string file = FromRoot(path);
  // ".LX-1234-5678.part" is moved aside as "LX-1234-5678-impresso.prn": no
  // longer a journal, and no other journal's name.
  const size_t slash = file.rfind('/');
  const std::string printed =
      file.substr(0, slash + 1) + HandedInName(file.substr(slash + 1), "-impresso");
  // What the report puts after it (an exclamation mark, the routine in the
  // log) falls into a comment: the line runs as copied, to its end.
  return "execute: truncate -s " + std::to_string(whole_bytes) + " -- " + QuotedForShell(file) +
         " && lp -d " + QuotedForShell(printer) + " -o raw -- " + QuotedForShell(file) +
         " && mv -n -- " + QuotedForShell(file) + " " + QuotedForShell(printed) +
         " && echo impresso #";
}

namespace {

LeftoverInstruction OrSpoolFoldersOwn(const std::string& spool_folder,
                                      LeftoverInstruction instruction) {
  if (instruction) return instruction;
  return [spool_folder](const std::string& printer, const std::string& path,
                        int64_t whole_bytes) {
    return SpoolFolderInstruction(spool_folder, printer, path, whole_bytes);
  };
}

JournalRules PrintServerRules() {
  return {QueueOf, PrintServerInstruction,
          // As for the log: a user the package's group does not hold yet.
          ". Este usuário não pode gravar nela: numa instalação pelo pacote, inclua-o no grupo "
          "banslip (adduser USUARIO banslip) e entre de novo no sistema; senão, dê-lhe direito de "
          "gravar na pasta"};
}

}  // namespace

PosixFolderSpooler::PosixFolderSpooler(const std::string& spool_folder,
                                       LeftoverInstruction instruction)
    : FolderSpooler(spool_folder, std::make_shared<PosixSpoolFiles>(),
                    OrSpoolFoldersOwn(spool_folder, std::move(instruction))) {}

PosixJournaledSpooler::PosixJournaledSpooler(std::unique_ptr<Spooler> spooler,
                                             const std::string& journal_folder)
    : JournaledSpooler(std::move(spooler), journal_folder, std::make_shared<PosixSpoolFiles>(),
                       PrintServerRules()) {}

}  // namespace banslip
