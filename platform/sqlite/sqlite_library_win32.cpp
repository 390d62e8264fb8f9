/*
 * Lets callers link against the SQLite interface where every attempt to use it fails in the
 * ordinary way. LoadSqlite gives its reason and Open sets an error, so open_ stays false, and each
 * query call that returns an outcome gives OTHER.
 */
#include "platform/sqlite/sqlite_library.h"

// The Windows build has no SQLite: nothing here reads a database.
namespace tovik {

bool LoadSqlite(std::string* why) {
  *why = "which this tovik was built without";
  return false;
}

bool SqliteInThisBuild() { return false; }

SqliteConnection::~SqliteConnection() = default;

void SqliteConnection::Close() {}

bool SqliteConnection::Open(const DosDirectory& base, const std::string& dos_name, DosError* err,
                            SqliteOutcome* outcome) {
  (void)base;
  *outcome = SqliteOutcome::OTHER;
  // The same code and outcome as on a POSIX host whose library fails to load.
  return FailWithCode(err, dos_name, "open", DOS_GENERAL_FAILURE);
}

// Stored only; OnBusy below never calls it.
void SqliteConnection::SetBusyHandler(std::function<bool(int)> handler) {
  busy_ = std::move(handler);
}

void SqliteConnection::SetDeadline(std::chrono::steady_clock::time_point deadline) {
  deadline_ = deadline;
}

int SqliteConnection::OnBusy(void* self, int count) {
  (void)self;
  (void)count;
  return 0;
}

// Nonzero is SQLite's signal to interrupt, here whatever deadline_ holds.
int SqliteConnection::OnProgress(void* self) {
  (void)self;
  return 1;
}

std::string SqliteConnection::ErrorMessage() const { return "this tovik has no SQLite"; }

std::string SqliteConnection::Refused() const { return ""; }

SqliteQuery::~SqliteQuery() = default;

SqliteOutcome SqliteQuery::Prepare(SqliteConnection& db, const char* sql) {
  (void)db;
  (void)sql;
  return SqliteOutcome::OTHER;
}

SqliteOutcome SqliteQuery::Bind(int index, std::string_view text) {
  (void)index;
  (void)text;
  return SqliteOutcome::OTHER;
}

// Neither ROW nor DONE, so a loop that runs while it gets ROW ends at once.
SqliteOutcome SqliteQuery::Step() { return SqliteOutcome::OTHER; }

SqliteType SqliteQuery::Type(int column) const {
  (void)column;
  return SqliteType::NULL_VALUE;
}

int64_t SqliteQuery::Int64(int column) const {
  (void)column;
  return 0;
}

double SqliteQuery::Real(int column) const {
  (void)column;
  return 0;
}

// An empty view, as the POSIX build gives for a NULL column.
std::string_view SqliteQuery::Text(int column) const {
  (void)column;
  return {};
}

}  // namespace tovik
