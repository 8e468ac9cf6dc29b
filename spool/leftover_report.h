// The hidden job files that were never handed in (a spool folder's job, a
// journal): finding them, and what the operator is told of them.
//
// The writer syncs each whole page to disk before its bill is marked, so the
// whole pages a file holds are the ones whose bills may be marked (the last
// one's possibly not).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/spooler.h"
#include "spool/durable_job_file.h"
#include "spool/spool_files.h"
#include "values/failure.h"

namespace banslip {

// The system's command line that hands in the file at `path` (as the
// program reaches it), with the words that introduce it ("execute: ..."),
// made so that what a report puts after it (an exclamation mark, the log's
// routine) does not change it. `paper_first`: the command for a job whose
// printer's side cannot tell whether it printed it (banslip_handin
// --conferido), run once the operator has looked at the paper.
using HandInCommand = std::function<std::string(const std::string& path, bool paper_first)>;

// A hidden job file whose writer is gone, as found.
struct Leftover {
  std::string name;  // in its folder
  std::string path;  // as shown
  int64_t size = 0;
  PageCount counted;
};

// The hidden job files of `folder` (shown as `shown_folder`) whose writer is
// gone, sorted by name; never changes them.
std::vector<Leftover> FindLeftovers(JobFolder& folder, const SpoolFiles& files,
                                    const std::string& shown_folder);

// What a file holds: "'<path>' (<size> bytes): N bloqueto(s) inteiro(s) nos
// primeiros B bytes, para a impressora '<printer>', de duplicatas já
// marcadas como impressas (a última talvez não)"; for a file without a whole
// page, that it holds none.
std::string LeftoverFacts(const std::string& path, int64_t size, const WholePages& whole,
                          const std::string& printer);

// The pending job `leftover` of the printer `printer`, with its short line:
// its facts, `fate` (what the printer's side said of it, or empty) and the
// command; a file that could not be read whole is to be kept until it can.
PendingJob PendingOf(const Leftover& leftover, const std::string& printer, const std::string& fate,
                     bool paper_first, const HandInCommand& command);

// What a run is told on opening its printer: one notice listing every
// pending job of the installation, a line each, and the journals just
// removed because the printer's side had their jobs (`removed`, a line
// each); nothing when both are empty.
std::optional<Failure> PendingNotice(const std::vector<PendingJob>& pending,
                                     const std::vector<std::string>& removed);

// The words a job that cannot be handed in adds to its failure once its file
// is kept at `where` holding `whole`: where, what, and the command.
std::string KeptWords(const std::string& where, const WholePages& whole, const std::string& printer,
                      const HandInCommand& command);

// A hand-in's outcome: `result`, said as `words` numbered `number` (0 for
// none).
HandInOutcome Outcome(HandInResult result, int32_t number, std::string words);

// What a hand-in that could not claim the file at `path` comes to, as
// `claim` answered (`unread`: kFailed's failure); nothing once claimed.
// `what` names such a file ("trabalho pendente"), `writer` what a run that
// still holds it does with it ("grava").
std::optional<HandInOutcome> Unclaimed(ClaimResult claim, const std::optional<Failure>& unread,
                                       const std::string& path, const std::string& what,
                                       const std::string& writer);

}  // namespace banslip
