#include "postgres/host_lookup.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/network.h"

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
  return !IsNumericAddress(host);
}

// The answers of the look-ups, shared with their threads: a thread still
// asking a silent name server when the wait ends finishes on its own, and
// the last one to let go frees them.
struct Answers {
  std::mutex mutex;
  std::condition_variable answered;
  size_t count = 0;
  std::vector<std::optional<std::vector<std::string>>> addresses;  // per name, once answered
  std::vector<std::string> errors;                                 // per name, when it failed
};

void LookUp(const std::shared_ptr<Answers>& answers, size_t index, const std::string& name) {
  ResolvedName resolved = ResolveHostName(name);
  const std::lock_guard<std::mutex> lock(answers->mutex);
  answers->addresses[index] = std::move(resolved.addresses);
  answers->errors[index] = std::move(resolved.error);
  ++answers->count;
  answers->answered.notify_all();
}

// A stop signal is asked for at least this often while the answers are
// awaited: the grace after it is far longer.
constexpr std::chrono::milliseconds kSignalCheck{50};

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
  answers->addresses.resize(names.size());
  answers->errors.resize(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    std::thread(LookUp, answers, i, names[i]).detach();
  }
  InterruptibleWait wait(interruptions, deadline);
  std::unique_lock<std::mutex> lock(answers->mutex);
  while (answers->count < names.size()) {
    lock.unlock();
    const std::chrono::milliseconds left = wait.Left();
    lock.lock();
    if (left.count() <= 0) {
      if (wait.Interrupted()) throw InterruptedWait("pelo endereço do servidor do banco de dados");
      break;
    }
    answers->answered.wait_for(lock, std::min(left, kSignalCheck),
                               [&] { return answers->count >= names.size(); });
  }

  const std::vector<std::string> port_list = Split(ports);
  const bool port_each = port_list.size() > 1;
  std::vector<std::string> new_hosts, new_addresses, new_ports;
  std::string failures;
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string port = port_each && i < port_list.size() ? port_list[i] : "";
    const auto name = std::find(names.begin(), names.end(), entries[i]);
    if (name == names.end()) {
      new_hosts.push_back(entries[i]);
      new_addresses.emplace_back();
      new_ports.push_back(port);
      continue;
    }
    const auto& addresses = answers->addresses[static_cast<size_t>(name - names.begin())];
    const std::string& error = answers->errors[static_cast<size_t>(name - names.begin())];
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
