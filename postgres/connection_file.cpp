/*
 * Decides from a file's first bytes whether it is left to SQLite, names a PostgreSQL server, or is
 * refused with an explanation. The bytes are brought to UTF-8, then the first line that is neither
 * blank nor a comment settles the matter. The overload taking a FileHead adds a check on who may
 * read the file, since a password in it must not be open to every user; the path version reads the
 * head and goes through that check.
 */
#include "postgres/connection_file.h"

#include <cstring>

#include "platform/file_facts.h"
#include "platform/password_file.h"
#include "postgres/connection_string.h"
#include "values/text.h"

namespace banslip {
namespace {

// The length is given because the header ends in a NUL: built from the literal alone, the view
// would stop at 15 bytes.
constexpr std::string_view kSqliteHeader("SQLite format 3\0", 16);

bool IsBlank(char c) {
  // No '\n' here, since lines are already split at it. Counting '\r' as blank lets files with CRLF
  // line ends work.
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view Trimmed(std::string_view line) {
  while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
  while (!line.empty() && IsBlank(line.back())) line.remove_suffix(1);
  return line;
}

// "keyword =" at the start of `line`, as libpq's keyword/value form begins.
bool StartsWithKeyword(std::string_view line) {
  size_t at = 0;
  while (at < line.size() && ((line[at] >= 'a' && line[at] <= 'z') ||
                              (line[at] >= 'A' && line[at] <= 'Z') || line[at] == '_')) {
    ++at;
  }
  // At least one letter or underscore must come before the "=", so "=db1" is no keyword, while
  // "host = db1" is one: the scan stops after "host", skips the blank and finds "=".
  if (at == 0) return false;
  while (at < line.size() && IsBlank(line[at])) ++at;
  return at < line.size() && line[at] == '=';
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

Failure Refused(const std::string& shown_name, const std::string& why) {
  return {err::kNotADatabase,
          "Formato de banco de dados não reconhecido: o arquivo '" + shown_name +
              "' é um texto, mas não um arquivo de conexão (" + why +
              "). Um arquivo de conexão traz na primeira linha que não é comentário (#) uma "
              "cadeia de conexão do PostgreSQL, como postgresql://usuario@servidor/banco ou "
              "host=servidor dbname=banco user=usuario."};
}

}  // namespace

DatabaseFileKind ClassifyDatabaseFile(std::string_view bytes, const std::string& shown_name) {
  DatabaseFileKind result;
  // Read as the settings files are: UTF-16 when a byte-order mark says so
  // (as some editors save text), the Windows code page when not UTF-8. An
  // SQLite file starts with its header; an encrypted one is random bytes,
  // which no decoding makes text.
  std::string decoded;
  // A view into either `bytes` or `decoded`, so `decoded` must live as long as the loop below uses
  // it.
  std::string_view head = bytes;
  // The mark's two bytes are cut off before decoding; the second argument is true for FE FF, the
  // big-endian order.
  if (StartsWith(bytes, "\xFF\xFE") || StartsWith(bytes, "\xFE\xFF")) {
    decoded = Utf16ToUtf8(bytes.substr(2), StartsWith(bytes, "\xFE\xFF"));
    head = decoded;
  }
  // Leaves with the default kind, kSqlite. This comes before the code page step, which would
  // otherwise turn the bytes of a binary file into characters.
  if (head.empty() || StartsWith(head, kSqliteHeader) || !LooksLikeText(head)) return result;
  if (!IsValidUtf8(head)) {
    decoded = Cp1252ToUtf8(head);
    head = decoded;
  }
  // A byte-order mark, as some editors write one, is not part of the line.
  if (StartsWith(head, "\xEF\xBB\xBF")) head.remove_prefix(3);
  while (!head.empty()) {
    const size_t end = head.find('\n');
    const std::string_view line = Trimmed(head.substr(0, end));
    // A last line without '\n' leaves an empty view, which ends the loop.
    head = end == std::string_view::npos ? std::string_view() : head.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    if (StartsWith(line, "postgresql://") || StartsWith(line, "postgres://") ||
        StartsWithKeyword(line)) {
      result.kind = DatabaseFileKind::kConnection;
      result.connection_string = std::string(line);
      result.holds_password = ReadConnectionString(line).holds_password;
      return result;
    }
    // The line itself is not shown: it may hold a password.
    result.kind = DatabaseFileKind::kRefused;
    result.refusal =
        Refused(shown_name, "a primeira linha não começa com postgresql:// nem com palavra=valor");
    return result;
  }
  // Reached when no line was left to judge, as in a file holding nothing but a byte-order mark.
  result.kind = DatabaseFileKind::kRefused;
  result.refusal = Refused(shown_name, "o arquivo só tem linhas em branco e comentários");
  return result;
}

DatabaseFileKind ClassifyDatabaseFileAt(const std::string& path, const std::string& shown_name) {
  return ClassifyDatabaseFile(ReadFileHead(path, kConnectionFileHead, shown_name), shown_name);
}

DatabaseFileKind ClassifyDatabaseFile(const FileHead& head, const std::string& shown_name) {
  const bool others_read = head.others_may_read;
  DatabaseFileKind kind = ClassifyDatabaseFile(head.bytes, shown_name);
  // All three must hold: a connection file without a password may be readable by everyone, and one
  // with a password is taken when other users cannot read it.
  if (kind.kind == DatabaseFileKind::kConnection && kind.holds_password && others_read) {
    kind.kind = DatabaseFileKind::kRefused;
    // Emptied so that a refused result does not carry the password on to its caller;
    // holds_password stays true.
    kind.connection_string.clear();
    kind.refusal = Failure{
        err::kWrongPassword,
        "A senha do banco de dados não foi usada: o arquivo de conexão '" + shown_name +
            "' guarda uma senha e qualquer usuário desta máquina pode lê-lo. Tire a leitura dos "
            "outros usuários (" +
            HowToHideFromOthers() +
            ") ou tire a senha do arquivo de conexão e ponha-a no arquivo de senhas do "
            "PostgreSQL (" +
            PasswordFilePlace() + ")."};
  }
  return kind;
}

}  // namespace banslip
