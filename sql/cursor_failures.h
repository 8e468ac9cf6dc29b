// The failures a table cursor throws where the database seam's contract names
// them (platform/database.h), worded once for both SQL backends.
#pragma once

#include <string>
#include <string_view>

#include "values/failure.h"

namespace banslip {

// 3027: `what` ("A tabela 'X'", "O banco de dados 'Y'") cannot be written.
Failure ReadOnlyFailure(const std::string& what);

// 3167: the record of `table` that was read is no longer as it was read.
Failure RecordChangedFailure(const std::string& table);

// 3021: the cursor has no current record.
Failure NoCurrentRecordFailure();

// 3019: a seek on the cursor over `table` before an index was set.
Failure NoCurrentIndexFailure(const std::string& table);

// 3020: SetField or Update outside an edit.
Failure UpdateWithoutEditFailure();

// 3265: `field` of `table` exists but was not named when the table was opened.
Failure FieldNotOpenedFailure(std::string_view field, std::string_view table);

// 13: a date that no calendar holds, set into `field`.
Failure InvalidDateFailure(std::string_view field);

// 3146: another cursor of the database `file` has an edit open.
Failure OtherEditOpenFailure(const std::string& file);

// 3146: the cursor over `table` was closed.
Failure TableClosedFailure(const std::string& table);

}  // namespace banslip
