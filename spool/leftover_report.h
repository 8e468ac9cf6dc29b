// The hidden file of a job that was never handed in (a spool folder's job, a
// journal): how many whole pages it holds, and what the operator is told of
// it.
//
// The writer syncs each whole page to disk before its bill is marked, so the
// whole pages a file holds are the ones whose bills may be marked (the last
// one's possibly not).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "spool/spool_files.h"
#include "values/failure.h"

namespace banslip {

// How an operator hands in the whole pages of a leftover job file, as the
// report of the leftover words it: the instruction for the printer named
// `printer`, the file at `path` (as the program reaches it), whose first
// `whole_bytes` bytes (more than 0) hold its whole pages. Every path in a
// command is quoted for the shell it is meant for.
using LeftoverInstruction = std::function<std::string(
    const std::string& printer, const std::string& path, int64_t whole_bytes)>;

// The name a hidden job file ".<stem>.part" is handed in under:
// "<stem><suffix>.prn", a name no program gives, so that it takes no other
// job's place or number.
std::string HandedInName(const std::string& hidden_name, const std::string& suffix);

// The sentence that tells what `whole` of the file at `path` means and how to
// hand it in: its whole pages, that their bills are marked (the last one
// possibly not) and `instruction`'s words; for a file without a whole page,
// that it holds nothing to hand in.
std::string WholePagesReport(const WholePages& whole, const std::string& printer,
                             const std::string& path, const LeftoverInstruction& instruction);

// What a leftover is, as its report words it before the file's path.
inline constexpr char kSpoolLeftover[] =
    "um trabalho de impressão inacabado, deixado por uma execução encerrada à força ou por uma "
    "queda de energia, está na pasta da impressora";

// The report of the file `name` in `folder` (shown as `path`), a job for the
// printer `printer`, when it is a job file whose writer is gone: `what` it
// is, the file, its whole pages and how to hand them in; nothing when it is
// not, or its writer still runs. Never changes the file's bytes.
std::optional<Failure> LeftoverJob(JobFolder& folder, const std::string& name,
                                   const std::string& path, const std::string& printer,
                                   const LeftoverInstruction& instruction, const std::string& what);

// The hidden job files among `names` (".*.part"), sorted.
std::vector<std::string> HiddenJobFiles(std::vector<std::string> names);

}  // namespace banslip
