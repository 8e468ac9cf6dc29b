// banslip_preview <file.prn> [more files...]
//
// Shows each slip of printed jobs (the raw bytes of one job per file, as the
// spool folder keeps them) laid out as the printer puts it on the form, so that
// an operator can line the pre-printed forms up with it.
//
// Exit status: 0 when every byte was understood, 1 when unknown bytes were met,
// 2 when a file could not be read (or no file was named). The highest wins.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "job/help_version.h"
#include "tools/lib/preview_render.h"
#include "tools/lib/preview_stream.h"
#include "values/failure.h"

namespace {

using banslip::preview::AllUnderstood;
using banslip::preview::ReadPrinterStream;
using banslip::preview::RenderSlip;
using banslip::preview::Slip;

// Reads the whole file; on failure leaves the system's reason in `error`.
bool ReadWholeFile(const std::string& path, std::string* bytes, std::string* error) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    *error = std::strerror(errno);
    return false;
  }
  char buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes->append(buffer, got);
  // fopen accepts a folder; only the read tells.
  const bool failed = std::ferror(file) != 0;
  if (failed) *error = std::strerror(errno);
  std::fclose(file);
  return !failed;
}

int PreviewFile(const std::string& path) {
  std::string bytes;
  std::string error;
  if (!ReadWholeFile(path, &bytes, &error)) {
    std::cout.flush();
    std::cerr << "banslip_preview: cannot read the file \"" << path << "\": " << error << "\n";
    return 2;
  }
  const std::vector<Slip> slips = ReadPrinterStream(bytes);
  std::cout << "=== " << path << ": " << bytes.size() << " bytes, " << slips.size()
            << (slips.size() == 1 ? " slip" : " slips") << "\n\n";
  for (size_t i = 0; i < slips.size(); ++i) {
    std::cout << RenderSlip(slips[i], static_cast<int>(i + 1), static_cast<int>(slips.size()))
              << "\n";
  }
  if (slips.empty()) std::cout << "The file is empty: nothing was printed.\n\n";
  const bool understood = AllUnderstood(slips);
  std::cout << (understood ? "Every byte of " : "Some bytes of ") << path
            << (understood ? " was understood.\n\n"
                           : " were not understood: see the notes marked \"!\" above.\n\n");
  return understood ? 0 : 1;
}

constexpr std::string_view kAjuda =
    "Uso: banslip_preview ARQUIVO...\n"
    "     banslip_preview --help | --version\n"
    "\n"
    "Mostra cada bloqueto de trabalhos impressos (os bytes de um trabalho por\n"
    "arquivo, como uma pasta de impressão os guarda) disposto como a impressora o\n"
    "põe no formulário.\n"
    "\n"
    "Código de saída: 0 todos os bytes entendidos; 1 bytes desconhecidos\n"
    "encontrados; 2 um arquivo não pôde ser lido, ou nenhum foi dado.\n"
    "Veja banslip(1).\n";

constexpr std::string_view kHelp =
    "Usage: banslip_preview FILE...\n"
    "       banslip_preview --help | --version\n"
    "\n"
    "Shows each slip of printed jobs (the raw bytes of one job per file, as a spool\n"
    "folder keeps them) laid out as the printer puts it on the form.\n"
    "\n"
    "Exit status: 0 every byte understood; 1 unknown bytes met; 2 a file could not\n"
    "be read, or none was named. See banslip(1).\n";

int Preview(int argc, char** argv) {
  if (auto status = banslip::AnswerHelpOrVersion(
          argc, argv, "banslip_preview", banslip::HelpInPortuguese() ? kAjuda : kHelp, std::cout)) {
    return *status;
  }
  if (argc < 2) {
    std::cerr << "usage: banslip_preview <file.prn> [more files...]\n"
                 "Shows each slip of a printed job as the printer lays it on the form.\n";
    return 2;
  }
  int status = 0;
  for (int i = 1; i < argc; ++i) status = std::max(status, PreviewFile(argv[i]));
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // Whatever fails (a file too large for memory, say), the tool says it and
  // ends with its status.
  try {
    return Preview(argc, argv);
  } catch (...) {
    std::cout.flush();
    std::cerr << "banslip_preview: "
              << banslip::FailureMessage(banslip::FailureFromCurrentException()) << "\n";
    return 2;
  }
}
