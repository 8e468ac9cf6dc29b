// A Windows program for the tests: prints, as UTF-8 with nothing added, the
// value the Windows edition's settings reader gives for
//   profile_probe FILE SECTION KEY DEFAULT SIZE
// so that a test under Wine can set it beside the Linux reader's.
#include <windows.h>

#include <string>
#include <vector>

#include "platform/system_services.h"
#include "windows/win_profile_reader.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments = banslip::ProgramArguments(argc, argv);
  if (arguments.size() != 6) return 2;
  banslip::WinProfileReader reader(std::nullopt);
  const std::string value = reader.GetString(arguments[2], arguments[3], arguments[4],
                                             std::stoul(arguments[5]), arguments[1]);
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), value.data(), static_cast<DWORD>(value.size()),
              &written, nullptr);
  return 0;
}
