/*
 * Waits for a socket within a limit that a stop signal can shorten, tells numeric addresses from
 * names, and turns names into address text. The functions share no state and hand failures back to
 * the caller as a state or a text.
 */
#include "platform/network.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace banslip {

SocketState AwaitSocket(int64_t socket, bool for_writing, InterruptibleWait& wait,
                        std::string& error) {
  for (;;) {
    const long long left = wait.Left().count();
    // Checked on each pass, so wake-ups that are not for the socket cannot stretch the wait.
    if (left <= 0) return SocketState::kWaitEnded;
    // The stop signals' descriptor beside the socket: a signal wakes the
    // wait at once, and the next Left() bounds it by the grace.
    const short events = for_writing ? POLLOUT : POLLIN;
    pollfd wanted[2] = {{static_cast<int>(socket), events, 0},
                        {wait.Descriptor(), POLLIN, 0}};
    // Capped so that it fits poll's int of milliseconds: with 2500000 left, the loop polls for
    // 1000000, 1000000 and then 500000.
    const int ready = ::poll(wanted, 2, static_cast<int>(std::min<long long>(left, 1000000)));
    if (ready < 0 && errno != EINTR) {
      error = std::strerror(errno);
      return SocketState::kFailed;
    }
    // An error or a hang-up sets revents too, so kReady promises that the socket has something to
    // report, not that the next call succeeds.
    if (ready > 0 && wanted[0].revents != 0) return SocketState::kReady;
  }
}

bool IsNumericAddress(const std::string& host) {
  unsigned char address[sizeof(in6_addr)];
  return ::inet_pton(AF_INET, host.c_str(), address) == 1 ||
         ::inet_pton(AF_INET6, host.c_str(), address) == 1;
}

ResolvedName ResolveHostName(const std::string& name) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type, getaddrinfo repeats an address once per type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int failure = ::getaddrinfo(name.c_str(), nullptr, &hints, &found);
  ResolvedName resolved;
  for (const addrinfo* at = found; failure == 0 && at != nullptr; at = at->ai_next) {
    char text[INET6_ADDRSTRLEN] = {};
    const void* raw = at->ai_family == AF_INET
                          ? static_cast<const void*>(
                                &reinterpret_cast<const sockaddr_in*>(at->ai_addr)->sin_addr)
                          : static_cast<const void*>(
                                &reinterpret_cast<const sockaddr_in6*>(at->ai_addr)->sin6_addr);
    // A repeated address keeps its first place, so the resolver's order stands.
    if ((at->ai_family == AF_INET || at->ai_family == AF_INET6) &&
        ::inet_ntop(at->ai_family, raw, text, sizeof text) != nullptr &&
        std::find(resolved.addresses.begin(), resolved.addresses.end(), text) ==
            resolved.addresses.end()) {
      resolved.addresses.emplace_back(text);
    }
  }
  if (found != nullptr) ::freeaddrinfo(found);
  if (failure != 0) resolved.error = ::gai_strerror(failure);
  return resolved;
}

}  // namespace banslip
