/*
 * Pins down how a command line becomes the driver's fields: the arguments after the program name
 * are joined with a blank, trimmed and upper-cased, and a reader then hands out the piece before
 * each ";" unaltered.
 */
#include "job/command_line.h"

#include <gtest/gtest.h>

#include "values/failure.h"

namespace banslip {
namespace {

TEST(PrepararComando, JoinsTrimsAndUpperCases) {
  const char* argv[] = {"banslip347", "  c:\\dados\\base.mdb;cfg.ini;b;d;a0001;", "ação", " "};
  // The join puts one blank between arguments, so "...a0001;" and "ação" end up as "A0001; AÇÃO",
  // while the blanks at both ends go.
  EXPECT_EQ(PrepararComando(4, argv), "C:\\DADOS\\BASE.MDB;CFG.INI;B;D;A0001; AÇÃO");
  const char* blanks[] = {"banslip347", "   ", " "};
  EXPECT_EQ(PrepararComando(3, blanks), "");
  const char* none[] = {"banslip347"};
  EXPECT_EQ(PrepararComando(1, none), "");
}

TEST(PrepararComando, ReadsWindows1252BytesAsSuch) {
  const char* argv[] = {"banslip347", "s\xe3o;"};  // "são" in Windows-1252
  EXPECT_EQ(PrepararComando(2, argv), "SÃO;");
}

TEST(PrepararComando, RemovesOnlySpaces) {
  EXPECT_EQ(PrepararComando("\t x;y \t"), "\t X;Y \t");
}

TEST(CommandFieldsTest, TakesFieldsAsTheyStand) {
  CommandFields comando(" D;;X;rest");
  EXPECT_TRUE(comando.HasField());
  EXPECT_EQ(comando.Take(), " D");
  EXPECT_EQ(comando.Take(), "");
  EXPECT_EQ(comando.Take(), "X");
  EXPECT_EQ(comando.Rest(), "rest");
  EXPECT_FALSE(comando.HasField()) << "a last piece without its \";\" is no field";
}

TEST(CommandFieldsTest, MissingSeparatorIsAnInvalidArgumentThatNamesTheRest) {
  CommandFields comando("BASE;A0001");
  EXPECT_EQ(comando.Take(), "BASE");
  // The second round shows that a failed Take consumes nothing: the same failure comes again and
  // the rest is still "A0001".
  for (int vez = 0; vez < 2; ++vez) {
    try {
      comando.Take();
      FAIL() << "no failure";
    } catch (const Failure& falha) {
      EXPECT_EQ(falha.number, err::kInvalidArgument);
      EXPECT_EQ(falha.description,
                "Chamada de procedimento ou argumento inválido: falta o \";\" depois de "
                "\"A0001\"");
    }
    EXPECT_EQ(comando.Rest(), "A0001") << "the reader stays where it was";
  }
}

}  // namespace
}  // namespace banslip
