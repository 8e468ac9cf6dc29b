// The hidden file of a spool-folder job that was never handed in: how many
// whole pages it holds, and what the operator is told of it.
//
// A job's pages are whole up to its last form feed. The writer syncs each
// whole page to disk before its bill is marked, so the whole pages a file
// holds are the ones whose bills may be marked (the last one's possibly not).
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "values/failure.h"

namespace banslip {

// How an operator hands in the whole pages of a leftover job file, as the
// report of the leftover words it: the instruction for the printer folder
// named `printer` (its own name in the spool folder), the file at `path`
// (as the program reaches it), whose first `whole_bytes` bytes (more than 0)
// hold its whole pages. Paths in a command must be quoted (QuotedForShell).
using LeftoverInstruction = std::function<std::string(
    const std::string& printer, const std::string& path, int64_t whole_bytes)>;

struct WholePages {
  int64_t pages = 0;  // form feeds
  int64_t bytes = 0;  // up to and with the last one
};

// The whole pages of the regular file open for reading on `fd`, whose
// fstat is `info`. Only the parts of the file that hold data are read, and
// what was counted is remembered on the file (an extended attribute, for
// this inode, size and modification time), so that a big file costs only
// its first count; where the attribute cannot be kept (another user's file,
// a file system without them) every count reads the file. A read that fails
// ends the count there: what was counted so far, and the failure.
struct CountedPages {
  WholePages whole;
  int unread = 0;  // the errno of a read that failed; 0 when all was read
};
CountedPages CountWholePages(int fd, const struct stat& info);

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

// The report of the file `name` in the folder `folder`, a job for the
// printer `printer`, when it is a job file whose writer is gone (no lock held
// on it): `what` it is, the file, its whole pages and how to hand them in;
// nothing when it is not, or its writer still runs. Never changes the file's
// bytes.
std::optional<Failure> LeftoverJob(const std::string& folder, const std::string& printer,
                                   const std::string& name, const LeftoverInstruction& instruction,
                                   const std::string& what);

}  // namespace banslip
