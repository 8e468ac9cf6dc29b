#include "odbc/access_file.h"

#include "odbc/connection_value.h"

namespace banslip {
namespace {

constexpr const char* kAceDriver = "Microsoft Access Driver (*.mdb, *.accdb)";
constexpr const char* kJetDriver = "Microsoft Access Driver (*.mdb)";

// The Access Database Engine first: it opens the files of both engines, and
// is the one of the programs' bitness wherever Office is 64-bit.
constexpr const char* kJetDrivers[] = {kAceDriver, kJetDriver, nullptr};
constexpr const char* kAceDrivers[] = {kAceDriver, nullptr};

}  // namespace

std::optional<AccessEngine> AccessEngineOf(std::string_view head) {
  // The name is followed by its NUL, so that a longer name is no match.
  constexpr std::string_view kJet("Standard Jet DB\0", 16);
  constexpr std::string_view kAce("Standard ACE DB\0", 16);
  if (head.size() < 4 + kJet.size()) return std::nullopt;
  const std::string_view name = head.substr(4, kJet.size());
  if (name == kJet) return AccessEngine::kJet;
  if (name == kAce) return AccessEngine::kAce;
  return std::nullopt;
}

const char* const* AccessDrivers(AccessEngine engine) {
  return engine == AccessEngine::kAce ? kAceDrivers : kJetDrivers;
}

const char* AccessFileNeeds(AccessEngine engine) {
  return engine == AccessEngine::kAce ? "um arquivo do Access 2007 ou posterior (ACE)"
                                      : "um arquivo do Access 97 a 2003 (Jet)";
}

std::string AccessConnectionString(const std::string& path) {
  return "DBQ=" + Braced(path) + ";Exclusive=0;ReadOnly=0;ImplicitCommitSync=Yes";
}

}  // namespace banslip
