#include "windows/spool_commands.h"

#include <utility>

#include "platform/file_facts.h"
#include "windows/cmd_quote.h"
#include "windows/win_spool_files.h"

namespace banslip {

namespace {

// Sends the file $file to the printer $printer as one RAW document through
// the Windows spooler; any failure stops it (and the command) with Windows'
// reason.
constexpr char kRawSend[] = R"($spooler = Add-Type -PassThru -Name Raw -Namespace Banslip -MemberDefinition @'
[DllImport("winspool.drv", CharSet = CharSet.Unicode, SetLastError = true)]
public static extern bool OpenPrinter(string name, out IntPtr printer, IntPtr defaults);
[DllImport("winspool.drv", CharSet = CharSet.Unicode, SetLastError = true)]
public static extern int StartDocPrinter(IntPtr printer, int level,
    [MarshalAs(UnmanagedType.LPArray, ArraySubType = UnmanagedType.LPWStr)] string[] document);
[DllImport("winspool.drv", SetLastError = true)]
public static extern bool WritePrinter(IntPtr printer, byte[] bytes, int count, out int written);
[DllImport("winspool.drv", SetLastError = true)]
public static extern bool EndDocPrinter(IntPtr printer);
[DllImport("winspool.drv")] public static extern bool AbortPrinter(IntPtr printer);
[DllImport("winspool.drv")] public static extern bool ClosePrinter(IntPtr printer);
'@
$bytes = [IO.File]::ReadAllBytes($file)
$handle = [IntPtr]::Zero
if (-not $spooler::OpenPrinter($printer, [ref]$handle, [IntPtr]::Zero)) {
  throw (New-Object ComponentModel.Win32Exception)
}
try {
  # DOC_INFO_1: the document's name, no output file, the RAW data type.
  if ($spooler::StartDocPrinter($handle, 1, @([IO.Path]::GetFileName($file), $null, 'RAW')) -eq 0) {
    throw (New-Object ComponentModel.Win32Exception)
  }
  $written = 0
  if (-not $spooler::WritePrinter($handle, $bytes, $bytes.Length, [ref]$written) -or
      $written -ne $bytes.Length -or -not $spooler::EndDocPrinter($handle)) {
    $failure = New-Object ComponentModel.Win32Exception
    [void]$spooler::AbortPrinter($handle)
    throw $failure
  }
} finally {
  [void]$spooler::ClosePrinter($handle)
}
)";

std::string FileNameOf(const std::string& path) {
  return path.substr(path.find_last_of("\\/") + 1);
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// The PowerShell step that cuts `file` back to `whole_bytes`, followed by
// " && ", when it holds more; nothing when it holds them only.
std::string CutBack(const std::string& file, int64_t whole_bytes) {
  const std::optional<uint64_t> size = RegularFileSize(file);
  if (size && *size == static_cast<uint64_t>(whole_bytes)) return "";
  return PowerShellCommand("$file = [IO.File]::Open(" + QuotedForPowerShell(file) +
                           ", 'Open', 'ReadWrite', 'None')\ntry { $file.SetLength(" +
                           std::to_string(whole_bytes) + ") } finally { $file.Close() }") +
         " && ";
}

// Renames `file` to `to` unless a file has that name, then says `done`;
// what the report puts after it (an exclamation mark, the routine in the
// log) falls into a remark: the line runs as copied, to its end.
std::string MoveAndSay(const std::string& file, const std::string& to, const std::string& done) {
  return "if not exist " + QuotedForCmd(to) + " move " + QuotedForCmd(file) + " " +
         QuotedForCmd(to) + " >nul && echo " + done + " & rem ";
}

std::string QueueOf(const std::string& printer_name) {
  for (const char c : printer_name) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (b < ' ' || b == 0x7F) return "";
  }
  return printer_name;
}

}  // namespace

std::string SpoolFolderCommand(const std::string& spool_folder, const std::string& printer,
                               const std::string& path, int64_t whole_bytes) {
  const std::string file = FullPath(path);
  WinSpoolFiles files;
  const std::string handed_in = files.Join(files.Join(FullPath(spool_folder), printer),
                                           HandedInName(FileNameOf(file), "-recuperado"));
  return "execute no Prompt de Comando: " + CutBack(file, whole_bytes) +
         MoveAndSay(file, handed_in, "entregue");
}

std::string WindowsPrinterCommand(const std::string& printer, const std::string& path,
                                  int64_t whole_bytes) {
  const std::string file = FullPath(path);
  const std::string printed = FolderOf(file) + HandedInName(FileNameOf(file), "-impresso");
  const std::string send =
      printer.starts_with("\\\\")
          ? "copy /b " + QuotedForCmd(file) + " " + QuotedForCmd(printer) + " >nul"
          : PowerShellCommand("$printer = " + QuotedForPowerShell(printer) + "\n$file = " +
                              QuotedForPowerShell(file) + "\n" + kRawSend);
  return "execute no Prompt de Comando: " + CutBack(file, whole_bytes) + send + " && " +
         MoveAndSay(file, printed, "impresso");
}

WindowsFolderSpooler::WindowsFolderSpooler(const std::string& spool_folder)
    : FolderSpooler(spool_folder, std::make_shared<WinSpoolFiles>(),
                    [spool_folder](const std::string& printer, const std::string& path,
                                   int64_t whole_bytes) {
                      return SpoolFolderCommand(spool_folder, printer, path, whole_bytes);
                    }) {}

WindowsJournaledSpooler::WindowsJournaledSpooler(std::unique_ptr<Spooler> spooler,
                                                 const std::string& journal_folder)
    : JournaledSpooler(std::move(spooler), journal_folder, std::make_shared<WinSpoolFiles>(),
                       {QueueOf, WindowsPrinterCommand,
                        ". Este usuário não pode gravar nela: dê-lhe direito de modificar a "
                        "pasta (o instalador o dá a todos os usuários da máquina na pasta "
                        "Copias que cria)"}) {}

}  // namespace banslip
