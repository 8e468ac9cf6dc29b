// Database over tables kept in memory, each read through a FakeTableCursor.
// Every opening is recorded, and the cursor of the latest opening of a table
// stays reachable after its user has let go of it, so that a test can see how
// a table was opened and whether it was closed.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/database.h"
#include "tests/fakes/fake_table_cursor.h"

namespace banslip {

class FakeDatabase : public Database {
 public:
  struct Opening {
    std::string table;  // as the caller named it
    bool read_only;
    std::vector<std::string> fields;  // as the caller named them
  };

  // Adds a table; `key_field` is the field that seeks compare with, through
  // the index `index_name` when one is given (FakeTableCursor::DeclareIndex).
  void AddTable(std::string name, std::vector<FakeTableCursor::Record> records,
                std::string key_field = "", std::string index_name = "");

  // A cursor standing on the table's first record. It starts from the records
  // as the previous cursor of the table left them, so updates carry over. It
  // answers only `fields` (3265 for any other), as a real cursor does. On a
  // read-only cursor Edit throws 3027. Throws 3078 for no such table (letter
  // case ignored).
  std::unique_ptr<TableCursor> OpenTable(const std::string& table_name, bool read_only,
                                         const std::vector<std::string>& fields) override;
  void Close() override { closed = true; }

  // The cursor of the latest opening of `table_name`; nullptr when it was never
  // opened or does not exist.
  FakeTableCursor* LastCursor(const std::string& table_name);

  std::vector<Opening> openings;
  bool closed = false;

 private:
  struct Table {
    std::string name;
    std::string key_field;
    std::string index_name;
    std::vector<FakeTableCursor::Record> records;
    std::shared_ptr<FakeTableCursor> last_cursor;
  };

  Table* Find(const std::string& table_name);

  std::vector<Table> tables_;
};

}  // namespace banslip
