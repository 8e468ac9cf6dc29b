/*
 * Fits the spoolers of spool/ to Windows by handing their constructors a WinSpoolFiles and a
 * callback that words the hand-in command. Both take the callback from CommandIn, which ends in
 * HandInCommandLine, so they word that command alike. The journaled one also gets QueueOf and the
 * text on a folder this user cannot write to.
 */
#include "windows/spool_commands.h"

#include <utility>

#include "windows/cmd_quote.h"
#include "windows/win_spool_files.h"

namespace banslip {

namespace {

std::string QueueOf(const std::string& printer_name) {
  for (const char c : printer_name) {
    // Where char is signed, the UTF-8 bytes of an accented letter are negative and would pass for
    // control characters without the cast.
    const unsigned char b = static_cast<unsigned char>(c);
    if (b < ' ' || b == 0x7F) return "";
  }
  return printer_name;
}

HandInCommand CommandIn(const std::string& program_folder) {
  // The callback holds its own copy of the folder, so it can outlive the constructor's argument.
  return [program_folder](const std::string& path, bool paper_first) {
    return HandInCommandLine(program_folder, path, paper_first);
  };
}

}  // namespace

std::string HandInCommandLine(const std::string& program_folder, const std::string& path,
                              bool paper_first) {
  const std::string tool = WinSpoolFiles().Join(FullPath(program_folder), "banslip_handin.exe");
  return "execute no Prompt de Comando: " + QuotedForCmd(tool) +
         (paper_first ? " --conferido " : " ") + QuotedForCmd(FullPath(path)) + " & rem ";
}

WindowsFolderSpooler::WindowsFolderSpooler(const std::string& spool_folder,
                                           const std::string& program_folder)
    : FolderSpooler(spool_folder, std::make_shared<WinSpoolFiles>(), CommandIn(program_folder)) {}

WindowsJournaledSpooler::WindowsJournaledSpooler(std::unique_ptr<Spooler> spooler,
                                                 const std::string& journal_folder,
                                                 const std::string& program_folder)
    : JournaledSpooler(std::move(spooler), journal_folder, std::make_shared<WinSpoolFiles>(),
                       {QueueOf, CommandIn(program_folder),
                        ". Este usuário não pode gravar nela: dê-lhe direito de modificar a "
                        "pasta (o instalador o dá a todos os usuários da máquina na pasta "
                        "Copias que cria)"}) {}

}  // namespace banslip
