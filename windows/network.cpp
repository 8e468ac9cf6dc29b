#include "platform/network.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <chrono>

#include "windows/wide_text.h"

namespace banslip {
namespace {

// The console's control events have no descriptor to wait on beside the
// socket: the wait is cut into slices this long, and a stop signal is seen
// at the next slice's end, well within the grace after it.
constexpr long long kSliceMs = 50;

// Winsock is started for the process (counted; libpq starts it too) before
// the first name is looked up.
bool WinsockStarted() {
  WSADATA data;
  return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

}  // namespace

SocketState AwaitSocket(int64_t socket, bool for_writing, InterruptibleWait& wait,
                        std::string& error) {
  for (;;) {
    const long long left = wait.Left().count();
    if (left <= 0) return SocketState::kWaitEnded;
    WSAPOLLFD wanted{static_cast<SOCKET>(socket),
                     static_cast<SHORT>(for_writing ? POLLWRNORM : POLLRDNORM), 0};
    const int ready = ::WSAPoll(&wanted, 1, static_cast<INT>(std::min(left, kSliceMs)));
    if (ready == SOCKET_ERROR) {
      error = WindowsErrorText(static_cast<unsigned long>(::WSAGetLastError()));
      return SocketState::kFailed;
    }
    // A closed or failed connection is ready too: the read says what happened.
    if (ready > 0 && wanted.revents != 0) return SocketState::kReady;
  }
}

bool IsNumericAddress(const std::string& host) {
  if (!WinsockStarted()) return false;
  in6_addr address;
  const bool numeric = ::inet_pton(AF_INET, host.c_str(), &address) == 1 ||
                       ::inet_pton(AF_INET6, host.c_str(), &address) == 1;
  ::WSACleanup();
  return numeric;
}

ResolvedName ResolveHostName(const std::string& name) {
  ResolvedName resolved;
  if (!WinsockStarted()) {
    resolved.error = WindowsErrorText(static_cast<unsigned long>(::WSAGetLastError()));
    return resolved;
  }
  ADDRINFOW hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  ADDRINFOW* found = nullptr;
  const int failure = ::GetAddrInfoW(Widen(name).c_str(), nullptr, &hints, &found);
  for (const ADDRINFOW* at = found; failure == 0 && at != nullptr; at = at->ai_next) {
    char text[INET6_ADDRSTRLEN] = {};
    const void* raw = at->ai_family == AF_INET
                          ? static_cast<const void*>(
                                &reinterpret_cast<const sockaddr_in*>(at->ai_addr)->sin_addr)
                          : static_cast<const void*>(
                                &reinterpret_cast<const sockaddr_in6*>(at->ai_addr)->sin6_addr);
    if ((at->ai_family == AF_INET || at->ai_family == AF_INET6) &&
        ::inet_ntop(at->ai_family, raw, text, sizeof text) != nullptr &&
        std::find(resolved.addresses.begin(), resolved.addresses.end(), text) ==
            resolved.addresses.end()) {
      resolved.addresses.emplace_back(text);
    }
  }
  if (found != nullptr) ::FreeAddrInfoW(found);
  if (failure != 0) resolved.error = WindowsErrorText(static_cast<unsigned long>(failure));
  ::WSACleanup();
  return resolved;
}

}  // namespace banslip
