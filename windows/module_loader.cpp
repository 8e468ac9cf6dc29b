#include "platform/module_loader.h"

#include <windows.h>

#include "windows/wide_text.h"

namespace banslip {

void* LoadModuleEntry(const std::string& folder, const std::string& file, const char* entry) {
  const std::string path =
      folder + (folder.ends_with('\\') || folder.ends_with('/') ? "" : "\\") + file;
  // A full path, and the module's own folder first for what it links
  // (libpq.dll beside banslip-postgres.dll), never the current folder or
  // PATH for the module itself. Never freed: objects the module made may
  // outlive any handle of ours.
  HMODULE module = ::LoadLibraryExW(Widen(path).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr) {
    throw Failure{err::kModuleNotLoaded, "Erro ao carregar o módulo '" + path +
                                             "': " + WindowsErrorText(::GetLastError())};
  }
  FARPROC found = ::GetProcAddress(module, entry);
  if (found == nullptr) {
    throw Failure{err::kModuleNotLoaded,
                  "Erro ao carregar o módulo '" + path + "': falta a entrada " + entry};
  }
  return reinterpret_cast<void*>(found);
}

}  // namespace banslip
