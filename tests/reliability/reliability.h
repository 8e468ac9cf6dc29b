// What every test that runs the built programs as a host runs them starts
// from: the support of tests/support/ (an installation, running programs,
// reading the files they leave, the office's marks, the sizes of a run) and
// the names those tests use for it. Holds no code of its own.
#pragma once

// The tests lean on these as much as on the support itself.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "posix/service_modules.h"
#include "sqlite/sqlite_connection.h"
#include "tests/slip/slip_stream.h"
#include "tests/support/hand_in.h"
#include "tests/support/files.h"
#include "tests/support/host_database.h"
#include "tests/support/host_lock.h"
#include "tests/support/installation.h"
#include "tests/support/log_file.h"
#include "tests/support/office.h"
#include "tests/support/printed_jobs.h"
#include "tests/support/run_program.h"
#include "tests/support/scale.h"
#include "tests/support/temp_folder.h"
#include "values/text.h"

namespace banslip::reliability {

using namespace testing;  // NOLINT(google-build-using-namespace): the tests' own vocabulary
using namespace std::chrono_literals;
// Time measured by the tests (the product's Clock is what a job reads).
using Clock = std::chrono::steady_clock;

}  // namespace banslip::reliability
