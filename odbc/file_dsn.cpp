/*
 * Recognises a file DSN by its text and turns its [ODBC] section into a connection string. The
 * reading over bytes decodes the text, collects the section's keys line by line, then either
 * refuses them or joins them with DRIVER first. The overload over a FileHead runs that reading and
 * then refuses a result whose password other users could read. Three outcomes have to be told
 * apart through `kind`: not a file DSN (left as constructed), refused with a `refusal`, or
 * accepted with a `connection_string`.
 */
#include "odbc/file_dsn.h"

#include <vector>

#include "odbc/connection_value.h"
#include "platform/password_file.h"
#include "values/text.h"

namespace banslip {
namespace {

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The text as Windows or an editor saved it, in UTF-8; empty when it is no text.
std::string Decoded(std::string_view bytes) {
  std::string text;
  // UTF-16 is recognised only by its byte order mark, FF FE or FE FF, which is cut off before
  // converting. This has to come before the text check, which is made on the converted text.
  if (StartsWith(bytes, "\xFF\xFE") || StartsWith(bytes, "\xFE\xFF")) {
    text = Utf16ToUtf8(bytes.substr(2), StartsWith(bytes, "\xFE\xFF"));
  } else {
    text = std::string(bytes);
  }
  if (!LooksLikeText(text)) return {};
  // Bytes that are not valid UTF-8 are taken as Windows-1252, so accented letters in paths and
  // names survive as UTF-8.
  if (!IsValidUtf8(text)) text = Cp1252ToUtf8(text);
  if (StartsWith(text, "\xEF\xBB\xBF")) text.erase(0, 3);
  return text;
}

std::string_view Trimmed(std::string_view text) {
  // "\n" is not in the list because the caller has already split the text at it; "\r" is, so that
  // CRLF lines lose their ending.
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r' ||
                           text.front() == '\v' || text.front() == '\f')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                           text.back() == '\v' || text.back() == '\f')) {
    text.remove_suffix(1);
  }
  return text;
}

// Windows' profile functions hand a value out without the quotes around it.
std::string_view Unquoted(std::string_view value) {
  // The size check keeps a lone quote from being taken as both the opening and the closing one.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

bool IsBraced(std::string_view value) {
  return value.size() >= 2 && value.front() == '{' && value.back() == '}';
}

struct Key {
  std::string name;
  std::string value;
};

Failure Refused(const std::string& shown_name, const std::string& why) {
  return {err::kNotADatabase,
          "Formato de banco de dados não reconhecido: o arquivo '" + shown_name +
              "' tem a forma de um DSN de arquivo (fonte de dados ODBC), mas " + why +
              ". Um DSN de arquivo traz, na seção [ODBC], DRIVER= com o nome do driver ODBC "
              "e as chaves dele (como o Administrador de Fonte de Dados ODBC do Windows o "
              "salva), ou DSN= com uma fonte de dados desta máquina."};
}

}  // namespace

FileDsnReading ReadFileDsn(std::string_view bytes, const std::string& shown_name) {
  FileDsnReading reading;
  const std::string text = Decoded(bytes);
  std::string_view rest = text;
  // True until a section header is met. Blank lines and comments before the header leave it so,
  // but any other line ends the reading as not a file DSN.
  bool first = true;
  bool odbc = false;
  bool seen_odbc = false;
  std::vector<Key> keys;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string_view line = Trimmed(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      const size_t close = line.find(']');
      // Without a "]" the rest of the line is the section's name, so "[ODBC" still opens the
      // section.
      const std::string_view section =
          Trimmed(line.substr(1, close == std::string_view::npos ? line.size() - 1 : close - 1));
      odbc = SameIgnoringCase(section, "ODBC");
      seen_odbc = seen_odbc || odbc;
      first = false;
      continue;
    }
    // Another backend's text (a connection file) before any section.
    if (first) return reading;
    const size_t equals = line.find('=');
    if (!odbc || equals == std::string_view::npos) continue;
    const std::string name(Trimmed(line.substr(0, equals)));
    if (name.empty()) continue;
    // The first of repeated keys is kept, whatever its letter case: "DRIVER=A" then "driver=B"
    // keeps A. KeyValue would take the last, so duplicates must be gone before the string is
    // built.
    bool repeated = false;
    for (const Key& key : keys) repeated = repeated || SameIgnoringCase(key.name, name);
    if (repeated) continue;
    keys.push_back({name, std::string(Unquoted(Trimmed(line.substr(equals + 1))))});
  }
  // Empty text, or nothing but blanks and comments: no section was seen, so this is not a file DSN
  // rather than a bad one.
  if (first) return reading;

  reading.kind = FileDsnReading::kRefused;
  if (!seen_odbc) {
    reading.refusal = Refused(shown_name, "não tem a seção [ODBC]");
    return reading;
  }
  std::string driver_key;
  std::string others;
  bool dsn = false;
  for (const Key& key : keys) {
    // These two concern the DSN file itself, not the database: passed on, they would have the
    // driver manager save or read a file.
    if (SameIgnoringCase(key.name, "SAVEFILE") || SameIgnoringCase(key.name, "FILEDSN")) continue;
    if (SameIgnoringCase(key.name, "DRIVER")) {
      // `reading.driver` gets the bare name, while the connection string gets it in braces. An
      // empty DRIVER= leaves `driver_key` empty and so counts as missing.
      reading.driver = IsBraced(key.value) ? key.value.substr(1, key.value.size() - 2) : key.value;
      if (!reading.driver.empty()) driver_key = key.name + "=" + Braced(reading.driver);
      continue;
    }
    // An empty DSN= names no data source, so it does not make up for a missing DRIVER.
    if (SameIgnoringCase(key.name, "DSN")) dsn = dsn || !key.value.empty();
    if (IsPasswordKey(key.name) && !key.value.empty()) reading.holds_password = true;
    // A value already in braces goes through untouched; wrapping it again would make the braces
    // part of the value.
    others += (others.empty() ? "" : ";") + key.name + "=" +
              (IsBraced(key.value) ? key.value : BracedWhereNeeded(key.value));
  }
  if (driver_key.empty() && !dsn) {
    // The keys are not quoted: one may be a password.
    reading.holds_password = false;
    reading.refusal = Refused(shown_name, "a seção [ODBC] não dá DRIVER= nem DSN=");
    return reading;
  }
  reading.kind = FileDsnReading::kFileDsn;
  // For example, Server=h and Driver=X give "Driver={X};Server=h": the driver leads wherever the
  // file had it, and the other keys keep their order.
  reading.connection_string =
      driver_key.empty() ? others : others.empty() ? driver_key : driver_key + ";" + others;
  return reading;
}

FileDsnReading ReadFileDsn(const FileHead& head, const std::string& shown_name) {
  FileDsnReading reading = ReadFileDsn(head.bytes, shown_name);
  // A password alone is no reason to refuse; it must also be readable by others. The connection
  // string is cleared because it contains that password, and the refusal names only the file.
  if (reading.kind == FileDsnReading::kFileDsn && reading.holds_password &&
      head.others_may_read) {
    reading.kind = FileDsnReading::kRefused;
    reading.connection_string.clear();
    reading.refusal = Failure{
        err::kWrongPassword,
        "A senha do banco de dados não foi usada: o DSN de arquivo '" + shown_name +
            "' guarda uma senha (PWD= ou Password=) e qualquer usuário desta máquina pode "
            "lê-lo. Tire a leitura dos outros usuários (" +
            HowToHideFromOthers() +
            ") ou tire a senha do DSN de arquivo: sem ela, os programas dão ao driver a senha "
            "de BANSLIP_DB_PASSWORD, que o script com que o ERP os chama define."};
  }
  return reading;
}

}  // namespace banslip
