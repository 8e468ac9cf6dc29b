/*
 * Loads a service module on demand and calls its one exported function to make the service. Both
 * loaders go through LoadEntry, which throws when the file or its entry is missing, so the pointer
 * they call is never null.
 */
#include "platform/service_modules.h"

#include <dlfcn.h>

#include "platform/failure.h"

namespace banslip {
namespace {

// The entry `symbol` of `folder`/`module`.
void* LoadEntry(const std::string& folder, const char* module, const char* symbol) {
  // The slash makes dlopen take this as a path instead of searching for the library; "/" is
  // dropped first to avoid "//banslip-cups.so".
  const std::string path = (folder == "/" ? "" : folder) + "/" + module;
  // NODELETE: objects the module made may outlive any handle of ours.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (handle == nullptr) {
    // Read once and kept, since dlerror clears its message when called.
    const char* why = ::dlerror();
    throw Failure{err::kModuleNotLoaded, "Erro ao carregar o módulo '" + path +
                                             "': " + (why != nullptr ? why : "desconhecido")};
  }
  void* entry = ::dlsym(handle, symbol);
  if (entry == nullptr) {
    throw Failure{err::kModuleNotLoaded,
                  "Erro ao carregar o módulo '" + path + "': falta a entrada " + symbol};
  }
  return entry;
}

}  // namespace

std::unique_ptr<Spooler> LoadCupsSpooler(const std::string& folder) {
  const auto make =
      reinterpret_cast<MakeSpoolerEntry>(LoadEntry(folder, kCupsModule, kMakeSpoolerEntry));
  return std::unique_ptr<Spooler>(make());
}

std::unique_ptr<UserInterface> LoadWindow(const std::string& folder) {
  const auto open =
      reinterpret_cast<OpenWindowEntry>(LoadEntry(folder, kWindowModule, kOpenWindowEntry));
  // A null result becomes an empty pointer, which means no display.
  return std::unique_ptr<UserInterface>(open());
}

}  // namespace banslip
