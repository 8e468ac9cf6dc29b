#include "platform/password_file.h"

#include <windows.h>

#include <cstdlib>

#include "windows/wide_text.h"

namespace banslip {

std::optional<IgnoredPasswordFile> PasswordFileIgnored(const std::string&) {
  // libpq on Windows reads the file whatever its rights: its place, the
  // user's own profile folder, keeps it from the others.
  return std::nullopt;
}

const char* PasswordFilePlace() {
  return "%APPDATA%\\postgresql\\pgpass.conf ou o arquivo que PGPASSFILE indica, numa pasta só "
         "do usuário";
}

const char* HowToHideFromOthers() {
  return "nas Propriedades do arquivo, aba Segurança, tire Todos, Usuários e Usuários "
         "autenticados; o dono e os grupos que ele der continuam lendo";
}

void ForgetEnvironmentVariable(const char* name) {
  // Both copies: the C runtime's, which libpq reads, and the process's own.
  const std::string cleared = std::string(name) + "=";
  ::_putenv(cleared.c_str());
  ::SetEnvironmentVariableW(Widen(name).c_str(), nullptr);
}

}  // namespace banslip
