// The private print server of tests/support/print_server.h, for the tests
// written against the names of reliability.h.
#pragma once

#include "tests/reliability/reliability.h"
#include "tests/support/print_server.h"
