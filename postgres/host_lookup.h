// Looking the server's host names up within the bound on reaching it.
//
// libpq looks a name up itself, in the middle of connecting, and waits for
// the name servers as long as the resolver's own settings say (seconds for
// each silent one, for each address family): no bound of the program's holds
// there. So the names are looked up here first, each on a thread of its own,
// waited for at most until the connection's deadline; libpq then gets the
// addresses (hostaddr) beside the names (host, which TLS and the password
// file still go by), one entry for each address, as it would try them.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/interruption_watch.h"

namespace banslip::pg {

// What the look-up gives libpq: the host, hostaddr and port lists to use
// instead of those given (empty when the given ones stand as they are: no
// names, or addresses given), or why the server cannot be reached.
struct HostLookup {
  std::vector<std::pair<std::string, std::string>> options;
  std::string failure;  // "" when the server may be tried
  bool timed_out = false;
};

// Looks up the names among `hosts` (libpq's comma-separated host list; a
// folder or an address needs none), with `ports` the port list given (one
// for all hosts, one per host, or empty), until `deadline`. `hostaddr` is
// the address list given: when any, nothing is looked up. A stop signal
// that `interruptions` (may be null) sees ends the wait within the grace
// after it, throwing 18.
HostLookup LookUpHosts(const std::string& hosts, const std::string& ports,
                       const std::string& hostaddr,
                       std::chrono::steady_clock::time_point deadline,
                       InterruptionWatch* interruptions);

}  // namespace banslip::pg
