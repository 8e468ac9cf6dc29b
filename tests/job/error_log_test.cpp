/*
 * Drives the error log against a fake screen, file system and clock, so that each box and each
 * byte of the log can be compared whole. A report through Sub_MsgErr_GravaLog shows a box first
 * and then writes the line, while sub_Gava_Log writes a line alone. Both end in LOGs/Log_Err.txt
 * beside the program, and when that cannot be written the log tells it in a box of its own instead
 * of throwing.
 */
#include "job/error_log.h"

#include <gtest/gtest.h>

#include "tests/fakes/fake_clock.h"
#include "tests/fakes/fake_file_system.h"
#include "tests/fakes/fake_user_interface.h"

namespace banslip {
namespace {

constexpr const char* kRotina = "RotinasBloquetosMatriciais.pImpressaoDuplicatas";

class ErrorLogTest : public ::testing::Test {
 protected:
  // Only the program's folder exists at the start; a test that wants LOGs present adds it itself.
  ErrorLogTest() { files.folders.insert("/opt/app"); }

  FakeUserInterface ui;
  FakeFileSystem files;
  FakeClock clock{Date{2005, 3, 14, 9, 41, 7}};
  // Declared last because members are built in order and the log works on the three fakes above.
  // It keeps seeing them: a test that changes the clock later finds the new time in the next line.
  ErrorLog log{ui, files, clock, ProgramLocation{"/opt/app", "banslip347"}};
};

TEST_F(ErrorLogTest, FirstFailureShowsTheBoxAndCreatesFolderAndLine) {
  // The text comes without its closing "!". The report adds it, then the routine: after a line
  // break in the box, after the program's name in the log.
  log.Sub_MsgErr_GravaLog("Ocorreu o erro 3024 - Arquivo não encontrado", kRotina);

  ASSERT_EQ(ui.errors.size(), 1u);
  EXPECT_EQ(ui.errors[0],
            std::string("Ocorreu o erro 3024 - Arquivo não encontrado!\r\n(") + kRotina + ")");
  EXPECT_TRUE(files.folders.count("/opt/app/LOGs"));
  // Windows-1252: "não" is n, 0xE3, o.
  EXPECT_EQ(files.files["/opt/app/LOGs/Log_Err.txt"],
            std::string("2005/03/14 09:41:07 Ocorreu o erro 3024 - Arquivo n\xe3o encontrado! "
                        "(banslip347:") +
                kRotina + ")\r\n");
  EXPECT_GE(ui.pending_event_calls, 1);
}

TEST_F(ErrorLogTest, LaterFailuresAppendBelowEarlierLines) {
  files.folders.insert("/opt/app/LOGs");
  files.files["/opt/app/LOGs/Log_Err.txt"] = "old line\r\n";
  log.Sub_MsgErr_GravaLog("Ocorreu o erro 5 - x", "ImprimeBloqueto.pImprimir");
  // Moved on between the reports, so the two lines differ in their seconds only if the time is
  // read at each write.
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
  // The file exists but cannot be read. A log that read the old text and wrote it back with the
  // new line would lose "kept" here.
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
    // Both cases share the fixture. Without the clearing, the second would count the first one's
    // boxes too and could still meet its folder failure.
    ui.errors.clear();
    files.create_folder_failure.reset();
    files.append_failure.reset();
    if (c.folder_fails) {
      files.create_folder_failure = Failure{70, "Permissão negada"};
    } else {
      files.append_failure = Failure{61, "Disco cheio"};
    }
    log.Sub_MsgErr_GravaLog("Ocorreu o erro 13 - Tipos incompatíveis", kRotina);
    // The first box is the reported failure, the second the log's own.
    ASSERT_EQ(ui.errors.size(), 2u);
    // Error 70 gets advice on folder rights in addition to its description; error 61 shows the
    // description alone. Here the routine follows on the same line.
    EXPECT_EQ(ui.errors[1], c.folder_fails
                                ? "Ocorreu o erro 70 - Permissão negada: este usuário não pode "
                                  "gravar na pasta do log '/opt/app/LOGs/'. Numa instalação pelo "
                                  "pacote, inclua-o no grupo banslip (adduser USUARIO banslip) e "
                                  "entre de novo no sistema! (Zurozezari.sub_Gava_Log)"
                                : "Ocorreu o erro 61 - Disco cheio! (Zurozezari.sub_Gava_Log)");
  }
}

// A logged text carries what others typed (a field of the host's database, a
// path on the command line); a line break among it must not let its rest pass
// for a failure of its own.
TEST_F(ErrorLogTest, ControlCharactersInALoggedTextBecomeSpaces) {
  struct Case {
    const char* name;
    std::string linha;    // UTF-8
    std::string written;  // Windows-1252, after the timestamp
  };
  // Each control character becomes one space, so CR LF leaves two and an escape sequence loses
  // only its first character. U+0085 written as proper UTF-8 is a control and gives a space, but
  // the lone byte 0x85 is not a character at all and gives "?".
  const Case cases[] = {
      {"CR LF", "x'\r\n2026/01/01 00:00:00 Ocorreu o erro 0 - y",
       "x'  2026/01/01 00:00:00 Ocorreu o erro 0 - y"},
      {"lone LF and lone CR", "a\nb\rc", "a b c"},
      {"tab, escape, DEL", "a\tb\x1b[2Jc\x7f", "a b [2Jc "},
      {"NUL", std::string("a\0b", 3), "a b"},
      {"C1: NEL and the ones Windows-1252 has no letter for", "a\u0085b\u0081c\u009d", "a b c "},
      {"beside accented letters", "n\u00e3o\r\n\u00e9", "n\xe3o  \xe9"},
      {"letters of the code page's high half stay", "\u20ac \u201c\u201d \u00c7",
       "\x80 \x93\x94 \xc7"},
      {"a broken UTF-8 byte is no control",
       "a\x85"
       "b",
       "a?b"},
  };
  files.folders.insert("/opt/app/LOGs");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Emptied so that the one expected line is the whole file.
    files.files.clear();
    log.sub_Gava_Log("Err", c.linha, true);
    EXPECT_EQ(files.files["/opt/app/LOGs/Log_Err.txt"],
              "2005/03/14 09:41:07 " + c.written + "\r\n");
  }

  // Through the report: the box is cleaned as the line is, and keeps only
  // its own line break, before the routine; the log gets one line.
  files.files.clear();
  log.Sub_MsgErr_GravaLog("Ocorreu o erro 13 - Tipos incompat\u00edveis: 'x\r\ny\x1b[2J'", kRotina);
  EXPECT_EQ(ui.errors.back(),
            std::string("Ocorreu o erro 13 - Tipos incompat\u00edveis: 'x  y [2J'!\r\n(") +
                kRotina + ")");
  // The same text in two encodings: the box above keeps UTF-8, the file holds the accented letter
  // as the single byte 0xED.
  EXPECT_EQ(files.files["/opt/app/LOGs/Log_Err.txt"],
            std::string("2005/03/14 09:41:07 Ocorreu o erro 13 - Tipos incompat\xedveis: 'x  y "
                        "[2J'! (banslip347:") +
                kRotina + ")\r\n");
}

TEST_F(ErrorLogTest, LogFolderBesideARootExecutableHasNoDoubledSlash) {
  files.folders.insert("/");
  ErrorLog root_log{ui, files, clock, ProgramLocation{"/", "banslip347"}};
  root_log.sub_Gava_Log("Err", "x", false);
  EXPECT_TRUE(files.folders.count("/LOGs"));
  // Asked with count, because operator[] would itself add the missing entry.
  EXPECT_EQ(files.files.count("/LOGs/Log_Err.txt"), 1u);
  EXPECT_TRUE(ui.errors.empty());
}

// The folder is made only when it is missing: an existing one is written in
// even where no folder could be made.
TEST_F(ErrorLogTest, ExistingLogFolderIsUsedAsItIs) {
  files.folders.insert("/opt/app/LOGs");
  // Armed only for the making of a folder, so an empty list of boxes proves that none was tried.
  files.create_folder_failure = Failure{70, "Permissão negada"};
  log.sub_Gava_Log("Err", "x", false);
  EXPECT_TRUE(ui.errors.empty()) << ui.errors[0];
  EXPECT_EQ(files.files["/opt/app/LOGs/Log_Err.txt"], "x\r\n");
}

}  // namespace
}  // namespace banslip
