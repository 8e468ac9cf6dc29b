// The host database as the job uses it: a database opened with a password,
// table cursors with an index, seek, field reads and a per-record edit/update.
//
// Every operation that fails throws Failure with a number and a description; a
// seek that finds nothing is not a failure (NoMatch tells). Descriptions name
// files, tables, fields and indexes but never the password.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "values/value.h"

namespace banslip {

// A cursor over one table. It stands on at most one record, its current record,
// of which it holds the fields named when the table was opened (and the key
// of its index), as read when it came to the record. It must be closed (or
// destroyed) before the database it came from.
class TableCursor {
 public:
  virtual ~TableCursor() = default;

  // Later seeks go through the index of that name (letter case ignored), keyed
  // on the index's first column as the host's schema declares it. An open edit
  // is abandoned, and the current record is read again to hold its key too.
  // Throws 3800 when the table has no such index, else the engine's failures.
  virtual void SetIndex(const std::string& index_name) = 0;

  // Seek "=": stands on the first record, in index order, whose key equals
  // `key`; text keys match without regard to letter case. A null key finds
  // nothing. Throws when no index is set or the engine fails.
  virtual void Seek(const Value& key) = 0;

  // True after a seek that found nothing; the cursor then has no current record.
  virtual bool NoMatch() const = 0;

  // True when the cursor has no current record (an empty table just opened).
  virtual bool Eof() const = 0;

  // The current record's value of the field `name` (letter case ignored), one
  // of the fields named at OpenTable, possibly Null; during an edit, the value
  // SetField holds for it. Throws 3265 for a field the table lacks and for a
  // field not named at OpenTable (a caller's omission, which must fail rather
  // than read a record the seek did not read), 3021 for no current record.
  virtual Value Field(const std::string& name) = 0;

  // Starts changing the current record; holds it against other writers until
  // Update. Once it holds it, it reads the record again: unless the record
  // still has the key of the cursor's index and every field named at
  // OpenTable as they were read (another user changed it or deleted it, or
  // stored another record in its place), nothing is held, the cursor is left
  // without a current record and it throws 3167. Throws 3027 on a read-only
  // cursor, 3021 without a current record, 3260 when another connection holds
  // the database for writing.
  virtual void Edit() = 0;

  // Holds `value` (text or date) for the field until Update. Throws 3020
  // outside an edit, 3265 for no such field.
  virtual void SetField(const std::string& name, const Value& value) = 0;

  // Writes the held values into the record and makes them durable before it
  // returns; a failure leaves the record as it was. Throws 3020 outside an edit.
  virtual void Update() = 0;

  // Whether this user may write the fields `fields` of the table's records,
  // asked before anything that depends on it (a slip printed) is done: throws
  // the failure the first Edit and Update would meet for the table or the
  // database as a whole, whatever the record: 3027 for a read-only cursor, a
  // file or session that cannot write (a read-only file or folder, a
  // read-only server or role, no right to update one of the fields), 3265
  // for a field the table lacks; the description says what to change.
  // Writes nothing and keeps no lock; another user's lock is no refusal.
  virtual void CheckWritable(const std::vector<std::string>& fields) = 0;
  // Update in two halves, for a database on a server: UpdateLater ends the
  // edit and sends the write; FinishUpdate waits until it is durable and
  // throws what Update would have thrown (3167, 3260, a lost connection). In
  // between, the write may or may not be done; this cursor may seek and read
  // (its current record is then the one sought; the record being written is
  // read as written), as may the database's other cursors; Edit and Close
  // finish it first. FinishUpdate with nothing sent
  // does nothing. By default UpdateLater is Update.
  virtual void UpdateLater() { Update(); }
  virtual void FinishUpdate() {}

  // Releases the cursor; an edit still open is abandoned. Closing twice is
  // harmless.
  virtual void Close() = 0;
};

// One open database file.
class Database {
 public:
  virtual ~Database() = default;

  // A cursor over the whole table (name matched without regard to letter case),
  // standing on its first record, or at its end when the table is empty. Of
  // each record it reads only `fields` (letter case ignored) and the key of
  // its index, so that whatever else the host keeps in its records (pictures,
  // documents) costs neither memory nor time; the caller names every field it
  // will read. A name the table lacks is no failure here: Field reports it
  // when it is read. Throws 3078 for no such table.
  virtual std::unique_ptr<TableCursor> OpenTable(const std::string& table_name, bool read_only,
                                                 const std::vector<std::string>& fields) = 0;

  // Releases the file. Cursors still open must not be used afterwards.
  virtual void Close() = 0;
};

// Opens database files.
class DatabaseEngine {
 public:
  virtual ~DatabaseEngine() = default;

  // Opens `path` shared, for reading and writing, with `password` as its key;
  // an empty password opens a plain, unencrypted file. Never creates a file.
  // Throws 3024 (missing file), 3031 (wrong password), 3343 (not a database),
  // 3045 (held exclusively by another connection); each description names the
  // file.
  virtual std::unique_ptr<Database> OpenDatabase(const std::string& path,
                                                 const std::string& password) = 0;
};

}  // namespace banslip
