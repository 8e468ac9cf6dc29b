// How many whole pages a hidden job file left behind holds, counted on
// Linux: holes skipped, the count remembered on the file
// (spool/leftover_report.h tells what they mean).
#pragma once

#include <sys/stat.h>

#include "spool/spool_files.h"

namespace banslip {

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

}  // namespace banslip
