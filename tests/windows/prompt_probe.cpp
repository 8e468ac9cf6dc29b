// A Windows program for the tests: the operator pasting a line into the
// Command Prompt,
//   prompt_probe FILE
// runs the line FILE holds (UTF-8, up to its first line end) as cmd.exe runs
// what is typed at its prompt, and ends with cmd's exit status. Under Wine a
// line typed into cmd through a pipe is read in the OEM code page, which has
// no ’ and few of the letters a folder may be named with; pasted into a
// real prompt the line is Unicode, as it is here.
#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/system_services.h"
#include "windows/wide_text.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments = banslip::ProgramArguments(argc, argv);
  if (arguments.size() != 2) return 100;
  std::ifstream in(banslip::Widen(arguments[1]).c_str(), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::string line = text.str();
  line = line.substr(0, line.find_first_of("\r\n"));
  // /s: cmd takes away the outer quotes only, and runs the rest as typed.
  std::wstring command = L"cmd.exe /s /c \"" + banslip::Widen(line) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process)) {
    return 101;
  }
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 101;
  ::GetExitCodeProcess(process.hProcess, &status);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return static_cast<int>(status);
}
