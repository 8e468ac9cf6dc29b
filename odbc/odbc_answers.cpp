/*
 * Reduces a driver's diagnostics to one Meaning, and that to a failure number. Each record is
 * tried against the rules common to all engines, then against its own engine's codes, then against
 * general SQLSTATEs, and the first record with a particular meaning decides. The message text is
 * consulted only where codes may not tell enough.
 */
#include "odbc/odbc_answers.h"

#include <algorithm>
#include <initializer_list>

#include "values/failure.h"
#include "values/text.h"

namespace banslip::odbc {
namespace {

// True when the message contains at least one of the words, as a plain substring; both sides are
// upper-cased, so the letter case of either does not matter.
bool Says(const Diagnostic& d, std::initializer_list<const char*> words) {
  const std::string message = ToUpper(d.message);
  return std::any_of(words.begin(), words.end(), [&](const char* word) {
    return message.find(ToUpper(word)) != std::string::npos;
  });
}

bool StateIs(const Diagnostic& d, std::initializer_list<const char*> states) {
  return std::any_of(states.begin(), states.end(),
                     [&](const char* state) { return d.state == state; });
}

bool NativeIs(const Diagnostic& d, std::initializer_list<long> natives) {
  return std::find(natives.begin(), natives.end(), d.native) != natives.end();
}

// Native numbers belong to one engine's numbering, so they are compared only inside that engine's
// case. A case that finds nothing breaks out to the general states below instead of returning
// kOther.
Meaning MeaningOfOne(const Diagnostic& d, Engine engine) {
  if (StateIs(d, {"IM002", "IM003"})) return Meaning::kNoDriver;
  if (StateIs(d, {"28000", "28P01"}) || Says(d, {"password authentication failed",
                                                 "not a valid password", "access denied for user"})) {
    return Meaning::kWrongPassword;
  }
  switch (engine) {
    case Engine::kSqlite:
      // The SQLite3 driver gives SQLite's own result codes as natives.
      if (NativeIs(d, {5, 6})) return Meaning::kHeld;
      if (NativeIs(d, {8, 23})) return Meaning::kCannotWrite;
      if (NativeIs(d, {14})) return Meaning::kMissing;
      break;
    case Engine::kMariaDb:
      if (NativeIs(d, {1205, 1213})) return Meaning::kHeld;
      if (NativeIs(d, {1142, 1143, 1044, 1290, 1792, 1036, 1227})) return Meaning::kCannotWrite;
      if (NativeIs(d, {1049})) return Meaning::kMissing;
      if (NativeIs(d, {1045})) return Meaning::kWrongPassword;
      if (NativeIs(d, {2002, 2003, 2005, 2006, 2013, 2055})) return Meaning::kLost;
      break;
    case Engine::kPostgres:
      if (StateIs(d, {"55P03", "57014", "40P01"})) return Meaning::kHeld;
      if (StateIs(d, {"42501", "25006"})) return Meaning::kCannotWrite;
      // Both texts are required, since "does not exist" alone is also said of tables: a message
      // that relation "x" does not exist is not a missing database.
      if (StateIs(d, {"3D000"}) || (Says(d, {"does not exist"}) && Says(d, {"database"}))) {
        return Meaning::kMissing;
      }
      break;
    case Engine::kAccess:
      // Its natives are the desktop engine's own error numbers.
      if (NativeIs(d, {3218, 3260, 3261, 3006, 3008, 3009, 3045, 3050, 3051}) ||
          NativeIs(d, {-3218, -3260, -3261, -1102}) || Says(d, {"currently locked", "could not lock"})) {
        return Meaning::kHeld;
      }
      if (NativeIs(d, {3027, -3027, -1809}) || Says(d, {"read-only", "read only"})) {
        return Meaning::kCannotWrite;
      }
      if (NativeIs(d, {3024, -1811, -1023}) || Says(d, {"could not find file"})) {
        return Meaning::kMissing;
      }
      if (NativeIs(d, {3031, -1905})) return Meaning::kWrongPassword;
      break;
    case Engine::kSqlServer:
      if (NativeIs(d, {1222, 1205})) return Meaning::kHeld;
      if (NativeIs(d, {229, 230, 3906})) return Meaning::kCannotWrite;
      if (NativeIs(d, {4060})) return Meaning::kMissing;
      if (NativeIs(d, {18456})) return Meaning::kWrongPassword;
      break;
    case Engine::kFirebird:
      if (NativeIs(d, {335544345, 335544336})) return Meaning::kHeld;
      if (NativeIs(d, {335544352})) return Meaning::kCannotWrite;
      if (NativeIs(d, {335544344})) return Meaning::kMissing;
      if (NativeIs(d, {335544472})) return Meaning::kWrongPassword;
      break;
    case Engine::kOther:
      break;
  }
  // Reached by records no engine case recognised, and the only states beyond the first two tests
  // that Engine::kOther has.
  if (StateIs(d, {"HYT00", "40001"})) return Meaning::kHeld;
  // A refused connection whose message speaks of a password is not called lost; unless an earlier
  // test knew it, it ends as kOther.
  if (StateIs(d, {"08S01", "08003", "08004", "08007", "HYT01"}) ||
      (StateIs(d, {"08001"}) && !Says(d, {"password"}))) {
    return Meaning::kLost;
  }
  // 42000 covers syntax errors as well as access violations, so the text has to say "denied".
  if (StateIs(d, {"42000"}) && Says(d, {"denied"})) return Meaning::kCannotWrite;
  return Meaning::kOther;
}

}  // namespace

Meaning MeaningOf(const std::vector<Diagnostic>& diagnostics, Engine engine) {
  // The first record that means something particular wins: drivers put a
  // general one ("General error") before the one that tells.
  for (const Diagnostic& d : diagnostics) {
    const Meaning meaning = MeaningOfOne(d, engine);
    if (meaning != Meaning::kOther) return meaning;
  }
  return Meaning::kOther;
}

// kMissing and kNoDriver share a number, so only the description that goes with it can tell them
// apart.
int32_t FailureNumber(Meaning meaning) {
  switch (meaning) {
    case Meaning::kWrongPassword:
      return err::kWrongPassword;
    case Meaning::kMissing:
    case Meaning::kNoDriver:
      return err::kFileNotFound;
    case Meaning::kHeld:
      return err::kRecordLocked;
    case Meaning::kCannotWrite:
      return err::kReadOnly;
    case Meaning::kLost:
      return err::kDiskError;
    case Meaning::kOther:
      break;
  }
  return err::kDatabaseError;
}

// A row_count of -1, by which a driver says it does not know the count, is not taken for "no row".
bool NoRowChanged(SQLRETURN rc, SQLLEN row_count) {
  return rc == SQL_NO_DATA || row_count == 0;
}

std::string DriverMessage(const std::vector<Diagnostic>& diagnostics) {
  if (diagnostics.empty()) return "";
  std::string_view message = diagnostics.front().message;
  // Takes off one bracketed prefix a turn: "[unixODBC][Driver]no such table" becomes "no such
  // table". A bracket that never closes ends the loop and stays in the text, and a message of
  // prefixes alone becomes empty.
  while (!message.empty() && message.front() == '[') {
    const size_t end = message.find(']');
    if (end == std::string_view::npos) break;
    message.remove_prefix(end + 1);
  }
  std::string line = WithoutControls(TrimBlanks(message));
  return line;
}

}  // namespace banslip::odbc
