/*
 * Turns a comma-separated host list into matching host, hostaddr and port lists with one entry per
 * address found. LookUpHosts picks out the entries that need resolving, starts a detached thread
 * for each, and then waits on a pipe into which each thread writes one byte when it has stored its
 * answer. The threads and the waiting caller share one Answers object, guarded by its mutex and
 * kept alive by shared pointers, so the caller may leave before a slow thread ends. When the wait
 * is over, the original entries are walked in order to build the new lists, and names without an
 * address are left out.
 */
#include "postgres/host_lookup.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>

namespace banslip::pg {
namespace {

// Empty items are kept, since hosts and ports are paired by position: "a,,b" gives three items,
// and "" gives one empty item.
std::vector<std::string> Split(const std::string& list) {
  std::vector<std::string> items;
  size_t start = 0;
  for (;;) {
    const size_t comma = list.find(',', start);
    items.push_back(list.substr(start, comma == std::string::npos ? comma : comma - start));
    if (comma == std::string::npos) return items;
    start = comma + 1;
  }
}

std::string Joined(const std::vector<std::string>& items) {
  std::string list;
  for (size_t i = 0; i < items.size(); ++i) list += (i == 0 ? "" : ",") + items[i];
  return list;
}

// A name the resolver must be asked about: not empty, not a folder or an
// abstract socket, not an address already.
bool NeedsLookUp(const std::string& host) {
  if (host.empty() || host.front() == '/' || host.front() == '@') return false;
  unsigned char address[sizeof(in6_addr)];
  // Only the parse result matters here; the address bytes are discarded. The buffer has the IPv6
  // size, so it fits both families.
  return ::inet_pton(AF_INET, host.c_str(), address) != 1 &&
         ::inet_pton(AF_INET6, host.c_str(), address) != 1;
}

// The answers of the look-ups, shared with their threads: a thread still
// asking a silent name server when the wait ends finishes on its own, and
// the last one to let go closes the pipe.
struct Answers {
  std::mutex mutex;
  // An unset optional means no answer yet; a set but empty list means the look-up ended without an
  // address.
  std::vector<std::optional<std::vector<std::string>>> addresses;  // per name, once answered
  std::vector<std::string> errors;                                 // per name, when it failed
  int read_end = -1, write_end = -1;
  ~Answers() {
    if (read_end >= 0) ::close(read_end);
    if (write_end >= 0) ::close(write_end);
  }
};

void LookUp(const std::shared_ptr<Answers>& answers, size_t index, const std::string& name) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type, getaddrinfo may return the same address once for each type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int error = ::getaddrinfo(name.c_str(), nullptr, &hints, &found);
  std::vector<std::string> addresses;
  for (const addrinfo* at = found; error == 0 && at != nullptr; at = at->ai_next) {
    char text[INET6_ADDRSTRLEN] = {};
    const void* raw = at->ai_family == AF_INET
                          ? static_cast<const void*>(
                                &reinterpret_cast<const sockaddr_in*>(at->ai_addr)->sin_addr)
                          : static_cast<const void*>(
                                &reinterpret_cast<const sockaddr_in6*>(at->ai_addr)->sin6_addr);
    if ((at->ai_family == AF_INET || at->ai_family == AF_INET6) &&
        ::inet_ntop(at->ai_family, raw, text, sizeof text) != nullptr) {
      bool seen = false;
      // Repeats are dropped while the resolver's order is kept, as that becomes the order of the
      // new lists.
      for (const std::string& known : addresses) seen = seen || known == text;
      if (!seen) addresses.emplace_back(text);
    }
  }
  if (found != nullptr) ::freeaddrinfo(found);
  const std::lock_guard<std::mutex> lock(answers->mutex);
  // The answer is stored before the byte is written, so a byte counted by the waiting side stands
  // for a filled slot.
  answers->addresses[index] = std::move(addresses);
  if (error != 0) answers->errors[index] = ::gai_strerror(error);
  const char done = 1;
  [[maybe_unused]] const ssize_t written = ::write(answers->write_end, &done, 1);
}

}  // namespace

HostLookup LookUpHosts(const std::string& hosts, const std::string& ports,
                       const std::string& hostaddr,
                       std::chrono::steady_clock::time_point deadline,
                       InterruptionWatch* interruptions) {
  HostLookup lookup;
  if (!hostaddr.empty()) return lookup;
  const std::vector<std::string> entries = Split(hosts);
  std::vector<std::string> names;
  for (const std::string& entry : entries) {
    if (NeedsLookUp(entry)) names.push_back(entry);
  }
  if (names.empty()) return lookup;

  auto answers = std::make_shared<Answers>();
  // Both vectors get their full size before a thread starts; after that each thread only fills its
  // own index.
  answers->addresses.resize(names.size());
  answers->errors.resize(names.size());
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return lookup;  // libpq looks them up
  answers->read_end = ends[0];
  answers->write_end = ends[1];
  for (size_t i = 0; i < names.size(); ++i) {
    std::thread(LookUp, answers, i, names[i]).detach();
  }
  InterruptibleWait wait(interruptions, deadline);
  // Counts bytes, not reads: several threads may have finished by one wake-up, and one read takes
  // up to 16 bytes.
  for (size_t answered = 0; answered < names.size();) {
    const long long left = wait.Left().count();
    if (left <= 0) {
      if (wait.Interrupted()) throw InterruptedWait("pelo endereço do servidor do banco de dados");
      break;
    }
    pollfd wanted[2] = {{answers->read_end, POLLIN, 0}, {wait.Descriptor(), POLLIN, 0}};
    // The cap keeps the timeout within an int; a longer wait just goes round the loop again.
    if (::poll(wanted, 2, static_cast<int>(std::min<long long>(left, 1000000))) > 0 &&
        wanted[0].revents != 0) {
      char done[16];
      const ssize_t got = ::read(answers->read_end, done, sizeof done);
      if (got > 0) answered += static_cast<size_t>(got);
    }
  }

  // Still needed after the wait: on a timeout, late threads may be storing answers while these are
  // read.
  const std::lock_guard<std::mutex> lock(answers->mutex);
  const std::vector<std::string> port_list = Split(ports);
  const bool port_each = port_list.size() > 1;
  std::vector<std::string> new_hosts, new_addresses, new_ports;
  std::string failures;
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string port = port_each && i < port_list.size() ? port_list[i] : "";
    const auto name = std::find(names.begin(), names.end(), entries[i]);
    if (name == names.end()) {
      new_hosts.push_back(entries[i]);
      // The empty address holds the position, so that later addresses stay beside their own hosts.
      new_addresses.emplace_back();
      new_ports.push_back(port);
      continue;
    }
    const auto& addresses = answers->addresses[static_cast<size_t>(name - names.begin())];
    const std::string& error = answers->errors[static_cast<size_t>(name - names.begin())];
    // A failed name only drops its own entry; the look-up as a whole fails when no entry is left.
    if (!addresses || addresses->empty()) {
      const std::string why = !addresses ? "o servidor de nomes não respondeu a tempo"
                                         : (error.empty() ? "nenhum endereço" : error);
      if (!addresses) lookup.timed_out = true;
      failures += (failures.empty() ? "" : "; ") + ("'" + entries[i] + "': " + why);
      continue;
    }
    for (const std::string& address : *addresses) {
      new_hosts.push_back(entries[i]);
      new_addresses.push_back(address);
      new_ports.push_back(port);
    }
  }
  if (new_hosts.empty()) {
    lookup.failure = "não foi possível achar o endereço do servidor (" + failures + ")";
    return lookup;
  }
  lookup.options = {{"host", Joined(new_hosts)}, {"hostaddr", Joined(new_addresses)}};
  if (port_each) lookup.options.emplace_back("port", Joined(new_ports));
  return lookup;
}

}  // namespace banslip::pg
