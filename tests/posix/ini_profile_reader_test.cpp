/*
 * Checks how INI values are looked up: which section and key match, when the default comes back,
 * how values are unquoted and cut to a size, which encodings are read, and how a file name is
 * resolved to a path. The fixture writes files byte for byte into a temporary folder and reads
 * them back through Get. Tests that depend on the system folder build a second reader over the
 * "windows" subfolder, which SetUp creates before any test writes into it.
 */
#include "posix/ini_profile_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/temp_folder.h"
#include "tests/support/utf16.h"
#include "values/text.h"

namespace banslip {
namespace {

constexpr char kSecao[] = "Imprime Bloqueto";

class IniProfileReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directory(temp_.File("windows")); }

  // Writes `bytes` unchanged as `name` in the temporary folder; returns its path.
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = temp_.File(name);
    // Binary mode keeps "\r\n", lone "\r" and UTF-16 bytes as given. The unnamed stream closes at
    // the end of this statement, so the content is on disk before a test reads it. An existing
    // file of the same name is replaced, which the table tests use to rewrite cfg.ini for each
    // case.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // `size` counts one place beyond the text, as in a C buffer with its terminator: 43 yields at
  // most 42 characters. The default " " comes back as "", because trailing blanks are dropped from
  // it.
  std::string Get(const std::string& key, const std::string& file, size_t size = 43,
                  const std::string& default_value = " ", const std::string& section = kSecao) {
    return reader_.GetString(section, key, default_value, size, file);
  }

  testing::TempFolder temp_;
  // Refers into temp_, so temp_ has to stay declared first: members are initialized in declaration
  // order.
  const std::string& folder_ = temp_.path();
  // Tests using this reader name files by a path inside the temporary folder, so they don't depend
  // on a system folder.
  IniProfileReader reader_{""};
};

TEST_F(IniProfileReaderTest, MissingFileSectionOrKeyGivesTheDefaultWithoutTrailingBlanks) {
  const std::string missing = folder_ + "/NADA.INI";
  EXPECT_EQ(Get("Nome", missing), "");
  EXPECT_EQ(Get("Limite", missing, 14, "0"), "0");
  // Only trailing blanks go; the leading one stays.
  EXPECT_EQ(Get("Nome", missing, 43, " padrão  "), " padrão");
  // The default is cut like a value: size 4 leaves three characters.
  EXPECT_EQ(Get("Nome", missing, 4, "abcdef"), "abc");

  // Nome stands only under the other section, so a search that ignored section bounds would return
  // "EPSON".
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
  // The quotes are removed but the blanks inside them are kept, unlike the bare blanks around
  // "EPSON LX-300".
  EXPECT_EQ(Get("Linha3", file), "  entre aspas  ");
  EXPECT_EQ(Get("Linha4", file), "simples");
  // Quotes are removed only as a matching pair, so this value keeps both marks.
  EXPECT_EQ(Get("Linha5", file), "\"sem par'");
  // A single quote mark can't be both ends of a pair and stays as the value.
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
  // 42 characters are the three of "ÇÃO" plus 39 of "A". Counting UTF-8 bytes, where "ÇÃO" takes
  // five, would leave only 37.
  EXPECT_EQ(Get("Linha0", file), "ÇÃO" + std::string(39, 'A'));
  // The quotes go before the cut: size 14 leaves 13 characters, all of them from the number.
  // Cutting first would spend one on the opening quote.
  EXPECT_EQ(Get("Taxa", file, 14, "0"), "1.234.567.890");
  EXPECT_EQ(Get("Nome", file, 1), "");
  // Zero needs its own care, since an unsigned 0 - 1 wraps to the largest size instead of giving
  // no room.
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

// Sections and keys that differ only in case: the exact spelling is taken,
// repeats of one spelling give the first, and two spellings, neither exact,
// give nothing (the default) rather than whichever comes first in the file.
TEST_F(IniProfileReaderTest, SpellingsThatDifferOnlyInCaseFollowTheOneRule) {
  struct Case {
    const char* bytes;
    const char* nome;
  } cases[] = {
      {"[imprime bloqueto]\nNome=A\n[Imprime Bloqueto]\nNome=B\n", "B"},
      {"[imprime bloqueto]\nNome=A\n[IMPRIME BLOQUETO]\nNome=B\n", ""},
      {"[IMPRIME BLOQUETO]\nNome=A\n[IMPRIME BLOQUETO]\nNome=B\n", "A"},
      {"[Imprime Bloqueto]\nNOME=A\nNome=B\n", "B"},
      {"[Imprime Bloqueto]\nNOME=A\nnome=B\n", ""},
      {"[Imprime Bloqueto]\nNOME=A\nNOME=B\n", "A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    // One reader reads the same path with new content each time, so content kept from an earlier
    // case would fail here.
    EXPECT_EQ(Get("Nome", Write("cfg.ini", c.bytes)), c.nome);
  }
}

TEST_F(IniProfileReaderTest, ReadsEveryLineEndAndEncoding) {
  const std::string windows = "[Imprime Bloqueto]\r\nLinha0=Após\r\nNome=EPSON\r\n";
  struct Case {
    const char* name;
    // A std::string, because UTF-16 text holds zero bytes that would end a C string early.
    std::string bytes;
  } cases[] = {
      {"utf-16 little-endian", testing::Utf16WithMark(windows, false)},
      {"utf-16 big-endian", testing::Utf16WithMark(windows, true)},
      {"utf-16 without last line end",
       testing::Utf16WithMark("[Imprime Bloqueto]\nLinha0=Após\nNome=EPSON", false)},
      {"crlf", "[Imprime Bloqueto]\r\nLinha0=Após\r\nNome=EPSON\r\n"},
      {"cr", "[Imprime Bloqueto]\rLinha0=Após\rNome=EPSON\r"},
      {"lf without last end", "[Imprime Bloqueto]\nLinha0=Após\nNome=EPSON"},
      {"bom", "\xEF\xBB\xBF[Imprime Bloqueto]\r\nLinha0=Após\r\nNome=EPSON\r\n"},
      {"cp1252", "[Imprime Bloqueto]\r\nLinha0=Ap\xF3s\r\nNome=EPSON\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = Write("cfg.ini", c.bytes);
    EXPECT_EQ(Get("Linha0", file), "Após");
    EXPECT_EQ(Get("Nome", file), "EPSON");
  }
}

// Characters past Latin-1 in a UTF-16 file arrive whole, a pair of
// surrogates as one character; a lone surrogate or an odd last byte become
// one replacement character without losing the keys around them. Values are
// then folded and printed in Windows-1252 as from any other file.
TEST_F(IniProfileReaderTest, Utf16KeepsEveryCharacterAndSurvivesBrokenUnits) {
  for (const bool big_endian : {false, true}) {
    SCOPED_TRACE(big_endian ? "big-endian" : "little-endian");
    const std::string file = Write(
        "cfg.ini",
        testing::Utf16WithMark("[Imprime Bloqueto]\r\nNome=Matricial\r\nLinha0=Juros € 2º dia "
                               "\U0001F5A8\r\nLinha1=Ação\r\n",
                               big_endian));
    EXPECT_EQ(Get("Nome", file), "Matricial");
    EXPECT_EQ(Get("Linha0", file), "Juros € 2º dia \U0001F5A8");
    EXPECT_EQ(Get("Linha1", file), "Ação");

    std::string broken = testing::Utf16WithMark("[Imprime Bloqueto]\nLinha0=a", big_endian);
    // Half of a surrogate pair, D800, in the byte order of the file. The explicit length 2 keeps
    // the zero byte.
    broken += big_endian ? std::string("\xD8\x00", 2) : std::string("\x00\xD8", 2);
    // substr(2) drops the second piece's byte order mark, which belongs only at the start of a
    // file. The extra byte makes the total length odd.
    broken += testing::Utf16WithMark("b\nNome=X", big_endian).substr(2) + "\x41";
    const std::string bad = Write("broken.ini", broken);
    EXPECT_EQ(Get("Linha0", bad), "a\uFFFDb");
    EXPECT_EQ(Get("Nome", bad), "X\uFFFD") << "the odd last byte joins the last value";
  }
}

// Locate tells where a file named without a folder was looked for, and
// whether it can be read there: the operator is told that path when a run
// finds no printer.
TEST_F(IniProfileReaderTest, LocateSaysWhereTheFileWasLookedFor) {
  Write("windows/banslip.ini", "[Imprime Bloqueto]\nNome=SISTEMA\n");
  Write("windows/Dup.ini", "[Imprime Bloqueto]\nNome=UM\n");
  // Needs a file system that tells case apart; otherwise this would overwrite Dup.ini and leave
  // nothing ambiguous.
  Write("windows/DUP.INI", "[Imprime Bloqueto]\nNome=OUTRO\n");
  IniProfileReader reader(folder_ + "/windows");
  // A found file is reported in its spelling on disk, a missing one as asked for. Folders are
  // matched the same way: "\\WINDOWS\\NADA.INI" becomes "/windows/NADA.INI". "DUP.INI" has an
  // exact match and wins, while "dup.ini" fits two files, neither exactly, and so is ambiguous and
  // not readable.
  const struct {
    std::string file;
    std::string path;
    bool readable;
    bool ambiguous;
  } cases[] = {
      {"BANSLIP.INI", folder_ + "/windows/banslip.ini", true, false},
      {"OUTRO.INI", folder_ + "/windows/OUTRO.INI", false, false},
      {folder_ + "/NADA/CFG.INI", folder_ + "/NADA/CFG.INI", false, false},
      {folder_ + "\\WINDOWS\\NADA.INI", folder_ + "/windows/NADA.INI", false, false},
      {folder_ + "/windows", folder_ + "/windows", false, false},
      {"DUP.INI", folder_ + "/windows/DUP.INI", true, false},
      {"dup.ini", folder_ + "/windows/dup.ini", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const ProfileReader::Location found = reader.Locate(c.file);
    EXPECT_EQ(found.path, c.path);
    EXPECT_EQ(found.readable, c.readable);
    EXPECT_EQ(found.ambiguous, c.ambiguous);
  }
}

TEST_F(IniProfileReaderTest, FindsUpperCasedNamesAndLooksInTheSystemFolder) {
  Write("Config.ini", "[Imprime Bloqueto]\nNome=AQUI\n");
  std::filesystem::create_directory(folder_ + "/Dados");
  Write("Dados/cfg.ini", "[Imprime Bloqueto]\nNome=DADOS\n");
  Write("windows/banslip.ini", "[Imprime Bloqueto]\nNome=SISTEMA\n");

  EXPECT_EQ(Get("Nome", folder_ + "/CONFIG.INI"), "AQUI");
  // Backslashes separate folders here too, and the folder name is matched without regard to case,
  // just like the file name.
  EXPECT_EQ(Get("Nome", folder_ + "\\DADOS\\CFG.INI"), "DADOS");

  IniProfileReader reader(folder_ + "/windows");
  EXPECT_EQ(reader.GetString(kSecao, "Nome", " ", 43, "BANSLIP.INI"), "SISTEMA");
  // Config.ini exists one folder up, but a name without a folder is looked for only in the system
  // folder, so the default comes back.
  EXPECT_EQ(reader.GetString(kSecao, "Nome", " ", 43, "CONFIG.INI"), "");
  EXPECT_EQ(reader.GetString(kSecao, "Nome", " ", 43, ""), "");
}

}  // namespace
}  // namespace banslip
