/*
 * Checks how program arguments become one command string and how fields are then taken off its
 * front. PrepararComando joins, trims and upper-cases the arguments after the program name.
 * TomarCampo cuts the caller's string at the first semicolon, returning the part before it and
 * leaving the rest.
 */
#include "job/command_line.h"

#include <gtest/gtest.h>

#include "values/failure.h"

namespace banslip {
namespace {

TEST(PrepararComando, JoinsTrimsAndUpperCases) {
  const char* argv[] = {"banslip347", "  c:\\dados\\base.mdb;cfg.ini;b;d;a0001;", "ação", " "};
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

TEST(TomarCampo, TakesFieldsAsTheyStand) {
  std::string vComando = " D;;X;rest";
  EXPECT_EQ(TomarCampo(vComando), " D");
  EXPECT_EQ(TomarCampo(vComando), "");
  EXPECT_EQ(TomarCampo(vComando), "X");
  EXPECT_EQ(vComando, "rest");
}

TEST(TomarCampo, MissingSeparatorIsAnInvalidArgument) {
  std::string vComando = "A0001";
  try {
    TomarCampo(vComando);
    FAIL() << "no failure";
  } catch (const Failure& falha) {
    EXPECT_EQ(falha.number, err::kInvalidArgument);
    EXPECT_FALSE(falha.description.empty());
  }
  // A failed call must leave the string whole, so A0001 is still there after the throw.
  EXPECT_EQ(vComando, "A0001");
}

}  // namespace
}  // namespace banslip
