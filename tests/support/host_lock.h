// Another user of the host taking a lock on its SQLite file while programs
// run on it.
#pragma once

#include <vector>

#include "tests/support/host_database.h"
#include "tests/support/run_program.h"

namespace banslip::testing {

// Takes a lock on the file open on `sql` (by `begin`: BEGIN IMMEDIATE for the
// write lock, BEGIN EXCLUSIVE to shut readers out as well) between two
// updates of the running `programs`, as another user of the host would.
// The programs are paused while the lock is tried, so that the try never
// races their next update: when one was paused in the middle of an update,
// they all go on and the lock is tried again. False when the programs ended
// first. The lock is the caller's to release.
bool LockBetweenUpdates(SqlConnection& sql, const std::vector<Child*>& programs,
                        const char* begin = "BEGIN IMMEDIATE");

}  // namespace banslip::testing
