#include "windows/cmd_quote.h"

#include <cstdint>

#include "windows/wide_text.h"

namespace banslip {

namespace {

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The UTF-16 of the UTF-8 `text`, little-endian: what PowerShell decodes an
// encoded command to.
std::string Utf16LittleEndian(std::string_view text) {
  std::string units;
  for (const wchar_t unit : Widen(text)) {
    units += static_cast<char>(unit & 0xFF);
    units += static_cast<char>((unit >> 8) & 0xFF);
  }
  return units;
}

std::string Base64(std::string_view bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 2]);
    out += kBase64[(group >> 18) & 63];
    out += kBase64[(group >> 12) & 63];
    out += i + 1 < bytes.size() ? kBase64[(group >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kBase64[group & 63] : '=';
  }
  return out;
}

}  // namespace

std::string QuotedForCmd(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (c == '"' || b < 0x20 || b == 0x7F) continue;
    if (c == '%') {
      // Outside the quotes the caret makes the % plain, and the name cmd
      // would look up between two of them holds a quote: no variable has it.
      quoted += "\"^%\"";
    } else {
      quoted += c;
    }
  }
  quoted += '"';
  return quoted;
}

std::string QuotedForPowerShell(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) {
    quoted += c;
    if (c == '\'') quoted += '\'';
  }
  quoted += '\'';
  return quoted;
}

std::string PowerShellCommand(std::string_view script) {
  const std::string stopping = "$ErrorActionPreference = 'Stop'\n" + std::string(script);
  return "powershell -NoProfile -NonInteractive -ExecutionPolicy Bypass -EncodedCommand " +
         Base64(Utf16LittleEndian(stopping));
}

}  // namespace banslip
