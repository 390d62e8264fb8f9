#include "generator/sources/sqlite_database.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "generator/sources/board_source.h"
#include "platform/base/dos_error.h"

namespace tovik {

namespace {

// The first naps are short, as a BBS holds its locks for a moment only.
constexpr std::chrono::milliseconds FIRST_NAP{1};
constexpr std::chrono::milliseconds LONGEST_NAP{25};

// pragma_table_list says what a name is: a table, a view, a virtual table or a virtual
// table's shadow; pragma_table_xinfo gives the hidden ones among a table's columns too (2 and
// 3 are generated columns).
constexpr const char* TABLE_KIND_SQL =
    "SELECT type FROM pragma_table_list WHERE schema = 'main' AND name = ?1 COLLATE NOCASE";
constexpr const char* HIDDEN_COLUMNS_SQL =
    "SELECT count(*) FROM pragma_table_xinfo(?1) WHERE hidden <> 0";

std::string Duration(std::chrono::milliseconds limit) {
  const auto ms = limit.count();
  return ms > 0 && ms % 1000 == 0 ? std::to_string(ms / 1000) + " seconds"
                                  : std::to_string(ms) + " ms";
}

}  // namespace

void SqliteDatabase::Open(const DosDirectory& base, const std::string& dos_name, SqliteWait wait,
                          std::chrono::steady_clock::time_point deadline) {
  name_ = dos_name;
  wait_ = std::move(wait);
  DosError err;
  SqliteOutcome outcome = SqliteOutcome::OK;
  if (!db_.Open(base, dos_name, &err, &outcome)) {
    if (!db_.Refused().empty()) {
      Invalid(db_.Refused());
    }
    if (err.Code == DOS_FILE_NOT_FOUND || err.Code == DOS_PATH_NOT_FOUND) {
      BoardFileMissing(err.Code, dos_name);
    }
    if (err.Code != 0) {
      ExitWithReport(err);
    }
    Fail(outcome);
  }
  db_.SetBusyHandler([this](int count) { return OnBusy(count); });
  db_.SetDeadline(deadline);
}

bool SqliteDatabase::OnBusy(int count) {
  const auto now = std::chrono::steady_clock::now();
  if (count == 0) {
    busy_since_ = now;
    napped_ = std::chrono::milliseconds{0};
  }
  // Over by the monotonic clock or by the naps taken, whichever comes first, so neither a busy
  // machine nor a clock that stands still can stretch the wait.
  const std::chrono::milliseconds limit = wait_.Limit;
  if (now - busy_since_ >= limit || napped_ >= limit) {
    return false;
  }
  if (wait_.OnLocked) {
    wait_.OnLocked();
  }
  const int doublings = std::min(count, 5);
  const std::chrono::milliseconds nap =
      std::min({FIRST_NAP * (1 << doublings), LONGEST_NAP, limit - napped_});
  std::this_thread::sleep_for(nap);
  napped_ += nap;
  return true;
}

void SqliteDatabase::Fail(SqliteOutcome outcome) const {
  // A file refused beside the database is what went wrong, whatever SQLite made of it.
  if (!db_.Refused().empty()) {
    Invalid(db_.Refused());
  }
  switch (outcome) {
    case SqliteOutcome::LOCKED:
      ExitWithReport(DosError{DOS_LOCK_VIOLATION, name_, "read"});
    case SqliteOutcome::NOT_ITS_DATA:
      BoardFileInvalid(name_, db_.ErrorMessage());
    case SqliteOutcome::NO_MEMORY:
      ExitWithReport(DosError{DOS_NOT_ENOUGH_MEMORY, name_, "read"});
    case SqliteOutcome::CANNOT_OPEN:
      ExitWithReport(DosError{DOS_ACCESS_DENIED, name_, "open"});
    case SqliteOutcome::INTERRUPTED:
      BoardFileInvalid(name_, "not read within " + Duration(wait_.ReadLimit));
    default:
      ExitWithReport(DosError{DOS_GENERAL_FAILURE, name_, "read"});
  }
}

void SqliteDatabase::Invalid(const std::string& what) const { BoardFileInvalid(name_, what); }

void SqliteDatabase::RequireTable(std::string_view table) {
  const std::string name(table);
  SqliteStatement kind(*this, TABLE_KIND_SQL);
  kind.Bind(1, table);
  if (!kind.Step()) {
    Invalid("no such table: " + name);
  }
  if (kind.Text(0) == "view") {
    Invalid(name + " is a view, not a table");
  }
  if (kind.Text(0) != "table") {
    Invalid(name + " is a " + std::string(kind.Text(0)) + " table");
  }
  SqliteStatement hidden(*this, HIDDEN_COLUMNS_SQL);
  hidden.Bind(1, table);
  if (hidden.Step() && hidden.Int64(0) != 0) {
    Invalid(name + " has generated columns");
  }
}

SqliteStatement::SqliteStatement(SqliteDatabase& db, const char* sql) : db_(db) {
  const SqliteOutcome outcome = query_.Prepare(db_.db_, sql);
  if (outcome != SqliteOutcome::OK || !db_.db_.Refused().empty()) {
    db_.Fail(outcome);
  }
}

void SqliteStatement::Bind(int index, std::string_view text) {
  const SqliteOutcome outcome = query_.Bind(index, text);
  if (outcome != SqliteOutcome::OK) {
    db_.Fail(outcome);
  }
}

bool SqliteStatement::Step() {
  const SqliteOutcome outcome = query_.Step();
  if ((outcome != SqliteOutcome::ROW && outcome != SqliteOutcome::DONE) ||
      !db_.db_.Refused().empty()) {
    db_.Fail(outcome);
  }
  return outcome == SqliteOutcome::ROW;
}

}  // namespace tovik
