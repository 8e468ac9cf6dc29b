// Reading back what a run sent to the printer: the byte stream of one spool job
// split into slips, and each slip into its set-up bytes and its lines; the same
// bytes in a readable form for golden files; expected lines of 80 columns built
// from (column, text) pieces.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace banslip::testing {

// LineSpacing 48, PageLength 32, FontType 18.
inline constexpr std::string_view kPreparoSlip = "\x1b\x30\x1b\x43\x20\x12";

struct SlipImpresso {
  std::string preparo;                // bytes before the first line (the set-up)
  std::vector<std::string> linhas;    // each line's bytes without its CR LF
  bool fim_de_linha_em_todas = true;  // false when the last line had no CR LF
  bool avanco_de_pagina = false;      // the slip ended with a form feed
};

// Splits a job's bytes: a leading lone CR (sent when the printer is opened) is
// skipped; every slip starts with the set-up sequence, when present, and ends at
// its form feed (or at the end of the bytes).
inline std::vector<SlipImpresso> SepararSlips(std::string_view bytes) {
  std::vector<SlipImpresso> slips;
  size_t pos = 0;
  if (bytes.size() >= 1 && bytes[0] == '\r' && (bytes.size() == 1 || bytes[1] != '\n')) pos = 1;
  while (pos < bytes.size()) {
    SlipImpresso slip;
    if (bytes.substr(pos, kPreparoSlip.size()) == kPreparoSlip) {
      slip.preparo = std::string(kPreparoSlip);
      pos += kPreparoSlip.size();
    }
    while (pos < bytes.size() && bytes[pos] != '\f') {
      const size_t fim = bytes.find("\r\n", pos);
      const size_t avanco = bytes.find('\f', pos);
      if (fim == std::string_view::npos || (avanco != std::string_view::npos && avanco < fim)) {
        const size_t ate = avanco == std::string_view::npos ? bytes.size() : avanco;
        slip.linhas.emplace_back(bytes.substr(pos, ate - pos));
        slip.fim_de_linha_em_todas = false;
        pos = ate;
        break;
      }
      slip.linhas.emplace_back(bytes.substr(pos, fim - pos));
      pos = fim + 2;
    }
    if (pos < bytes.size() && bytes[pos] == '\f') {
      slip.avanco_de_pagina = true;
      ++pos;
    }
    slips.push_back(std::move(slip));
  }
  return slips;
}

// The bytes in a form that reads and diffs well, as golden files keep them:
// CR LF becomes a line break, printable ASCII stays, every other byte is shown
// as <XX> in hexadecimal.
inline std::string BytesLegiveis(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string texto;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
      texto += '\n';
      ++i;
    } else if (byte >= 0x20 && byte < 0x7F) {
      texto += static_cast<char>(byte);
    } else {
      texto += {'<', kHex[byte >> 4], kHex[byte & 0xF], '>'};
    }
  }
  return texto;
}

// An 80-column line of spaces with each text written from its column (from 1)
// on, in order, cut at column 80. ASCII texts only.
inline std::string Linha(std::initializer_list<std::pair<int, std::string_view>> pedacos) {
  std::string linha(80, ' ');
  for (const auto& [coluna, texto] : pedacos) {
    for (size_t i = 0; i < texto.size() && static_cast<size_t>(coluna) - 1 + i < 80; ++i) {
      linha[static_cast<size_t>(coluna) - 1 + i] = texto[i];
    }
  }
  return linha;
}

}  // namespace banslip::testing
