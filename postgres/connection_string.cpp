#include "postgres/connection_string.h"

#include <algorithm>

#include "platform/password_file.h"

namespace banslip {
namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

bool IsPasswordKeyword(std::string_view keyword) {
  return keyword == "password" || keyword == "sslpassword";
}

// A URI's part with its percent-escapes undone, as libpq decodes it; nothing
// when a "%" is not followed by two hexadecimal digits or encodes NUL, which
// libpq refuses.
std::optional<std::string> PercentDecoded(std::string_view part) {
  std::string decoded;
  for (size_t at = 0; at < part.size(); ++at) {
    if (part[at] != '%') {
      decoded.push_back(part[at]);
      continue;
    }
    if (at + 2 >= part.size() || !IsHexDigit(part[at + 1]) || !IsHexDigit(part[at + 2])) {
      return std::nullopt;
    }
    const char byte = static_cast<char>(HexValue(part[at + 1]) * 16 + HexValue(part[at + 2]));
    if (byte == '\0') return std::nullopt;
    decoded.push_back(byte);
    at += 2;
  }
  return decoded;
}

// A host name as written in a URI: letters, digits, ".", "-", "_", "~",
// percent-escapes (a socket's folder), and any byte of a non-ASCII name.
// Anything else there is a piece of something else.
bool IsHostAsWritten(std::string_view host) {
  return std::all_of(host.begin(), host.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_' || c == '~' || c == '%';
  });
}

bool IsPortAsWritten(std::string_view port) {
  return std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void AddSecret(ConnectionStringReading& reading, std::string_view written,
               const std::optional<std::string>& decoded) {
  if (written.empty()) return;
  reading.holds_password = true;
  reading.secrets.emplace_back(written);
  if (decoded && *decoded != written) reading.secrets.push_back(*decoded);
}

constexpr const char* kReservedInUri =
    "um endereço postgresql:// em que a senha, o usuário, o servidor, a porta ou o nome do "
    "banco traz um caractere reservado sem codificar";
constexpr const char* kBadEscape = "um \"%\" que não é seguido de dois algarismos hexadecimais";

// libpq's reading of a URI, step by step as libpq splits it: the user part
// ends at the first "@" before any "/", a host at ":", "/", "?" or ",", a
// port at "/", "?" or ",", the database name at "?", and the parameters
// are "&"-separated key=value pairs. Where a part holds what only another
// part could (an "@" in a host, letters in a port, "/" or "@" in a database
// name, "?" before the user's "@", which could as well begin the
// parameters), the writer meant another split.
void ReadUri(std::string_view uri, ConnectionStringReading& reading) {
  const auto refuse = [&](const char* why) {
    if (!reading.problem) reading.problem = why;
  };
  size_t at = uri.find("://") + 3;
  const size_t credentials_end = uri.find_first_of("@/", at);
  if (credentials_end != std::string_view::npos && uri[credentials_end] == '@') {
    const std::string_view credentials = uri.substr(at, credentials_end - at);
    if (credentials.find('?') != std::string_view::npos) refuse(kReservedInUri);
    const size_t colon = credentials.find(':');
    if (!PercentDecoded(credentials.substr(0, colon))) refuse(kBadEscape);
    if (colon != std::string_view::npos) {
      const std::string_view password = credentials.substr(colon + 1);
      const std::optional<std::string> decoded = PercentDecoded(password);
      if (!decoded) refuse(kBadEscape);
      AddSecret(reading, password, decoded);
    }
    at = credentials_end + 1;
  }
  char ended = '\0';
  for (;;) {
    std::string_view host;
    if (at < uri.size() && uri[at] == '[') {
      const size_t close = uri.find(']', at);
      if (close == std::string_view::npos || close == at + 1) {
        refuse(kReservedInUri);
        return;
      }
      host = uri.substr(at + 1, close - at - 1);
      at = close + 1;
      if (at < uri.size() && std::string_view(":/?,").find(uri[at]) == std::string_view::npos) {
        refuse(kReservedInUri);
      }
    } else {
      const size_t end = std::min(uri.find_first_of(":/?,", at), uri.size());
      host = uri.substr(at, end - at);
      at = end;
      if (!IsHostAsWritten(host)) refuse(kReservedInUri);
    }
    if (!PercentDecoded(host)) refuse(kBadEscape);
    ended = at < uri.size() ? uri[at] : '\0';
    if (ended == ':') {
      const size_t end = std::min(uri.find_first_of("/?,", at + 1), uri.size());
      if (!IsPortAsWritten(uri.substr(at + 1, end - at - 1))) refuse(kReservedInUri);
      at = end;
      ended = at < uri.size() ? uri[at] : '\0';
    }
    if (ended != ',') break;
    ++at;
  }
  if (ended == '/') {
    const size_t end = std::min(uri.find('?', at + 1), uri.size());
    const std::string_view dbname = uri.substr(at + 1, end - at - 1);
    if (dbname.find_first_of("@/") != std::string_view::npos) refuse(kReservedInUri);
    if (!PercentDecoded(dbname)) refuse(kBadEscape);
    at = end;
    ended = at < uri.size() ? uri[at] : '\0';
  }
  if (ended != '?') return;
  std::string_view parameters = uri.substr(at + 1);
  while (!parameters.empty()) {
    const size_t end = std::min(parameters.find('&'), parameters.size());
    const std::string_view pair = parameters.substr(0, end);
    parameters.remove_prefix(std::min(end + 1, parameters.size()));
    const size_t equals = pair.find('=');
    if (equals == std::string_view::npos || pair.find('=', equals + 1) != std::string_view::npos) {
      refuse(kReservedInUri);
      continue;
    }
    const std::optional<std::string> keyword = PercentDecoded(pair.substr(0, equals));
    const std::string_view value = pair.substr(equals + 1);
    const std::optional<std::string> decoded = PercentDecoded(value);
    if (!keyword || !decoded) refuse(kBadEscape);
    if (keyword && IsPasswordKeyword(*keyword)) AddSecret(reading, value, decoded);
  }
}

// libpq's reading of keyword=value pairs: blanks around "=" allowed; a value
// either bare up to the next blank, or between single quotes; a backslash
// takes the character after it as it is, in both.
void ReadKeywords(std::string_view text, ConnectionStringReading& reading) {
  size_t at = 0;
  for (;;) {
    while (at < text.size() && IsSpace(text[at])) ++at;
    if (at == text.size()) return;
    const size_t keyword_start = at;
    while (at < text.size() && text[at] != '=' && !IsSpace(text[at])) ++at;
    const std::string_view keyword = text.substr(keyword_start, at - keyword_start);
    while (at < text.size() && IsSpace(text[at])) ++at;
    if (at == text.size() || text[at] != '=') {
      reading.problem =
          "falta o \"=\" depois de uma palavra; um valor com espaços vai entre aspas simples";
      return;
    }
    ++at;
    while (at < text.size() && IsSpace(text[at])) ++at;
    const size_t value_start = at;
    std::string value;
    const bool quoted = at < text.size() && text[at] == '\'';
    if (quoted) ++at;
    for (;;) {
      if (at == text.size()) {
        if (quoted) {
          reading.problem = "um valor entre aspas simples não tem a aspa que o fecha";
          return;
        }
        break;
      }
      const char c = text[at];
      if (!quoted && IsSpace(c)) break;
      ++at;
      if (quoted && c == '\'') break;
      if (c == '\\') {
        if (at < text.size()) value.push_back(text[at++]);
      } else {
        value.push_back(c);
      }
    }
    if (IsPasswordKeyword(keyword)) {
      AddSecret(reading, text.substr(value_start, at - value_start), value);
    }
  }
}

}  // namespace

ConnectionStringReading ReadConnectionString(std::string_view line) {
  ConnectionStringReading reading;
  const bool uri = line.substr(0, 13) == "postgresql://" || line.substr(0, 11) == "postgres://";
  if (uri) {
    ReadUri(line, reading);
  } else {
    ReadKeywords(line, reading);
  }
  std::sort(reading.secrets.begin(), reading.secrets.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  return reading;
}

Failure ConnectionStringRefused(const std::string& shown_name, const std::string& why) {
  return {err::kNotADatabase,
          "A cadeia de conexão do arquivo '" + shown_name +
              "' não pode ser lida como está escrita (" + why +
              "). Confira o arquivo: num endereço postgresql://, os caracteres reservados de uma "
              "senha ou de um nome vão codificados com % (/ como %2F, @ como %40, ? como %3F, % "
              "como %25, : como %3A, # como %23, espaço como %20); na forma palavra=valor, um "
              "valor com espaços vai entre aspas simples, e uma aspa ou barra invertida dentro "
              "dele leva uma barra invertida antes (\\' e \\\\). Ou tire a senha do arquivo de "
              "conexão e ponha-a no arquivo de senhas do PostgreSQL (" +
              PasswordFilePlace() + ")."};
}

}  // namespace banslip
