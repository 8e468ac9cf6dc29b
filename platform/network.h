// What a client of a server on the network needs of the system: waiting on
// a socket that a stop signal may cut short, and looking a host name up.
// posix/ or windows/ answers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/interruption_watch.h"

namespace banslip {

enum class SocketState {
  kReady,      // the socket is ready for what was asked
  kWaitEnded,  // `wait` ended first (its deadline, or the grace after a stop signal)
  kFailed,     // the system could not wait on it
};

// Waits until `socket` (a descriptor on Linux, a SOCKET on Windows) can be
// read (`for_writing` false) or written, or until `wait` ends: a stop signal
// that `wait` watches ends it within the grace after it (the caller asks
// wait.Interrupted() then). On kFailed, `error` gets the system's words.
SocketState AwaitSocket(int64_t socket, bool for_writing, InterruptibleWait& wait,
                        std::string& error);

// True when `host` is an IPv4 or IPv6 address written out, which needs no
// look-up.
bool IsNumericAddress(const std::string& host);

// The addresses `name` has for a TCP connection, in the resolver's order,
// each once, as text; or, when it has none, the resolver's words in
// `error`. Blocks as long as the resolver takes (the caller bounds it).
struct ResolvedName {
  std::vector<std::string> addresses;
  std::string error;
};
ResolvedName ResolveHostName(const std::string& name);

}  // namespace banslip
