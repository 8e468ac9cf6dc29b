#include "platform/module_loader.h"

#include <dlfcn.h>

namespace banslip {

void* LoadModuleEntry(const std::string& folder, const std::string& file, const char* entry) {
  // A path with a slash: dlopen searches nothing.
  const std::string path = (folder == "/" ? "" : folder) + "/" + file;
  // NODELETE: objects the module made may outlive any handle of ours.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    throw Failure{err::kModuleNotLoaded, "Erro ao carregar o módulo '" + path +
                                             "': " + (why != nullptr ? why : "desconhecido")};
  }
  void* found = ::dlsym(handle, entry);
  if (found == nullptr) {
    throw Failure{err::kModuleNotLoaded,
                  "Erro ao carregar o módulo '" + path + "': falta a entrada " + entry};
  }
  return found;
}

}  // namespace banslip
