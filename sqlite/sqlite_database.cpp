#include "sqlite/sqlite_database.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "platform/file_facts.h"
#include "platform/path_resolver.h"
#include "sqlite/sqlite_connection.h"
#include "sqlite/sqlite_cursor.h"

namespace banslip {
namespace {

using sqlite::Connection;

constexpr char kPlainHeader[16] = "SQLite format 3";  // with its closing '\0'

class SqliteDatabase : public Database {
 public:
  explicit SqliteDatabase(std::shared_ptr<Connection> connection)
      : connection_(std::move(connection)) {}
  ~SqliteDatabase() override { Close(); }

  std::unique_ptr<TableCursor> OpenTable(const std::string& table_name, bool read_only,
                                         const std::vector<std::string>& fields) override {
    if (!connection_->IsOpen()) {
      throw Failure{err::kDatabaseError,
                    "O banco de dados '" + connection_->file + "' já foi fechado."};
    }
    return std::make_unique<sqlite::SqliteCursor>(
        connection_, sqlite::FindTable(*connection_, table_name), fields, read_only);
  }

  void Close() override { connection_->Close(); }

 private:
  std::shared_ptr<Connection> connection_;
};

Failure Missing(const std::string& file) {
  return {err::kFileNotFound, "Não foi possível encontrar o arquivo '" + file + "'."};
}

Failure NotADatabase(const std::string& file) {
  return {err::kNotADatabase, "Formato de banco de dados não reconhecido: o arquivo '" + file +
                                  "' não é um banco de dados."};
}

Failure WrongPassword(const std::string& file) {
  return {err::kWrongPassword, "Senha inválida para o banco de dados '" + file + "'."};
}

Failure HeldExclusively(const std::string& file) {
  return {err::kFileInUse, "Não foi possível usar '" + file +
                               "'; o arquivo já está em uso exclusivo por outro usuário."};
}

// SQLite answers "file is encrypted or is not a database" alike for a wrong
// key and for a file that is no database at all; the file itself tells them
// apart. A plain database begins with the 16 bytes of its header: given a
// password, such a file is not protected by it, so the password is wrong;
// without one the file is damaged. An encrypted file begins with a random salt
// and, being made of whole pages, has a size that is a multiple of 512 (the
// smallest page size): it is taken as encrypted with another password. Any
// other file is not a database. (A foreign file whose size happens to be a
// multiple of 512 is reported as a wrong password; nothing in an encrypted
// file can tell it from random bytes without the key.)
Failure ClassifyUnreadable(const std::string& resolved, const std::string& file,
                           const std::string& password, uint64_t size) {
  char header[sizeof kPlainHeader] = {};
  std::ifstream in(resolved, std::ios::binary);
  in.read(header, sizeof header);
  const bool plain =
      in.gcount() == sizeof header && std::memcmp(header, kPlainHeader, sizeof header) == 0;
  if (plain) return password.empty() ? NotADatabase(file) : WrongPassword(file);
  if (size % 512 == 0) return WrongPassword(file);
  return NotADatabase(file);
}

}  // namespace

std::unique_ptr<Database> SqliteEngine::OpenDatabase(const std::string& path,
                                                     const std::string& password) {
  const std::optional<std::string> resolved = ResolvePath(path);
  if (!resolved) throw Missing(path);
  const std::optional<uint64_t> size = RegularFileSize(*resolved);
  if (!size) throw Missing(path);
  // SQLite takes an empty file for a new, empty database; the host's never is.
  if (*size == 0) throw NotADatabase(path);

  // A relative name is anchored so that SQLite can never read it as a URI.
  const std::string open_name = IsAbsolutePath(*resolved) ? *resolved : "./" + *resolved;
  sqlite3* handle = nullptr;
  // READWRITE without CREATE: a file that vanished since the check stays
  // missing instead of being created empty.
  const int rc = sqlite3_open_v2(open_name.c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr);
  auto connection = std::make_shared<Connection>(handle, path);
  if (rc != SQLITE_OK) {
    const int error = handle != nullptr ? sqlite3_system_errno(handle) : 0;
    if (error == ENOENT) throw Missing(path);
    if (error != 0) throw FailureFromErrno(error, path);
    throw sqlite::EngineFailure(*connection);
  }
  sqlite3_extended_result_codes(handle, 0);
  sqlite::WaitForLocks(*connection, busy_timeout_ms_, interruptions_);
  if (!password.empty() &&
      sqlite3_key(handle, password.data(), static_cast<int>(password.size())) != SQLITE_OK) {
    throw sqlite::EngineFailure(*connection);
  }

  // The key is only tried when a page is read: reading the schema proves it.
  const int verified =
      sqlite3_exec(handle, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
  switch (verified) {
    case SQLITE_OK:
      break;
    case SQLITE_NOTADB:
      throw ClassifyUnreadable(*resolved, path, password, *size);
    case SQLITE_CORRUPT:
      throw NotADatabase(path);
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      throw sqlite::LockFailure(*connection, HeldExclusively(path));
    default:
      throw sqlite::EngineFailure(*connection);
  }
  // Each update must be on disk when it returns, whatever the build's default.
  // This is the connection's own setting; the host's journal mode is left as
  // it is.
  if (sqlite::ExecCode(*connection, "PRAGMA synchronous = FULL") != SQLITE_OK ||
      sqlite::RegisterUpperFunction(handle) != SQLITE_OK) {
    throw sqlite::EngineFailure(*connection);
  }
  return std::make_unique<SqliteDatabase>(std::move(connection));
}

}  // namespace banslip
