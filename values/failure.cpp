#include "values/failure.h"

#include <cerrno>
#include <exception>
#include <new>

namespace banslip {

Failure FailureFromErrno(int error_code, std::string_view path) {
  // Appended piece by piece into one string: GCC 12 at -O3 sees a false
  // overlap when a literal is put in front of a temporary string.
  std::string nome;
  nome.reserve(path.size() + 2);
  nome.append(1, '\'').append(path).append(1, '\'');
  switch (error_code) {
    case ENOENT:
    case ENOTDIR:
      return {err::kPathNotFound, "Caminho não encontrado: " + nome};
    case EACCES:
    case EPERM:
    case EROFS:
      return {err::kPermissionDenied, "Permissão negada: " + nome};
    case ENOSPC:
#ifdef EDQUOT  // no quotas in Windows' C library
    case EDQUOT:
#endif
    case EFBIG:
      return {err::kDiskFull, "Disco cheio: " + nome};
    case EEXIST:
      return {err::kPermissionDenied, "Já existe um arquivo com este nome: " + nome};
    default:
      return {err::kDeviceIoError,
              "Erro de E/S do dispositivo (" + std::to_string(error_code) + "): " + nome};
  }
}

Failure FailureFromCurrentException() {
  try {
    throw;
  } catch (const Failure& failure) {
    return failure;
  } catch (const std::bad_alloc&) {
    return {err::kOutOfMemory, "Memória insuficiente"};
  } catch (const std::exception& e) {
    return {err::kInternalError, std::string("Erro interno: ") + e.what()};
  } catch (...) {
    return {err::kInternalError, "Erro interno"};
  }
}

std::string FailureMessage(const Failure& failure) {
  return "Ocorreu o erro " + std::to_string(failure.number) + " - " + failure.description;
}

}  // namespace banslip
