// The built module banslip-odbc.so, loaded as the programs load it: its two
// entries, a database opened through them with its driver chosen among those
// the driver manager lists, and the refusal when none of them is installed.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>

#include "platform/module_entries.h"
#include "platform/module_loader.h"
#include "tests/support/caught.h"
#include "tests/support/odbc_host.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"

namespace banslip {
namespace {

using testing::Caught;

// The modules are built into the same folder as the programs, so the folder handed to LoadEntry is
// the parent of a built program's path.
std::string BuildFolder() {
  return std::filesystem::path(testing::BuiltProgram("banslip347")).parent_path().string();
}

// Asks twice: a null buffer of size 0 gets the length of the text without its terminator, then a
// buffer one byte longer gets the text itself, one driver name per line.
std::vector<std::string> ListedDrivers() {
  const auto list = LoadEntry<ListOdbcDriversEntry>(BuildFolder(), kOdbcModule,
                                                    kListOdbcDriversEntry);
  const int64_t length = list(nullptr, 0);
  EXPECT_GE(length, 0);
  std::string text(static_cast<size_t>(length) + 1, '\0');
  EXPECT_EQ(list(text.data(), length + 1), length);
  // A buffer of exactly `length` bytes has no room for the terminator. The names are split from
  // this same buffer below, so the call must also leave what the previous one wrote there.
  EXPECT_EQ(list(text.data(), length), length) << "too small a buffer is only told its size";
  text.resize(static_cast<size_t>(length));
  std::vector<std::string> drivers;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) drivers.push_back(line);
  return drivers;
}

TEST(OdbcModuleTest, ListsTheDriversTheDriverManagerHas) {
  const std::vector<std::string> drivers = ListedDrivers();
  EXPECT_NE(std::find(drivers.begin(), drivers.end(), "SQLite3"), drivers.end());
}

TEST(OdbcModuleTest, OpensADatabaseThroughTheFirstOfItsDriversInstalled) {
  testing::TempFolder folder;
  testing::OdbcHostDatabase host(folder.File("Base"), testing::OdbcRoute::kSqlite);
  host.AddBill({.id = "A0001", .duplicata = "471"});
  const auto open = LoadEntry<OpenOdbcEntry>(BuildFolder(), kOdbcModule, kOpenOdbcEntry);
  const std::string keys = "Database=" + host.file();
  // The first name is not installed and is passed over; the second matches the listed "SQLite3"
  // although its case differs. The null ends the list.
  const char* const drivers[] = {"Driver Que Nao Existe", "sqlite3", nullptr};
  // The opening holds plain pointers into `keys` and `drivers`, so both must outlive each call of
  // `open`.
  OdbcOpening opening{"Base do ERP", keys.c_str(), drivers, "o banco de teste", "", 300, nullptr};
  std::unique_ptr<Database> db(open(&opening));
  auto bills = db->OpenTable("tabela_caderno", false, {"Duplicata"});
  bills->SetIndex("id_duplic");
  // The bill was stored as "A0001": a seek finds its key whatever the case of its letters.
  bills->Seek(std::string("a0001"));
  ASSERT_FALSE(bills->NoMatch());
  EXPECT_EQ(bills->Field("Duplicata"), Value("471"));

  const char* const missing[] = {"Microsoft Access Driver (*.mdb, *.accdb)", nullptr};
  opening.drivers = missing;
  // Only the driver list differs from the opening that worked, so the refusal can come from
  // nothing else.
  const Failure refused = Caught([&] { std::unique_ptr<Database>(open(&opening)); });
  EXPECT_EQ(refused.number, err::kModuleNotLoaded) << refused.description;
  EXPECT_NE(refused.description.find("o banco de teste"), std::string::npos) << refused.description;
  EXPECT_NE(refused.description.find("Microsoft Access Driver (*.mdb, *.accdb)"), std::string::npos);
}

}  // namespace
}  // namespace banslip
