/*
 * Finds job files left behind by writers that are gone and words what the operator is told about
 * them, in Portuguese. FindLeftovers takes a snapshot of a folder, PendingOf turns one entry of it
 * into a pending job with its line, and PendingNotice joins those lines into one failure. Pages
 * are counted by form feeds, the same way for bytes just appended as for a chunk of a file. The
 * functions share no state: what they know comes in through their arguments.
 */
#include "spool/leftover_report.h"

#include <algorithm>
#include <cstring>

namespace banslip {

namespace {
constexpr char kFormFeed = '\f';
}  // namespace

// Chunks of one file must come in file order, since `bytes` is overwritten with a position in the
// file while `pages` adds up. A chunk without a form feed leaves both as they were, so a page cut
// short at the end is not counted.
void CountFormFeeds(const char* data, size_t size, int64_t offset, WholePages* whole) {
  const char* const end = data + size;
  for (const char* p = data; (p = static_cast<const char*>(std::memchr(p, kFormFeed, end - p)));
       ++p) {
    ++whole->pages;
    // The form feed belongs to the page it ends, hence the 1. For "ab\fcd\f" at offset 100, the
    // form feeds at 2 and 5 give 103, then 106.
    whole->bytes = offset + (p - data) + 1;
  }
}

int64_t FormFeedsIn(std::string_view bytes) {
  WholePages whole;
  CountFormFeeds(bytes.data(), bytes.size(), 0, &whole);
  return whole.pages;
}

// Here `length->bytes` grows by every byte written, also those after the last form feed, unlike in
// CountFormFeeds. A failed append still counts what reached the file: if 3 bytes of "a\fb\f" did,
// bytes grow by 3 and pages by 1.
std::optional<Failure> AppendCounted(JobFile& file, std::string_view bytes, WholePages* length) {
  size_t done = 0;
  std::optional<Failure> failure = file.Append(bytes, &done);
  length->bytes += static_cast<int64_t>(done);
  length->pages += FormFeedsIn(bytes.substr(0, done));
  return failure;
}

std::vector<Leftover> FindLeftovers(JobFolder& folder, const SpoolFiles& files,
                                    const std::string& shown_folder) {
  std::vector<Leftover> found;
  for (const std::string& name : HiddenJobFiles(folder.Names())) {
    std::unique_ptr<LeftoverFile> file = folder.OpenLeftover(name);
    if (file == nullptr) continue;  // its writer still runs, or it is no file
    Leftover leftover{name, files.Join(shown_folder, name), file->Size(), file->CountWholePages()};
    // The file's read lock goes at the end of each turn of the loop, so the list is a snapshot: a
    // hand-in may take or remove a listed file before the caller acts on it.
    found.push_back(std::move(leftover));
  }
  return found;
}

std::string LeftoverFacts(const std::string& path, int64_t size, const WholePages& whole,
                          const std::string& printer) {
  const std::string file = "'" + path + "' (" + std::to_string(size) + " bytes): ";
  if (whole.pages == 0) {
    // No slip of it can have had its bill marked; saying more would be a guess.
    return file + "nenhum bloqueto inteiro, nada a entregar à impressora '" + printer + "'";
  }
  return file + std::to_string(whole.pages) + " bloqueto(s) inteiro(s) nos primeiros " +
         std::to_string(whole.bytes) + " bytes, para a impressora '" + printer +
         "', de duplicatas já marcadas como impressas (a última talvez não)";
}

PendingJob PendingOf(const Leftover& leftover, const std::string& printer, const std::string& fate,
                     bool paper_first, const HandInCommand& command) {
  PendingJob pending{leftover.path, printer, leftover.counted.whole.pages,
                     leftover.counted.whole.bytes, ""};
  if (leftover.counted.unread) {
    // Whole pages may follow what could be read: handing it in now would
    // lose them.
    pending.line = "'" + leftover.path + "' (" + std::to_string(leftover.size) +
                   " bytes): não pôde ser lido inteiro (" + leftover.counted.unread->description +
                   "); contém ao menos " + std::to_string(leftover.counted.whole.pages) +
                   " bloqueto(s) inteiro(s) para a impressora '" + printer +
                   "', de duplicatas já marcadas como impressas (a última talvez não): conserve-o "
                   "até que possa ser lido";
    // Leaving here keeps `fate` and the hand-in command out of the line, so the operator is not
    // invited to hand in a file read only in part.
    return pending;
  }
  pending.line = LeftoverFacts(leftover.path, leftover.size, leftover.counted.whole, printer);
  if (!fate.empty()) pending.line += "; " + fate;
  // Tested before `paper_first`: with no whole page there is no paper to look for, and the plain
  // command serves to remove the file.
  if (leftover.counted.whole.pages == 0) {
    pending.line += "; para removê-lo, " + command(leftover.path, false);
  } else if (paper_first) {
    pending.line += "; talvez já tenham sido impressos: confira o papel e, se não estiverem lá, " +
                    command(leftover.path, true);
  } else {
    pending.line += "; para entregá-los, " + command(leftover.path, false);
  }
  return pending;
}

std::optional<Failure> PendingNotice(const std::vector<PendingJob>& pending,
                                     const std::vector<std::string>& removed) {
  if (pending.empty() && removed.empty()) return std::nullopt;
  std::string description = "Erro de E/S do dispositivo: ";
  if (pending.empty()) {
    description +=
        "execuções anteriores deixaram cópias locais de trabalhos que o servidor de "
        "impressão já tinha; foram removidas:";
  } else {
    // Counts the pending jobs alone. With 2 pending and 1 removed the heading says 2, and three
    // lines follow it.
    description += std::to_string(pending.size()) +
                   " trabalho(s) de impressão pendente(s) nesta instalação, deixados por "
                   "execuções encerradas à força, quedas de energia ou impressoras que não os "
                   "receberam inteiros:";
  }
  for (const PendingJob& job : pending) description += "\n" + job.line;
  for (const std::string& line : removed) description += "\n" + line;
  return Failure{err::kDeviceIoError, description};
}

// Expects a file already cut back to its whole pages, so `whole.bytes` stands for its size too. At
// least one page is expected as well, because the hand-in command is added whatever the count.
std::string KeptWords(const std::string& where, const WholePages& whole, const std::string& printer,
                      const HandInCommand& command) {
  return LeftoverFacts(where, whole.bytes, whole, printer) + "; para entregá-los, " +
         command(where, false);
}

HandInOutcome Outcome(HandInResult result, int32_t number, std::string words) {
  return {result, Failure{number, std::move(words)}};
}

// An empty answer means the claim succeeded and the caller may go on. `unread` is read for kFailed
// alone and must hold a failure then.
std::optional<HandInOutcome> Unclaimed(ClaimResult claim, const std::optional<Failure>& unread,
                                       const std::string& path, const std::string& what,
                                       const std::string& writer) {
  switch (claim) {
    case ClaimResult::kClaimed:
      return std::nullopt;
    case ClaimResult::kHeld:
      return Outcome(HandInResult::kNothingToDo, err::kPermissionDenied,
                     "Permissão negada: '" + path + "' está aberto por outro processo (uma " +
                         "execução que ainda o " + writer + ", ou outra entrega); nada foi feito");
    case ClaimResult::kMissing:
      return Outcome(HandInResult::kNothingToDo, err::kPathNotFound,
                     "Caminho não encontrado: não há " + what + " em '" + path +
                         "' (já foi entregue, ou nunca houve)");
    case ClaimResult::kFailed:
      break;
  }
  return HandInOutcome{HandInResult::kFailed, *unread};
}

}  // namespace banslip
