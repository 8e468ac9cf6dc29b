#include "tests/support/host_lock.h"

#include <signal.h>

#include <chrono>
#include <thread>

namespace banslip::testing {

bool LockBetweenUpdates(SqlConnection& sql, const std::vector<Child*>& programs,
                        const char* begin) {
  sqlite3_busy_timeout(sql.handle(), 0);
  bool held = false;
  for (int tries = 0; !held && tries < 5000; ++tries) {
    // Only children not yet reaped are signalled: their numbers are still
    // theirs.
    std::vector<Child*> paused;
    for (Child* program : programs) {
      if (program->Running()) {
        ::kill(program->pid(), SIGSTOP);
        WaitUntilStopped(program->pid());
        paused.push_back(program);
      }
    }
    // With every program ended, a lock would come too late to stand between
    // two of their updates.
    if (paused.empty()) break;
    held = sql.TryExecute(begin) == SQLITE_OK;
    for (Child* program : paused) ::kill(program->pid(), SIGCONT);
    if (!held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  sqlite3_busy_timeout(sql.handle(), 5000);
  return held;
}

}  // namespace banslip::testing
