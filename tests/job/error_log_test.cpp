#include "job/error_log.h"

#include <gtest/gtest.h>

#include "platform/fakes/fake_clock.h"
#include "platform/fakes/fake_file_system.h"
#include "platform/fakes/fake_user_interface.h"

namespace banslip {
namespace {

constexpr const char* kRotina = "RotinasBloquetosMatriciais.pImpressaoDuplicatas";

class ErrorLogTest : public ::testing::Test {
 protected:
  ErrorLogTest() { files.folders.insert("/opt/app"); }

  FakeUserInterface ui;
  FakeFileSystem files;
  FakeClock clock{Date{2005, 3, 14, 9, 41, 7}};
  ErrorLog log{ui, files, clock, ProgramLocation{"/opt/app", "banslip347"}};
};

TEST_F(ErrorLogTest, FirstFailureShowsTheBoxAndCreatesFolderAndLine) {
  log.Sub_MsgErr_GravaLog("Ocorreu o erro 3024 - Arquivo não encontrado", kRotina);

  ASSERT_EQ(ui.errors.size(), 1u);
  EXPECT_EQ(ui.errors[0], std::string("Ocorreu o erro 3024 - Arquivo não encontrado!\r\n(") +
                              kRotina + ")");
  EXPECT_TRUE(files.folders.count("/opt/app/LOGs"));
  // Windows-1252: "não" is n, 0xE3, o.
  EXPECT_EQ(files.files["/opt/app/LOGs/Log_Err.txt"],
            std::string("2005/03/14 09:41:07 Ocorreu o erro 3024 - Arquivo n\xe3o encontrado! "
                        "(banslip347:") +
                kRotina + ")\r\n");
  EXPECT_EQ(log.Relatos(), 1);
  EXPECT_GE(ui.pending_event_calls, 1);
}

TEST_F(ErrorLogTest, LaterFailuresAppendBelowEarlierLines) {
  files.folders.insert("/opt/app/LOGs");
  files.files["/opt/app/LOGs/Log_Err.txt"] = "old line\r\n";
  log.Sub_MsgErr_GravaLog("Ocorreu o erro 5 - x", "ImprimeBloqueto.pImprimir");
  clock.now.second = 8;
  log.Sub_MsgErr_GravaLog("Ocorreu o erro 6 - y", "ImprimeBloqueto.pImprimir");
  EXPECT_EQ(files.files["/opt/app/LOGs/Log_Err.txt"],
            "old line\r\n"
            "2005/03/14 09:41:07 Ocorreu o erro 5 - x! (banslip347:ImprimeBloqueto.pImprimir)\r\n"
            "2005/03/14 09:41:08 Ocorreu o erro 6 - y! (banslip347:ImprimeBloqueto.pImprimir)\r\n");
}

TEST_F(ErrorLogTest, UnreadableLogIsAppendedNotEmptied) {
  files.folders.insert("/opt/app/LOGs");
  files.files["/opt/app/LOGs/Log_Err.txt"] = "kept\r\n";
  files.unreadable.insert("/opt/app/LOGs/Log_Err.txt");
  log.sub_Gava_Log("Err", "new", false);
  EXPECT_EQ(files.files["/opt/app/LOGs/Log_Err.txt"], "kept\r\nnew\r\n");
}

TEST_F(ErrorLogTest, LogFailuresShowASecondBoxAndReturn) {
  struct Case {
    const char* name;
    bool folder_fails;
  };
  for (const Case& c : {Case{"folder", true}, Case{"file", false}}) {
    SCOPED_TRACE(c.name);
    ui.errors.clear();
    files.create_folder_failure.reset();
    files.append_failure.reset();
    if (c.folder_fails) {
      files.create_folder_failure = Failure{70, "Permissão negada"};
    } else {
      files.append_failure = Failure{61, "Disco cheio"};
    }
    log.Sub_MsgErr_GravaLog("Ocorreu o erro 13 - Tipos incompatíveis", kRotina);
    ASSERT_EQ(ui.errors.size(), 2u);
    EXPECT_EQ(ui.errors[1], c.folder_fails
                                ? "Ocorreu o erro 70 - Permissão negada! (Zurozezari.sub_Gava_Log)"
                                : "Ocorreu o erro 61 - Disco cheio! (Zurozezari.sub_Gava_Log)");
  }
}

TEST_F(ErrorLogTest, LogFolderBesideARootExecutableHasNoDoubledSlash) {
  ErrorLog root_log{ui, files, clock, ProgramLocation{"/", "banslip347"}};
  EXPECT_EQ(root_log.PastaDoLog(), "/LOGs/");
  EXPECT_EQ(log.PastaDoLog(), "/opt/app/LOGs/");
}

TEST_F(ErrorLogTest, ExistenceTests) {
  files.files["/opt/app/a.txt"] = "x";
  EXPECT_TRUE(log.fArquivoExiste("/opt/app/a.txt"));
  EXPECT_FALSE(log.fArquivoExiste("/opt/app"));
  EXPECT_FALSE(log.fArquivoExiste(""));
  EXPECT_TRUE(log.fPastaExiste("/opt/app/"));
  EXPECT_FALSE(log.fPastaExiste("/opt/app/a.txt"));
  EXPECT_FALSE(log.fPastaExiste("/nowhere"));
}

}  // namespace
}  // namespace banslip
