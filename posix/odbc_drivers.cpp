/*
 * Lists the ODBC drivers registered for the system and for the user, and tells for which word
 * sizes their libraries are present. The registration files are read in order into name and
 * library pairs, and each library's header is then read to set the 32-bit and 64-bit flags. No
 * driver is loaded, and a list that cannot be opened adds nothing.
 */
#include "platform/odbc_drivers.h"

#include <fstream>
#include <iterator>

#include "values/text.h"

namespace banslip {
namespace {

// The "\r" lets files with Windows line ends read the same; a blank text gives an empty one.
std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Each section of an odbcinst.ini but its [ODBC] (the driver manager's own
// settings), with its Driver= file.
std::vector<std::pair<std::string, std::string>> Drivers(const std::string& path) {
  std::vector<std::pair<std::string, std::string>> drivers;
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);) {
    line = Trimmed(line);
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    if (line.front() == '[') {
      // For "[MySQL]" the bracket is at 6, so 5 characters are taken from 1; without a bracket the
      // count is huge and substr stops at the line's end.
      const std::string name = Trimmed(line.substr(1, line.find(']') - 1));
      if (!SameIgnoringCase(name, "ODBC")) drivers.push_back({name, ""});
      continue;
    }
    const size_t equals = line.find('=');
    if (drivers.empty() || equals == std::string::npos) continue;
    // The whole key must match, so "Driver64" is passed over; the first non-empty value in a
    // section wins.
    if (SameIgnoringCase(Trimmed(line.substr(0, equals)), "Driver") && drivers.back().second.empty()) {
      drivers.back().second = Trimmed(line.substr(equals + 1));
    }
  }
  return drivers;
}

// The ELF class of a shared object: 32 or 64; 0 for no such file.
int Bits(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  char header[5] = {};
  if (!file.read(header, sizeof header) || std::string_view(header, 4) != "\x7F" "ELF") return 0;
  return header[4] == 1 ? 32 : header[4] == 2 ? 64 : 0;
}

// A driver named without a folder is looked for where each architecture's
// unixODBC looks, its own library folder's odbc/ first.
constexpr const char* kDriverFolders[] = {
    "/usr/lib/x86_64-linux-gnu/odbc", "/usr/lib/i386-linux-gnu/odbc",
    "/usr/lib/x86_64-linux-gnu",      "/usr/lib/i386-linux-gnu",
    "/usr/lib64",                     "/usr/lib32",
    "/usr/lib",                       "/usr/local/lib"};

// Flags are only ever added, so a bare file name found in folders of both architectures sets both,
// and a library found nowhere sets neither.
void AddBits(const std::string& file, InstalledOdbcDriver& driver) {
  const auto add = [&](int bits) {
    driver.bits32 = driver.bits32 || bits == 32;
    driver.bits64 = driver.bits64 || bits == 64;
  };
  if (file.find('/') != std::string::npos) {
    add(Bits(file));
    return;
  }
  for (const char* folder : kDriverFolders) add(Bits(std::string(folder) + "/" + file));
}

}  // namespace

std::vector<InstalledOdbcDriver> InstalledOdbcDrivers(EnvironmentLookup environment) {
  std::vector<std::string> lists;
  const std::optional<std::string> folder = environment("ODBCSYSINI");
  const std::optional<std::string> name = environment("ODBCINSTINI");
  // With ODBCSYSINI=/opt/odbc and no ODBCINSTINI this gives /opt/odbc/odbcinst.ini; an empty
  // variable counts as unset.
  lists.push_back((folder && !folder->empty() ? *folder : std::string("/etc")) + "/" +
                  (name && !name->empty() ? *name : std::string("odbcinst.ini")));
  if (const std::optional<std::string> home = environment("HOME"); home && !home->empty()) {
    lists.push_back(*home + "/.odbcinst.ini");
  }
  std::vector<InstalledOdbcDriver> installed;
  for (const std::string& list : lists) {
    for (const auto& [driver_name, file] : Drivers(list)) {
      bool listed = false;
      for (const InstalledOdbcDriver& driver : installed) {
        listed = listed || driver.name == driver_name;
      }
      // The system's list is read first, so its entry wins over the user's of the same name.
      if (listed) continue;
      InstalledOdbcDriver driver{driver_name};
      AddBits(file, driver);
      installed.push_back(std::move(driver));
    }
  }
  return installed;
}

}  // namespace banslip
