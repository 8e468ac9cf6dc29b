/*
 * Checks how settings are read from INI files by writing small files into a temporary folder and
 * asking for one key at a time. A test gets a path from Write and hands it to Get, which fills in
 * the section, a default of one blank and a size of 43. The fixture's reader has an empty system
 * folder, so these lookups rest on the path given; the last test builds a second reader over the
 * windows subfolder.
 */
#include "platform/ini_profile_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/temp_folder.h"

namespace banslip {
namespace {

constexpr char kSecao[] = "Imprime Bloqueto";

class IniProfileReaderTest : public ::testing::Test {
 protected:
  // An ofstream makes no folders, so this one must exist before a test writes windows/banslip.ini.
  void SetUp() override { std::filesystem::create_directory(temp_.File("windows")); }

  // Writes `bytes` unchanged as `name` in the temporary folder; returns its path.
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = temp_.File(name);
    // The unnamed stream closes at the end of the statement, so the bytes are in the file before a
    // caller reads it.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // The size counts one place more than the characters that can come back: 43 gives at most 42.
  std::string Get(const std::string& key, const std::string& file, size_t size = 43,
                  const std::string& default_value = " ", const std::string& section = kSecao) {
    return reader_.GetString(section, key, default_value, size, file);
  }

  testing::TempFolder temp_;
  const std::string& folder_ = temp_.path();
  IniProfileReader reader_{""};
};

TEST_F(IniProfileReaderTest, MissingFileSectionOrKeyGivesTheDefaultWithoutTrailingBlanks) {
  const std::string missing = folder_ + "/NADA.INI";
  EXPECT_EQ(Get("Nome", missing), "");
  EXPECT_EQ(Get("Limite", missing, 14, "0"), "0");
  // Only trailing blanks of a default go; the leading one stays.
  EXPECT_EQ(Get("Nome", missing, 43, " padrão  "), " padrão");
  // A default is cut like a value: size 4 leaves three characters.
  EXPECT_EQ(Get("Nome", missing, 4, "abcdef"), "abc");

  const std::string file = Write("cfg.ini", "[Outra]\nNome=EPSON\n[Imprime Bloqueto]\nLinha0=x\n");
  EXPECT_EQ(Get("Nome", file), "");
  EXPECT_EQ(Get("Nome", file, 43, " ", "Sem Secao"), "");
  // A folder where a file is expected reads as missing too.
  EXPECT_EQ(Get("Nome", folder_), "");
}

TEST_F(IniProfileReaderTest, ReadsValuesAsWrittenByHand) {
  const std::string file = Write("cfg.ini",
                                 "; settings of the slips\n"
                                 "[imprime bloqueto]\n"
                                 "  nome  =  EPSON LX-300  \n"
                                 "Linha0=\n"
                                 "Linha1\n"
                                 ";Linha2=commented out\n"
                                 "Linha3=\"  entre aspas  \"\n"
                                 "Linha4='simples'\n"
                                 "Linha5=\"sem par'\n"
                                 "Limite=\"\n"
                                 "Taxa=a=b\n");
  EXPECT_EQ(Get("NOME", file), "EPSON LX-300");
  EXPECT_EQ(Get("Linha0", file), "");                      // present but empty: not the default
  EXPECT_EQ(Get("Linha1", file, 43, "padrão"), "padrão");  // no "=": no key
  EXPECT_EQ(Get("Linha2", file, 43, "padrão"), "padrão");
  // A matching pair of quotes comes off, and the blanks inside it stay.
  EXPECT_EQ(Get("Linha3", file), "  entre aspas  ");
  EXPECT_EQ(Get("Linha4", file), "simples");
  // Quotes that differ are no pair and remain part of the value, as does the single quote mark in
  // Limite.
  EXPECT_EQ(Get("Linha5", file), "\"sem par'");
  EXPECT_EQ(Get("Limite", file, 14, "0"), "\"");
  // The key ends at the first "="; later ones belong to the value.
  EXPECT_EQ(Get("Taxa", file, 14, "0"), "a=b");
}

TEST_F(IniProfileReaderTest, CutsLongValuesInCharacters) {
  const std::string nome(50, 'N');
  const std::string acentos = "ÇÃO" + std::string(45, 'A');
  const std::string file =
      Write("cfg.ini", "[Imprime Bloqueto]\nNome=" + nome + "\nLinha0=" + acentos +
                           "\nTaxa=\"1.234.567.890,00\"\n");
  EXPECT_EQ(Get("Nome", file), nome.substr(0, 42));
  // The 42 characters kept are "ÇÃO" and 39 A, which take 44 bytes in UTF-8; a cut at 42 bytes
  // would lose two A.
  EXPECT_EQ(Get("Linha0", file), "ÇÃO" + std::string(39, 'A'));
  // The quotes come off before the cut. The bare value has 16 characters and size 14 keeps 13, so
  // ",00" is lost.
  EXPECT_EQ(Get("Taxa", file, 14, "0"), "1.234.567.890");
  EXPECT_EQ(Get("Nome", file, 1), "");
  // Size 0 has no place even for an end mark and must give an empty text, not wrap round to a huge
  // length.
  EXPECT_EQ(Get("Nome", file, 0), "");
}

TEST_F(IniProfileReaderTest, FirstOfTwoEqualKeysOrSectionsWins) {
  const std::string file = Write("cfg.ini",
                                 "[Imprime Bloqueto]\nNome=PRIMEIRA\nnome=SEGUNDA\n"
                                 "[Outra]\nLinha0=outra\n"
                                 "[IMPRIME BLOQUETO]\nNome=TERCEIRA\nLinha0=escondida\n");
  EXPECT_EQ(Get("Nome", file), "PRIMEIRA");
  // Keys of a repeated section are not seen.
  EXPECT_EQ(Get("Linha0", file), "");
}

TEST_F(IniProfileReaderTest, ReadsEveryLineEndAndEncoding) {
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"crlf", "[Imprime Bloqueto]\r\nLinha0=Após\r\nNome=EPSON\r\n"},
      {"cr", "[Imprime Bloqueto]\rLinha0=Após\rNome=EPSON\r"},
      {"lf without last end", "[Imprime Bloqueto]\nLinha0=Após\nNome=EPSON"},
      {"bom", "\xEF\xBB\xBF[Imprime Bloqueto]\r\nLinha0=Após\r\nNome=EPSON\r\n"},
      {"cp1252", "[Imprime Bloqueto]\r\nLinha0=Ap\xF3s\r\nNome=EPSON\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = Write("cfg.ini", c.bytes);
    // Whatever the file's encoding, the value comes back as UTF-8: the single byte F3 of the
    // cp1252 case becomes the two bytes of "ó".
    EXPECT_EQ(Get("Linha0", file), "Após");
    EXPECT_EQ(Get("Nome", file), "EPSON");
  }
}

TEST_F(IniProfileReaderTest, FindsUpperCasedNamesAndLooksInTheSystemFolder) {
  Write("Config.ini", "[Imprime Bloqueto]\nNome=AQUI\n");
  std::filesystem::create_directory(folder_ + "/Dados");
  Write("Dados/cfg.ini", "[Imprime Bloqueto]\nNome=DADOS\n");
  Write("windows/banslip.ini", "[Imprime Bloqueto]\nNome=SISTEMA\n");

  EXPECT_EQ(Get("Nome", folder_ + "/CONFIG.INI"), "AQUI");
  // Backslashes separate folders, and both the folder and the file are found although their case
  // on disk differs.
  EXPECT_EQ(Get("Nome", folder_ + "\\DADOS\\CFG.INI"), "DADOS");

  IniProfileReader reader(folder_ + "/windows");
  EXPECT_EQ(reader.GetString(kSecao, "Nome", " ", 43, "BANSLIP.INI"), "SISTEMA");
  // A bare name is looked up in the system folder, so the Config.ini one level above it is not
  // found.
  EXPECT_EQ(reader.GetString(kSecao, "Nome", " ", 43, "CONFIG.INI"), "");
  EXPECT_EQ(reader.GetString(kSecao, "Nome", " ", 43, ""), "");
}

}  // namespace
}  // namespace banslip
